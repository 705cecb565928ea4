/*
 * Pins down the display names that unqualifiedTypeName gives at run time: fixed system names for
 * booleans, numbers, strings, dates and containers, and the bare type name for the rest. A table
 * pairs each computed name with the expected text, and one loop compares them.
 */
#include "nvk/UnqualifiedTypeName.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nvk {
namespace unqualified_type_name_tests {

namespace inner {
// Token has no typeDisplayName, so its name comes out without the namespaces around it. Named sets
// one, and that text replaces the type's own name, also inside Optional<...>.
struct Token {};
struct Named {
    static constexpr std::string_view typeDisplayName = "UserProfile";
};
}  // namespace inner

TEST(UnqualifiedTypeName, SystemNamesForValueTypesAndBareNamesForTheRest) {
    using Date = std::chrono::system_clock::time_point;
    // The const std::string& row shows that const and the reference are dropped. sys_seconds is a
    // time_point with another duration than Date, yet both give "Date".
    const std::vector<std::pair<std::string, std::string>> cases{
        {unqualifiedTypeName<bool>(), "Bool"},
        {unqualifiedTypeName<std::int32_t>(), "Int32"},
        {unqualifiedTypeName<std::int64_t>(), "Int"},
        {unqualifiedTypeName<std::uint64_t>(), "UInt"},
        {unqualifiedTypeName<double>(), "Double"},
        {unqualifiedTypeName<const std::string&>(), "String"},
        {unqualifiedTypeName<Date>(), "Date"},
        {unqualifiedTypeName<std::chrono::sys_seconds>(), "Date"},
        {unqualifiedTypeName<std::vector<Date>>(), "Array<Date>"},
        {unqualifiedTypeName<std::optional<std::int64_t>>(), "Optional<Int>"},
        {unqualifiedTypeName<std::map<std::string, Date>>(), "Dictionary<String, Date>"},
        {unqualifiedTypeName<inner::Token>(), "Token"},
        {unqualifiedTypeName<inner::Named>(), "UserProfile"},
        {unqualifiedTypeName<std::optional<inner::Named>>(), "Optional<UserProfile>"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(name, expected);
}

}  // namespace unqualified_type_name_tests
}  // namespace nvk
