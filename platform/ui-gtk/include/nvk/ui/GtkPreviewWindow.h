#pragma once
// The preview panel's window: one GtkWindow showing the current item of the
// shared preview panel. Files (regular files only) are read and decoded off
// the main thread, and only the latest item's result is shown. Images go
// through the image reader (NSImage: one declaring more than
// kMaximumPixelArea pixels is refused before decoding, as is a file over
// 64 MiB) and are scaled to fit; text files (text/plain and its sub-types
// by the shared MIME-info database) are shown read-only, their first
// megabyte with invalid UTF-8 replaced; other items, and URLs that are not
// file URLs, show their title only. Escape and space close the panel, the
// left and right arrows move between items, and closing the window closes
// the panel. Main thread only; initializeGtk() first.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "nvk/QLPreviewPanel.h"

typedef struct _GCancellable GCancellable;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace nvk {
class NSImage;
}

namespace nvk::ui {

class GtkPreviewWindow final : public QLPreviewPanelBackend, public std::enable_shared_from_this<GtkPreviewWindow> {
public:
    enum class Content { none, image, text };

    static std::shared_ptr<GtkPreviewWindow> make();
    ~GtkPreviewWindow() override;
    GtkPreviewWindow(const GtkPreviewWindow&) = delete;
    GtkPreviewWindow& operator=(const GtkPreviewWindow&) = delete;

    void show(QLPreviewPanel& panel, const std::shared_ptr<QLPreviewItem>& item, long index, long count) override;
    void hide() override;

    GtkWindow* window() const { return window_; }
    // What the window shows now, and the title above it.
    Content content() const { return content_; }
    const std::string& title() const { return title_; }
    bool isShowing() const;
    // A file of the current item is still being read.
    bool isLoading() const { return loading_; }

private:
    GtkPreviewWindow() = default;
    void build();
    void showLoaded(const std::shared_ptr<NSImage>& image, const std::optional<std::string>& text);

    GtkWindow* window_ = nullptr;
    GtkWidget* titleLabel_ = nullptr;
    GtkWidget* stack_ = nullptr;
    GtkWidget* picture_ = nullptr;
    GtkWidget* text_ = nullptr;
    GtkWidget* placeholder_ = nullptr;
    Content content_ = Content::none;
    std::string title_;
    std::weak_ptr<QLPreviewPanel> panel_;
    long index_ = 0;
    long count_ = 0;
    std::uint64_t generation_ = 0;
    bool loading_ = false;
    // Cancels the current item's load when another item replaces it.
    GCancellable* loadCancellable_ = nullptr;
};

}  // namespace nvk::ui
