#pragma once
// The log of the localization module ("localization"): format keys whose
// translation does not match their arguments. Process-wide, never destroyed.

#include "nvk/Log.h"

namespace nvk {

const Log& localizationLog();

}  // namespace nvk
