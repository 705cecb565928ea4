/*
 * Runs the shared Quick Look panel from a responder placed in a window's responder chain. Showing
 * makes this object first responder before the panel comes up; the panel then finds it, asks
 * whether it accepts control and has it install itself as delegate and data source. From there the
 * panel's questions are forwarded to the simpler item, frame and image methods. When control ends,
 * the object withdraws and queues the dismissal handler.
 */
#include "nvk/PreviewPanelResponder.h"

#include "nvk/MainExecutor.h"

namespace nvk {

// Climbs from sheet to parent until a window is no sheet: for a sheet on a sheet on a window, that
// window is the answer. Null gives null.
std::shared_ptr<NSWindow> outermostSheetParent(const std::shared_ptr<NSWindow>& window) {
    auto outer = window;
    while (outer) {
        auto parent = outer->sheetParent();
        if (!parent) break;
        outer = std::move(parent);
    }
    return outer;
}

PreviewPanelResponderBase::PreviewPanelResponderBase(const std::shared_ptr<NSWindow>& window,
                                                     std::function<void()> onDismiss)
    : onDismiss_(std::move(onDismiss)), window_(outermostSheetParent(window)) {}

// Resigning first responder needs nothing here: the window holds its first
// responder weakly and stops finding this one as its last owner lets go.
PreviewPanelResponderBase::~PreviewPanelResponderBase() = default;

// Off the main thread the delete is queued there, so the object may outlive this call; the caller
// must not use the pointer afterwards in either case.
void PreviewPanelResponderBase::destroyOnMainThread(PreviewPanelResponderBase* responder) {
    if (MainExecutor::isMainThread()) {
        delete responder;
    } else {
        MainExecutor::shared().enqueue([responder] { delete responder; });
    }
}

Rect PreviewPanelResponderBase::sourceFrameOnScreen(const std::shared_ptr<QLPreviewItem>&) { return nullRect(); }

std::shared_ptr<NSImage> PreviewPanelResponderBase::transitionImage(const std::shared_ptr<QLPreviewItem>&, Rect&) {
    return nullptr;
}

void PreviewPanelResponderBase::controllerChanged(bool hadController, bool hasController) {
    // Only a swap of one controller for another reloads the panel; gaining the first or losing the
    // last does not.
    if (!hadController || !hasController) return;
    if (auto panel = QLPreviewPanel::sharedPreviewPanel()) {
        panel->refreshCurrentPreviewItem();
        panel->reloadData();
    }
}

void PreviewPanelResponderBase::show(std::function<void()> completion) {
    auto panel = QLPreviewPanel::sharedPreviewPanel();
    if (!panel) return;
    // This must come before the panel is ordered front, because the panel looks for its controller
    // along the responder chain. shared_from_this needs the object to be owned by a shared_ptr
    // already.
    if (auto w = window()) w->makeFirstResponder(shared_from_this());
    // A panel already on screen needs no ordering, and the completion runs before this call
    // returns; otherwise it runs later, from the queue.
    if (panel->isVisible()) {
        if (completion) completion();
        return;
    }
    MainExecutor::shared().enqueue([panel, completion = std::move(completion)] {
        panel->makeKeyAndOrderFront();
        if (completion) completion();
    });
}

void PreviewPanelResponderBase::reloadPreview() {
    if (auto panel = QLPreviewPanel::sharedPreviewPanel()) {
        panel->refreshCurrentPreviewItem();
        panel->reloadData();
    }
}

void PreviewPanelResponderBase::dismiss() {
    resignFirstResponderIfNeeded();
    if (auto panel = QLPreviewPanel::sharedPreviewPanel()) panel->close();
}

void PreviewPanelResponderBase::resignFirstResponderIfNeeded() {
    auto w = window();
    // Checked by identity, so focus that has since moved to another responder is not taken away.
    if (w && w->firstResponder().get() == this) w->makeFirstResponder(nullptr);
}

bool PreviewPanelResponderBase::acceptsPreviewPanelControl(QLPreviewPanel&) { return true; }

void PreviewPanelResponderBase::beginPreviewPanelControl(QLPreviewPanel& panel) {
    auto self = shared_from_this();
    panel.setDelegate(std::dynamic_pointer_cast<QLPreviewPanelDelegate>(self));
    panel.setDataSource(std::dynamic_pointer_cast<QLPreviewPanelDataSource>(self));
}

void PreviewPanelResponderBase::endPreviewPanelControl(QLPreviewPanel& panel) {
    // Another responder may have taken the panel over; its data source must then stay, and no
    // dismissal is reported here. The cast is needed to compare the addresses of the same base
    // part.
    if (panel.dataSource().get() != static_cast<QLPreviewPanelDataSource*>(this)) return;
    panel.setDataSource(nullptr);
    panel.setDelegate(nullptr);
    resignFirstResponderIfNeeded();
    // Queued so that the handler does not run inside the panel's own callback.
    if (onDismiss_) MainExecutor::shared().enqueue(onDismiss_);
}

long PreviewPanelResponderBase::numberOfPreviewItemsInPreviewPanel(QLPreviewPanel&) { return numberOfPreviewItems(); }

std::shared_ptr<QLPreviewItem> PreviewPanelResponderBase::previewItemAtIndex(QLPreviewPanel&, long index) {
    return previewItem(index);
}

Rect PreviewPanelResponderBase::sourceFrameOnScreenForPreviewItem(QLPreviewPanel&,
                                                                  const std::shared_ptr<QLPreviewItem>& item) {
    return sourceFrameOnScreen(item);
}

std::shared_ptr<NSImage> PreviewPanelResponderBase::transitionImageForPreviewItem(
    QLPreviewPanel&, const std::shared_ptr<QLPreviewItem>& item, Rect& contentRect) {
    return transitionImage(item, contentRect);
}

}  // namespace nvk
