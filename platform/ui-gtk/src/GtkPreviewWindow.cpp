#include "nvk/ui/GtkPreviewWindow.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace nvk::ui {

namespace {

constexpr gsize kTextLimit = 1 << 20;

bool isTextFile(const std::string& path) {
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(path.c_str(), nullptr, 0, &uncertain);
    const bool text = type && g_content_type_is_a(type, "text/plain");
    g_free(type);
    return text;
}

// The file's first megabyte as valid UTF-8.
std::optional<std::string> readText(const std::string& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GFileInputStream* in = g_file_read(file, nullptr, nullptr);
    g_object_unref(file);
    if (!in) return std::nullopt;
    std::string bytes(kTextLimit, '\0');
    gsize read = 0;
    const bool ok = g_input_stream_read_all(G_INPUT_STREAM(in), bytes.data(), bytes.size(), &read, nullptr, nullptr);
    g_object_unref(in);
    if (!ok) return std::nullopt;
    bytes.resize(read);
    gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string text(valid);
    g_free(valid);
    return text;
}

}  // namespace

std::shared_ptr<GtkPreviewWindow> GtkPreviewWindow::make() {
    auto window = std::shared_ptr<GtkPreviewWindow>(new GtkPreviewWindow());
    window->build();
    return window;
}

GtkPreviewWindow::~GtkPreviewWindow() {
    if (window_) gtk_window_destroy(window_);
}

void GtkPreviewWindow::build() {
    window_ = GTK_WINDOW(gtk_window_new());
    // The panel keeps the window; closing it only hides it.
    gtk_window_set_hide_on_close(window_, TRUE);
    gtk_window_set_default_size(window_, 640, 480);
    gtk_window_set_title(window_, "Preview");

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    titleLabel_ = gtk_label_new("");
    gtk_widget_set_margin_top(titleLabel_, 6);
    gtk_box_append(GTK_BOX(box), titleLabel_);

    stack_ = gtk_stack_new();
    gtk_widget_set_vexpand(stack_, TRUE);
    picture_ = gtk_picture_new();
    gtk_picture_set_can_shrink(GTK_PICTURE(picture_), TRUE);
    gtk_stack_add_named(GTK_STACK(stack_), picture_, "image");
    text_ = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(text_), FALSE);
    gtk_text_view_set_monospace(GTK_TEXT_VIEW(text_), TRUE);
    GtkWidget* scroller = gtk_scrolled_window_new();
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), text_);
    gtk_stack_add_named(GTK_STACK(stack_), scroller, "text");
    placeholder_ = gtk_label_new("No preview");
    gtk_stack_add_named(GTK_STACK(stack_), placeholder_, "none");
    gtk_box_append(GTK_BOX(box), stack_);
    gtk_window_set_child(window_, box);

    // The window's close button, Escape and space close the panel.
    g_signal_connect(window_, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
                         auto* self = static_cast<GtkPreviewWindow*>(data);
                         if (auto panel = self->panel_.lock()) panel->close();
                         return FALSE;
                     }),
                     this);
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed",
                     G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer data) -> gboolean {
                         auto* self = static_cast<GtkPreviewWindow*>(data);
                         auto panel = self->panel_.lock();
                         if (!panel) return FALSE;
                         switch (keyval) {
                         case GDK_KEY_Escape:
                         case GDK_KEY_space: panel->close(); return TRUE;
                         case GDK_KEY_Left:
                             if (self->index_ > 0) panel->setCurrentPreviewItemIndex(self->index_ - 1);
                             return TRUE;
                         case GDK_KEY_Right:
                             if (self->index_ + 1 < self->count_) panel->setCurrentPreviewItemIndex(self->index_ + 1);
                             return TRUE;
                         default: return FALSE;
                         }
                     }),
                     this);
    gtk_widget_add_controller(GTK_WIDGET(window_), keys);
}

void GtkPreviewWindow::show(QLPreviewPanel& panel, const std::shared_ptr<QLPreviewItem>& item, long index,
                            long count) {
    panel_ = panel.weak_from_this();
    index_ = index;
    count_ = count;
    content_ = Content::none;
    title_.clear();
    std::optional<URL> url = item ? item->previewItemURL() : std::nullopt;
    if (item) title_ = item->previewItemTitle().value_or(url ? url->lastPathComponent() : std::string());

    if (url && url->isFileURL()) {
        const std::string path = url->path();
        if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr)) {
            GdkTexture* texture = gdk_texture_new_for_pixbuf(pixbuf);
            gtk_picture_set_paintable(GTK_PICTURE(picture_), GDK_PAINTABLE(texture));
            g_object_unref(texture);
            g_object_unref(pixbuf);
            content_ = Content::image;
        } else if (isTextFile(path)) {
            if (auto text = readText(path)) {
                gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(text_)), text->c_str(),
                                         static_cast<int>(text->size()));
                content_ = Content::text;
            }
        }
    }
    if (content_ != Content::image) gtk_picture_set_paintable(GTK_PICTURE(picture_), nullptr);
    const char* page = content_ == Content::image ? "image" : content_ == Content::text ? "text" : "none";
    gtk_stack_set_visible_child_name(GTK_STACK(stack_), page);
    std::string heading = title_;
    if (count > 1) heading += "  (" + std::to_string(index + 1) + " of " + std::to_string(count) + ")";
    gtk_label_set_text(GTK_LABEL(titleLabel_), heading.c_str());
    gtk_window_set_title(window_, title_.empty() ? "Preview" : title_.c_str());
    gtk_window_present(window_);
}

void GtkPreviewWindow::hide() {
    if (window_) gtk_widget_set_visible(GTK_WIDGET(window_), FALSE);
}

bool GtkPreviewWindow::isShowing() const { return window_ && gtk_widget_get_visible(GTK_WIDGET(window_)); }

}  // namespace nvk::ui
