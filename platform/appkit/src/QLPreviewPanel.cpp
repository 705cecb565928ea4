/*
 * Keeps one preview panel for the process, finds the object that controls it along the key
 * window's responder chain, and draws through a backend made by an installed factory. Ordering the
 * panel front settles the controller first and shows second, so a new controller can set the panel
 * up before the item count is read. Later index changes and reloads reach the backend only while
 * the panel is visible.
 */
#include "nvk/QLPreviewPanel.h"

#include "nvk/NSApplication.h"
#include "nvk/NSResponder.h"
#include "nvk/NSWindow.h"

#include <algorithm>

namespace nvk {

namespace {

// An empty panel has two meanings: not made yet, or, with removed set, taken away on purpose, so
// that asking for it must not make a new one.
struct SharedPanel {
    bool removed = false;
    std::shared_ptr<QLPreviewPanel> panel;
};

SharedPanel& sharedPanel() {
    static SharedPanel shared;
    return shared;
}

QLPreviewPanel::BackendFactory installedFactory = nullptr;

}  // namespace

std::shared_ptr<QLPreviewPanel> QLPreviewPanel::sharedPreviewPanel() {
    auto& shared = sharedPanel();
    if (!shared.panel && !shared.removed) shared.panel = std::make_shared<QLPreviewPanel>();
    return shared.panel;
}

bool QLPreviewPanel::sharedPreviewPanelExists() { return sharedPanel().panel != nullptr; }

void QLPreviewPanel::setSharedPreviewPanel(std::shared_ptr<QLPreviewPanel> panel) {
    auto& shared = sharedPanel();
    shared.removed = panel == nullptr;
    shared.panel = std::move(panel);
}

// Clears removed as well, so the next sharedPreviewPanel() makes a panel again, unlike after
// setSharedPreviewPanel(nullptr).
void QLPreviewPanel::resetSharedPreviewPanel() { sharedPanel() = {}; }

void QLPreviewPanel::setBackendFactory(BackendFactory factory) { installedFactory = factory; }

QLPreviewPanel::QLPreviewPanel(std::shared_ptr<NSApplication> app)
    : app_(app ? std::move(app) : NSApplication::shared()) {}

void QLPreviewPanel::setDataSource(const std::shared_ptr<QLPreviewPanelDataSource>& dataSource) {
    dataSource_ = dataSource;
}

void QLPreviewPanel::setDelegate(const std::shared_ptr<QLPreviewPanelDelegate>& delegate) { delegate_ = delegate; }

void QLPreviewPanel::updateController() {
    auto app = app_.lock();
    auto window = app ? app->keyWindow() : nullptr;
    std::shared_ptr<QLPreviewPanelController> found;
    for (auto r = window ? window->firstResponder() : nullptr; r && !found; r = r->nextResponder()) {
        auto candidate = std::dynamic_pointer_cast<QLPreviewPanelController>(r);
        if (candidate && candidate->acceptsPreviewPanelControl(*this)) found = candidate;
    }
    auto current = controller_.lock();
    if (!found || found == current) return;
    auto self = shared_from_this();
    if (current) current->endPreviewPanelControl(*this);
    controller_ = found;
    found->beginPreviewPanelControl(*this);
}

void QLPreviewPanel::makeKeyAndOrderFront() {
    updateController();
    visible_ = true;
    show();
}

void QLPreviewPanel::close() {
    if (!visible_ && controller_.expired()) return;
    // Keeps the panel alive while the backend and controller are called. The controller is cleared
    // before its callback, so a nested close() returns early.
    auto self = shared_from_this();
    visible_ = false;
    if (backend_) backend_->hide();
    if (auto controller = controller_.lock()) {
        controller_.reset();
        controller->endPreviewPanelControl(*this);
    }
}

long QLPreviewPanel::itemCount() {
    auto source = dataSource();
    return source ? std::max(0L, source->numberOfPreviewItemsInPreviewPanel(*this)) : 0;
}

std::shared_ptr<QLPreviewItem> QLPreviewPanel::currentPreviewItem() {
    auto source = dataSource();
    if (!source || index_ < 0 || index_ >= itemCount()) return nullptr;
    return source->previewItemAtIndex(*this, index_);
}

void QLPreviewPanel::setCurrentPreviewItemIndex(long index) {
    index_ = std::max(0L, index);
    if (visible_) show();
}

void QLPreviewPanel::show() {
    const long count = itemCount();
    // The data may have shrunk: index 5 of 3 items becomes 2. With no items it becomes 0 and the
    // current item is null.
    if (index_ >= count) index_ = std::max(0L, count - 1);
    if (!backend_ && installedFactory) backend_ = installedFactory();
    if (backend_) backend_->show(*this, currentPreviewItem(), index_, count);
}

void QLPreviewPanel::reloadData() {
    if (visible_) show();
}

void QLPreviewPanel::refreshCurrentPreviewItem() {
    if (visible_) show();
}

}  // namespace nvk
