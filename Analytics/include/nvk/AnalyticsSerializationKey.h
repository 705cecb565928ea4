#pragma once
// Property keys the analytics back-ends share when they build user traits
// and event properties.

#include <string_view>

namespace nvk::AnalyticsSerializationKey {

inline constexpr std::string_view deviceID = "device_id";
inline constexpr std::string_view email = "email";
inline constexpr std::string_view punchOutInfoToken = "punch_out_info_token";
inline constexpr std::string_view userTraits = "user_traits";
inline constexpr std::string_view workspaceID = "workspace_id";
inline constexpr std::string_view isNorvikInternal = "is_norvik_internal";

}  // namespace nvk::AnalyticsSerializationKey
