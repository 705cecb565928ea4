#pragma once
// The properties of an analytics event, user or process: text keys to
// JSON-like values (absent, Booleans, numbers, text, nested lists and
// maps), or any encodable value wrapped in an AnyAttributeValue. The same
// value type as log attributes, so that no JSON header is needed to build
// them and back-ends encode them with LogAttributeValue::encode.

#include "nvk/LogAttributes.h"

#include <map>
#include <string>

namespace nvk {

using EventPropertyValue = LogAttributeValue;
using EventProperties = std::map<std::string, EventPropertyValue, std::less<>>;

}  // namespace nvk
