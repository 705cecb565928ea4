/*
 * Shows one preview item at a time in a GTK window: a stack switches between a picture, a
 * read-only text view and a placeholder label. show() resets the window for an item, cancels the
 * load before it and, for a file, starts a GTask whose worker thread reads and decodes. The worker
 * touches only its LoadRequest and cancellable; the task's callback, back on the main loop, hands
 * the result to showLoaded() if the generation still matches. Closing and arrow keys go to the
 * panel, which is held weakly, and index_ changes only when show() is called again.
 */
#include "nvk/ui/GtkPreviewWindow.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "nvk/ContainedCall.h"
#include "nvk/Error.h"
#include "nvk/ImageHeader.h"
#include "nvk/NSImage.h"
#include "nvk/ReadRegularFile.h"

namespace nvk::ui {

namespace {

// A text file shows its first MiB.
constexpr std::size_t kTextLimit = 1 << 20;
// Larger files are not decoded as images: the remote-image pipeline's bound
// on encoded bytes.
constexpr std::size_t kImageByteLimit = std::size_t{64} << 20;

// Judges by the name alone: no data is passed, so the contents are not looked at. Subtypes of
// text/plain, such as source code, count as text too.
bool isTextFile(const std::string& path) {
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(path.c_str(), nullptr, 0, &uncertain);
    const bool text = type && g_content_type_is_a(type, "text/plain");
    g_free(type);
    return text;
}

// What a file shows, worked out off the main thread: decoding an image
// takes time and memory in proportion to its declared size, which the image
// reader bounds before decoding (kMaximumPixelArea).
struct Loaded {
    // At most one of the two is set. Neither means that there is nothing to show, or that the load
    // was cancelled.
    std::shared_ptr<NSImage> image;
    std::optional<std::string> text;
};

// A load a newer item superseded stops at its next step: its result would
// not be shown, and several large images decoded at once hold much memory.
Loaded load(const std::string& path, GCancellable* cancellable) {
    Loaded loaded;
    // The image is tried first whatever the name says, so a picture named notes.txt still shows as
    // a picture.
    if (auto bytes = readRegularFileBytes(path, kImageByteLimit); bytes && !bytes->empty()) {
        if (g_cancellable_is_cancelled(cancellable)) return loaded;
        try {
            // Only ImageDataError leads on to the text check; anything else thrown here leaves
            // load() and is caught by callContained in the worker.
            loaded.image = decodedImageData(*bytes);
            return loaded;
        } catch (const TypedError<ImageDataError>&) {
            // Too large or no image: the text check below.
        }
    }
    if (g_cancellable_is_cancelled(cancellable) || !isTextFile(path)) return loaded;
    if (auto text = readRegularFile(path, kTextLimit, OversizedFile::readPrefix)) {
        // The cut at kTextLimit can split a multi-byte character, and GtkTextBuffer takes only
        // valid UTF-8. Invalid bytes become U+FFFD in a new string, freed below.
        gchar* valid = g_utf8_make_valid(text->data(), static_cast<gssize>(text->size()));
        loaded.text = valid;
        g_free(valid);
    }
    return loaded;
}

// The image's pixels as a texture, sharing the image's memory.
GdkTexture* textureOf(const std::shared_ptr<NSImage>& image) {
    cairo_surface_t* s = image->bitmapSurface();
    if (!s) return nullptr;
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    // The bytes own a heap copy of the shared_ptr, so the pixels live as long as the texture needs
    // them. The casts come before the multiplication because a stride of 120000 by 30000 rows is
    // 3,600,000,000 bytes, more than an int holds.
    GBytes* bytes = g_bytes_new_with_free_func(cairo_image_surface_get_data(s), static_cast<gsize>(stride) * static_cast<gsize>(h),
                                               [](gpointer keep) { delete static_cast<std::shared_ptr<NSImage>*>(keep); },
                                               new std::shared_ptr<NSImage>(image));
    // Cairo's ARGB32 in native byte order is GDK's default memory format.
    GdkTexture* texture = gdk_memory_texture_new(w, h, GDK_MEMORY_DEFAULT, bytes, static_cast<gsize>(stride));
    // The texture keeps its own reference to the bytes. The caller owns the texture returned.
    g_bytes_unref(bytes);
    return texture;
}

// Owned by the task. The weak pointer lets the window go during a load, and it is locked only in
// the main-loop callback, so the worker never holds the window.
struct LoadRequest {
    std::weak_ptr<GtkPreviewWindow> window;
    std::string path;
    std::uint64_t generation = 0;
    Loaded loaded;
};

}  // namespace

std::shared_ptr<GtkPreviewWindow> GtkPreviewWindow::make() {
    auto window = std::shared_ptr<GtkPreviewWindow>(new GtkPreviewWindow());
    window->build();
    return window;
}

GtkPreviewWindow::~GtkPreviewWindow() {
    // A worker still running keeps its own reference to the cancellable through the task; its
    // callback then finds the window expired.
    if (loadCancellable_) g_cancellable_cancel(loadCancellable_);
    g_clear_object(&loadCancellable_);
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
    g_signal_connect(window_, "close-request", G_CALLBACK(contained([](GtkWindow*, gpointer data) -> gboolean {
                         auto* self = static_cast<GtkPreviewWindow*>(data);
                         if (auto panel = self->panel_.lock()) panel->close();
                         // FALSE lets GTK carry on with the close, which hides the window; TRUE
                         // would stop it there.
                         return FALSE;
                     })),
                     this);
    GtkEventController* keys = gtk_event_controller_key_new();
    // The capture phase sees keys before the focused text view, which would otherwise use the
    // arrows to move its cursor.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed",
                     G_CALLBACK(contained([](GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer data) -> gboolean {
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
                             // At either end the key is still taken but nothing moves: with index
                             // 2 of count 3, 2 + 1 < 3 fails.
                             if (self->index_ + 1 < self->count_) panel->setCurrentPreviewItemIndex(self->index_ + 1);
                             return TRUE;
                         default: return FALSE;
                         }
                     })),
                     this);
    gtk_widget_add_controller(GTK_WIDGET(window_), keys);
}

// A null item is allowed: it gives an empty title, no load and the "No preview" page.
void GtkPreviewWindow::show(QLPreviewPanel& panel, const std::shared_ptr<QLPreviewItem>& item, long index,
                            long count) {
    panel_ = panel.weak_from_this();
    index_ = index;
    count_ = count;
    content_ = Content::none;
    title_.clear();
    std::optional<URL> url = item ? item->previewItemURL() : std::nullopt;
    if (item) title_ = item->previewItemTitle().value_or(url ? url->lastPathComponent() : std::string());

    // A file is read and decoded off the main thread; the window shows its
    // title until then, and only the latest item's result.
    ++generation_;
    loading_ = url && url->isFileURL();
    gtk_picture_set_paintable(GTK_PICTURE(picture_), nullptr);
    // Blank while loading, so that "No preview" does not flash up before the result.
    gtk_label_set_text(GTK_LABEL(placeholder_), loading_ ? "" : "No preview");
    gtk_stack_set_visible_child_name(GTK_STACK(stack_), "none");
    // Each load gets a new cancellable, as a cancelled one stays cancelled.
    if (loadCancellable_) g_cancellable_cancel(loadCancellable_);
    g_clear_object(&loadCancellable_);
    if (loading_) {
        loadCancellable_ = g_cancellable_new();
        auto* request = new LoadRequest{weak_from_this(), url->path(), generation_, {}};
        GTask* task = g_task_new(nullptr, loadCancellable_, contained([](GObject*, GAsyncResult* result, gpointer) {
            auto* done = static_cast<LoadRequest*>(g_task_get_task_data(G_TASK(result)));
            // If generation 5 finishes after show() has moved on to 6, its result is dropped here,
            // even if it was complete before the cancel.
            if (auto self = done->window.lock(); self && self->generation_ == done->generation) self->showLoaded(done->loaded.image, done->loaded.text);
        }), nullptr);
        g_task_set_task_data(task, request, [](gpointer r) { delete static_cast<LoadRequest*>(r); });
        // A load that throws shows nothing; the task still completes.
        g_task_run_in_thread(task, contained([](GTask* running, gpointer, gpointer data, GCancellable* cancellable) {
            auto* r = static_cast<LoadRequest*>(data);
            callContained([&] { r->loaded = load(r->path, cancellable); });
            // The value is not read: returning it completes the task, and the result travels in
            // the task data.
            g_task_return_boolean(running, TRUE);
        }));
        g_object_unref(task);
    }
    std::string heading = title_;
    // The index counts from zero: index 0 of count 3 reads "(1 of 3)". The window's own title goes
    // without it.
    if (count > 1) heading += "  (" + std::to_string(index + 1) + " of " + std::to_string(count) + ")";
    gtk_label_set_text(GTK_LABEL(titleLabel_), heading.c_str());
    gtk_window_set_title(window_, title_.empty() ? "Preview" : title_.c_str());
    gtk_window_present(window_);
}

// Relies on show() having set content_ to none, which stays when there is neither image nor text,
// or when the image has no surface.
void GtkPreviewWindow::showLoaded(const std::shared_ptr<NSImage>& image, const std::optional<std::string>& text) {
    loading_ = false;
    if (image) {
        if (GdkTexture* texture = textureOf(image)) {
            gtk_picture_set_paintable(GTK_PICTURE(picture_), GDK_PAINTABLE(texture));
            g_object_unref(texture);
            content_ = Content::image;
        }
    } else if (text) {
        // The size fits an int: even if each byte of the 1 MiB prefix became a three-byte U+FFFD,
        // it would be 3 MiB.
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(text_)), text->c_str(), static_cast<int>(text->size()));
        content_ = Content::text;
    }
    gtk_label_set_text(GTK_LABEL(placeholder_), "No preview");
    // These names must match those given to the stack's pages in build().
    const char* page = content_ == Content::image ? "image" : content_ == Content::text ? "text" : "none";
    gtk_stack_set_visible_child_name(GTK_STACK(stack_), page);
}

void GtkPreviewWindow::hide() {
    // Leaves a running load alone; its result still goes into the hidden window.
    if (window_) gtk_widget_set_visible(GTK_WIDGET(window_), FALSE);
}

bool GtkPreviewWindow::isShowing() const { return window_ && gtk_widget_get_visible(GTK_WIDGET(window_)); }

}  // namespace nvk::ui
