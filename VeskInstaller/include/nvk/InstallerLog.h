#pragma once
// The installer's log (category "installer"): every record of the
// installation goes through it. Made on first use, exactly once, and never
// destroyed; usable from any thread.

#include "nvk/Log.h"

namespace nvk {

const Log& installerLog();

}  // namespace nvk
