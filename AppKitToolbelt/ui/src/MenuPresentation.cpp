/*
 * Lays an invisible native view over the content and drives one native menu from it. Each view
 * update hands the current items, view and location to a coordinator and, when the binding's value
 * has changed, queues the opening or cancelling on the main executor. The menu's close comes back
 * through the coordinator, its delegate, which queues a write of false to the binding.
 */
#include "nvk/MenuPresentation.h"

#include "nvk/MainExecutor.h"
#include "nvk/NSView.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/NSViewRepresentable.h"

namespace nvk {

// The menu's delegate and owner, one per anchor: it keeps the anchor view,
// the last location and presentation state, and the close callback.
class MenuButtonCoordinator final : public NSMenuDelegate, public std::enable_shared_from_this<MenuButtonCoordinator> {
public:
    explicit MenuButtonCoordinator(std::function<void()> menuDidClose) : menuDidClose_(std::move(menuDidClose)) {
        // Keeps the enabled flag each item was made with; auto-enabling would let the menu decide
        // it.
        menu->setAutoenablesItems(false);
    }
    void menuDidClose(NSMenu&) override {
        if (menuDidClose_) menuDidClose_();
    }

    std::shared_ptr<NSView> view;
    Point location{0, 0};
    std::shared_ptr<NSMenu> menu = NSMenu::make();
    bool isPresented = false;

private:
    std::function<void()> menuDidClose_;
};

namespace {

struct NSMenuButtonRepresentable {
    using Coordinator = std::shared_ptr<MenuButtonCoordinator>;

    ui::Binding<bool> isPresented;
    Point location;
    std::vector<std::shared_ptr<NSMenuItem>> menuItems;

    Coordinator makeCoordinator() const {
        auto binding = isPresented;
        auto coordinator = std::make_shared<MenuButtonCoordinator>([binding] {
            MainExecutor::shared().enqueue([binding] { binding.set(false); });
        });
        coordinator->menu->setDelegate(coordinator);
        return coordinator;
    }

    std::shared_ptr<NSView> makeNSView(ui::NSViewRepresentableContext<NSMenuButtonRepresentable>&) const {
        auto view = NSView::make();
        view->setAlphaValue(0);
        return view;
    }

    void updateNSView(NSView& view, ui::NSViewRepresentableContext<NSMenuButtonRepresentable>& ctx) const {
        const Coordinator& coordinator = ctx.coordinator;
        coordinator->menu->setItemArray(menuItems);
        coordinator->view = std::static_pointer_cast<NSView>(view.shared_from_this());
        coordinator->location = location;
        const bool presented = isPresented.get();
        // Updates also run when the binding has not changed. With true already recorded, another
        // true refreshes the items and location above and stops here, so the menu is not opened
        // twice.
        if (presented == coordinator->isPresented) return;
        coordinator->isPresented = presented;
        // A queued turn does not keep the coordinator alive; if it is gone by then, nothing opens.
        std::weak_ptr<MenuButtonCoordinator> weak = coordinator;
        MainExecutor::shared().enqueue([weak] {
            auto c = weak.lock();
            if (!c) return;
            // Reads the state as it is now, not as it was when queued: after true then false
            // before the first turn runs, both turns cancel and the menu never opens.
            if (c->isPresented) {
                c->menu->popUpMenuPositioningItem(nullptr, c->location, c->view);
            } else {
                c->menu->cancelTracking();
            }
        });
    }
};

}  // namespace

ui::View withMenu(ui::View content, ui::Binding<bool> isPresented, Point location,
                  std::vector<std::shared_ptr<NSMenuItem>> items) {
    auto anchor = ui::representable(NSMenuButtonRepresentable{std::move(isPresented), location, std::move(items)}) |
                  ui::allowsHitTesting(false);
    return std::move(content) | ui::overlay(std::move(anchor));
}

}  // namespace nvk
