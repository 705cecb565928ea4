/*
 * Refuses every integer as a key and prints keys as text.
 */
#include "nvk/AnyCodingKey.h"

namespace nvk {

std::optional<AnyCodingKey> AnyCodingKey::fromIntValue(std::int64_t) {
    return std::nullopt;
}

std::string AnyCodingKey::description() const {
    // stringValue is inserted as is, without escaping.
    return "AnyCodingKey(stringValue: \"" + stringValue + "\", intValue: " +
           (intValue ? std::to_string(*intValue) : std::string("nil")) + ")";
}

}  // namespace nvk
