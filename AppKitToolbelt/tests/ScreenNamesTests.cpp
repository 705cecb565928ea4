/*
 * Checks how screens are named and found. Screens that share a name get direction words worked out
 * from their frames, identifiers come from the device description, and the pointer is matched
 * against the frames. These lookups read a screen source shared by the whole process, so a
 * ScreensScope has to be alive while they are made.
 */
#include "nvk/NSEvent.h"
#include "nvk/ScreenNames.h"

#include <gtest/gtest.h>

using namespace nvk;

namespace screen_names_tests {

// Without an id the device description has no number entry at all, which is different from an
// entry of zero.
std::shared_ptr<NSScreen> screen(std::string name, Rect frame, std::optional<std::uint32_t> id = std::nullopt) {
    NSScreen::Properties p;
    p.frame = frame;
    p.visibleFrame = frame;
    p.localizedName = std::move(name);
    if (id) p.deviceDescription["NSScreenNumber"] = *id;
    return NSScreen::make(std::move(p));
}

// Installs a fixed list of screens for one block. The destructor clears the source, so the screens
// of one case cannot turn up in the next.
struct ScreensScope {
    explicit ScreensScope(std::vector<std::shared_ptr<NSScreen>> screens) {
        NSScreen::setSource(std::make_shared<FixedScreenSource>(std::move(screens)));
    }
    ~ScreensScope() { NSScreen::setSource(nullptr); }
};

TEST(ScreenNamesTests, RelativeDirectionsCarryTheirKeysAndWords) {
    struct Row {
        int raw;
        const char* key;
        const char* word;
    };
    const Row rows[] = {
        {0, "screen_relative_position_upper_capitalized", "Upper"},
        {1, "screen_relative_position_lower_capitalized", "Lower"},
        {2, "screen_relative_position_left_capitalized", "Left"},
        {3, "screen_relative_position_right_capitalized", "Right"},
    };
    for (const auto& row : rows) {
        auto d = rectRelativeDirectionFromRawValue(row.raw);
        // Ends the test on an empty result, because the next lines dereference it.
        ASSERT_TRUE(d);
        EXPECT_EQ(wordKey(*d), row.key);
        EXPECT_EQ(defaultWord(*d), row.word);
    }
    EXPECT_FALSE(rectRelativeDirectionFromRawValue(-1));
    EXPECT_FALSE(rectRelativeDirectionFromRawValue(4));
}

TEST(ScreenNamesTests, RelativeNamesTellTwinsApartByPosition) {
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<NSScreen>> screens;
        std::vector<std::string> expected;
    };
    // Each twin adds a word: of three in a row, the first ends at x 100 and is left of both
    // others, so it reads Left Left. Touching edges count as beside each other. The second
    // diagonal screen starts at 100, 100 and is both right of and above the first, but the
    // horizontal word wins. Frames that overlap on both axes, as from 50 to 100, give no word.
    const Case cases[] = {
        {"side by side, other model plain",
         {screen("Dell", {0, 0, 100, 100}), screen("Dell", {100, 0, 100, 100}), screen("LG", {200, 0, 100, 100})},
         {"Dell (Left)", "Dell (Right)", "LG"}},
        {"three in a row: middle is left of one and right of the other",
         {screen("Dell", {0, 0, 100, 100}), screen("Dell", {100, 0, 100, 100}), screen("Dell", {200, 0, 100, 100})},
         {"Dell (Left Left)", "Dell (Left Right)", "Dell (Right Right)"}},
        {"diagonal: horizontal test first",
         {screen("Dell", {0, 0, 100, 100}), screen("Dell", {100, 100, 100, 100})},
         {"Dell (Left)", "Dell (Right)"}},
        {"stacked: y grows upward",
         {screen("Dell", {0, 0, 100, 100}), screen("Dell", {0, 100, 100, 100})},
         {"Dell (Lower)", "Dell (Upper)"}},
        {"overlapping twins give no word",
         {screen("Dell", {0, 0, 100, 100}), screen("Dell", {50, 50, 100, 100})},
         {"Dell", "Dell"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScreensScope scope(c.screens);
        for (std::size_t i = 0; i < c.screens.size(); ++i) {
            // The flag asks for the direction words; without it even twins keep their bare name.
            EXPECT_EQ(displayName(*c.screens[i], true), c.expected[i]);
            EXPECT_EQ(displayName(*c.screens[i], false), c.screens[i]->localizedName());
        }
    }
}

TEST(ScreenNamesTests, DisplayIdentifiersAndTheScreenUnderThePointer) {
    auto left = screen("A", {0, 0, 100, 100}, 7);
    auto right = screen("B", {100, 0, 100, 100}, 9);
    auto anonymous = screen("C", {0, 100, 100, 100});
    NSScreen::Properties wrongType;
    // The number 7 is right but its type is not: the identifier is read only from an unsigned
    // 32-bit value, so this screen has none.
    wrongType.deviceDescription["NSScreenNumber"] = std::int64_t{7};
    ScreensScope scope({left, right, anonymous});
    EXPECT_EQ(displayID(*left), 7u);
    EXPECT_EQ(displayID(*anonymous), std::nullopt);
    EXPECT_EQ(displayID(NSScreen(wrongType)), std::nullopt);
    EXPECT_EQ(screenWithDisplayID(9), right);
    EXPECT_EQ(screenWithDisplayID(3), nullptr);
    NSEvent::setMouseLocation({100, 50});  // the shared edge belongs to the right screen
    EXPECT_EQ(screenWithMouse(), right);
    // The match is by frame alone: the third screen covers y from 100 to 200 and is found although
    // it has no identifier.
    NSEvent::setMouseLocation({50, 150});
    EXPECT_EQ(screenWithMouse(), anonymous);
    NSEvent::setMouseLocation({500, 500});
    EXPECT_EQ(screenWithMouse(), nullptr);
}

}  // namespace screen_names_tests
