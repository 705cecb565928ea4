#pragma once
// The layout protocol. A container proposes sizes to its subviews, reads
// their answers and places them; a view answers a proposal with the size it
// wants (ProposedViewSize: absent = ideal, 0 = minimum, infinity = maximum).
// Custom layouts implement Layout and are shown with `layout(...)`.

#include <any>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "nvk/ui/Alignment.h"
#include "nvk/ui/Node.h"
#include "nvk/ui/View.h"

namespace nvk::ui {

// The space between stacked views when a layout gives none: one constant
// for every pair of views.
inline constexpr double kDefaultSpacing = 8;

// A view's spacing preferences. Every view prefers the default spacing.
struct ViewSpacing {
    double distance(const ViewSpacing&, Axis) const { return kDefaultSpacing; }
};

// Values a child carries for the layout that places it, set with
// `layoutValue<Key>(value)`. A key is a type with `Value` and
// `defaultValue()`; the value passes up through modifiers with one child.
template <class K>
concept LayoutValueKey = requires {
    typename K::Value;
    { K::defaultValue() } -> std::convertible_to<typename K::Value>;
};
namespace detail {
template <class K>
struct LayoutValueTag {
    static inline const char id = 0;
};
}  // namespace detail
View withLayoutValue(View content, const void* key, std::shared_ptr<const void> value);
template <LayoutValueKey K>
auto layoutValue(typename K::Value value) {
    return decorator([v = std::make_shared<const typename K::Value>(std::move(value))](View c) {
        return withLayoutValue(std::move(c), &detail::LayoutValueTag<K>::id, v);
    });
}

// The drawing order of siblings in a container: higher in front, equal
// values in declaration order.
struct ZIndexKey {
    using Value = double;
    static Value defaultValue() { return 0; }
};
inline auto zIndex(double value) { return layoutValue<ZIndexKey>(value); }

// A view's size with its alignment guides.
class ViewDimensions {
public:
    ViewDimensions(Size size, NodePtr node, LayoutPass* pass) : size_(size), node_(std::move(node)), pass_(pass) {}
    double width() const { return size_.width; }
    double height() const { return size_.height; }
    Size size() const { return size_; }
    double operator[](HorizontalAlignment a) const { return guide(*a.id, size_.width); }
    double operator[](VerticalAlignment a) const { return guide(*a.id, size_.height); }
    // The explicit value of a guide, if the view sets one.
    std::optional<double> explicitValue(const AlignmentID& id) const;

private:
    double guide(const AlignmentID& id, double extent) const;
    Size size_;
    NodePtr node_;
    LayoutPass* pass_;  // valid during the layout call that made this value
};

// A subview as a layout sees it. Valid only during the layout call that
// received it.
class LayoutSubview {
public:
    LayoutSubview(NodePtr node, LayoutPass& pass, std::optional<Axis> stackAxis)
        : node_(std::move(node)), pass_(&pass), axis_(stackAxis) {}

    Size sizeThatFits(ProposedViewSize proposal) const;
    ViewDimensions dimensions(ProposedViewSize proposal) const;
    double priority() const;
    ViewSpacing spacing() const { return {}; }
    template <LayoutValueKey K>
    typename K::Value get() const {
        const void* v = value(&detail::LayoutValueTag<K>::id);
        return v ? *static_cast<const typename K::Value*>(v) : K::defaultValue();
    }
    const void* value(const void* key) const;
    // Places the subview so that its `anchor` lands on `position`, at the
    // size it answers for `proposal`.
    void place(Point position, UnitPoint anchor, ProposedViewSize proposal) const;
    bool isSpacer() const;
    // Whether the subview may have an explicit value for the guide.
    bool answersAlignment(const AlignmentID& guide) const;
    const NodePtr& node() const { return node_; }

private:
    NodePtr node_;
    LayoutPass* pass_;
    std::optional<Axis> axis_{};
};
using LayoutSubviews = std::vector<LayoutSubview>;

struct LayoutProperties {
    std::optional<Axis> stackOrientation{};
};

class Layout {
public:
    virtual ~Layout() = default;
    virtual Size sizeThatFits(ProposedViewSize proposal, const LayoutSubviews& subviews, std::any& cache) const = 0;
    virtual void placeSubviews(Rect bounds, ProposedViewSize proposal, const LayoutSubviews& subviews,
                               std::any& cache) const = 0;
    // A cache made once per layout pass and shared by its calls.
    virtual std::any makeCache(const LayoutSubviews&) const { return {}; }
    virtual void updateCache(std::any& cache, const LayoutSubviews& subviews) const { cache = makeCache(subviews); }
    virtual LayoutProperties properties() const { return {}; }
    virtual std::optional<double> explicitAlignment(const AlignmentID&, Rect, ProposedViewSize,
                                                    const LayoutSubviews&, std::any&) const {
        return std::nullopt;
    }
    // Whether explicitAlignment may answer for the guide (a layout that
    // answers none says so, and spares its container a measurement).
    virtual bool answersAlignment(const AlignmentID&) const { return true; }
    // Structural equality, so an unchanged layout lets its subtree skip work.
    virtual bool equalTo(const Layout&) const { return false; }
};

class HStackLayout : public Layout {
public:
    explicit HStackLayout(VerticalAlignment alignment = VerticalAlignment::center,
                          std::optional<double> spacing = std::nullopt)
        : alignment_(alignment), spacing_(spacing) {}
    Size sizeThatFits(ProposedViewSize, const LayoutSubviews&, std::any&) const override;
    void placeSubviews(Rect, ProposedViewSize, const LayoutSubviews&, std::any&) const override;
    LayoutProperties properties() const override { return {Axis::horizontal}; }
    bool answersAlignment(const AlignmentID&) const override { return false; }
    bool equalTo(const Layout& o) const override;

private:
    VerticalAlignment alignment_;
    std::optional<double> spacing_{};
};

class VStackLayout : public Layout {
public:
    explicit VStackLayout(HorizontalAlignment alignment = HorizontalAlignment::center,
                          std::optional<double> spacing = std::nullopt)
        : alignment_(alignment), spacing_(spacing) {}
    Size sizeThatFits(ProposedViewSize, const LayoutSubviews&, std::any&) const override;
    void placeSubviews(Rect, ProposedViewSize, const LayoutSubviews&, std::any&) const override;
    LayoutProperties properties() const override { return {Axis::vertical}; }
    bool answersAlignment(const AlignmentID&) const override { return false; }
    bool equalTo(const Layout& o) const override;

private:
    HorizontalAlignment alignment_;
    std::optional<double> spacing_{};
};

class ZStackLayout : public Layout {
public:
    explicit ZStackLayout(Alignment alignment = Alignment::center) : alignment_(alignment) {}
    Size sizeThatFits(ProposedViewSize, const LayoutSubviews&, std::any&) const override;
    void placeSubviews(Rect, ProposedViewSize, const LayoutSubviews&, std::any&) const override;
    bool equalTo(const Layout& o) const override;

private:
    Alignment alignment_;
};

// Lays out children with a layout (a custom container). A layout of another
// type is another view; AnyLayout keeps one identity whatever the layout,
// so switching it moves the children (and their state) to new places.
View layout(std::shared_ptr<const Layout> layout, std::vector<View> children);
View AnyLayout(std::shared_ptr<const Layout> layout, std::vector<View> children);

struct HStackOptions {
    VerticalAlignment alignment = VerticalAlignment::center;
    std::optional<double> spacing{};
};
struct VStackOptions {
    HorizontalAlignment alignment = HorizontalAlignment::center;
    std::optional<double> spacing{};
};
View HStack(std::vector<View> children);
View HStack(HStackOptions options, std::vector<View> children);
View VStack(std::vector<View> children);
View VStack(VStackOptions options, std::vector<View> children);
View ZStack(std::vector<View> children);
View ZStack(Alignment alignment, std::vector<View> children);

// Flexible space along the enclosing stack's axis (both axes elsewhere).
View Spacer(std::optional<double> minLength = std::nullopt);

// Measures and places a run of nodes as one view: a single node directly,
// several as the given layout (a VStack unless told otherwise).
Size measureNodes(std::span<const NodePtr> nodes, ProposedViewSize proposal, LayoutPass& pass,
                  const Layout* group = nullptr);
void placeNodes(std::span<const NodePtr> nodes, Rect bounds, ProposedViewSize proposal, LayoutPass& pass,
                const Layout* group = nullptr);

}  // namespace nvk::ui
