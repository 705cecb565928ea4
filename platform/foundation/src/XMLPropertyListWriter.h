#pragma once
// Writes a value as an XML property list. The converter's own writer grows
// its buffer a page at a time, so wherever realloc must copy (under the
// address sanitizer, or in a fragmented heap) its cost grows with the square
// of the output: a few thousand shared arrays, expanded, took seconds. This
// one appends to one string, so its cost is linear in what it writes.
//
// The output is the converter's layout: tab indentation, strings and keys
// with &, < and > escaped, reals as the shortest text that reads back
// exactly ("nan", "+infinity", "-infinity" for the others), dates in whole
// seconds (the fraction dropped toward 2001), data as base64 in lines of 68.
// Throws nvk::Error (NSCocoaErrorDomain 3851) for a string or key holding
// NUL or invalid UTF-8, a date outside the format's range, and containers
// nested deeper than maxDepth (what the reader would refuse).

#include "nvk/PropertyList.h"

#include <cstdint>
#include <string>

namespace nvk::detail {

void writeXMLPropertyList(const PropertyList& value, std::uint32_t maxDepth, std::string& out);

}  // namespace nvk::detail
