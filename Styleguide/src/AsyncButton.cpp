#include "nvk/AsyncButton.h"

#include <exception>

#include "nvk/MainExecutor.h"
#include "nvk/NVKProgressView.h"
#include "nvk/Task.h"
#include "nvk/ui/Animatable.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/Gesture.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

namespace nvk {

namespace {

ui::View indicator(const AsyncButtonStyle& style, ui::ControlSize surroundings) {
    return ui::View(NVKProgressView().accentColor(style.progressViewColor)) |
           ui::environment<ui::ControlSizeKey>(style.progressViewControlSize.value_or(surroundings));
}

// Beside the label the indicator pushes in (fading) from the edge of its
// side, the trailing one unless the side is leading, and pushes out again.
ui::AnyTransition alongsideTransition(const AsyncButtonStyle& style) {
    const ui::Edge edge = style.side == AsyncButtonStyle::Side::leading ? ui::Edge::leading : ui::Edge::trailing;
    return ui::AnyTransition::asymmetric(ui::AnyTransition::push(edge).combined(ui::AnyTransition::opacity()),
                                         ui::AnyTransition::push(edge));
}

// Runs the work and clears both flags however it ends: a task that throws
// must not leave the button disabled for good.
Async<void> runAndRelease(AsyncButton::Task work, ui::State<bool> local, ui::Binding<bool> external) {
    std::exception_ptr failure;
    try {
        if (work) co_await work();
    } catch (...) {
        failure = std::current_exception();
    }
    local.set(false);
    external.set(false);
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

AsyncButton AsyncButton::withRole(ui::ViewId id, std::optional<ui::ButtonRole> role,
                                  std::optional<ui::Binding<bool>> isRunningTask, Task task,
                                  std::function<ui::View(bool)> label) {
    return AsyncButton{std::move(id), std::move(task),
                       [role](std::function<void()> action, ui::View l) { return ui::Button(std::move(l), std::move(action), role); },
                       std::move(isRunningTask), std::move(label)};
}

AsyncButton AsyncButton::titled(std::string title, std::optional<std::string> runningTitle, ui::ViewId id,
                                std::optional<ui::ButtonRole> role, std::optional<ui::Binding<bool>> isRunningTask,
                                Task task) {
    return withRole(std::move(id), role, std::move(isRunningTask), std::move(task),
                    [title = std::move(title), runningTitle = std::move(runningTitle)](bool running) {
                        return ui::Text(running && runningTitle ? *runningTitle : title);
                    });
}

ui::View AsyncButton::body(ui::ViewContext& ctx) const {
    auto local = ctx.state(false);
    const AsyncButtonStyle style = ctx.environment<AsyncButtonStyleKey>();
    const ui::ControlSize controlSize = ctx.environment<ui::ControlSizeKey>();
    const ui::Binding<bool> external = isRunningTask.value_or(ui::Binding<bool>::constant(false));
    const bool running = local.get();

    ui::View labelView = label ? label(running) : ui::View();
    ui::View content;
    switch (style.position) {
    case AsyncButtonStyle::Position::overlay:
        content = std::move(labelView);
        break;
    case AsyncButtonStyle::Position::overlayLabel:
        content = std::move(labelView) | ui::opacity(running ? 0 : 1) |
                  ui::overlay(running ? indicator(style, controlSize) : ui::View());
        break;
    case AsyncButtonStyle::Position::alongsideLabel: {
        ui::View slot = running ? indicator(style, controlSize) | ui::transition(alongsideTransition(style)) : ui::View();
        const bool after = style.side == AsyncButtonStyle::Side::trailing;
        std::vector<ui::View> row;
        if (after) {
            row = {std::move(labelView), std::move(slot)};
        } else {
            row = {std::move(slot), std::move(labelView)};
        }
        content = ui::HStack({.alignment = ui::VerticalAlignment::center, .spacing = style.spacing.value_or(6)},
                             std::move(row)) |
                  ui::contentShape(ui::Rectangle{}) | ui::animation(ui::Animation::easeInOut().speed(1.5), running);
        break;
    }
    }

    // The task is detached on purpose: it is never cancelled and writes
    // through state and binding handles that ignore a view that has gone.
    auto action = [local, external, work = task] {
        if (local.get()) return;
        local.set(true);
        external.set(true);
        nvk::Task(TaskOptions{.executor = ExecutorRef(MainExecutor::shared())},
                  [local, external, work] { return runAndRelease(work, local, external); });
    };
    const bool hideAll = style.position == AsyncButtonStyle::Position::overlay && running;
    // A reader hears the running button as busy, and finds its indicator:
    // drawn inside the button's label it belongs to the button's element,
    // so it stands on the tree beside it. The button keeps the keyboard
    // focus while disabled (the view layer keeps it on a control that is
    // disabled while focused).
    ui::View overlaid;
    if (hideAll) {
        overlaid = indicator(style, controlSize) | ui::transition(ui::AnyTransition::opacity());
    } else if (running) {
        overlaid = ui::Rectangle().fill(ui::Color::clear) | ui::allowsHitTesting(false) |
                   ui::accessibilityElement({.role = ui::AccessibilityRole::progressIndicator, .isBusy = true});
    }
    return ui::withAccessibility(button(action, std::move(content)), {.isBusy = running}) |
           ui::opacity(hideAll ? 0 : 1) | ui::disabled(running) | ui::overlay(std::move(overlaid)) |
           ui::onChange<bool>(
               external.get(), [local](const bool&, const bool& now) { local.set(now); }, true) |
           ui::id(id);
}

ui::View AsyncMenu::body() const {
    if (!isRunningTask) return ui::Menu(label, buttons);
    auto shown = label;
    // Busy: a disabled button in its busy look; it starts nothing itself.
    return AsyncButton{id, nullptr, [](std::function<void()>, ui::View l) { return ui::Button(std::move(l), [] {}); },
                       ui::Binding<bool>::constant(true), [shown](bool) { return shown; }};
}

}  // namespace nvk
