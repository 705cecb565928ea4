#pragma once
// Task priorities with the original's raw values. Priority is recorded and
// inherited (a task without an explicit priority takes its creator's, or
// medium outside any task) but does not change scheduling.

#include <cstdint>
#include <string_view>

namespace nvk {

enum class TaskPriority : std::uint8_t {
    background = 9,
    utility = 17,
    low = 17,
    medium = 21,
    userInitiated = 25,
    high = 25,
};

constexpr std::uint8_t rawValue(TaskPriority p) noexcept { return static_cast<std::uint8_t>(p); }
std::string_view toString(TaskPriority p) noexcept;

}  // namespace nvk
