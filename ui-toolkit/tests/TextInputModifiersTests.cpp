// The length limit in user-perceived characters, and the placeholder.

#include <gtest/gtest.h>

#include "nvk/TextInputModifiers.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

namespace nvk::text_input_modifiers_tests {

TEST(TextInputModifiersTests, CharactersAreGraphemeClusters) {
    // count is in grapheme clusters, not bytes or code points: e with its combining acute is three
    // bytes and two code points, but one character.
    struct Case {
        const char* text;
        std::size_t count;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"e\xCC\x81", 1},                                        // e + combining acute
        {"\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD", 1},                 // waving hand, medium skin tone
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBB\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBF\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBC", 3},  // three thumbs up, three tones
        {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1},  // family joined with ZWJ
        {"\xF0\x9F\x87\xB5\xF0\x9F\x87\xB9", 1},                 // flag: two regional indicators
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(characterCount(c.text), c.count) << c.text;
    // The cut must fall between clusters: the hand and its skin tone are eight bytes and stay
    // together as one character. The literal is split before "ab" because a and b are hex digits
    // and would otherwise be read as part of the \xBD escape.
    EXPECT_EQ(characterPrefix("\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD" "ab", 1), "\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD");
    // Asking for more characters than there are returns the whole text.
    EXPECT_EQ(characterPrefix("ab", 5), "ab");
}

// An editor stand-in: a text whose value tests set through the binding.
struct Editor {
    // Signed, so that a test can pass a limit below zero.
    std::int64_t limit;
    std::string initial;
    // Overwritten with the live binding each time body runs, so a test can type through it only
    // after the host has been built.
    std::shared_ptr<ui::Binding<std::string>> binding;
    std::shared_ptr<std::string> shown;
    ui::View body(ui::ViewContext& ctx) const {
        // initial is used only when the state is first made; later passes get the current value.
        auto text = ctx.state(initial);
        *binding = text.binding();
        *shown = text.get();
        // The modifier gets the same binding the tests write to, which is how it puts the
        // shortened text back into the state.
        return ui::Text(text.get()) | maxLength(limit, text.binding());
    }
};

TEST(TextInputModifiersTests, TheLimitCutsChangesToTheFirstCharacters) {
    struct Case {
        std::int64_t limit;
        const char* initial;
        const char* typed;
        const char* kept;
    };
    const char* thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBB\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBF\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBC";
    // The thumbs row is 24 bytes but three characters, so a limit of 3 keeps it whole. A limit of
    // -2 acts like 0 and leaves nothing.
    const Case cases[] = {
        {5, "", "abcdef", "abcde"},
        {5, "", "abcdefghijklmnopqrst", "abcde"},
        {3, "", thumbs, thumbs},
        {0, "x", "abc", ""},
        {-2, "x", "abc", ""},
    };
    for (const auto& c : cases) {
        // The constant binding only fills the place until body swaps in the real one.
        auto binding = std::make_shared<ui::Binding<std::string>>(ui::Binding<std::string>::constant(""));
        auto shown = std::make_shared<std::string>();
        ui::HeadlessHost host(Editor{c.limit, c.initial, binding, shown});
        binding->set(c.typed);
        // Lets the modifier react to the typed text and body record the result in shown before it
        // is compared.
        host.update();
        EXPECT_EQ(*shown, c.kept) << c.typed;
    }
    // A value already too long is left alone until it changes.
    auto binding = std::make_shared<ui::Binding<std::string>>(ui::Binding<std::string>::constant(""));
    auto shown = std::make_shared<std::string>();
    ui::HeadlessHost host(Editor{2, "abcdef", binding, shown});
    EXPECT_EQ(*shown, "abcdef");
    // The seventh letter is a change, so the limit of 2 now applies to the whole value and only
    // "ab" is left.
    binding->set("abcdefg");
    host.update();
    EXPECT_EQ(*shown, "ab");
}

TEST(TextInputModifiersTests, AHiddenPlaceholderKeepsItsSpace) {
    ui::HeadlessHost::Options o;
    o.sizeToFit = true;
    auto page = [](bool visible) {
        return ui::Color::clear | ui::frame(10, 5) | placeholderText("Write a message…", visible) |
               ui::fixedSize() | ui::accessibilityIdentifier("editor");
    };
    ui::HeadlessHost shown(page(true), o);
    ui::HeadlessHost hidden(page(false), o);
    EXPECT_EQ(shown.size(), hidden.size());
    // The box is only 10 wide, so a width above 50 must come from the hidden text. Equal sizes
    // alone would also hold if neither page measured it.
    EXPECT_GT(hidden.size().width, 50);
}

}  // namespace nvk::text_input_modifiers_tests
