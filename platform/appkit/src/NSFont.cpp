/*
 * Builds fonts from descriptors and hands them on to Pango. Each with...() call copies the
 * descriptor and changes the copy, so a chain leaves its starting value untouched. The factories
 * end in NSFont::make, which settles the point size and refuses an unusable one; familyName() and
 * newPangoFontDescription() then only read the stored descriptor. Text-style sizes flow from one
 * table through textStyleMetrics() into preferred descriptors, and the body row also supplies the
 * fallback size for system fonts.
 */
#include "nvk/NSFont.h"

// GCC 12 reports a false maybe-uninitialized on copies of optional<string>
// members through the descriptor's chained with...() calls.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <pango/pango.h>

#include <array>
#include <cmath>
#include <memory>
#include <utility>

namespace nvk {
namespace {

using Weight = NSFont::Weight;

struct StyleRow {
    // A pointer to the style's accessor, called at each lookup, so the table itself holds no
    // TextStyle objects.
    NSFont::TextStyle (*style)();
    double pointSize;
    Weight weight;
};

// The one place where text-style sizes are decided: the desktop platform's
// sizes at its default text size.
const std::array<StyleRow, 11>& styleTable() {
    static const std::array<StyleRow, 11> rows{{
        {&NSFont::TextStyle::largeTitle, 26, Weight::regular()},
        {&NSFont::TextStyle::title1, 22, Weight::regular()},
        {&NSFont::TextStyle::title2, 17, Weight::regular()},
        {&NSFont::TextStyle::title3, 15, Weight::regular()},
        {&NSFont::TextStyle::headline, 13, Weight::bold()},
        {&NSFont::TextStyle::body, 13, Weight::regular()},
        {&NSFont::TextStyle::callout, 12, Weight::regular()},
        {&NSFont::TextStyle::subheadline, 11, Weight::regular()},
        {&NSFont::TextStyle::footnote, 10, Weight::regular()},
        {&NSFont::TextStyle::caption1, 10, Weight::regular()},
        {&NSFont::TextStyle::caption2, 10, Weight::regular()},
    }};
    return rows;
}

// The nine named weights, lightest first, with their Pango (CSS) values.
constexpr std::array<std::pair<Weight, int>, 9> kPangoWeights{{
    {Weight::ultraLight(), 100},
    {Weight::thin(), 200},
    {Weight::light(), 300},
    {Weight::regular(), 400},
    {Weight::medium(), 500},
    {Weight::semibold(), 600},
    {Weight::bold(), 700},
    {Weight::heavy(), 800},
    {Weight::black(), 900},
}};

// Finds the named weight nearest to a raw value. The strict comparison lets the earlier, lighter
// entry win a tie. NaN or an infinity fails every comparison, so the result stays at 400.
int pangoWeight(double weight) {
    int best = 400;
    double distance = INFINITY;
    for (const auto& [w, pango] : kPangoWeights) {
        double d = std::fabs(w.rawValue - weight);
        if (d < distance) {
            distance = d;
            best = pango;
        }
    }
    return best;
}

// A size of 0 passes through both attempts: make() reads 0 from the descriptor and refuses it,
// then the second call gets the body size of 13. That second result is dereferenced unchecked,
// which relies on the table's body size being positive and finite.
NSFont systemFontWith(double size, Weight weight, NSFontDescriptor::SymbolicTraits traits, bool monospacedDigits) {
    auto d = NSFontDescriptor()
                 .withSize(size)
                 .addingTraits({weight.rawValue})
                 .withSymbolicTraits(traits)
                 .withMonospacedDigits(monospacedDigits);
    if (auto font = NSFont::make(d, 0)) return *font;
    // A size that is not positive or not finite falls back to the body size.
    return *NSFont::make(d.withSize(NSFont::textStyleMetrics(NSFont::TextStyle::body()).pointSize), 0);
}

}  // namespace

NSFont::TextStyleMetrics NSFont::textStyleMetrics(const TextStyle& style) {
    for (const auto& row : styleTable()) {
        if (row.style() == style) return {row.pointSize, row.weight};
    }
    // A style missing from the table gets the same metrics as body text.
    return {13, Weight::regular()};
}

// A size of 0 means the descriptor's own size; any other value replaces it, so 14 over a
// descriptor of 12 gives 14. NaN differs from 0 and is then refused by the finite check.
std::optional<NSFont> NSFont::make(const NSFontDescriptor& descriptor, double size) {
    double resolved = size != 0 ? size : descriptor.pointSize();
    if (!std::isfinite(resolved) || resolved <= 0) return std::nullopt;
    return NSFont(std::make_shared<const NSFontDescriptor>(descriptor.withSize(resolved)));
}

// make() cannot fail here, because textStyleMetrics() gives a positive size even for an unknown
// style.
NSFont NSFont::preferredFont(const TextStyle& style) {
    return *make(NSFontDescriptor::preferredFontDescriptor(style), 0);
}

NSFont NSFont::systemFont(double size, Weight weight) { return systemFontWith(size, weight, 0, false); }

NSFont NSFont::monospacedSystemFont(double size, Weight weight) {
    return systemFontWith(size, weight, NSFontDescriptor::traitMonoSpace, false);
}

// The digit flag stays in the descriptor; the Pango description built below does not carry it.
NSFont NSFont::monospacedDigitSystemFont(double size, Weight weight) { return systemFontWith(size, weight, 0, true); }

// An explicit family wins over everything else. Monospace, by design or by trait, is tested before
// serif, so a serif design with the monospace trait still gives Monospace. The last three names
// are generic aliases that fontconfig maps to installed fonts.
std::string NSFont::familyName() const {
    const auto& d = *descriptor_;
    if (d.family()) return *d.family();
    if (d.design() == NSFontDescriptor::SystemDesign::monospaced() ||
        (d.symbolicTraits() & NSFontDescriptor::traitMonoSpace)) {
        return "Monospace";
    }
    if (d.design() == NSFontDescriptor::SystemDesign::serif()) return "Serif";
    return "Sans";
}

// The caller owns the result and must free it with pango_font_description_free().
PangoFontDescription* NSFont::newPangoFontDescription() const {
    const auto& d = *descriptor_;
    PangoFontDescription* p = pango_font_description_new();
    pango_font_description_set_family(p, familyName().c_str());
    int weight = d.traits() && d.traits()->weight ? pangoWeight(*d.traits()->weight) : 400;
    // The bold trait only raises the weight: 600 becomes 700, while 800 stays as it is.
    if ((d.symbolicTraits() & NSFontDescriptor::traitBold) && weight < 700) weight = 700;
    pango_font_description_set_weight(p, static_cast<PangoWeight>(weight));
    pango_font_description_set_style(
        p, (d.symbolicTraits() & NSFontDescriptor::traitItalic) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    PangoStretch stretch = PANGO_STRETCH_NORMAL;
    if (d.symbolicTraits() & NSFontDescriptor::traitCondensed) stretch = PANGO_STRETCH_CONDENSED;
    // Tested last, so expanded wins when both width traits are set.
    if (d.symbolicTraits() & NSFontDescriptor::traitExpanded) stretch = PANGO_STRETCH_EXPANDED;
    pango_font_description_set_stretch(p, stretch);
    // Pango counts in 1/1024 of a point, so 13 points become 13312 and fractional sizes survive.
    pango_font_description_set_size(p, static_cast<gint>(std::lround(d.pointSize() * PANGO_SCALE)));
    return p;
}

std::string NSFont::pangoDescription() const {
    std::unique_ptr<PangoFontDescription, decltype(&pango_font_description_free)> p(newPangoFontDescription(),
                                                                                     &pango_font_description_free);
    std::unique_ptr<char, decltype(&g_free)> text(pango_font_description_to_string(p.get()), &g_free);
    return text.get();
}

NSFontDescriptor NSFontDescriptor::preferredFontDescriptor(const NSFont::TextStyle& style) {
    auto metrics = NSFont::textStyleMetrics(style);
    NSFontDescriptor d;
    d.pointSize_ = metrics.pointSize;
    d.textStyle_ = style;
    // Only a weight that differs from regular is stored as a trait; in the table that is headline
    // alone.
    if (metrics.weight != NSFont::Weight::regular()) d.traits_ = Traits{metrics.weight.rawValue};
    return d;
}

NSFontDescriptor NSFontDescriptor::withFamily(std::string family) const {
    auto d = *this;
    d.family_ = std::move(family);
    return d;
}

// The size is not checked here; NSFont::make() does that.
NSFontDescriptor NSFontDescriptor::withSize(double pointSize) const {
    auto d = *this;
    d.pointSize_ = pointSize;
    return d;
}

// Replaces the stored traits instead of merging them, so the last call wins.
NSFontDescriptor NSFontDescriptor::addingTraits(Traits traits) const {
    auto d = *this;
    d.traits_ = traits;
    return d;
}

std::optional<NSFontDescriptor> NSFontDescriptor::withDesign(const SystemDesign& design) const {
    if (design != SystemDesign::standard() && design != SystemDesign::serif() && design != SystemDesign::monospaced()) {
        return std::nullopt;
    }
    auto d = *this;
    d.design_ = design;
    // familyName() prefers an explicit family, so one left in place would hide the new design. A
    // family set after this call wins again.
    d.family_.reset();
    return d;
}

// Replaces the whole mask; bits that should survive must be passed again.
NSFontDescriptor NSFontDescriptor::withSymbolicTraits(SymbolicTraits traits) const {
    auto d = *this;
    d.symbolicTraits_ = traits;
    return d;
}

NSFontDescriptor NSFontDescriptor::withMonospacedDigits(bool on) const {
    auto d = *this;
    d.monospacedDigits_ = on;
    return d;
}

}  // namespace nvk
