/*
 * Shows long sectioned lists by building views only for the items near the visible area. Headers,
 * rows and footers share one flat index, and LazyData on the node carries state between passes:
 * update builds the wanted range, measuring records real heights, placement positions the built
 * items and works out the next range, and layoutFinished invalidates the node while range or
 * heights still change. Unmeasured items count with the average measured height, so total height
 * and positions are estimates that improve as items get built. List and LazyVStack share this
 * stack.
 */
#include "nvk/ui/List.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "LazyStack.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/GraphCore.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/RenderContext.h"
#include "nvk/ui/ScrollView.h"
#include "nvk/ui/Text.h"

namespace nvk::ui {

namespace detail {
// Identity of a built item across updates. The section's position is part of it, so equal row ids
// in two sections stay apart, but inserting a section changes the keys of those after it.
struct LazyItemKey {
    std::size_t section;
    int part;  // 0 header, 1 row, 2 footer
    ViewId row;
    bool operator==(const LazyItemKey&) const = default;
};
}  // namespace detail

}  // namespace nvk::ui

template <>
struct std::hash<nvk::ui::detail::LazyItemKey> {
    std::size_t operator()(const nvk::ui::detail::LazyItemKey& k) const {
        return k.row.hash() ^ (k.section * 0x9e3779b97f4a7c15ULL) ^ (static_cast<std::size_t>(k.part) << 7);
    }
};

namespace nvk::ui {

namespace {

// Rows built before the first layout tells where the viewport is.
constexpr std::size_t kInitialItems = 12;
// How far beyond the visible area rows are kept built, in points.
constexpr double kOverscan = 48;
constexpr double kFallbackRowHeight = 44;

// State kept on the node between passes. The half-open range first to last must match
// node.children one to one; wantFirst and wantLast hold what the latest placement asked for and
// take effect at the next update.
struct LazyData {
    std::size_t first = 0;
    std::size_t last = 0;
    bool started = false;
    std::vector<double> heights;  // NaN until measured
    double knownSum = 0;
    std::size_t knownCount = 0;
    std::size_t wantFirst = 0;
    std::size_t wantLast = 0;
    bool remeasured = false;
    double estimate() const { return knownCount ? knownSum / static_cast<double>(knownCount) : kFallbackRowHeight; }
    double height(std::size_t i) const { return std::isnan(heights[i]) ? estimate() : heights[i]; }
    // Keeps knownSum and knownCount in step with the entries that are not NaN. With ten heights
    // summing to 440, changing one from 44 to 60 gives 456 and an estimate of 45.6. An unchanged
    // height leaves remeasured alone, which lets layout come to rest.
    void record(std::size_t i, double h) {
        if (!std::isnan(heights[i])) {
            if (std::abs(heights[i] - h) < 1e-9) return;
            knownSum -= heights[i];
            --knownCount;
        }
        heights[i] = h;
        knownSum += h;
        ++knownCount;
        remeasured = true;
    }
};

struct Item {
    std::size_t section;
    int part;
    std::size_t index;
};

class LazyStackDesc final : public ViewDesc {
public:
    LazyStackDesc(std::vector<ListSection> sections, double spacing, bool listStyle)
        : sections_(std::move(sections)), spacing_(spacing), listStyle_(listStyle) {
        for (const auto& s : sections_) {
            starts_.push_back(total_);
            total_ += (s.header ? 1 : 0) + s.rows.count + (s.footer ? 1 : 0);
        }
    }
    const void* typeKey() const override { return &typeid(*this); }

    // Maps a flat index below total_ to its section and part. With starts_ {0, 4} and a header in
    // the second section, index 5 gives s = 1 and k = 1, which is row 0 once the header is taken
    // off. An empty section shares its start with the next one, and upper_bound passes over it.
    Item item(std::size_t i) const {
        std::size_t s = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), i) - starts_.begin()) - 1;
        std::size_t k = i - starts_[s];
        const auto& sec = sections_[s];
        if (sec.header) {
            if (k == 0) return {s, 0, 0};
            --k;
        }
        if (k < sec.rows.count) return {s, 1, k};
        return {s, 2, 0};
    }
    detail::LazyItemKey keyOf(const Item& it) const {
        if (it.part == 1) return {it.section, 1, sections_[it.section].rows.id(it.index)};
        return {it.section, it.part, ViewId(0)};
    }
    View viewOf(const Item& it) const {
        const auto& sec = sections_[it.section];
        if (it.part == 1) return sec.rows.row(it.index);
        View v = it.part == 0 ? *sec.header : *sec.footer;
        if (!listStyle_) return v;
        return v | font(Font::system(11, FontWeight::semibold)) | foregroundStyle(Color::secondary) |
               padding(EdgeInsets{it.part == 0 ? 12.0 : 4.0, 12, 4, 12}) |
               frame(FlexibleFrame{.maxWidth = kInfinity, .alignment = Alignment::leading});
    }

    void mounted(Node& node, UpdatePass& pass) const override { pass.core().registerLayoutObserver(node.shared_from_this()); }

    void update(Node& node, UpdatePass& pass, const UpdateReason&) const override {
        auto& d = node.dataAs<LazyData>();
        // Heights are stored by position, so a different item count voids them all and the
        // estimate starts over from the fallback.
        if (d.heights.size() != total_) {
            d.heights.assign(total_, std::numeric_limits<double>::quiet_NaN());
            d.knownSum = 0;
            d.knownCount = 0;
        }
        if (!d.started) {
            d.started = true;
            d.wantFirst = 0;
            d.wantLast = std::min(total_, kInitialItems);
        }
        // The wanted range may predate a shorter list: 20 to 32 with 10 items left becomes the
        // empty range 10 to 10. Limiting first to total_ beforehand keeps the clamp's bounds in
        // order.
        d.first = std::min(d.wantFirst, total_);
        d.last = std::clamp(d.wantLast, d.first, total_);
        std::vector<ChildEntry> entries;
        entries.reserve(d.last - d.first);
        for (std::size_t i = d.first; i < d.last; ++i) {
            Item it = item(i);
            entries.push_back(ChildEntry{viewOf(it).desc(), node.env, ViewId(keyOf(it))});
        }
        pass.reconcile(node, std::move(entries));
    }

    EdgeInsets insetsOf(const Node& child, const Item& it) const {
        if (!listStyle_ || it.part != 1) return {};
        const void* v = child.desc->layoutValue(child, &detail::LayoutValueTag<ListRowInsetsKey>::id);
        auto custom = v ? *static_cast<const ListRowInsetsKey::Value*>(v) : std::nullopt;
        return custom.value_or(kDefaultListRowInsets);
    }

    // Measures the built items at a width and records their heights.
    double measureBuilt(Node& node, double width, LayoutPass& pass) const {
        auto& d = node.dataAs<LazyData>();
        double widest = 0;
        for (std::size_t k = 0; k < node.children.size(); ++k) {
            Item it = item(d.first + k);
            EdgeInsets in = insetsOf(*node.children[k], it);
            auto nodes = detail::flattenOne(node.children[k]);
            // An infinite width becomes an unspecified one. Otherwise the insets come off first:
            // 300 points with 12 on either side propose 276.
            std::optional<double> w = std::isfinite(width) ? std::optional(std::max(0.0, width - in.horizontal())) : std::nullopt;
            Size s = measureNodes(nodes, {w, std::nullopt}, pass);
            // Recorded heights include the vertical insets and so cover the whole slot;
            // placeChildren takes them off again.
            d.record(d.first + k, s.height + in.vertical());
            widest = std::max(widest, s.width + in.horizontal());
        }
        return widest;
    }

    // With 100 items, 10 of them measured at 500 points together, and a spacing of 8, this gives
    // 500 + 90 * 50 + 99 * 8 = 5792. The check for zero also keeps total_ - 1 from wrapping
    // around.
    double totalHeight(const LazyData& d) const {
        if (total_ == 0) return 0;
        double known = d.knownSum + d.estimate() * static_cast<double>(total_ - d.knownCount);
        return known + spacing_ * static_cast<double>(total_ - 1);
    }

    Size sizeThatFits(Node& node, ProposedViewSize p, LayoutPass& pass) const override {
        double width = p.width && std::isfinite(*p.width) ? *p.width : kInfinity;
        double widest = measureBuilt(node, width, pass);
        return {std::isfinite(width) ? width : widest, totalHeight(node.dataAs<LazyData>())};
    }

    void placeChildren(Node& node, Rect b, ProposedViewSize, LayoutPass& pass) const override {
        auto& d = node.dataAs<LazyData>();
        measureBuilt(node, b.width(), pass);
        Rect visible = enclosingScrollFrame(node).value_or(b);
        double lo = visible.minY() - kOverscan, hi = visible.maxY() + kOverscan;
        std::size_t wantFirst = total_, wantLast = 0;
        double y = b.minY();
        for (std::size_t i = 0; i < total_; ++i) {
            double h = d.height(i);
            // For a viewport from 0 to 400, a stack starting at -1000 and 44-point items without
            // spacing, the band from -48 to 448 picks items 21 to 32, so the wanted range is 21 to
            // 33.
            if (y + h >= lo && y <= hi) {
                wantFirst = std::min(wantFirst, i);
                wantLast = i + 1;
            }
            if (i >= d.first && i < d.last) {
                const auto& child = node.children[i - d.first];
                EdgeInsets in = insetsOf(*child, item(i));
                Rect slot(b.minX() + in.leading, y + in.top, std::max(0.0, b.width() - in.horizontal()),
                          std::max(0.0, h - in.vertical()));
                placeNodes(detail::flattenOne(child), slot, ProposedViewSize(slot.size), pass);
            }
            // Being past the band is not enough to stop: items built for an earlier scroll
            // position still need placing until the next update drops them.
            if (y > hi && i >= d.last) break;
            y += h + spacing_;
        }
        // No item touched the band, so the wanted range becomes empty instead of inverted.
        if (wantFirst > wantLast) wantFirst = wantLast = std::min(d.first, total_);
        d.wantFirst = wantFirst;
        d.wantLast = wantLast;
    }

    bool observesGeometryFirst() const override { return true; }
    // Asks for another update while the built range differs from the wanted one or a height
    // changed, since new heights shift the estimates. Returning early once both are settled is
    // what ends the cycle. The queued action holds the node weakly, as it may be gone by then.
    void layoutFinished(Node& node, std::vector<std::function<void()>>& actions) const override {
        auto& d = node.dataAs<LazyData>();
        bool rangeChanged = d.wantFirst != d.first || d.wantLast != d.last;
        if (!rangeChanged && !d.remeasured) return;
        d.remeasured = false;
        if (auto g = node.graph.lock()) g->geometryPending = true;
        actions.push_back([weak = node.weak_from_this()] {
            if (auto n = weak.lock()) n->invalidate();
        });
    }

    void render(const Node& node, RenderContext& ctx) const override {
        ctx.renderChildren(node);
        if (!listStyle_) return;
        const auto* d = static_cast<const LazyData*>(node.data.get());
        if (!d) return;
        RGBA color = Color::gray.resolve(node.env.get<ColorSchemeKey>());
        color.alpha = 0.3;
        for (std::size_t k = 0; k < node.children.size(); ++k) {
            std::size_t i = d->first + k;
            Item it = item(i);
            if (it.part != 1 || it.index + 1 >= sections_[it.section].rows.count) continue;
            const auto& child = *node.children[k];
            const void* v = child.desc->layoutValue(child, &detail::LayoutValueTag<ListRowSeparatorVisibleKey>::id);
            if (v && !*static_cast<const bool*>(v)) continue;
            EdgeInsets in = insetsOf(child, it);
            // With the child ending at 100, a bottom inset of 8 and no spacing, the separator
            // covers 107.5 to 108.
            double bottom = child.frame.maxY() + in.bottom + spacing_ / 2;
            const void* lead = child.desc->layoutValue(child, &detail::LayoutValueTag<ListRowSeparatorLeadingKey>::id);
            const double offset = lead ? static_cast<const ListRowSeparatorLeadingKey::Value*>(lead)->value_or(0) : 0;
            Path p;
            // From the row's separator leading (its leading edge unless the row
            // moves it) to the list's trailing edge.
            if (node.env.get<LayoutDirectionKey>() == LayoutDirection::rightToLeft) {
                const double start = child.frame.maxX() - offset;
                p.addRect(Rect(node.frame.minX(), bottom - 0.5, std::max(0.0, start - node.frame.minX()), 0.5));
            } else {
                const double start = child.frame.minX() + offset;
                p.addRect(Rect(start, bottom - 0.5, std::max(0.0, node.frame.maxX() - start), 0.5));
            }
            ctx.list().add(draw::FillPath{std::move(p), color, FillRule::nonZero, true});
        }
    }

    // Adds up heights from the top, so the cost grows with the row's position. If sections repeat
    // an id, the first match wins. The size check keeps stale heights from being indexed past
    // their end.
    std::optional<Rect> rectOf(const Node& node, const ViewId& id) const {
        const auto* d = static_cast<const LazyData*>(node.data.get());
        if (!d || d->heights.size() != total_) return std::nullopt;
        double y = node.frame.minY();
        for (std::size_t i = 0; i < total_; ++i) {
            Item it = item(i);
            double h = d->height(i);
            if (it.part == 1 && sections_[it.section].rows.id(it.index) == id)
                return Rect(node.frame.minX(), y, node.frame.width(), h);
            y += h + spacing_;
        }
        return std::nullopt;
    }

private:
    std::vector<ListSection> sections_;
    double spacing_;
    bool listStyle_;
    std::vector<std::size_t> starts_;
    std::size_t total_ = 0;
};

}  // namespace

std::optional<Rect> detail::lazyItemRect(const Node& node, const ViewId& id) {
    if (auto* d = dynamic_cast<const LazyStackDesc*>(node.desc.get())) return d->rectOf(node, id);
    return std::nullopt;
}

// Copies of the result share one vector through the row closure. Ids are positions, so inserting a
// view at the front gives the later ones new identities.
ListRows rows(std::vector<View> views) {
    auto shared = std::make_shared<const std::vector<View>>(std::move(views));
    return ListRows{shared->size(), [](std::size_t i) { return ViewId(i); }, [shared](std::size_t i) { return (*shared)[i]; }};
}

View List(std::vector<ListSection> sections) {
    return ScrollView(View(detail::makeDesc<LazyStackDesc>(std::move(sections), 0, true)));
}

// Adds no scroll view of its own; with no enclosing one, placement takes the stack's own bounds as
// the visible area.
View LazyVStack(std::vector<ListSection> sections, double spacing) {
    return View(detail::makeDesc<LazyStackDesc>(std::move(sections), spacing, false));
}

View ContentUnavailableView(View label, std::optional<View> description, std::optional<View> actions) {
    std::vector<View> parts;
    parts.push_back(std::move(label) | font(Font::system(17, FontWeight::bold)));
    // Absent parts are left out of the stack, so they take up no spacing.
    if (description)
        parts.push_back(std::move(*description) | foregroundStyle(Color::secondary) |
                        multilineTextAlignment(TextAlignment::center));
    if (actions) parts.push_back(std::move(*actions) | padding(EdgeInsets{4, 0, 0, 0}));
    return VStack({.alignment = HorizontalAlignment::center, .spacing = 8}, std::move(parts)) | padding(20) |
           frame(FlexibleFrame{.maxWidth = kInfinity, .maxHeight = kInfinity});
}

View ContentUnavailableView(const std::string& title, std::optional<std::string> description, std::optional<View> actions) {
    std::optional<View> d;
    if (description) d = Text(*description);
    return ContentUnavailableView(Text(title), std::move(d), std::move(actions));
}

}  // namespace nvk::ui
