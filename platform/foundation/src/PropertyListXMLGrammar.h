#pragma once
// Checks XML text against the property-list grammar (well-formed XML, one
// <plist> root holding one value, dictionaries of key/value pairs, scalar
// texts of the right shape, dictionaries and arrays nested at most maxDepth
// deep). The converter of the property-list library is lenient and
// recursive, so every XML document is checked here first.

#include <cstdint>
#include <string>
#include <string_view>

namespace nvk::detail {

// Empty when valid, else what is wrong.
std::string checkPropertyListXML(std::string_view xml, std::uint32_t maxDepth);

}  // namespace nvk::detail
