#include "nvk/ui/GdkPasteboard.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>

#include "nvk/ContainedCall.h"
#include "nvk/MainExecutor.h"
#include "nvk/ui/GtkHost.h"
#include "X11Selection.h"

namespace nvk::ui {

namespace {

const std::vector<std::string>& knownTypes() {
    static const std::vector<std::string> types{
        std::string(NSPasteboardTypeString), std::string(NSPasteboardTypePNG), std::string(NSPasteboardTypeTIFF),
        std::string(NSPasteboardTypeRTF),    std::string(NSPasteboardTypeHTML), std::string(NSPasteboardTypeURL)};
    return types;
}

// One read of another program's data; shared by the waiter and GDK's
// callbacks, which may outlive a waiter that gave up.
struct ForeignRead {
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
    std::optional<NSPasteboardItem::Data> data;
    GCancellable* cancellable = g_cancellable_new();
    ~ForeignRead() { g_object_unref(cancellable); }

    void finish(std::optional<NSPasteboardItem::Data> result) {
        {
            std::lock_guard lock(mutex);
            data = std::move(result);
            done = true;
        }
        condition.notify_all();
        // Wakes a main-thread waiter iterating the context.
        g_main_context_wakeup(nullptr);
    }
    bool isDone() {
        std::lock_guard lock(mutex);
        return done;
    }
};

using ReadHandle = std::shared_ptr<ForeignRead>;

// Another program's data is outside input: more than this is refused
// rather than held in memory. One clipboard a process, so one limit.
std::atomic<gsize> gMaximumReadSize{gsize{256} << 20};

gpointer limitedRealloc(gpointer memory, gsize size) {
    if (size > gMaximumReadSize.load()) return nullptr;
    return g_realloc(memory, size);
}

void spliced(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ReadHandle> read(static_cast<ReadHandle*>(data));
    auto* out = G_OUTPUT_STREAM(source);
    GError* error = nullptr;
    gssize n = g_output_stream_splice_finish(out, result, &error);
    if (n < 0) {
        g_clear_error(&error);
        (*read)->finish(std::nullopt);
    } else {
        GBytes* bytes = g_memory_output_stream_steal_as_bytes(G_MEMORY_OUTPUT_STREAM(out));
        gsize size = 0;
        const auto* p = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
        (*read)->finish(NSPasteboardItem::Data(p, p + size));
        g_bytes_unref(bytes);
    }
    g_object_unref(out);
}

void readStarted(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ReadHandle> read(static_cast<ReadHandle*>(data));
    GError* error = nullptr;
    GInputStream* in = gdk_clipboard_read_finish(GDK_CLIPBOARD(source), result, nullptr, &error);
    if (!in) {
        g_clear_error(&error);
        (*read)->finish(std::nullopt);
        return;
    }
    GOutputStream* out = g_memory_output_stream_new(nullptr, 0, &limitedRealloc, &g_free);
    auto flags = static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                                       G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET);
    g_output_stream_splice_async(out, in, flags, G_PRIORITY_DEFAULT, (*read)->cancellable, contained<&spliced>(),
                                 new ReadHandle(*read));
    g_object_unref(in);
}

// The addresses of a URI list, comments and blank lines left out; at most
// `limit` of them.
std::vector<std::string> uriLines(const NSPasteboardItem::Data& data, std::size_t limit) {
    std::vector<std::string> out;
    std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    while (!text.empty() && out.size() < limit) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        out.emplace_back(line);
    }
    return out;
}

}  // namespace

std::shared_ptr<GdkPasteboardBackend> GdkPasteboardBackend::make() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return nullptr;
    auto backend = std::shared_ptr<GdkPasteboardBackend>(new GdkPasteboardBackend(gdk_display_get_clipboard(display)));
    return backend;
}

std::shared_ptr<GdkPasteboardBackend> GdkPasteboardBackend::makeSelection() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return nullptr;
    return std::shared_ptr<GdkPasteboardBackend>(new GdkPasteboardBackend(gdk_display_get_primary_clipboard(display)));
}

void GdkPasteboardBackend::installOnGeneralPasteboard() {
    static bool installed = false;
    if (installed) return;
    if (auto backend = make()) {
        NSPasteboard::generalPasteboard()->setBackend(backend);
        if (auto selection = makeSelection()) NSPasteboard::selectionPasteboard()->setBackend(selection);
        NSPasteboard::installTextViewActions();
        installed = true;
    }
}

GdkPasteboardBackend::GdkPasteboardBackend(GdkClipboard* clipboard) : clipboard_(GDK_CLIPBOARD(g_object_ref(clipboard))) {
    changedHandler_ = g_signal_connect(clipboard_, "changed", G_CALLBACK(contained<&GdkPasteboardBackend::changed>()), this);
    changed(clipboard_, this);
}

GdkPasteboardBackend::~GdkPasteboardBackend() {
    g_signal_handler_disconnect(clipboard_, changedHandler_);
    g_clear_object(&offered_);
    g_object_unref(clipboard_);
}

void GdkPasteboardBackend::setMaximumReadSize(std::size_t bytes) { gMaximumReadSize.store(bytes); }

void GdkPasteboardBackend::changed(GdkClipboard* clipboard, void* data) {
    auto* self = static_cast<GdkPasteboardBackend*>(data);
    if (gdk_clipboard_is_local(clipboard) && self->offered_ && gdk_clipboard_get_content(clipboard) == self->offered_) {
        self->owns_ = true;
        return;
    }
    std::vector<std::string> types;
    gsize n = 0;
    const char* const* mimeTypes = gdk_content_formats_get_mime_types(gdk_clipboard_get_formats(clipboard), &n);
    for (gsize i = 0; i < n; ++i) types.emplace_back(mimeTypes[i]);
    // GDK on X11 reports another program's claim at once, with no types
    // (once or twice), and again with its types once that program has
    // answered: until then a paste would find the clipboard empty, so a
    // read waits for them a while (kForeignTypesWait). An owner offering
    // nothing never sends them; that wait is all it costs.
    const bool announced =
        types.empty() && !gdk_clipboard_is_local(clipboard) && x11SelectionOwner(clipboard) != 0;
    {
        std::lock_guard lock(self->mutex_);
        self->foreignTypes_ = std::move(types);
        self->typesToCome_ = announced;
        self->local_.clear();
        self->foreignItems_.reset();
    }
    self->owns_ = false;
    ++self->changeCount_;
    self->typesArrived_.notify_all();
}

void GdkPasteboardBackend::awaitForeignTypes() {
    {
        std::lock_guard lock(mutex_);
        if (!typesToCome_) return;
    }
    // A program answers for its types at once; one that offers nothing
    // never does, and is not waited for long.
    constexpr double kForeignTypesWait = 2;
    const double timeout = std::min(readTimeout_.load(), kForeignTypesWait);
    if (MainExecutor::isMainThread()) {
        runMainLoopUntil(
            [&] {
                std::lock_guard lock(mutex_);
                return !typesToCome_;
            },
            timeout);
    } else {
        std::unique_lock lock(mutex_);
        typesArrived_.wait_for(lock, std::chrono::duration<double>(timeout), [&] { return !typesToCome_; });
    }
    // An owner that never answers is waited for once.
    std::lock_guard lock(mutex_);
    typesToCome_ = false;
}

void GdkPasteboardBackend::offer(const std::vector<ItemContents>& items) {
    // Other programs see the new owner at once, not at the next turn of
    // the main loop.
    GdkDisplay* display = gdk_clipboard_get_display(clipboard_);
    // One provider per type: addresses of all items as one list, other
    // types from the first item that has them.
    std::vector<std::pair<std::string, std::string>> union_;
    for (const auto& item : items) {
        for (const auto& [type, data] : item) {
            auto it = std::find_if(union_.begin(), union_.end(), [&](const auto& e) { return e.first == type; });
            if (it == union_.end()) {
                union_.emplace_back(type, std::string(data.begin(), data.end()));
            } else if (type == NSPasteboardTypeURL) {
                if (!it->second.empty() && it->second.back() != '\n') it->second += "\r\n";
                it->second.append(data.begin(), data.end());
            }
        }
    }
    std::vector<GdkContentProvider*> providers;
    for (const auto& [type, data] : union_) {
        GBytes* bytes = g_bytes_new(data.data(), data.size());
        providers.push_back(gdk_content_provider_new_for_bytes(type.c_str(), bytes));
        g_bytes_unref(bytes);
    }
    // No items still claims the clipboard, offering nothing, rather than
    // giving it up: a release and the claim of the copy that follows it can
    // fall in one server millisecond, and GDK then takes the late notice of
    // our own release for another program's claim and leaves every request
    // for our data unanswered.
    GdkContentProvider* content = gdk_content_provider_new_union(providers.data(), providers.size());
    g_clear_object(&offered_);
    offered_ = content;
    gdk_clipboard_set_content(clipboard_, content);
    gdk_display_flush(display);
}

void GdkPasteboardBackend::clear() {
    {
        std::lock_guard lock(mutex_);
        local_.clear();
    }
    owns_ = true;
    ++changeCount_;
    if (MainExecutor::isMainThread()) {
        offer({});
    } else {
        std::weak_ptr<GdkPasteboardBackend> weak = weak_from_this();
        MainExecutor::shared().enqueue([weak] {
            if (auto self = weak.lock()) self->offer({});
        });
    }
}

void GdkPasteboardBackend::write(std::vector<ItemContents> items) {
    {
        std::lock_guard lock(mutex_);
        local_ = items;
    }
    owns_ = true;
    if (MainExecutor::isMainThread()) {
        offer(items);
    } else {
        std::weak_ptr<GdkPasteboardBackend> weak = weak_from_this();
        MainExecutor::shared().enqueue([weak, items = std::move(items)] {
            if (auto self = weak.lock()) self->offer(items);
        });
    }
}

std::optional<NSPasteboardItem::Data> GdkPasteboardBackend::readForeign(const std::string& mimeType) {
    auto read = std::make_shared<ForeignRead>();
    GdkClipboard* clipboard = clipboard_;
    auto start = [clipboard, read, mimeType] {
        const char* types[] = {mimeType.c_str(), nullptr};
        gdk_clipboard_read_async(clipboard, types, G_PRIORITY_DEFAULT, read->cancellable, contained<&readStarted>(),
                                 new ReadHandle(read));
    };
    const double timeout = readTimeout_.load();
    if (MainExecutor::isMainThread()) {
        start();
        runMainLoopUntil([&] { return read->isDone(); }, timeout);
    } else {
        MainExecutor::shared().enqueue(start);
        std::unique_lock lock(read->mutex);
        read->condition.wait_for(lock, std::chrono::duration<double>(timeout), [&] { return read->done; });
    }
    std::lock_guard lock(read->mutex);
    if (!read->done) {
        g_cancellable_cancel(read->cancellable);
        return std::nullopt;
    }
    return read->data;
}

std::vector<std::shared_ptr<NSPasteboardItem>> GdkPasteboardBackend::items() {
    if (!owns_) awaitForeignTypes();
    std::vector<std::shared_ptr<NSPasteboardItem>> out;
    std::vector<std::string> offered;
    const std::int64_t change = changeCount_.load();
    {
        std::lock_guard lock(mutex_);
        if (!owns_ && foreignItems_ && foreignItems_->first == change) return foreignItems_->second;
        if (owns_) {
            for (const auto& contents : local_) {
                auto item = std::make_shared<NSPasteboardItem>();
                for (const auto& [type, data] : contents) item->setDataForType(data, type);
                out.push_back(std::move(item));
            }
            return out;
        }
        for (const auto& type : knownTypes())
            if (std::find(foreignTypes_.begin(), foreignTypes_.end(), type) != foreignTypes_.end()) offered.push_back(type);
    }
    if (offered.empty()) return out;
    std::weak_ptr<GdkPasteboardBackend> weak = weak_from_this();
    auto source = [weak](const NSPasteboardType& type) -> std::optional<NSPasteboardItem::Data> {
        auto self = weak.lock();
        if (!self) return std::nullopt;
        return self->readForeign(type);
    };
    auto uriList = std::find(offered.begin(), offered.end(), std::string(NSPasteboardTypeURL));
    if (uriList == offered.end()) {
        out.push_back(std::make_shared<NSPasteboardItem>(offered, source));
    } else {
        // One item per address, the first also carrying the other types; a
        // list longer than the cap keeps its first addresses only.
        offered.erase(uriList);
        auto list = readForeign(std::string(NSPasteboardTypeURL));
        auto lines = list ? uriLines(*list, kMaximumForeignAddresses) : std::vector<std::string>{};
        list.reset();
        out.reserve(std::max<std::size_t>(lines.size(), 1));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            auto item = i == 0 ? std::make_shared<NSPasteboardItem>(offered, source) : std::make_shared<NSPasteboardItem>();
            item->setStringForType(lines[i], NSPasteboardTypeURL);
            out.push_back(std::move(item));
        }
        if (lines.empty()) out.push_back(std::make_shared<NSPasteboardItem>(offered, source));
    }
    // Kept until the clipboard changes: asking again reads nothing again.
    std::lock_guard lock(mutex_);
    if (!owns_ && changeCount_.load() == change) foreignItems_.emplace(change, out);
    return out;
}

}  // namespace nvk::ui
