/*
 * Turns a value and a total into a progress display: a bar, a ring, or spokes when no value is
 * known and the style is not linear. StyledProgressView looks for a custom style in the
 * environment; without one, IndicatorDesc measures and paints the built-in form. Wrapper nodes
 * around labelled and custom-styled displays then rewrite the accessibility elements of their
 * subtree, putting one progress element first and the controls after it. fractionOf() supplies the
 * fraction, so the built-in painting can rely on a range of 0 to 1.
 */
#include "nvk/ui/ProgressView.h"
#include "nvk/ui/EnvironmentKeys.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "nvk/ui/DescSupport.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"

namespace nvk::ui {

double progressBarThickness(ControlSize size) {
    switch (size) {
    case ControlSize::mini: return 3;
    case ControlSize::small: return 4;
    case ControlSize::regular: return 6;
    case ControlSize::large:
    case ControlSize::extraLarge: return 8;
    }
    // Reached for a size the switch does not list, which is treated as regular.
    return 6;
}

double progressSpinnerDiameter(ControlSize size) {
    switch (size) {
    case ControlSize::mini: return 10;
    case ControlSize::small: return 16;
    case ControlSize::regular: return 32;
    case ControlSize::large:
    case ControlSize::extraLarge: return 48;
    }
    return 32;
}

namespace {

constexpr double kIdealBarWidth = 160;

class IndicatorDesc final : public ViewDesc {
public:
    explicit IndicatorDesc(std::optional<double> fraction) : fraction_(fraction) {}
    // The address of the static is what identifies this desc type; its value is not used.
    const void* typeKey() const override {
        static const char key = 0;
        return &key;
    }
    // The cast is valid only for another IndicatorDesc, so the types must have been matched before
    // this is called.
    bool equalTo(const ViewDesc& o) const override { return static_cast<const IndicatorDesc&>(o).fraction_ == fraction_; }

    // An automatic style becomes a bar when a fraction is known and a spinner when not. An
    // explicit linear style stays a bar without a fraction.
    bool isLinear(const Node& node) const {
        auto style = node.env.get<ProgressViewStyleKey>();
        if (style == ProgressViewStyle::automatic) return fraction_.has_value();
        return style == ProgressViewStyle::linear;
    }
    Size sizeThatFits(Node& node, ProposedViewSize p, LayoutPass&) const override {
        ControlSize cs = node.env.get<ControlSizeKey>();
        // A bar takes the width it is offered, or its ideal width when none is proposed, while the
        // circular form ignores the proposal.
        if (isLinear(node)) return {p.width.value_or(kIdealBarWidth), progressBarThickness(cs)};
        double d = progressSpinnerDiameter(cs);
        return {d, d};
    }
    void render(const Node& node, RenderContext& ctx) const override {
        ColorScheme scheme = node.env.get<ColorSchemeKey>();
        RGBA tint = node.env.get<TintKey>().value_or(Color::accentColor).resolve(scheme);
        RGBA track = (scheme == ColorScheme::dark ? Color::grayscale(1, 0.15) : Color::grayscale(0, 0.1)).resolve(scheme);
        const Rect& f = node.frame;
        if (isLinear(node)) {
            // The bar is centred and no thicker than its frame: in a frame 20 high, a regular bar
            // of 6 starts 7 below the top.
            double t = std::min(f.height(), progressBarThickness(node.env.get<ControlSizeKey>()));
            Rect bar(f.minX(), f.midY() - t / 2, f.width(), t);
            Path trackPath;
            trackPath.addRoundedRect(bar, t / 2);
            ctx.list().add(draw::FillPath{trackPath, track, FillRule::nonZero, true});
            // Indeterminate bars show a fixed segment.
            double start = 0, length = fraction_ ? *fraction_ : 0.3;
            // At 0 only the track is drawn.
            if (length > 0) {
                Path fill;
                // It fills from the leading end.
                const double x = node.env.get<LayoutDirectionKey>() == LayoutDirection::rightToLeft
                                     ? bar.maxX() - (start + length) * bar.width()
                                     : bar.minX() + start * bar.width();
                // At 0.25 on a bar 160 wide, the fill is 40 wide and starts at the bar's left
                // edge, or 120 from it when the layout runs right to left.
                fill.addRoundedRect(Rect(x, bar.minY(), length * bar.width(), t), t / 2);
                ctx.list().add(draw::FillPath{fill, tint, FillRule::nonZero, true});
            }
            return;
        }
        double d = std::min(f.width(), f.height());
        Point c = f.center();
        if (fraction_) {
            // A stroke lies half on each side of its path, so the ring is drawn in by half the
            // line width to stay within d. At d = 32, w is 4 and the ring's box is 28 wide.
            double w = std::max(2.0, d / 8);
            Path ring;
            ring.addEllipse(Rect(c.x - d / 2 + w / 2, c.y - d / 2 + w / 2, d - w, d - w));
            StrokeStyle s;
            s.lineWidth = w;
            ctx.list().add(draw::StrokePath{ring, track, s});
            if (*fraction_ > 0) {
                Path arc;
                double r = (d - w) / 2;
                // The arc is made of chords, 64 for a full turn and 16 for a quarter. At least two
                // are kept, so a tiny fraction still gives a visible arc.
                int steps = std::max(2, static_cast<int>(64 * *fraction_));
                for (int i = 0; i <= steps; ++i) {
                    // Starts at the top and runs clockwise, as y grows downwards; at a fraction of
                    // 0.25 the last point has angle 0, at the right.
                    double a = -std::numbers::pi / 2 + 2 * std::numbers::pi * *fraction_ * i / steps;
                    Point p{c.x + r * std::cos(a), c.y + r * std::sin(a)};
                    i == 0 ? arc.moveTo(p) : arc.lineTo(p);
                }
                s.lineCap = StrokeStyle::Cap::round;
                ctx.list().add(draw::StrokePath{arc, tint, s});
            }
            return;
        }
        // Spinner: eight spokes fading around the circle.
        StrokeStyle s;
        s.lineWidth = std::max(1.5, d / 10);
        s.lineCap = StrokeStyle::Cap::round;
        // tint has already fallen back to the accent colour, so the key is read again to tell
        // whether a tint was set. Without one, the spokes are secondary.
        RGBA base = node.env.get<TintKey>() ? tint : Color::secondary.resolve(scheme);
        for (int i = 0; i < 8; ++i) {
            double a = -std::numbers::pi / 2 + i * std::numbers::pi / 4;
            Path spoke;
            spoke.moveTo({c.x + d * 0.25 * std::cos(a), c.y + d * 0.25 * std::sin(a)});
            spoke.lineTo({c.x + d * 0.45 * std::cos(a), c.y + d * 0.45 * std::sin(a)});
            RGBA color = base;
            // Each spoke loses another tenth of the base alpha, from the full value at the top
            // down to 0.3 of it at the eighth.
            color.alpha *= 1 - i * 0.1;
            ctx.list().add(draw::StrokePath{spoke, color, s});
        }
    }
    bool hitsContent(const Node&, Point) const override { return true; }
    std::optional<AccessibilityElement> accessibilityElement(const Node& node) const override {
        AccessibilityElement e;
        e.role = AccessibilityRole::progressIndicator;
        e.frame = node.frame;
        if (fraction_) {
            // Rounded to a whole percent, so 0.376 is read as 38%, while the range keeps the exact
            // fraction.
            e.value = std::to_string(static_cast<int>(std::lround(*fraction_ * 100))) + "%";
            e.range = AccessibilityRange{*fraction_, 0, 1};
        } else {
            // Without a fraction there is no value to read, and the element is marked as busy
            // instead.
            e.isBusy = true;
        }
        return e;
    }

private:
    std::optional<double> fraction_;
};

// What a reader acts on rather than reads.
bool isControl(const AccessibilityElement& e) {
    switch (e.role) {
    case AccessibilityRole::none:
    case AccessibilityRole::staticText:
    case AccessibilityRole::image:
    case AccessibilityRole::group: break;
    default: return true;
    }
    // One of the four passive roles still counts as a control when it offers something to act on,
    // such as a text with an activate action.
    return e.activate || e.adjust || e.isFocusable || e.isSearchField || !e.actions.empty();
}

// A labelled progress view reads as its indicator, named by the texts of
// its label and saying its value by those of its current-value label where
// there is one, over the whole view. Controls inside the labels (a Cancel
// button) stay elements of their own after it, as buttons inside a button
// do: folded into the name, a reader could neither find nor press them.
class LabelledProgressDesc final : public detail::TransparentDesc {
public:
    using TransparentDesc::TransparentDesc;
    // It has no settings beyond its child, so two of them never differ.
    bool sameParameters(const ViewDesc&) const override { return true; }
    void applyAccessibility(const Node& node, std::vector<AccessibilityElement>& elements) const override {
        auto indicator = std::find_if(elements.begin(), elements.end(), [](const AccessibilityElement& e) {
            return e.role == AccessibilityRole::progressIndicator;
        });
        // With no indicator to name, the elements are left as they were.
        if (indicator == elements.end()) return;
        // Joins the labels of visible texts with spaces and skips controls, which are kept
        // separately below. "Copying" and "3 files" before the indicator give "Copying 3 files".
        auto join = [](auto from, auto to) {
            std::string out;
            for (auto it = from; it != to; ++it) {
                if (it->isHidden || it->label.empty() || isControl(*it)) continue;
                if (!out.empty()) out += ' ';
                out += it->label;
            }
            return out;
        };
        AccessibilityElement combined = *indicator;
        // Relies on element order: builtInProgressView() stacks the label before the indicator and
        // the current-value label after it, so position alone tells name from value.
        combined.label = join(elements.begin(), indicator);
        // If the second label has no text, the percentage set by the indicator stays.
        if (std::string current = join(indicator + 1, elements.end()); !current.empty()) combined.value = current;
        combined.frame = node.frame;
        std::vector<AccessibilityElement> out;
        out.push_back(std::move(combined));
        // The indicator's role would pass isControl(), so it is left out by position; it is
        // already in the list as the combined element.
        for (auto it = elements.begin(); it != elements.end(); ++it)
            if (it != indicator && isControl(*it)) out.push_back(std::move(*it));
        elements = std::move(out);
    }
};

// Whatever a custom style draws reads as one progress display over the
// view, named by the first text it shows; the controls it shows stay
// elements of their own after it.
class StyledProgressElementDesc final : public detail::TransparentDesc {
public:
    StyledProgressElementDesc(View child, AccessibilityAttributes a) : TransparentDesc(std::move(child)), a_(std::move(a)) {}
    // Compares the attributes that applyAccessibility() reads. If it comes to read another, that
    // one has to be compared here too, or a change in it would go unnoticed.
    bool sameParameters(const ViewDesc& o) const override {
        auto& b = static_cast<const StyledProgressElementDesc&>(o).a_;
        return b.value == a_.value && b.range == a_.range && b.isBusy == a_.isBusy;
    }
    void applyAccessibility(const Node& node, std::vector<AccessibilityElement>& elements) const override {
        AccessibilityElement progress;
        auto text = std::find_if(elements.begin(), elements.end(),
                                 [](const AccessibilityElement& e) { return !e.isHidden && !isControl(e); });
        // Takes over the whole text element, which brings its label, before the fields below are
        // overwritten. Without a text the element has no name.
        if (text != elements.end()) progress = *text;
        // Hidden only if the style shows elements and all are hidden. The check for empty is
        // needed because all_of is true of an empty list, and a style that exposes no elements
        // must still be heard.
        progress.isHidden = !elements.empty() && std::all_of(elements.begin(), elements.end(),
                                                             [](const AccessibilityElement& e) { return e.isHidden; });
        progress.role = AccessibilityRole::progressIndicator;
        progress.frame = node.frame;
        progress.value = a_.value.value_or(std::string());
        progress.range = a_.range;
        progress.isBusy = a_.isBusy.value_or(false);
        std::vector<AccessibilityElement> out;
        out.push_back(std::move(progress));
        for (auto& e : elements)
            if (isControl(e)) out.push_back(std::move(e));
        elements = std::move(out);
    }

private:
    AccessibilityAttributes a_;
};

// No value means unknown and is kept apart from 0. A NaN value gives 0, as does a total that is
// not above zero; the negated test catches a NaN total as well. 30 of 120 gives 0.25, and 150 of
// 120 gives 1.
std::optional<double> fractionOf(std::optional<double> value, double total) {
    if (!value) return std::nullopt;
    if (!(total > 0) || std::isnan(*value)) return 0.0;
    return std::clamp(*value / total, 0.0, 1.0);
}

View builtInProgressView(const ProgressViewOptions& o) {
    View indicator(detail::makeDesc<IndicatorDesc>(fractionOf(o.value, o.total)));
    // Without labels, the indicator's own element already says everything, so no wrapper is
    // needed.
    if (o.label.isEmpty() && o.currentValueLabel.isEmpty()) return indicator;
    return View(detail::makeDesc<LabelledProgressDesc>(
        VStack({.alignment = HorizontalAlignment::leading, .spacing = 4},
               {o.label, indicator, o.currentValueLabel | foregroundStyle(Color::secondary)})));
}

struct StyledProgressView {
    ProgressViewOptions options;
    View body(ViewContext& ctx) const {
        const auto& style = ctx.environment<CustomProgressViewStyleKey>();
        if (!style) return builtInProgressView(options);
        std::optional<double> fraction;
        // The style receives the ratio without clamping, so 150 of 120 reaches it as 1.25, while
        // the accessibility value below stays at 100%. Without a value it gets no fraction.
        if (options.value) fraction = options.total > 0 ? *options.value / options.total : 0.0;
        // Whatever the style draws, a reader hears one progress display:
        // its value within bounds when known, busy when not, named by the
        // label where the style shows one.
        AccessibilityAttributes a{.role = AccessibilityRole::progressIndicator};
        if (const auto f = fractionOf(options.value, options.total)) {
            a.value = std::to_string(static_cast<int>(std::lround(*f * 100))) + "%";
            a.range = AccessibilityRange{*f, 0, 1};
        } else {
            a.isBusy = true;
        }
        // The custom style is cleared for the body it makes, so a ProgressView inside that body
        // takes the built-in form instead of invoking the same style without end.
        return View(detail::makeDesc<StyledProgressElementDesc>(
                   style->makeBody(ctx, {fraction, options.label, options.currentValueLabel}) |
                   environment<CustomProgressViewStyleKey>(nullptr), std::move(a)));
    }
};

}  // namespace

View ProgressView(ProgressViewOptions o) { return StyledProgressView{std::move(o)}; }

}  // namespace nvk::ui
