#pragma once

#include "nvk/Log.h"

namespace nvk {

// `Log.account`: the log "account" of the account layer, made on first use.
const Log& accountLog();

}  // namespace nvk
