#pragma once
// Lists: rows in sections inside a vertical scroll view, built lazily. Only
// the rows near the visible part of the scroll view exist, so a row's
// appear, disappear and task actions follow scrolling; rows not yet shown
// count with the mean height of the rows measured so far.
//
//   List({ListSection{.header = Text("Fruit"), .rows = rows(fruit, &Fruit::name, [](const Fruit& f) {
//       return Text(f.name);
//   })}});
//
// Rows are separated by a line inset like the row's content; a row hides it
// with listRowSeparator(false), sets its own insets with listRowInsets and
// moves the line's leading end in with listRowSeparatorLeading.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "nvk/ui/Layout.h"
#include "nvk/ui/View.h"
#include "nvk/ui/ViewId.h"

namespace nvk::ui {

// Rows described without building them: the count, each row's identity
// and a builder called only for rows that come near the visible area.
struct ListRows {
    std::size_t count = 0;
    std::function<ViewId(std::size_t)> id;
    std::function<View(std::size_t)> row;
};

// Rows of a collection, identified by `idOf(element)`.
template <class T, class IdOf, class Content>
ListRows rows(std::vector<T> data, IdOf idOf, Content content) {
    auto shared = std::make_shared<const std::vector<T>>(std::move(data));
    return ListRows{shared->size(), [shared, idOf](std::size_t i) { return ViewId(std::invoke(idOf, (*shared)[i])); },
                    [shared, content](std::size_t i) { return View(content((*shared)[i])); }};
}
// Fixed rows, identified by position.
ListRows rows(std::vector<View> views);

struct ListSection {
    std::optional<View> header{};
    ListRows rows{};
    std::optional<View> footer{};
};

View List(std::vector<ListSection> sections);
inline View List(ListRows rows) { return List(std::vector<ListSection>{ListSection{std::nullopt, std::move(rows)}}); }

// A lazily built vertical stack for scroll views: like a List without
// separators, insets or section styling.
View LazyVStack(std::vector<ListSection> sections, double spacing = 0);

inline constexpr EdgeInsets kDefaultListRowInsets{6, 12, 6, 12};

struct ListRowInsetsKey {
    using Value = std::optional<EdgeInsets>;
    static Value defaultValue() { return std::nullopt; }
};
struct ListRowSeparatorVisibleKey {
    using Value = bool;
    static Value defaultValue() { return true; }
};
// Where a row's separator starts: this far past the row's leading edge
// (none: at the edge). A row that opens with an icon column sets it to where
// its text begins, so separators run under the titles, not the icons.
struct ListRowSeparatorLeadingKey {
    using Value = std::optional<double>;
    static Value defaultValue() { return std::nullopt; }
};
inline auto listRowInsets(std::optional<EdgeInsets> insets) { return layoutValue<ListRowInsetsKey>(insets); }
inline auto listRowSeparator(bool visible) { return layoutValue<ListRowSeparatorVisibleKey>(visible); }
inline auto listRowSeparatorLeading(std::optional<double> offset) {
    return layoutValue<ListRowSeparatorLeadingKey>(offset);
}

// A panel for an empty or failed state: a label, an optional description
// and optional actions, centred in the space offered.
View ContentUnavailableView(View label, std::optional<View> description = std::nullopt,
                            std::optional<View> actions = std::nullopt);
View ContentUnavailableView(const std::string& title, std::optional<std::string> description = std::nullopt,
                            std::optional<View> actions = std::nullopt);

}  // namespace nvk::ui
