/*
 * Shows a native GTK save dialog and hands the chosen path to a completion. present() stores the
 * completion and opens the dialog. The response signal and dismiss() both end in close(), which
 * tears the dialog down and then reports. A completion gets a path only for an accepted local
 * file, and nullopt otherwise.
 */
#include "nvk/ui/GtkFileExportPresenter.h"

#include <gtk/gtk.h>

#include "nvk/ContainedCall.h"

namespace nvk::ui {

GtkFileExportPresenter::~GtkFileExportPresenter() { detach(); }

void GtkFileExportPresenter::detach() {
    if (dialog_) dismiss();
    parent_ = nullptr;
}

void GtkFileExportPresenter::present(Request request, Completion completion) {
    // Must precede storing the new completion: dismiss() reports nullopt to whatever completion_
    // holds, which here is still the earlier request's.
    if (dialog_) dismiss();
    completion_ = std::move(completion);
    dialog_ = gtk_file_chooser_native_new(nullptr, parent_, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog_);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog_), TRUE);
    if (!request.defaultFilename.empty()) gtk_file_chooser_set_current_name(chooser, request.defaultFilename.c_str());
    // Content types are MIME types here; GIO gives the canonical one (an
    // alias resolves, and a platform content type maps to its MIME type).
    gchar* mime = g_content_type_get_mime_type(request.contentType.identifier().c_str());
    // The generic binary type describes no particular format, so the dialog then gets no filter.
    if (mime && g_strcmp0(mime, "application/octet-stream") != 0) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gchar* description = g_content_type_get_description(mime);
        gtk_file_filter_set_name(filter, description ? description : mime);
        g_free(description);
        gtk_file_filter_add_mime_type(filter, mime);
        gtk_file_chooser_add_filter(chooser, filter);
        g_object_unref(filter);
    }
    g_free(mime);
    g_signal_connect(dialog_, "response", G_CALLBACK(contained([](GtkNativeDialog* dialog, int response, gpointer self) {
                         auto* presenter = static_cast<GtkFileExportPresenter*>(self);
                         if (presenter->dialog_ != GTK_FILE_CHOOSER_NATIVE(dialog)) return;
                         std::optional<std::string> path;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))) {
                                 // Null for a file with no local path; the completion then gets
                                 // nullopt, as on cancel.
                                 if (char* p = g_file_get_path(file)) {
                                     path = p;
                                     g_free(p);
                                 }
                                 g_object_unref(file);
                             }
                         }
                         presenter->close(std::move(path));
                     })),
                     this);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog_));
}

void GtkFileExportPresenter::dismiss() {
    if (!dialog_) return;
    // Hiding aborts the interaction without a response signal.
    gtk_native_dialog_hide(GTK_NATIVE_DIALOG(dialog_));
    close(std::nullopt);
}

void GtkFileExportPresenter::close(std::optional<std::string> path) {
    // Cleared before teardown, so a nested dismiss() or a late response finds no current dialog.
    GtkFileChooserNative* dialog = std::exchange(dialog_, nullptr);
    if (dialog) {
        // The handler holds a raw pointer to this presenter, so it must not outlive this call.
        g_signal_handlers_disconnect_by_data(dialog, this);
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
        g_object_unref(dialog);
    }
    // Runs last with both members already emptied, so the completion may call present() again.
    if (auto done = std::exchange(completion_, nullptr)) done(std::move(path));
}

}  // namespace nvk::ui
