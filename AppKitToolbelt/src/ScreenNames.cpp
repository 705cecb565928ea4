/*
 * Looks up screens by display number or mouse position and builds names for them. When two screens
 * share a name, displayName works out where the given one lies relative to each of the others and
 * appends the localized direction words in brackets. The directions also have checked raw values
 * and fixed localization keys with English defaults.
 */
#include "nvk/ScreenNames.h"

#include "nvk/CustomLocalizedStringKey.h"
#include "nvk/NSEvent.h"

#include <algorithm>
#include <vector>

namespace nvk {

std::optional<RectRelativeDirection> rectRelativeDirectionFromRawValue(int rawValue) {
    // The range check must come before the cast and has to grow along with the enumeration.
    if (rawValue < 0 || rawValue > 3) return std::nullopt;
    return static_cast<RectRelativeDirection>(rawValue);
}

std::string_view wordKey(RectRelativeDirection direction) {
    switch (direction) {
    case RectRelativeDirection::above: return "screen_relative_position_upper_capitalized";
    case RectRelativeDirection::below: return "screen_relative_position_lower_capitalized";
    case RectRelativeDirection::left: return "screen_relative_position_left_capitalized";
    case RectRelativeDirection::right: return "screen_relative_position_right_capitalized";
    }
    return {};
}

std::string_view defaultWord(RectRelativeDirection direction) {
    switch (direction) {
    case RectRelativeDirection::above: return "Upper";
    case RectRelativeDirection::below: return "Lower";
    case RectRelativeDirection::left: return "Left";
    case RectRelativeDirection::right: return "Right";
    }
    return {};
}

std::optional<std::uint32_t> displayID(const NSScreen& screen) {
    const auto& description = screen.deviceDescription();
    auto it = description.find("NSScreenNumber");
    if (it == description.end()) return std::nullopt;
    // The description holds values of several types; an entry that is not a 32-bit unsigned number
    // counts as missing.
    if (const auto* number = std::get_if<std::uint32_t>(&it->second)) return *number;
    return std::nullopt;
}

std::shared_ptr<NSScreen> screenWithDisplayID(std::uint32_t id) {
    for (auto& screen : NSScreen::screens()) {
        // A screen without a number yields an empty optional, which equals no id and is passed
        // over.
        if (displayID(*screen) == id) return screen;
    }
    return nullptr;
}

std::shared_ptr<NSScreen> screenWithMouse() {
    Point mouse = NSEvent::mouseLocation();
    for (auto& screen : NSScreen::screens()) {
        if (screen->frame().contains(mouse)) return screen;
    }
    return nullptr;
}

namespace {
// Tells where f lies as seen from g. With f spanning x 0 to 1920 and g 1920 to 3840, f is left;
// touching edges count as apart. The horizontal tests come first, so a diagonal neighbour is left
// or right. As y grows upwards, a g that starts at f's top makes f the lower one. Overlapping
// frames have no direction.
std::optional<RectRelativeDirection> directionOf(Rect f, Rect g) {
    if (g.minX() >= f.maxX()) return RectRelativeDirection::left;
    if (g.maxX() <= f.minX()) return RectRelativeDirection::right;
    if (g.minY() >= f.maxY()) return RectRelativeDirection::below;
    if (g.maxY() <= f.minY()) return RectRelativeDirection::above;
    return std::nullopt;
}
}  // namespace

std::string displayName(const NSScreen& screen, bool includingRelativePosition) {
    const std::string& name = screen.localizedName();
    if (!includingRelativePosition) return name;
    std::vector<RectRelativeDirection> directions;
    for (auto& other : NSScreen::screens()) {
        // An equal frame rules out the screen itself, and also any other that shows the same area.
        if (other->localizedName() != name || other->frame() == screen.frame()) continue;
        if (auto d = directionOf(screen.frame(), other->frame())) directions.push_back(*d);
    }
    if (directions.empty()) return name;
    // Sorted so that the words do not depend on the order in which the system lists the screens.
    std::sort(directions.begin(), directions.end());
    std::string words;
    for (auto d : directions) {
        if (!words.empty()) words += ' ';
        words += CustomLocalizedStringKey(std::string(wordKey(d)))
                     .localizedString(CustomLocalizedStringKey(std::string(defaultWord(d))));
    }
    // The capacities match what follows: three literal characters and two inserted strings.
    CustomLocalizedStringKey::StringInterpolation format(3, 2);
    format.appendString(name);
    format.appendLiteral(" (");
    format.appendString(words);
    format.appendLiteral(")");
    return CustomLocalizedStringKey(std::move(format)).localizedString();
}

}  // namespace nvk
