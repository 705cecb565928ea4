#pragma once
// A window's toolbar items: views the content publishes with a placement
// (toolbarItem), which the GTK host lays into a header bar by the slot of
// each placement, each drawn by the layer; the headless host keeps them
// for tests to read. Items compare by identifier and placement: the bar
// is rebuilt when those change, and each item's view keeps its own state.

#include <string>
#include <utility>
#include <vector>

#include "nvk/ui/Preferences.h"
#include "nvk/ui/View.h"

namespace nvk::ui {

enum class ToolbarItemPlacement {
    automatic,
    principal,
    navigation,
    primaryAction,
    secondaryAction,
    status,
    confirmationAction,
    cancellationAction,
    destructiveAction,
};

// Where a placement goes in the bar: before the title (leading), as the
// title, or after it (trailing).
enum class ToolbarSlot { leading, title, trailing };
constexpr ToolbarSlot toolbarSlot(ToolbarItemPlacement p) {
    switch (p) {
        case ToolbarItemPlacement::navigation:
        case ToolbarItemPlacement::primaryAction:
        case ToolbarItemPlacement::cancellationAction: return ToolbarSlot::leading;
        case ToolbarItemPlacement::principal: return ToolbarSlot::title;
        default: return ToolbarSlot::trailing;
    }
}

enum class Visibility { automatic, visible, hidden };

struct ToolbarItem {
    std::string identifier;
    ToolbarItemPlacement placement = ToolbarItemPlacement::automatic;
    View content;
    // Whether the item sits on the bar's shared background (a level-26
    // look; the GTK header bar draws every item on its own).
    Visibility sharedBackgroundVisibility = Visibility::automatic;
    friend bool operator==(const ToolbarItem& a, const ToolbarItem& b) {
        return a.identifier == b.identifier && a.placement == b.placement;
    }
};

// The items in the order the content gives them.
struct ToolbarItemsKey {
    using Value = std::vector<ToolbarItem>;
    static Value defaultValue() { return {}; }
    static void reduce(Value& value, const auto& nextValue) {
        auto next = nextValue();
        value.insert(value.end(), next.begin(), next.end());
    }
};

inline auto toolbarItem(std::string identifier, ToolbarItemPlacement placement, View content) {
    return transformPreference<ToolbarItemsKey>(
        [item = ToolbarItem{std::move(identifier), placement, std::move(content)}](std::vector<ToolbarItem>& items) {
            items.push_back(item);
        });
}

// Toolbar content as a value: items a view publishes together
// (toolbar(content)), so that a wrapper can change them as one.
struct ToolbarContent {
    std::vector<ToolbarItem> items;
    ToolbarContent sharedBackgroundVisibility(Visibility visibility) const {
        auto copy = *this;
        for (auto& item : copy.items) item.sharedBackgroundVisibility = visibility;
        return copy;
    }
};
inline auto toolbar(ToolbarContent content) {
    return transformPreference<ToolbarItemsKey>([content = std::move(content)](std::vector<ToolbarItem>& items) {
        items.insert(items.end(), content.items.begin(), content.items.end());
    });
}

// The bars a visibility request names: the window's toolbar (the GTK
// host's header bar), or whatever bar the context has (automatic).
enum class ToolbarPlacement { automatic, windowToolbar };

// What the content asks of its bars' visibility, placement by placement;
// an inner request wins over an outer one for the same placement.
struct ToolbarVisibilityKey {
    using Value = std::vector<std::pair<ToolbarPlacement, Visibility>>;
    static Value defaultValue() { return {}; }
    static void reduce(Value& value, const auto& nextValue) {
        for (const auto& entry : nextValue()) addToolbarVisibility(value, entry.first, entry.second);
    }
    static void addToolbarVisibility(Value& value, ToolbarPlacement placement, Visibility visibility) {
        for (const auto& [p, v] : value) {
            if (p == placement) return;
        }
        value.emplace_back(placement, visibility);
    }
};
inline auto toolbarVisibility(Visibility visibility, std::vector<ToolbarPlacement> placements) {
    return transformPreference<ToolbarVisibilityKey>([visibility, placements](ToolbarVisibilityKey::Value& value) {
        for (auto p : placements) ToolbarVisibilityKey::addToolbarVisibility(value, p, visibility);
    });
}
// The older spelling of the same request.
inline auto toolbar(Visibility visibility, std::vector<ToolbarPlacement> placements) {
    return toolbarVisibility(visibility, std::move(placements));
}
// Whether a request hides the window's toolbar.
inline bool hidesWindowToolbar(const ToolbarVisibilityKey::Value& value) {
    for (const auto& [p, v] : value) {
        if (p == ToolbarPlacement::windowToolbar || p == ToolbarPlacement::automatic) return v == Visibility::hidden;
    }
    return false;
}

}  // namespace nvk::ui
