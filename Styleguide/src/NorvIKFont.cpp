/*
 * Describes a font as either a point size or a system text style, each with a weight and a design,
 * and resolves it on demand to the library's Font or to an AppKit font. The modifiers return a new
 * value and leave the original alone, which is what lets the presets be shared constants. The two
 * resolvers run in parallel, branch by branch, so a new kind of design has to be handled in both.
 */
#include "nvk/NorvIKFont.h"

#include "nvk/PlatformFonts.h"
#include "nvk/ProcessInfo.h"

namespace nvk {

std::string_view NorvIKFont::rawValue(Setting) { return "disabled"; }

// The accepted text must stay the one that rawValue returns, or a setting could not be read back.
// Other text, the empty string included, gives nullopt.
std::optional<NorvIKFont::Setting> NorvIKFont::settingFromRawValue(std::string_view raw) {
    if (raw == "disabled") return Setting::disabled;
    return std::nullopt;
}

Font NorvIKFont::font() const {
    if (const auto* s = std::get_if<Size>(&value_)) {
        // The monospaced digit case must return first, because the line below dereferences
        // design() without a check. The text style branch keeps the same order.
        if (s->design.isMonospacedDigit()) return Font::system(s->pointSize, s->weight).monospacedDigitFont();
        return Font::system(s->pointSize, s->weight, *s->design.design());
    }
    const auto& st = std::get<Style>(value_);
    if (st.design.isMonospacedDigit()) return Font::system(st.textStyle, std::nullopt, st.weight).monospacedDigitFont();
    Font f = Font::system(st.textStyle, *st.design.design(), st.weight);
    return *st.design.design() == Font::Design::monospaced ? f.monospacedFont() : f;
}

NSFont NorvIKFont::nsFont(const NSAppearance* compatibleWith) const {
    if (const auto* s = std::get_if<Size>(&value_)) {
        auto weight = weightFromFontWeight(s->weight);
        if (s->design.isMonospacedDigit()) return NSFont::monospacedDigitSystemFont(s->pointSize, weight);
        auto system = NSFont::systemFont(s->pointSize, weight);
        if (*s->design.design() == Font::Design::monospaced) return addingMonospaceTrait(system);
        return system;  // serif and rounded are not applied to AppKit text
    }
    const auto& st = std::get<Style>(value_);
    auto style = textStyleFromFontTextStyle(st.textStyle);
    if (st.design.isMonospacedDigit()) {
        // With no weight given, the digits take medium here, whereas the path below hands the
        // missing weight on to preferredFont. Of the preferred font only the point size is used.
        auto weight = st.weight ? weightFromFontWeight(*st.weight) : NSFont::Weight::medium();
        return NSFont::monospacedDigitSystemFont(NSFont::preferredFont(style).pointSize(), weight);
    }
    std::optional<NSFont::Weight> weight;
    if (st.weight) weight = weightFromFontWeight(*st.weight);
    return preferredFont(style, weight, systemDesignFromFontDesign(*st.design.design()), st.traits, compatibleWith);
}

NorvIKFont NorvIKFont::weight(std::optional<Font::Weight> newWeight) const {
    if (const auto* s = std::get_if<Size>(&value_)) {
        // A point size must have a weight, so nullopt turns into regular; a text style further
        // down keeps the nullopt.
        return size(s->pointSize, newWeight.value_or(Font::Weight::regular()), s->design);
    }
    const auto& st = std::get<Style>(value_);
    // The last argument is the traits, so both weight() and design() hand back a text style with
    // none set.
    return style(st.textStyle, newWeight, st.design, 0);
}

NorvIKFont NorvIKFont::design(SizeDesign newDesign) const {
    if (const auto* s = std::get_if<Size>(&value_)) return size(s->pointSize, s->weight, newDesign);
    const auto& st = std::get<Style>(value_);
    return style(st.textStyle, st.weight, newDesign, 0);
}

namespace {
NorvIKFont preset(Font::TextStyle style) {
    return NorvIKFont::style(style, std::nullopt, NorvIKFont::SizeDesign::defaultDesign(), 0);
}
}  // namespace

// Each preset is built on first use as a function-local static, which makes the first call
// thread-safe and removes any dependence on the order in which translation units are initialised.
// The macro argument names both the function and the TextStyle enumerator, so the two must be
// spelt alike.
#define NVK_NORVIK_PRESET(name)                                  \
    const NorvIKFont& NorvIKFont::name() {                       \
        static const NorvIKFont font = preset(Font::TextStyle::name); \
        return font;                                             \
    }
NVK_NORVIK_PRESET(largeTitle)
NVK_NORVIK_PRESET(title)
NVK_NORVIK_PRESET(title2)
NVK_NORVIK_PRESET(title3)
NVK_NORVIK_PRESET(headline)
NVK_NORVIK_PRESET(subheadline)
NVK_NORVIK_PRESET(body)
NVK_NORVIK_PRESET(callout)
NVK_NORVIK_PRESET(footnote)
NVK_NORVIK_PRESET(caption)
NVK_NORVIK_PRESET(caption2)
#undef NVK_NORVIK_PRESET

const NorvIKFont& NorvIKFont::title2Semibold() {
    static const NorvIKFont font = title2().weight(Font::Weight::semibold());
    return font;
}

NorvIKFont NorvIKFont::adaptiveSubheadline(bool isOSVersion26OrLater) {
    return style(Font::TextStyle::subheadline,
                 isOSVersion26OrLater ? Font::Weight::semibold() : Font::Weight::regular(), SizeDesign::defaultDesign(),
                 0);
}

const NorvIKFont& NorvIKFont::adaptiveSubheadline() {
    // The system version is asked for once, on the first call, and the result is kept for the life
    // of the process. The overload with the flag builds a new value at each call.
    static const NorvIKFont font =
        adaptiveSubheadline(ProcessInfo::processInfo().isOperatingSystemAtLeast({26, 0, 0}));
    return font;
}

std::optional<Font::Weight> defaultWeight(Font::TextStyle style) {
    if (style == Font::TextStyle::headline) return Font::Weight::semibold();
    return std::nullopt;
}

Font fontWithOverrides(const NorvIKFont& font, std::optional<Font::Weight> weight, Font::Design design) {
    // Passing nullopt does not keep the weight of the font: it clears it on a text style and sets
    // regular on a point size. The design is replaced as well.
    return font.weight(weight).design(NorvIKFont::SizeDesign::fontDesign(design)).font();
}

}  // namespace nvk
