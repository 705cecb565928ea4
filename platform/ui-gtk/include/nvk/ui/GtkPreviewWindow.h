#pragma once
// The preview panel's window: one GtkWindow showing the current item of the
// shared preview panel. Images are decoded with gdk-pixbuf and scaled to
// fit; text files (text/plain and its sub-types by the shared MIME-info
// database) are shown read-only, their first megabyte with invalid UTF-8
// replaced; other items, and URLs that are not file URLs, show their title
// only. Escape and space close the panel, the left and right arrows move
// between items, and closing the window closes the panel. Main thread
// only; initializeGtk() first.

#include <memory>
#include <string>

#include "nvk/QLPreviewPanel.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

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

private:
    GtkPreviewWindow() = default;
    void build();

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
};

}  // namespace nvk::ui
