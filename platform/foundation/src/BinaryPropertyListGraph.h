#pragma once
// Measures what a binary property list expands to before the converter
// builds it. Objects of a binary list are shared by reference, so a few
// hundred bytes can name an array holding the next array twice, forty times
// over: the converter copies every reference and would build 2^40 values.
// The walk visits each object once and sums the sizes of its children, so
// its cost is linear in the document.

#include <cstdint>
#include <string>
#include <string_view>

namespace nvk::detail {

struct BinaryPropertyListLimits {
    std::uint64_t values = 0;        // objects after expanding references, keys included
    std::uint64_t payloadBytes = 0;  // string and data bytes after expanding references
    std::uint32_t depth = 0;         // containers nested in one another
};

// Empty when the list stays within limits, else what is wrong. A table that
// does not hold together, a reference cycle or an integer width the writers
// never use is refused too, so that what is measured is what is converted.
std::string checkBinaryPropertyListSize(std::string_view bytes, const BinaryPropertyListLimits& limits);

}  // namespace nvk::detail
