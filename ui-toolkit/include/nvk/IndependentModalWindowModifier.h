#pragma once
// Shows content for a present item in a window of its own, built from
// window options (ModalWindowPresentation): the first item builds and
// shows the window, a further item replaces its content and brings it to
// the front, none closes it. A close by the user (the window's close
// button) and a close by the program (the item set to none) both clear the
// item and call onDismiss once, synchronously, before the window goes.
// The window is put on screen by the environment's WindowShowingKey and
// its content inherits the presenting view's environment. Main thread
// only.

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "nvk/ModalWindowPresentation.h"
#include "nvk/PresentationStyle.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/State.h"
#include "nvk/ui/View.h"

namespace nvk {

template <class Item>
struct IndependentModalWindowModifier {
    ui::Binding<std::optional<Item>> item;
    std::function<IndependentModalWindowPresentationOptions(const Item&)> options;
    std::function<void()> onDismiss;
    std::function<ui::View(const Item&)> content;

    ui::View body(ui::ViewContext& ctx, ui::View base) const {
        auto windowPresentation = ctx.state<std::shared_ptr<ModalWindowPresentation>>(nullptr);
        // What the window needs when it is built: the host's way of showing
        // windows and the environment its content inherits.
        auto context = ctx.stateWith<std::shared_ptr<Context>>([] { return std::make_shared<Context>(); });
        auto& c = *context.get();
        c.show = ctx.environment<ui::WindowShowingKey>();
        if (const auto& env = ctx.environmentValues(); !c.environment || !c.environment->identical(env)) {
            c.environment = env;
            if (auto p = windowPresentation.get()) p->setInheritedEnvironment(c.environment);
        }
        const auto self = *this;
        const auto current = item.get();
        return std::move(base) | ui::onChange<std::optional<Item>>(
                                     current,
                                     [self, windowPresentation, context](const std::optional<Item>&,
                                                                         const std::optional<Item>& now) {
                                         self.itemChanged(now, windowPresentation, *context.get());
                                     },
                                     true);
    }

    struct Context {
        ui::WindowShowingKey::Value show;
        std::optional<ui::EnvironmentValues> environment;
    };

    void itemChanged(const std::optional<Item>& now, ui::State<std::shared_ptr<ModalWindowPresentation>> windowPresentation,
                     const Context& context) const {
        if (!now) {
            if (auto p = windowPresentation.get()) {
                p->close();
                windowPresentation.set(nullptr);
            }
            return;
        }
        auto presentation = windowPresentation.get();
        if (!presentation) {
            presentation = std::make_shared<ModalWindowPresentation>();
            presentation->setInheritedEnvironment(context.environment);
            windowPresentation.set(presentation);
        }
        const auto value = *now;
        auto dismissed = [boundItem = item, windowPresentation, done = onDismiss] {
            boundItem.set(std::nullopt);
            windowPresentation.set(nullptr);
            if (done) done();
        };
        presentation->present(
            content(value), [makeOptions = options, value] { return makeOptions(value); }, std::move(dismissed), context.show);
    }
};

template <class Item>
ui::View independentModalWindow(ui::View content, ui::Binding<std::optional<Item>> item,
                                std::function<IndependentModalWindowPresentationOptions(const Item&)> options,
                                std::function<void()> onDismiss, std::function<ui::View(const Item&)> builder) {
    return std::move(content) | IndependentModalWindowModifier<Item>{std::move(item), std::move(options),
                                                                     std::move(onDismiss), std::move(builder)};
}
// One options value for every item.
template <class Item>
ui::View independentModalWindow(ui::View content, ui::Binding<std::optional<Item>> item,
                                IndependentModalWindowPresentationOptions options, std::function<void()> onDismiss,
                                std::function<ui::View(const Item&)> builder) {
    return independentModalWindow<Item>(
        std::move(content), std::move(item), [options](const Item&) { return options; }, std::move(onDismiss),
        std::move(builder));
}
template <class Item, class Options>
auto independentModalWindow(ui::Binding<std::optional<Item>> item, Options options, std::function<void()> onDismiss,
                            std::function<ui::View(const Item&)> builder) {
    return ui::decorator([=](ui::View v) {
        if constexpr (std::is_same_v<Options, IndependentModalWindowPresentationOptions>) {
            return independentModalWindow<Item>(std::move(v), item, options, onDismiss, builder);
        } else {
            return independentModalWindow<Item>(
                std::move(v), item, std::function<IndependentModalWindowPresentationOptions(const Item&)>(options), onDismiss,
                builder);
        }
    });
}

}  // namespace nvk
