#pragma once
// How an item is presented over a host view, with the window options of
// the two window styles and the shared default sizes.

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "nvk/SizeConstraints.h"
#include "nvk/ui/Geometry.h"
#include "nvk/ui/Presentation.h"

namespace nvk {

class NSWindow;

struct ModalWindowPresentationOptions {
    std::optional<std::string> windowTitle{};
    friend bool operator==(const ModalWindowPresentationOptions&, const ModalWindowPresentationOptions&) = default;
};

struct IndependentModalWindowPresentationOptions {
    enum class AnimationBehavior { defaultBehavior, none, documentWindow, utilityWindow, alertPanel };
    std::optional<std::string> windowTitle{};
    std::optional<std::string> windowIdentifier{};
    // The window's size is kept under this name in the settings store.
    std::optional<std::string> frameAutosaveName{};
    std::optional<ui::Size> initialSize{};
    AnimationBehavior animationBehavior = AnimationBehavior::defaultBehavior;
    bool addToolbar = false;
    std::optional<unsigned> styleMask{};
    std::function<void(NSWindow&)> windowConfiguration = [](NSWindow&) {};

    // animationBehavior and windowConfiguration take no part.
    friend bool operator==(const IndependentModalWindowPresentationOptions& a,
                           const IndependentModalWindowPresentationOptions& b) {
        return a.windowTitle == b.windowTitle && a.windowIdentifier == b.windowIdentifier &&
               a.frameAutosaveName == b.frameAutosaveName && a.initialSize == b.initialSize &&
               a.addToolbar == b.addToolbar && a.styleMask == b.styleMask;
    }
    std::size_t hashValue() const;
};

class PresentationStyle {
public:
    struct Sheet {
        std::optional<SizeConstraints> size{};
        // What the sheet's window is to a screen reader.
        ui::PresentationRole role = ui::PresentationRole::dialog;
    };
    struct Popover {
        // Where on the host view the popover attaches (unit point).
        ui::UnitPoint attachmentAnchor = ui::UnitPoint::center();
        std::optional<ui::Edge> arrowEdge{};
    };
    struct ModalWindow {
        ModalWindowPresentationOptions options{};
        std::optional<SizeConstraints> size{};
    };
    struct IndependentModalWindow {
        IndependentModalWindowPresentationOptions options{};
        std::optional<SizeConstraints> size{};
    };
    struct FullScreenCover {};
    using Case = std::variant<Sheet, Popover, ModalWindow, IndependentModalWindow, FullScreenCover>;

    template <class C>
        requires std::constructible_from<Case, C>
    PresentationStyle(C c) : case_(std::move(c)) {}  // NOLINT: a case is a style
    const Case& value() const { return case_; }

    // 700 wide, at least 660 tall.
    static SizeConstraints::Constraint defaultMinimumSize() { return {700, 660}; }
    static SizeConstraints defaultSize() { return {SizeConstraints::Constraint{700, 660}, SizeConstraints::Constraint{700, std::nullopt}}; }
    static PresentationStyle defaultSheet() { return Sheet{defaultSize()}; }
    static PresentationStyle defaultModalWindow() { return ModalWindow{{}, defaultSize()}; }
    static PresentationStyle defaultIndependentModalWindow() { return IndependentModalWindow{{}, defaultSize()}; }

private:
    Case case_;
};

}  // namespace nvk

template <>
struct std::hash<nvk::IndependentModalWindowPresentationOptions> {
    std::size_t operator()(const nvk::IndependentModalWindowPresentationOptions& o) const noexcept { return o.hashValue(); }
};
