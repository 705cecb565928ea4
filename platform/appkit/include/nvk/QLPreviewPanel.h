#pragma once
// The shared preview panel: one panel per process that previews a list of
// items (files by URL). It asks its data source for the items and looks for
// the object that controls it along the key window's responder chain: the
// first responder, then each next responder, is asked in turn
// (QLPreviewPanelController::acceptsPreviewPanelControl); the first that
// accepts is told beginPreviewPanelControl, and endPreviewPanelControl
// when the panel closes or another controller takes over. Main thread only.
//
// A backend shows the panel (the GTK host's preview window: images through
// gdk-pixbuf, text files as text); without one the panel is a model only,
// which is what tests drive. A panel given no backend of its own takes one
// from the installed backend factory the first time it shows (the GTK host
// installs its preview window's when GTK starts). The shared panel is made on first use and
// can be replaced, or removed so that sharedPreviewPanel() gives none.

#include "nvk/Geometry.h"
#include "nvk/URL.h"

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace nvk {

class NSApplication;
class NSImage;
class QLPreviewPanel;

// An item the panel can preview.
class QLPreviewItem {
public:
    virtual ~QLPreviewItem() = default;
    virtual std::optional<URL> previewItemURL() const = 0;
    // The title shown; none shows the file name.
    virtual std::optional<std::string> previewItemTitle() const { return std::nullopt; }
};

class QLPreviewPanelDataSource {
public:
    virtual ~QLPreviewPanelDataSource() = default;
    virtual long numberOfPreviewItemsInPreviewPanel(QLPreviewPanel& panel) = 0;
    virtual std::shared_ptr<QLPreviewItem> previewItemAtIndex(QLPreviewPanel& panel, long index) = 0;
};

class QLPreviewPanelDelegate {
public:
    virtual ~QLPreviewPanelDelegate() = default;
    // The item's frame on screen to zoom from; the null rectangle for none.
    virtual Rect sourceFrameOnScreenForPreviewItem(QLPreviewPanel& panel, const std::shared_ptr<QLPreviewItem>& item) = 0;
    // The image to zoom with; null for none.
    virtual std::shared_ptr<NSImage> transitionImageForPreviewItem(QLPreviewPanel& panel,
                                                                   const std::shared_ptr<QLPreviewItem>& item,
                                                                   Rect& contentRect) = 0;
};

// Responders that can take control of the panel implement this beside
// NSResponder.
class QLPreviewPanelController {
public:
    virtual ~QLPreviewPanelController() = default;
    virtual bool acceptsPreviewPanelControl(QLPreviewPanel& panel) = 0;
    virtual void beginPreviewPanelControl(QLPreviewPanel& panel) = 0;
    virtual void endPreviewPanelControl(QLPreviewPanel& panel) = 0;
};

// What shows the panel on screen.
class QLPreviewPanelBackend {
public:
    virtual ~QLPreviewPanelBackend() = default;
    // Shows (or replaces) the preview of item, index of count; item is null
    // when there is nothing to preview.
    virtual void show(QLPreviewPanel& panel, const std::shared_ptr<QLPreviewItem>& item, long index, long count) = 0;
    virtual void hide() = 0;
};

// The null rectangle: no frame at all.
inline Rect nullRect() {
    constexpr double inf = std::numeric_limits<double>::infinity();
    return {{inf, inf}, {0, 0}};
}
inline bool isNullRect(Rect r) { return std::isinf(r.minX()) && std::isinf(r.minY()); }

class QLPreviewPanel : public std::enable_shared_from_this<QLPreviewPanel> {
public:
    // The shared panel (made on first use unless removed); null when
    // removed.
    static std::shared_ptr<QLPreviewPanel> sharedPreviewPanel();
    static bool sharedPreviewPanelExists();
    // Replaces the shared panel; null removes it.
    static void setSharedPreviewPanel(std::shared_ptr<QLPreviewPanel> panel);
    // Back to a panel made on first use.
    static void resetSharedPreviewPanel();

    // app: whose key window's responder chain is searched (the shared
    // application when null).
    explicit QLPreviewPanel(std::shared_ptr<NSApplication> app = nullptr);
    virtual ~QLPreviewPanel() = default;
    QLPreviewPanel(const QLPreviewPanel&) = delete;
    QLPreviewPanel& operator=(const QLPreviewPanel&) = delete;

    std::shared_ptr<QLPreviewPanelDataSource> dataSource() const { return dataSource_.lock(); }
    virtual void setDataSource(const std::shared_ptr<QLPreviewPanelDataSource>& dataSource);
    std::shared_ptr<QLPreviewPanelDelegate> delegate() const { return delegate_.lock(); }
    virtual void setDelegate(const std::shared_ptr<QLPreviewPanelDelegate>& delegate);

    virtual bool isVisible() const { return visible_; }
    // Finds the controller, then shows the current item.
    virtual void makeKeyAndOrderFront();
    // Hides the panel and ends the controller's control.
    virtual void close();
    // Asks the data source again for the count and the current item.
    virtual void reloadData();
    // Shows the current item again.
    virtual void refreshCurrentPreviewItem();

    long currentPreviewItemIndex() const { return index_; }
    void setCurrentPreviewItemIndex(long index);
    std::shared_ptr<QLPreviewItem> currentPreviewItem();
    // The responder controlling the panel; null when none.
    std::shared_ptr<QLPreviewPanelController> currentController() const { return controller_.lock(); }
    // Searches the responder chain again and moves control when another
    // responder accepts it first.
    void updateController();

    void setBackend(std::shared_ptr<QLPreviewPanelBackend> backend) { backend_ = std::move(backend); }
    const std::shared_ptr<QLPreviewPanelBackend>& backend() const { return backend_; }
    // Makes the backend of a panel that shows without one; null: none.
    using BackendFactory = std::shared_ptr<QLPreviewPanelBackend> (*)();
    static void setBackendFactory(BackendFactory factory);

private:
    long itemCount();
    void show();

    std::weak_ptr<NSApplication> app_;
    std::weak_ptr<QLPreviewPanelDataSource> dataSource_;
    std::weak_ptr<QLPreviewPanelDelegate> delegate_;
    std::weak_ptr<QLPreviewPanelController> controller_;
    std::shared_ptr<QLPreviewPanelBackend> backend_;
    bool visible_ = false;
    long index_ = 0;
};

}  // namespace nvk
