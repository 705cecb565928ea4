#pragma once
// A responder that hands the shared preview panel the items of a
// controller: made for one window, it becomes that window's first
// responder when shown, takes control of the panel when the panel asks
// along the responder chain, answers as the panel's data source and
// delegate, and reports when the panel lets go (onDismiss, on a later
// main-executor turn). Main thread only; a responder released on another
// thread is destroyed on the main thread.
//
//   struct Files { using Item = FileItem; std::vector<std::shared_ptr<FileItem>> previewItems() const; };
//   auto responder = PreviewPanelResponder<Files>::make(window, [] { ... });
//   responder->setController(Files{...});
//   responder->show();

#include "nvk/NSResponder.h"
#include "nvk/NSWindow.h"
#include "nvk/QLPreviewPanel.h"

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace nvk {

// The window a sheet is attached to, followed up to a window that is no
// sheet; the window itself when it is none.
std::shared_ptr<NSWindow> outermostSheetParent(const std::shared_ptr<NSWindow>& window);

// A controller of preview items: an Item type deriving from QLPreviewItem
// and previewItems(), the ordered items to show.
template <class C>
concept PreviewPanelController = std::derived_from<typename C::Item, QLPreviewItem> && requires(const C& c) {
    { c.previewItems() } -> std::convertible_to<std::vector<std::shared_ptr<typename C::Item>>>;
};

// The part that does not depend on the controller's type.
class PreviewPanelResponderBase : public NSResponder,
                                  public QLPreviewPanelController,
                                  public QLPreviewPanelDataSource,
                                  public QLPreviewPanelDelegate {
public:
    ~PreviewPanelResponderBase() override;

    virtual Rect sourceFrameOnScreen(const std::shared_ptr<QLPreviewItem>& item);
    virtual std::shared_ptr<NSImage> transitionImage(const std::shared_ptr<QLPreviewItem>& item, Rect& contentRect);
    const std::function<void()>& onDismiss() const { return onDismiss_; }
    virtual void setOnDismiss(std::function<void()> onDismiss) { onDismiss_ = std::move(onDismiss); }
    // Makes this responder first responder of its window and brings the
    // panel up; completion runs at once when the panel already shows,
    // else on a later main-executor turn after ordering it front. Nothing
    // happens (and completion never runs) without a panel.
    virtual void show(std::function<void()> completion = nullptr);
    virtual void reloadPreview();
    virtual void dismiss();
    virtual long numberOfPreviewItems() const = 0;
    virtual std::shared_ptr<QLPreviewItem> previewItem(long index) const = 0;
    std::shared_ptr<NSWindow> window() const { return window_.lock(); }
    virtual void resignFirstResponderIfNeeded();

    // NSResponder.
    bool acceptsFirstResponder() const override { return true; }
    bool becomeFirstResponder() override { return true; }
    // QLPreviewPanelController.
    bool acceptsPreviewPanelControl(QLPreviewPanel& panel) override;
    void beginPreviewPanelControl(QLPreviewPanel& panel) override;
    void endPreviewPanelControl(QLPreviewPanel& panel) override;
    // QLPreviewPanelDataSource.
    long numberOfPreviewItemsInPreviewPanel(QLPreviewPanel& panel) override;
    std::shared_ptr<QLPreviewItem> previewItemAtIndex(QLPreviewPanel& panel, long index) override;
    // QLPreviewPanelDelegate.
    Rect sourceFrameOnScreenForPreviewItem(QLPreviewPanel& panel, const std::shared_ptr<QLPreviewItem>& item) override;
    std::shared_ptr<NSImage> transitionImageForPreviewItem(QLPreviewPanel& panel,
                                                           const std::shared_ptr<QLPreviewItem>& item,
                                                           Rect& contentRect) override;

protected:
    PreviewPanelResponderBase(const std::shared_ptr<NSWindow>& window, std::function<void()> onDismiss);
    // Replacing one controller with another refreshes the panel.
    void controllerChanged(bool hadController, bool hasController);
    // The deleter of made responders: destruction happens on the main thread.
    static void destroyOnMainThread(PreviewPanelResponderBase* responder);

private:
    std::function<void()> onDismiss_;
    std::weak_ptr<NSWindow> window_;
};

template <PreviewPanelController C>
class PreviewPanelResponder final : public PreviewPanelResponderBase {
public:
    static std::shared_ptr<PreviewPanelResponder> make(const std::shared_ptr<NSWindow>& window,
                                                       std::function<void()> onDismiss = nullptr) {
        return std::shared_ptr<PreviewPanelResponder>(new PreviewPanelResponder(window, std::move(onDismiss)),
                                                      [](PreviewPanelResponder* r) { destroyOnMainThread(r); });
    }

    const std::optional<C>& controller() const { return controller_; }
    void setController(std::optional<C> controller) {
        const bool had = controller_.has_value();
        controller_ = std::move(controller);
        controllerChanged(had, controller_.has_value());
    }

    long numberOfPreviewItems() const override {
        return controller_ ? static_cast<long>(controller_->previewItems().size()) : 0;
    }
    std::shared_ptr<QLPreviewItem> previewItem(long index) const override {
        if (!controller_) return nullptr;
        const std::vector<std::shared_ptr<typename C::Item>> items = controller_->previewItems();
        if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return nullptr;
        return items[static_cast<std::size_t>(index)];
    }

private:
    PreviewPanelResponder(const std::shared_ptr<NSWindow>& window, std::function<void()> onDismiss)
        : PreviewPanelResponderBase(window, std::move(onDismiss)) {}
    std::optional<C> controller_;
};

}  // namespace nvk
