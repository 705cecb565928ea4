#pragma once
// The identity of references and request-state values: a random version 4
// UUID. Making one rarely costs a system call (a per-thread pool is refilled
// every 256 identifiers); comparing and hashing read the 16 bytes only.

#include "nvk/UUID.h"

namespace nvk {

using RandomID = UUID;

}  // namespace nvk
