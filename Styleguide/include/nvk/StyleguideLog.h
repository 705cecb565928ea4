#pragma once
// The design system's one log, "styleguide" (no prefix, no context
// provider), made on first use and kept for the life of the process.

#include "nvk/Log.h"

namespace nvk {

const Log& styleguideLog();

}  // namespace nvk
