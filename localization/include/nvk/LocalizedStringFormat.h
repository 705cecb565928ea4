#pragma once
// printf-style formatting of localized texts over typed arguments.
//
// Formats come from translation files, so they are untrusted: every
// conversion is checked against the argument it reads before anything is
// written. A format matches its arguments when
//   - it uses only "%%" and the conversions listed in FormatArgument.h,
//     with the flags "-", "+", " ", "#", "0", a decimal width and a decimal
//     precision on numeric conversions ("%@" and "%s" take none);
//   - either every conversion is sequential or every one is positional
//     ("%2$@"), never a mix;
//   - each conversion reads an argument that exists and has its kind and
//     integer width (a position may repeat).
// Arguments the format does not read are left alone, as printf leaves
// them: a translation may drop a detail that the English text shows.
// A format that does not match yields no result; nothing is formatted
// partially. No locale is applied: numbers print in the neutral form.
//
// Cost: one pass over the format plus the rendered arguments.

#include "nvk/FormatArgument.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nvk {

std::optional<std::string> formatLocalizedString(std::string_view format, std::span<const FormatArgument> arguments);

}  // namespace nvk
