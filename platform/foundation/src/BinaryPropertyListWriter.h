#pragma once
// Writes a value as a binary property list ("bplist00"). The converter's own
// writer looks every object up in a hash table of fixed size, so its cost
// grows with the square of the number of distinct values (a million values
// take most of a minute); this one walks the value once, without recursion,
// and writes each value as one object (no sharing), so its cost is linear.
//
// Dates are written as the format's double of seconds since 2001 from the
// microsecond count, so a date before 2001 keeps its fraction. Throws
// nvk::Error (NSCocoaErrorDomain 3851) for a string holding NUL or invalid
// UTF-8, and for containers nested deeper than maxDepth (what the reader
// would refuse).

#include "nvk/PropertyList.h"

#include <cstdint>
#include <string>

namespace nvk::detail {

void writeBinaryPropertyList(const PropertyList& value, std::uint32_t maxDepth, std::string& out);

}  // namespace nvk::detail
