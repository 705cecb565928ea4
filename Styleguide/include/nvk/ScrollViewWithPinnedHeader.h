#pragma once
// A vertical scroll view with a header bar laid over its top. The screen
// keeps its own inline header in the content and tells where it is
// (inlineHeaderOffset); once that is below the configuration's threshold
// the pinned header fades in, and the bar's background and bottom border
// show always, once the content is scrolled, or with the pinned header.
// The scroll offset (0 at rest, negative once scrolled) goes to the
// caller's binding when one is given.

#include <functional>
#include <optional>
#include <string>

#include "nvk/ui/Color.h"
#include "nvk/ui/ScrollView.h"
#include "nvk/ui/State.h"
#include "nvk/ui/View.h"

namespace nvk {

struct ScrollPinnedHeaderConfiguration {
    enum class Visibility { always, onScroll, onPinnedHeaderVisible };
    ui::Color backgroundColor;
    Visibility backgroundVisibility = Visibility::onPinnedHeaderVisible;
    Visibility borderVisibility = Visibility::onPinnedHeaderVisible;
    double inlineHeaderHiddenOffset = 0;
    double height = 60;
    double topPadding = 0;

    // The app background with grey, both visibilities with the pinned
    // header, threshold 0, 60 points high, no top padding.
    static const ScrollPinnedHeaderConfiguration& default_();
};

struct ScrollViewWithPinnedHeader {
    double inlineHeaderOffset = 0;
    ScrollPinnedHeaderConfiguration configuration = ScrollPinnedHeaderConfiguration::default_();
    std::function<ui::View(const ui::ScrollViewProxy&)> content;
    ui::View pinnedHeader;
    std::optional<ui::Binding<double>> scrollOffsetExternal;
    std::optional<std::string> scrollViewTopId;

    // The colour for a visibility, given the two conditions.
    static ui::Color resolvedColor(ScrollPinnedHeaderConfiguration::Visibility visibility, ui::Color color, bool isScrolled,
                                   bool isPinnedHeaderVisible);

    ui::View body(ui::ViewContext& ctx) const;
};

}  // namespace nvk
