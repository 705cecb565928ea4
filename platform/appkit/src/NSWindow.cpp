#include "nvk/NSWindow.h"

#include "nvk/NSApplication.h"

namespace nvk {

std::shared_ptr<NSWindow> NSWindow::make(std::shared_ptr<NSApplication> app) {
    if (!app) app = NSApplication::shared();
    std::shared_ptr<NSWindow> window(new NSWindow(app));
    app->addWindow(window);
    return window;
}

NSWindow::~NSWindow() {
    if (backend_ && !closed_) backend_->close();
}

void NSWindow::post(std::string_view name) {
    if (auto app = app_.lock()) app->notificationCenter().post(std::string(name), shared_from_this());
}

void NSWindow::setTitle(std::string title) {
    title_ = std::move(title);
    if (backend_) backend_->setTitle(title_);
}

void NSWindow::setTitlebarHidden(bool hidden) {
    titlebarHidden_ = hidden;
    if (backend_) backend_->setTitlebarHidden(hidden);
}

void NSWindow::setResizability(WindowResizability resizability) {
    resizability_ = resizability;
    if (backend_) backend_->setResizability(resizability);
}

void NSWindow::makeKeyAndOrderFront() {
    if (closed_) return;
    visible_ = true;
    if (backend_) backend_->show(true);
    if (miniaturized_) setMiniaturized(false, true);
    backendDidChangeKey(true);
    updateOcclusion();
}

void NSWindow::orderFront() {
    if (closed_) return;
    visible_ = true;
    if (backend_) backend_->show(false);
    updateOcclusion();
}

void NSWindow::orderOut() {
    if (closed_ || !visible_) return;
    visible_ = false;
    if (backend_) backend_->hide();
    backendDidChangeKey(false);
    updateOcclusion();
}

void NSWindow::miniaturize() {
    if (!closed_) setMiniaturized(true, true);
}

void NSWindow::deminiaturize() {
    if (!closed_) setMiniaturized(false, true);
}

void NSWindow::backendDidChangeMiniaturized(bool miniaturized) {
    if (!closed_) setMiniaturized(miniaturized, false);
}

void NSWindow::backendDidChangeOcclusion(bool visibleOnScreen) {
    if (closed_ || visibleOnScreen == visibleOnScreen_) return;
    visibleOnScreen_ = visibleOnScreen;
    updateOcclusion();
}

void NSWindow::setMiniaturized(bool miniaturized, bool tellBackend) {
    if (miniaturized == miniaturized_) return;
    miniaturized_ = miniaturized;
    if (tellBackend && backend_) backend_->setMiniaturized(miniaturized);
    post(miniaturized ? didMiniaturizeNotification : didDeminiaturizeNotification);
    updateOcclusion();
}

NSWindowOcclusionState NSWindow::occlusionState() const {
    return {occlusionVisible_ ? NSWindowOcclusionState::visible : 0u};
}

bool NSWindow::computeOcclusionVisible() const {
    return visible_ && !closed_ && !miniaturized_ && visibleOnScreen_;
}

void NSWindow::updateOcclusion() {
    bool now = computeOcclusionVisible();
    if (now == occlusionVisible_) return;
    occlusionVisible_ = now;
    post(didChangeOcclusionStateNotification);
}

void NSWindow::close() {
    if (closed_) return;
    auto self = shared_from_this();  // observers of willClose may drop their references
    post(willCloseNotification);
    orderOut();
    closed_ = true;
    if (backend_) backend_->close();
    if (auto app = app_.lock()) app->removeWindow(this);
}

void NSWindow::setBackend(std::shared_ptr<WindowBackend> backend) {
    backend_ = std::move(backend);
    if (!backend_ || closed_) return;
    backend_->setTitle(title_);
    backend_->setTitlebarHidden(titlebarHidden_);
    backend_->setResizability(resizability_);
    if (visible_) backend_->show(key_);
    if (miniaturized_) backend_->setMiniaturized(true);
}

void NSWindow::backendDidChangeKey(bool isKey) {
    if (isKey == key_) return;
    key_ = isKey;
    if (isKey) {
        if (auto app = app_.lock()) {
            for (auto& other : app->windows()) {
                if (other.get() != this) other->backendDidChangeKey(false);
            }
        }
    }
    post(isKey ? didBecomeKeyNotification : didResignKeyNotification);
}

void NSWindow::applicationHide() {
    if (!visible_) return;
    hiddenByApplication_ = true;
    orderOut();
}

void NSWindow::applicationUnhide() {
    if (!hiddenByApplication_) return;
    hiddenByApplication_ = false;
    orderFront();
}

}  // namespace nvk
