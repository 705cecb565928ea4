/*
 * Converts accessibility roles and subroles between enum values and their AX strings, and lists
 * all known values. The two name arrays are the single source: an enum value is the index of its
 * name, and the reverse tables and value lists are derived from them on first use.
 */
#include "nvk/KnownAXRole.h"

#include <array>
#include <unordered_map>

namespace nvk {
namespace known_ax_role {

// The order must match the enumerators of KnownAXRole, which must run from 0 without gaps:
// "AXGroup" at index 1 stands for the enumerator with value 1. The same holds for kSubroleNames
// and KnownAXSubrole.
constexpr std::array<std::string_view, 14> kRoleNames = {
    "AXWindow", "AXGroup", "AXTabGroup", "AXRadioButton", "AXButton", "AXToolbar", "AXStaticText",
    "AXWebArea", "AXScrollArea", "AXScrollBar", "AXTextArea", "AXTextField", "AXTable", "AXCheckBox",
};

constexpr std::array<std::string_view, 26> kSubroleNames = {
    "AXCloseButton", "AXMinimizeButton", "AXZoomButton", "AXTabButton", "AXSecureTextField", "AXTableRow",
    "AXOutlineRow", "AXUnknown", "AXStandardWindow", "AXDialog", "AXSystemDialog", "AXFloatingWindow",
    "AXIncrementArrow", "AXDecrementArrow", "AXDecrementPage", "AXIncrementPage", "AXSortButton",
    "AXSearchField", "AXApplicationDockItem", "AXDocumentDockItem", "AXFolderDockItem",
    "AXMinimizedWindowDockItem", "AXURLDockItem", "AXDockExtraDockItem", "AXTrashDockItem",
    "AXProcessSwitcherList",
};

template <class E, std::size_t N>
std::array<E, N> enumerate() {
    std::array<E, N> all{};
    for (std::size_t i = 0; i < N; ++i) all[i] = static_cast<E>(i);
    return all;
}

// Built once, under the static-initialisation guard, then only read.
template <class E, std::size_t N>
const std::unordered_map<std::string_view, E>& lookup(const std::array<std::string_view, N>& names) {
    // There is one table for each pair of E and N, not for each array passed in, so a given pair
    // must always be used with the same names. The string_view keys stay valid because they point
    // at string literals.
    static const auto table = [&] {
        std::unordered_map<std::string_view, E> t;
        for (std::size_t i = 0; i < N; ++i) t.emplace(names[i], static_cast<E>(i));
        return t;
    }();
    return table;
}

}  // namespace known_ax_role

// The bounds check of at() makes a value outside the enum throw std::out_of_range.
std::string_view rawValue(KnownAXRole role) { return known_ax_role::kRoleNames.at(static_cast<std::size_t>(role)); }
std::string_view rawValue(KnownAXSubrole subrole) { return known_ax_role::kSubroleNames.at(static_cast<std::size_t>(subrole)); }

// The match is exact and case-sensitive; an unknown string gives nullopt.
std::optional<KnownAXRole> knownAXRole(std::string_view raw) {
    const auto& table = known_ax_role::lookup<KnownAXRole>(known_ax_role::kRoleNames);
    auto it = table.find(raw);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

std::optional<KnownAXSubrole> knownAXSubrole(std::string_view raw) {
    const auto& table = known_ax_role::lookup<KnownAXSubrole>(known_ax_role::kSubroleNames);
    auto it = table.find(raw);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

std::span<const KnownAXRole> allKnownAXRoles() {
    // The span refers to this static array, so callers may keep it after the call.
    static const auto all = known_ax_role::enumerate<KnownAXRole, known_ax_role::kRoleNames.size()>();
    return all;
}

std::span<const KnownAXSubrole> allKnownAXSubroles() {
    static const auto all = known_ax_role::enumerate<KnownAXSubrole, known_ax_role::kSubroleNames.size()>();
    return all;
}

}  // namespace nvk
