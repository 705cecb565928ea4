#pragma once
// Checks XML text against the property-list grammar (well-formed XML, one
// <plist> root holding one value, dictionaries of key/value pairs, scalar
// texts of the right shape). The converter of the property-list library is
// lenient, so every XML document is checked here first.

#include <string>
#include <string_view>

namespace nvk::detail {

// Empty when valid, else what is wrong.
std::string checkPropertyListXML(std::string_view xml);

}  // namespace nvk::detail
