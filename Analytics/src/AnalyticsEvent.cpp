/*
 * Joins a prefix and an event's own text into its display name and its key.
 */
#include "nvk/AnalyticsEvent.h"

namespace nvk::detail {

// "Chat" and "Opened" give "iOS: Chat: Opened".
std::string joinAnalyticsName(std::string_view namePrefix, std::string_view displayName) {
    constexpr std::string_view head = "iOS: ";
    constexpr std::string_view separator = ": ";
    std::string name;
    name.reserve(head.size() + namePrefix.size() + separator.size() + displayName.size());
    name.append(head).append(namePrefix).append(separator).append(displayName);
    return name;
}

// "chat" and "opened" give "quorrel_ios_chat_opened". Neither part is checked, so an empty prefix
// leaves a double underscore.
std::string joinAnalyticsKey(std::string_view keyPrefix, std::string_view rawValue) {
    constexpr std::string_view head = "quorrel_ios_";
    std::string key;
    key.reserve(head.size() + keyPrefix.size() + 1 + rawValue.size());
    key.append(head).append(keyPrefix).append("_").append(rawValue);
    return key;
}

}  // namespace nvk::detail
