#pragma once
// The experimentation client's user: who the values are evaluated for.
//
// `custom` and `customIDs` are sent with every request and every event;
// `privateAttributes` go only into the initialize request: they are never
// logged with events, never stored in the cache and never part of the
// cache key. The environment tier is filled in by the client from its
// options.

#include <map>
#include <optional>
#include <string>
#include <variant>

namespace nvk {

class StatsigUser {
public:
    // A custom field: text, Boolean or number.
    using CustomValue = std::variant<std::string, bool, double>;
    using CustomFields = std::map<std::string, CustomValue, std::less<>>;

    std::optional<std::string> userID{};
    std::optional<std::string> email{};
    std::optional<std::string> ip{};
    std::optional<std::string> country{};
    std::optional<std::string> locale{};
    std::optional<std::string> userAgent{};
    std::optional<std::string> appVersion{};
    CustomFields custom{};
    CustomFields privateAttributes{};
    std::map<std::string, std::string, std::less<>> customIDs{};
    // True: the client adds nothing of its own (device facts) to the user.
    bool optOutNonSdkMetadata = false;
    std::optional<std::string> environmentTier{};

    friend bool operator==(const StatsigUser&, const StatsigUser&) = default;
};

}  // namespace nvk
