#pragma once
// The save dialog of the GTK host: a GtkFileChooserNative in save mode,
// which goes through the desktop portal where one runs and is GTK's own
// dialog elsewhere. The proposed name is the request's default file name;
// the content type becomes the dialog's filter by its MIME type (GIO's
// content-type mapping). Main thread only.

#include "nvk/ui/FileExporter.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkFileChooserNative GtkFileChooserNative;

namespace nvk::ui {

class GtkFileExportPresenter final : public FileExportPresenter {
public:
    // parent: the window the dialog is modal to (may be null).
    explicit GtkFileExportPresenter(GtkWindow* parent) : parent_(parent) {}
    ~GtkFileExportPresenter() override;
    GtkFileExportPresenter(const GtkFileExportPresenter&) = delete;
    GtkFileExportPresenter& operator=(const GtkFileExportPresenter&) = delete;

    void present(Request request, Completion completion) override;
    void dismiss() override;
    // The dialog on show; null when none.
    GtkFileChooserNative* dialog() const { return dialog_; }
    // The window goes away before the presenter does.
    void detach();

private:
    void close(std::optional<std::string> path);
    GtkWindow* parent_ = nullptr;
    GtkFileChooserNative* dialog_ = nullptr;
    Completion completion_;
};

}  // namespace nvk::ui
