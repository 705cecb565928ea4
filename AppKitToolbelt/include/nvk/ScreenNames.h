#pragma once
// Screens by display identifier, the screen under the pointer and names
// that tell apart displays of one model by where they sit relative to each
// other ("Model (Left)"). Every call reads the current screen list; main
// thread only.

#include "nvk/NSScreen.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nvk {

// Where one rectangle lies relative to another; raw values order the words.
enum class RectRelativeDirection : int { above = 0, below = 1, left = 2, right = 3 };

std::optional<RectRelativeDirection> rectRelativeDirectionFromRawValue(int rawValue);
std::string_view wordKey(RectRelativeDirection direction);
std::string_view defaultWord(RectRelativeDirection direction);

// The "NSScreenNumber" entry when it is an unsigned 32-bit number.
std::optional<std::uint32_t> displayID(const NSScreen& screen);
std::shared_ptr<NSScreen> screenWithDisplayID(std::uint32_t displayID);
// The first screen whose frame contains the pointer (right and top edges
// belong to the next screen).
std::shared_ptr<NSScreen> screenWithMouse();
// The localized name, followed by the relative position words in
// parentheses when asked for and another screen has the same name.
std::string displayName(const NSScreen& screen, bool includingRelativePosition);

}  // namespace nvk
