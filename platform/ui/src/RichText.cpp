/*
 * Turns styled text, held as a list of runs, into a leaf view that measures, draws and handles
 * link clicks. The style modifiers copy the run list and fill in only what a run has not set yet.
 * Once in a view tree, the runs are flattened under the node's environment into one string with
 * spans, and that result is cached on the node with the layouts made from it. Measuring and
 * alignment go through this cache, while drawing and hit testing read the layout stored by
 * placement, so they do nothing until placement has run. A separate part chains open-URL handlers
 * through the environment.
 */
#include "nvk/ui/RichText.h"

#include <glib.h>

#include <cmath>

#include "Controls.h"
#include "PlaceholderRedaction.h"
#include "nvk/AttributedString.h"
#include "nvk/AttributedStringMarkdown.h"
#include "nvk/ui/DescSupport.h"
#include "nvk/ui/OpenURL.h"

namespace nvk::ui {

namespace {

// The text of one evaluation: runs flattened into one string with the
// spans Pango draws, and where the links and images are.
struct BuiltText {
    std::string text;
    TextAttributes attributes;
    // A half-open byte range in text, with one entry per linked run. The index of an entry is the
    // part number that clickPart hands to click.
    struct Link {
        std::size_t start;
        std::size_t end;
        std::string url;
    };
    std::vector<Link> links;
    std::vector<std::shared_ptr<const Bitmap>> images;  // in object-span order
};

// Returns the input unchanged when no case is set. The result can differ in byte length (the
// two-byte "ı" becomes the one-byte "I"), so span offsets must be measured after this call.
std::string changeCase(const std::string& s, std::optional<TextCase> c) {
    if (!c) return s;
    char* out = *c == TextCase::uppercase ? g_utf8_strup(s.c_str(), static_cast<gssize>(s.size()))
                                          : g_utf8_strdown(s.c_str(), static_cast<gssize>(s.size()));
    std::string result = out ? out : s;
    g_free(out);
    return result;
}

// Appends each run to one string and records its byte range as it goes. For example, a plain "Hi "
// followed by a linked "docs" gives "Hi docs", one coloured span over 3 to 7 and a link with the
// same range.
BuiltText build(const RichText& rich, const EnvironmentValues& env) {
    BuiltText built;
    ColorScheme scheme = env.get<ColorSchemeKey>();
    const std::string& environmentFamily = env.get<FontFamilyKey>();
    Font base = env.get<FontKey>().value_or(Font::body());
    Color linkColor = env.get<TintKey>().value_or(Color::accentColor);
    auto textCase = env.get<TextCaseKey>();
    built.attributes.truncation = env.get<TruncationModeKey>();
    for (const auto& run : rich.runs()) {
        TextSpan span;
        span.start = built.text.size();
        if (run.image) {
            // The image needs a character of its own for its span to cover. These three bytes also
            // keep the run from being skipped as empty below, so images and object spans stay in
            // step.
            built.text += "\xEF\xBF\xBC";  // U+FFFC
            span.object = run.image->size();
            built.images.push_back(run.image);
        } else {
            built.text += changeCase(run.text, textCase);
        }
        span.end = built.text.size();
        if (span.start == span.end) continue;
        const auto& st = run.style;
        // A run that sets only a design still needs a family, so that is resolved from the
        // environment's font. Size, weight and italic are copied only from a font of the run's
        // own; otherwise they stay unset.
        if (st.font || st.design) {
            Font f = st.font.value_or(base);
            if (st.design) f.design = *st.design;
            span.family = f.resolvedFamily(environmentFamily);
            if (st.font) {
                span.size = f.size;
                span.weight = f.weight;
                span.italic = f.italic;
            }
        }
        // Must follow the font block: an explicit weight or italic on the run overrides what its
        // font brought in.
        if (st.weight) span.weight = st.weight;
        if (st.italic) span.italic = st.italic;
        // A colour set on the run wins over the tint that links otherwise get.
        if (st.color) {
            span.color = st.color->resolve(scheme);
        } else if (st.link) {
            span.color = linkColor.resolve(scheme);
        }
        span.underline = st.underline.value_or(false);
        if (st.underlineColor) span.underlineColor = st.underlineColor->resolve(scheme);
        span.strikethrough = st.strikethrough.value_or(false);
        if (st.strikethroughColor) span.strikethroughColor = st.strikethroughColor->resolve(scheme);
        span.tabularDigits = st.monospacedDigit.value_or(false) || (st.font && st.font->monospacedDigits);
        if (st.link) built.links.push_back({span.start, span.end, *st.link});
        // Unstyled runs add no span. Decoration colours are not tested, so a run that sets nothing
        // but an underline colour counts as plain too.
        bool plain = span.family.empty() && span.size == 0 && !span.weight && !span.italic && !span.color &&
                     !span.underline && !span.strikethrough && !span.tabularDigits && !span.object;
        if (!plain) built.attributes.spans.push_back(std::move(span));
    }
    return built;
}

TextStyle styleOf(const EnvironmentValues& env) {
    return TextStyle{env.get<FontKey>().value_or(Font::body()), env.get<FontFamilyKey>(), env.get<LineLimitKey>(),
                     env.get<MultilineTextAlignmentKey>(), env.get<LayoutDirectionKey>(), env.get<AllowsTighteningKey>()};
}

// Per-node cache, filled by RichTextDesc::data(). desc and env record what the text was built
// from, and desc is only compared, not followed.
struct RichTextNodeData {
    const void* desc = nullptr;
    EnvironmentValues env;
    bool built = false;
    BuiltText text;
    // Finished layouts keyed by width, oldest first; an empty key means unbounded width.
    std::vector<std::pair<std::optional<double>, std::shared_ptr<const TextLayout>>> layouts;
    // The layout for the final bounds, set by placeChildren and read by render and clickPart. It
    // holds its own reference, so dropping entries from layouts does not free it.
    std::shared_ptr<const TextLayout> placed;
};

class RichTextDesc final : public ViewDesc, public detail::ClickTarget {
public:
    explicit RichTextDesc(RichText text) : text_(std::move(text)) {}
    const void* typeKey() const override {
        // The address of this static identifies the type; its value is irrelevant.
        static const char key = 0;
        return &key;
    }
    // The cast requires that the caller has already matched typeKey().
    bool equalTo(const ViewDesc& o) const override { return static_cast<const RichTextDesc&>(o).text_ == text_; }

    // Returns the node's cache, rebuilding the text when this description or the environment has
    // changed. The layouts are cleared with it because they were shaped from the old text; placed
    // stays as it was until the next placement.
    RichTextNodeData& data(Node& node) const {
        auto& d = node.dataAs<RichTextNodeData>();
        if (!d.built || d.desc != this || !d.env.identical(node.env)) {
            d.desc = this;
            d.env = node.env;
            d.text = build(text_, node.env);
            d.built = true;
            d.layouts.clear();
        }
        return d;
    }

    // Lays the text out with font sizes multiplied by scale. Only spans with a size of their own
    // need scaling beside the base font: at 0.5, a base of 16 and a span of 20 become 8 and 10.
    // Inline image sizes are left alone.
    std::shared_ptr<const TextLayout> layoutAt(const BuiltText& built, TextStyle style, std::optional<double> width,
                                               double scale) const {
        if (scale == 1) return TextLayout::make(built.text, style, width, built.attributes);
        TextAttributes attributes = built.attributes;
        style.font.size *= scale;
        for (auto& span : attributes.spans)
            if (span.size > 0) span.size *= scale;
        return TextLayout::make(built.text, style, width, attributes);
    }

    // Finds or makes the layout for a width, shrinking the font if the text is cut off and the
    // environment allows it. The shrunk result is what gets cached, so the search runs once per
    // cached width.
    std::shared_ptr<const TextLayout> layoutFor(Node& node, std::optional<double> width) const {
        auto& d = data(node);
        // Infinite and NaN widths share the unbounded entry. A NaN key would never compare equal
        // to itself and so would miss the cache every time.
        if (width && !std::isfinite(*width)) width.reset();
        for (const auto& [w, l] : d.layouts)
            if (w == width) return l;
        TextStyle style = styleOf(node.env);
        auto layout = layoutAt(d.text, style, width, 1);
        // A factor of 1 or more turns shrinking off; the lower bound keeps the font size above
        // zero.
        double minimum = std::clamp(node.env.get<MinimumScaleFactorKey>(), 0.01, 1.0);
        if (layout->isTruncated() && minimum < 1) {
            // The largest scale at which nothing is cut off, to a hundredth.
            auto smallest = layoutAt(d.text, style, width, minimum);
            // Even the smallest allowed scale cuts text off, so that layout is used and the
            // truncation stays.
            if (smallest->isTruncated()) {
                layout = smallest;
            } else {
                // Bisection in which lo always fits, hi is always truncated and best is the layout
                // at lo. From a minimum of 0.5 the gap halves from 0.5 to about 0.008, which takes
                // six trial layouts.
                double lo = minimum, hi = 1;
                auto best = smallest;
                while (hi - lo > 0.01) {
                    double mid = (lo + hi) / 2;
                    auto l = layoutAt(d.text, style, width, mid);
                    if (l->isTruncated()) {
                        hi = mid;
                    } else {
                        lo = mid;
                        best = l;
                    }
                }
                layout = best;
            }
        }
        // Keeps at most eight widths, dropping the one added first even if it was used recently.
        if (d.layouts.size() >= 8) d.layouts.erase(d.layouts.begin());
        d.layouts.emplace_back(width, layout);
        return layout;
    }

    // Only the proposed width matters; a proposed height does not limit the text.
    Size sizeThatFits(Node& node, ProposedViewSize p, LayoutPass&) const override {
        return layoutFor(node, p.width)->size();
    }
    void placeChildren(Node& node, Rect bounds, ProposedViewSize, LayoutPass&) const override {
        // Uses the width actually granted, which may differ from the one proposed during
        // measuring.
        node.dataAs<RichTextNodeData>().placed = layoutFor(node, bounds.width());
    }
    bool answersAlignment(const Node&, const AlignmentID& id) const override {
        return &id == &kFirstTextBaselineID || &id == &kLastTextBaselineID;
    }
    std::optional<double> explicitAlignment(Node& node, const AlignmentID& id, Size size,
                                            LayoutPass&) const override {
        // Alignment guides are told apart by address, as in answersAlignment; anything but the two
        // baselines gets no answer.
        if (&id != &kFirstTextBaselineID && &id != &kLastTextBaselineID) return std::nullopt;
        auto layout = layoutFor(node, size.width);
        return &id == &kFirstTextBaselineID ? layout->firstBaseline() : layout->lastBaseline();
    }
    void render(const Node& node, RenderContext& ctx) const override {
        auto* d = static_cast<const RichTextNodeData*>(node.data.get());
        if (!d || !d->placed) return;
        RGBA color = node.env.get<ForegroundStyleKey>().value_or(Color::primary).resolve(node.env.get<ColorSchemeKey>());
        if (detail::redactsAsPlaceholder(node)) {
            // Runs of every style and inline images alike: bars over the lines.
            detail::addPlaceholderLines(ctx.list(), *d->placed, node.frame.origin, color);
            return;
        }
        ctx.list().add(draw::Text{d->placed, node.frame.origin, color});
        const auto& rects = d->placed->objectRects();
        // Object rectangles are relative to the text's origin, so the frame's corner is added. The
        // i-th rectangle belongs to the i-th image, and the loop ends with the shorter list.
        for (std::size_t i = 0; i < rects.size() && i < d->text.images.size(); ++i) {
            Rect r = rects[i];
            ctx.list().add(draw::Image{d->text.images[i], Rect(node.frame.minX() + r.minX(), node.frame.minY() + r.minY(),
                                                               r.width(), r.height())});
        }
    }
    bool hitsContent(const Node&, Point) const override { return true; }
    std::optional<AccessibilityElement> accessibilityElement(const Node& node) const override {
        AccessibilityElement e;
        e.role = AccessibilityRole::staticText;
        // Read from the runs themselves, so the label keeps the original case even where the
        // environment changes what is drawn.
        e.label = text_.plainText();
        e.frame = node.frame;
        return e;
    }

    // Maps a point to the index of the link under it, or to nothing for secondary clicks, unplaced
    // text and points outside links. With a link over 3 to 7, character indices 3 and 6 hit it and
    // 7 does not.
    std::optional<int> clickPart(const Node& node, Point location, bool secondary) const override {
        auto* d = static_cast<const RichTextNodeData*>(node.data.get());
        if (secondary || !d || !d->placed || d->text.links.empty()) return std::nullopt;
        auto index = d->placed->characterIndexAt({location.x - node.frame.minX(), location.y - node.frame.minY()});
        if (!index) return std::nullopt;
        for (std::size_t i = 0; i < d->text.links.size(); ++i)
            if (*index >= d->text.links[i].start && *index < d->text.links[i].end) return static_cast<int>(i);
        return std::nullopt;
    }
    void click(const Node& node, int part, Point, bool) const override {
        auto* d = static_cast<const RichTextNodeData*>(node.data.get());
        // The part number comes from an earlier clickPart call, so it is checked against the
        // current links.
        if (!d || part < 0 || static_cast<std::size_t>(part) >= d->text.links.size()) return;
        // Copied so that the string stays valid even if the handler causes the node's text to be
        // rebuilt.
        std::string url = d->text.links[static_cast<std::size_t>(part)].url;
        OpenURLAction open = node.env.get<OpenURLKey>();
        open(url);
    }

private:
    RichText text_;
};

}  // namespace

RichText::RichText(std::string verbatim) {
    // Empty text yields no runs at all rather than one empty run.
    if (!verbatim.empty()) runs_.push_back(TextRun{std::move(verbatim)});
}

// Translates each attributed range into a run. Attributes that are absent or hold an unexpected
// type leave the style field unset, so later modifiers and the environment can still supply it.
RichText::RichText(const AttributedString& attributed) {
    const std::string& all = attributed.string();
    for (const auto& run : attributed.runs()) {
        TextRun out;
        out.text = all.substr(run.range.lowerBound.offset, run.range.upperBound.offset - run.range.lowerBound.offset);
        if (out.text.empty()) continue;
        const auto& a = run.attributes;
        auto& st = out.style;
        if (auto* v = a.value(kFontAttributeName); v && std::holds_alternative<nvk::RichTextFont>(*v)) {
            const auto& f = std::get<nvk::RichTextFont>(*v);
            // A font that carries only traits does not set st.font, so a bold range keeps the
            // surrounding family and size. A family without a point size takes the body font's
            // size.
            if (!f.familyName.empty() || f.pointSize > 0) {
                Font uf = Font::body();
                uf.family = f.familyName;
                if (f.pointSize > 0) uf.size = f.pointSize;
                st.font = uf;
            }
            if (f.has(nvk::RichTextFont::kBoldTrait)) st.weight = FontWeight::bold;
            if (f.has(nvk::RichTextFont::kItalicTrait)) st.italic = true;
            if (f.has(nvk::RichTextFont::kMonoSpaceTrait)) st.design = FontDesign::monospaced;
        }
        // The intents are bit flags and can combine: emphasized with stronglyEmphasized gives bold
        // italic. They add to the font traits above and never switch one off.
        if (auto* v = a.value(kInlinePresentationIntentAttributeName); v && std::holds_alternative<std::int64_t>(*v)) {
            auto bits = std::get<std::int64_t>(*v);
            if (bits & InlinePresentationIntent::emphasized) st.italic = true;
            if (bits & InlinePresentationIntent::stronglyEmphasized) st.weight = FontWeight::bold;
            if (bits & InlinePresentationIntent::code) st.design = FontDesign::monospaced;
            if (bits & InlinePresentationIntent::strikethrough) st.strikethrough = true;
        }
        auto colorOf = [](const AttributeValue* v) -> std::optional<Color> {
            if (!v || !std::holds_alternative<nvk::Color>(*v)) return std::nullopt;
            const auto& c = std::get<nvk::Color>(*v);
            return Color::rgb(c.red, c.green, c.blue, c.alpha);
        };
        // Accepts an integer or a bool, with any nonzero integer counting as on. The particular
        // line style is not kept.
        auto flag = [](const AttributeValue* v) {
            if (!v) return false;
            if (auto* i = std::get_if<std::int64_t>(v)) return *i != 0;
            if (auto* b = std::get_if<bool>(v)) return *b;
            return false;
        };
        if (auto c = colorOf(a.value(kForegroundColorAttributeName))) st.color = c;
        if (auto* v = a.value(kLinkAttributeName); v && std::holds_alternative<std::string>(*v))
            st.link = std::get<std::string>(*v);
        // Set only when on: an explicit zero leaves the field unset, so a later underline() still
        // applies.
        if (flag(a.value(kUnderlineStyleAttributeName))) st.underline = true;
        if (auto c = colorOf(a.value("NSUnderlineColor"))) st.underlineColor = c;
        if (flag(a.value(kStrikethroughStyleAttributeName))) st.strikethrough = true;
        if (auto c = colorOf(a.value("NSStrikethroughColor"))) st.strikethroughColor = c;
        runs_.push_back(std::move(out));
    }
}

RichText RichText::image(std::shared_ptr<const Bitmap> bitmap) {
    RichText t;
    // A null bitmap gives an empty text instead of a run without content.
    if (bitmap) t.runs_.push_back(TextRun{{}, {}, std::move(bitmap)});
    return t;
}

// Images appear as U+FFFC, the same character build() uses, but no case change is applied.
std::string RichText::plainText() const {
    std::string out;
    for (const auto& r : runs_) out += r.image ? std::string("\xEF\xBF\xBC") : r.text;
    return out;
}

RichText RichText::operator+(const RichText& other) const {
    RichText t = *this;
    t += other;
    return t;
}

RichText& RichText::operator+=(const RichText& other) {
    runs_.insert(runs_.end(), other.runs_.begin(), other.runs_.end());
    return *this;
}

// Shared by all modifiers: works on a copy and calls apply on each run's style. Since the
// modifiers fill only unset fields, the innermost setting wins: joining a red "a" to a plain "b"
// and colouring the sum blue leaves "a" red and makes "b" blue.
template <class F>
RichText RichText::styled(F&& apply) const {
    RichText t = *this;
    for (auto& r : t.runs_) apply(r.style);
    return t;
}

RichText RichText::font(Font f) const {
    return styled([&](TextRunStyle& s) {
        if (!s.font) s.font = f;
    });
}
RichText RichText::fontWeight(FontWeight w) const {
    return styled([&](TextRunStyle& s) {
        if (!s.weight) s.weight = w;
    });
}
RichText RichText::italic() const {
    return styled([](TextRunStyle& s) {
        if (!s.italic) s.italic = true;
    });
}
RichText RichText::fontDesign(FontDesign d) const {
    return styled([&](TextRunStyle& s) {
        if (!s.design) s.design = d;
    });
}
RichText RichText::foregroundColor(Color c) const {
    return styled([&](TextRunStyle& s) {
        if (!s.color) s.color = c;
    });
}
RichText RichText::underline(bool active, std::optional<Color> color) const {
    return styled([&](TextRunStyle& s) {
        // An earlier underline(false) counts as set too, so it blocks a later underline(true). The
        // colour goes with the flag and is ignored when the flag was already decided.
        if (s.underline) return;
        s.underline = active;
        if (color) s.underlineColor = color;
    });
}
RichText RichText::strikethrough(bool active, std::optional<Color> color) const {
    return styled([&](TextRunStyle& s) {
        if (s.strikethrough) return;
        s.strikethrough = active;
        if (color) s.strikethroughColor = color;
    });
}
RichText RichText::monospacedDigit() const {
    return styled([](TextRunStyle& s) {
        if (!s.monospacedDigit) s.monospacedDigit = true;
    });
}
RichText RichText::link(std::string url) const {
    return styled([&](TextRunStyle& s) {
        // Copied rather than moved, because the same url goes to every run that has no link yet.
        if (!s.link) s.link = url;
    });
}

RichText::operator View() const { return View(detail::makeDesc<RichTextDesc>(*this)); }

View Text(RichText text) { return View(std::move(text)); }

// MARK: Open-URL action

View withOpenURLHandler(View content, std::function<OpenURLAction::Result(const std::string&)> handler) {
    return environmentWriter(std::move(content), [handler = std::move(handler)](EnvironmentValues& env) {
        // The enclosing action must be fetched before it is replaced, so that the new one can fall
        // back to it.
        OpenURLAction outer = env.get<OpenURLKey>();
        env.set<OpenURLKey>(OpenURLAction([handler, outer](const std::string& url) {
            auto result = handler(url);
            // systemAction means the handler declined, so the url goes to the next action
            // outwards; any other result ends the chain here.
            return result == OpenURLAction::Result::systemAction ? outer(url) : result;
        }));
    });
}

// True only for http, https and mailto. Text without a scheme, such as "docs/page", gives a null
// from GLib and is refused. Schemes are case-insensitive, hence the lowering: "HTTPS" matches
// "https".
bool isOpenableBySystem(const std::string& url) {
    char* scheme = g_uri_parse_scheme(url.c_str());
    if (!scheme) return false;
    std::string s = scheme;
    g_free(scheme);
    for (auto& c : s) c = static_cast<char>(g_ascii_tolower(c));
    return s == "http" || s == "https" || s == "mailto";
}

}  // namespace nvk::ui
