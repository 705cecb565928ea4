#pragma once
// The retail plans an upsell can offer. Codes as its raw value; any other
// string fails with dataCorrupted.

#include "nvk/AccountModelsCoding.h"

#include <array>
#include <optional>
#include <string_view>
#include <type_traits>

namespace nvk {

enum class UpsellPlan { go, plus, pro };

std::string_view accountEnumRawValue(UpsellPlan value);
std::optional<UpsellPlan> accountEnumFromRawValue(std::type_identity<UpsellPlan>, std::string_view raw);
inline constexpr std::array<UpsellPlan, 3> allUpsellPlans{UpsellPlan::go, UpsellPlan::plus, UpsellPlan::pro};

template <>
struct RawValueTraits<UpsellPlan> : AccountEnumTraits<UpsellPlan> {
    static constexpr std::string_view typeName = "UpsellPlan";
};
template <>
struct CodingTraits<UpsellPlan> : StrictRawEnumCoding<UpsellPlan> {};

}  // namespace nvk
