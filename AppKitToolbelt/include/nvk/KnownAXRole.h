#pragma once
// The accessibility roles and subroles the system tells apart, by their
// platform strings. An unknown string converts to none, never to an error;
// `unknown` is the real subrole "AXUnknown".

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nvk {

enum class KnownAXRole {
    window, group, tabGroup, radioButton, button, toolbar, staticText,
    webArea, scrollArea, scrollBar, textArea, textField, table, checkBox,
};

enum class KnownAXSubrole {
    closeButton, minimizeButton, zoomButton, tabButton, secureTextField, tableRow, outlineRow, unknown,
    standardWindow, dialog, systemDialog, floatingWindow, incrementArrow, decrementArrow, decrementPage,
    incrementPage, sortButton, searchField, applicationDockItem, documentDockItem, folderDockItem,
    minimizedWindowDockItem, urlDockItem, dockExtraDockItem, trashDockItem, processSwitcherList,
};

std::string_view rawValue(KnownAXRole role);
std::string_view rawValue(KnownAXSubrole subrole);
std::optional<KnownAXRole> knownAXRole(std::string_view rawValue);
std::optional<KnownAXSubrole> knownAXSubrole(std::string_view rawValue);
// Every case, in declaration order.
std::span<const KnownAXRole> allKnownAXRoles();
std::span<const KnownAXSubrole> allKnownAXSubroles();

}  // namespace nvk

template <>
struct std::hash<nvk::KnownAXRole> {
    std::size_t operator()(nvk::KnownAXRole r) const noexcept { return std::hash<std::string_view>()(nvk::rawValue(r)); }
};
template <>
struct std::hash<nvk::KnownAXSubrole> {
    std::size_t operator()(nvk::KnownAXSubrole r) const noexcept {
        return std::hash<std::string_view>()(nvk::rawValue(r));
    }
};
