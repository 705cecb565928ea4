#pragma once
// The action buttons of sheets and cards: the padded label on a capsule
// whose colours follow one of four roles, in a regular or compact size.
// Highlighted = pressed, or hovered when not pressed; the fill changes
// without animation.

#include <array>
#include <optional>
#include <string_view>
#include <variant>

#include "nvk/NorvIKFont.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/Font.h"
#include "nvk/ui/Geometry.h"

namespace nvk {

enum class SheetButtonRole { primary, secondary, tertiary, outline };
inline constexpr std::array<SheetButtonRole, 4> kAllSheetButtonRoles{SheetButtonRole::primary, SheetButtonRole::secondary,
                                                                     SheetButtonRole::tertiary, SheetButtonRole::outline};
std::string_view rawValue(SheetButtonRole role);
// Exactly the four raw strings (case-sensitive); none for any other.
std::optional<SheetButtonRole> sheetButtonRole(std::string_view raw);
// The capsule's fill for a role.
ui::Color backgroundColor(SheetButtonRole role, bool isHighlighted, bool opaque, bool isDisabled);

class SheetButtonSize {
public:
    struct Regular {
        ui::EdgeInsets extraPadding{};
        NorvIKFont font = NorvIKFont::headline();
    };
    struct Compact {
        ui::EdgeInsets extraPadding{};
    };
    SheetButtonSize(Regular r) : value_(std::move(r)) {}  // NOLINT
    SheetButtonSize(Compact c) : value_(c) {}             // NOLINT
    static SheetButtonSize regular() { return Regular{}; }
    static SheetButtonSize compact() { return Compact{}; }
    // Regular with its defaults, then compact with its default.
    static std::array<SheetButtonSize, 2> allCases() { return {regular(), compact()}; }

    // The extra padding plus the base inset of the size.
    ui::EdgeInsets padding() const;
    // Regular: its font; compact: always the footnote style.
    NorvIKFont font() const;
    const std::variant<Regular, Compact>& value() const { return value_; }

private:
    std::variant<Regular, Compact> value_;
};

class SheetButtonStyle final : public ui::ButtonStyle {
public:
    SheetButtonStyle(SheetButtonRole roleValue, bool fullWidthValue, SheetButtonSize sizeValue, std::optional<ui::FontWeight> titleWeightValue,
                     bool opaqueValue)
        : role(roleValue), fullWidth(fullWidthValue), size(std::move(sizeValue)), titleWeight(titleWeightValue), opaque(opaqueValue) {}
    ui::View makeBody(ui::ViewContext& ctx, const ui::ButtonStyleConfiguration& configuration) const override;

    SheetButtonRole role;
    bool fullWidth;
    SheetButtonSize size;
    std::optional<ui::FontWeight> titleWeight;
    bool opaque;
};

}  // namespace nvk
