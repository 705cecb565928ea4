#pragma once
// Views that change when or how content is built: LazyView builds its
// content only when its body is asked for; LazyNavigationLink pushes a
// destination built only when the link is followed; ForEachWithIndex
// builds rows from (index, element), identified through a small record.

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "nvk/ui/Containers.h"
#include "nvk/ui/Navigation.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/View.h"
#include "nvk/ui/ViewId.h"

namespace nvk {

struct LazyView {
    std::function<ui::View()> build;
    ui::View body() const { return build(); }
};

struct LazyNavigationLink {
    std::function<ui::View()> destination;
    ui::View label;

    template <class Label>
    static LazyNavigationLink init(std::function<ui::View()> destination, Label label) {
        return {std::move(destination), ui::View(label())};
    }
    static LazyNavigationLink initTitleKey(const std::string& titleKey, std::function<ui::View()> destination) {
        return {std::move(destination), ui::Text(titleKey)};
    }
    ui::View body() const { return ui::NavigationLinkTo(label, ui::View(LazyView{destination})); }
};

// The identity of a row: the unordered set of two type-erased values (one
// member when they are equal).
class UnorderedPairID {
public:
    UnorderedPairID(ui::ViewId a, ui::ViewId b) : a_(std::move(a)), b_(std::move(b)) {}
    bool operator==(const UnorderedPairID& o) const {
        auto contains = [](const UnorderedPairID& s, const ui::ViewId& v) { return s.a_ == v || s.b_ == v; };
        return contains(o, a_) && contains(o, b_) && contains(*this, o.a_) && contains(*this, o.b_);
    }
    std::size_t hash() const { return a_ == b_ ? a_.hash() : a_.hash() ^ b_.hash(); }

private:
    ui::ViewId a_;
    ui::ViewId b_;
};

template <class Index, class Element, class ID>
struct ForEachWithIndexElement {
    Index index;
    Element element;
    std::function<ID(const ForEachWithIndexElement&)> id;

    // {element, index}, for hashable elements.
    static UnorderedPairID makeID(const ForEachWithIndexElement& e) { return {ui::ViewId(e.element), ui::ViewId(e.index)}; }
    // {element's id, index}, for identifiable elements.
    static UnorderedPairID makeIdentifiableID(const ForEachWithIndexElement& e) {
        return {ui::ViewId(e.element.id), ui::ViewId(e.index)};
    }
};

// Over a vector, or any range with begin/end whose positions start at
// `startIndex()` when it has one (a slice), else at 0.
template <class Data, class ID>
struct ForEachWithIndex {
    using Element = std::decay_t<decltype(*std::begin(std::declval<const Data&>()))>;
    using Record = ForEachWithIndexElement<std::size_t, Element, ID>;

    Data data;
    std::function<ui::View(std::size_t, const Element&)> content;
    std::function<ID(const Record&)> id;

    ui::View body() const {
        std::size_t index = 0;
        if constexpr (requires { data.startIndex(); }) index = data.startIndex();
        std::vector<std::pair<ui::ViewId, ui::View>> rows;
        for (const auto& element : data) {
            Record record{index, element, id};
            rows.emplace_back(ui::ViewId(record.id(record)), content(record.index, record.element));
            ++index;
        }
        return ui::keyedGroup(std::move(rows));
    }
};

}  // namespace nvk

template <>
struct std::hash<nvk::UnorderedPairID> {
    std::size_t operator()(const nvk::UnorderedPairID& id) const { return id.hash(); }
};
