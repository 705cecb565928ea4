#pragma once
// A button for work that takes time: a tap starts a main-actor task, and
// while it runs the button is disabled and shows a progress indicator. The
// running flag can be shared through a binding (to learn of it, or to show
// the busy look from outside). The task is never cancelled: it may end after
// the button has gone, and then still writes false to the binding. However
// the task ends, returning or throwing, both flags go back to false.
//
// AsyncMenu is a pull-down menu that becomes the busy button while the
// caller's flag says work started from it is running.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nvk/Async.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Menu.h"
#include "nvk/ui/State.h"
#include "nvk/ui/View.h"
#include "nvk/ui/ViewId.h"

namespace nvk {

struct AsyncButtonStyle {
    enum class Position { alongsideLabel, overlay, overlayLabel };
    enum class Side { leading, trailing };

    std::optional<ui::ControlSize> progressViewControlSize{};
    std::optional<ui::Color> progressViewColor{};
    Position position = Position::alongsideLabel;
    // alongsideLabel only: the gap (6 when none) and the indicator's side
    // (before the label when none).
    std::optional<double> spacing{};
    std::optional<Side> side{};

    static AsyncButtonStyle overlay() { return {std::nullopt, std::nullopt, Position::overlay}; }
    static AsyncButtonStyle overlayLabel() { return {std::nullopt, std::nullopt, Position::overlayLabel}; }
    static AsyncButtonStyle alongsideLabel(std::optional<double> spacing = std::nullopt,
                                           std::optional<Side> side = std::nullopt) {
        return {std::nullopt, std::nullopt, Position::alongsideLabel, spacing, side};
    }
    friend bool operator==(const AsyncButtonStyle&, const AsyncButtonStyle&) = default;
};

struct AsyncButtonStyleKey {
    using Value = AsyncButtonStyle;
    static Value defaultValue() { return AsyncButtonStyle::overlay(); }
};
inline auto asyncButtonStyle(AsyncButtonStyle style) { return ui::environment<AsyncButtonStyleKey>(style); }

struct AsyncButton {
    using Task = std::function<Async<void>()>;
    using ButtonBuilder = std::function<ui::View(std::function<void()> action, ui::View label)>;

    ui::ViewId id;
    Task task;
    ButtonBuilder button;
    // None: the running state stays inside the button.
    std::optional<ui::Binding<bool>> isRunningTask;
    // The label for the running state (a fixed label ignores it).
    std::function<ui::View(bool running)> label;

    // A plain button with a role around the label.
    static AsyncButton withRole(ui::ViewId id, std::optional<ui::ButtonRole> role,
                                std::optional<ui::Binding<bool>> isRunningTask, Task task,
                                std::function<ui::View(bool running)> label);
    // A text label; the running title (when given) while busy.
    static AsyncButton titled(std::string title, std::optional<std::string> runningTitle, ui::ViewId id,
                              std::optional<ui::ButtonRole> role, std::optional<ui::Binding<bool>> isRunningTask,
                              Task task);

    ui::View body(ui::ViewContext& ctx) const;
};

struct AsyncMenu {
    ui::ViewId id;
    std::vector<ui::MenuItem> buttons;
    ui::View label;
    bool isRunningTask = false;

    ui::View body() const;
};

}  // namespace nvk
