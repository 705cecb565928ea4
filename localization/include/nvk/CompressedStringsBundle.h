#pragma once
// The bundle that holds the compressed string tables (its resources hold
// "CompressedStrings/<name>.json.lzfse"). The project builds it from the
// catalogue's English defaults.
//
// Found once per call, first match wins: "CompressedStrings.bundle" in the
// main bundle's resources (an installed application), then the bundle the
// build wrote. Null when neither exists.

#include "nvk/Bundle.h"

#include <memory>

namespace nvk {

std::shared_ptr<const Bundle> compressedStringsBundle();

}  // namespace nvk
