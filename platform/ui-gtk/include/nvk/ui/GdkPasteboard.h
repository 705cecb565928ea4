#pragma once
// The desktop clipboard as a pasteboard back-end (GdkClipboard of the
// default display). What the application writes is offered as one union
// content provider with a bytes provider per type ("text/plain;charset=utf-8",
// "image/png", "text/rtf", "text/html", "text/uri-list" and any other type
// written); several items' addresses join into one URI list, other types
// come from the first item that has them. Clearing keeps the clipboard,
// offering nothing, so that a copy never releases it first. While the
// application owns the clipboard, reads are answered from what it wrote,
// item for item.
//
// Another program's contents are read with gdk_clipboard_read_async when
// first asked for: a URI list becomes one item per address (the first
// item also carrying the other types offered; at most
// kMaximumForeignAddresses, later addresses are left out), anything else
// one item. The items are kept, and given again, until the clipboard
// changes. On X11 GDK announces another program's claim before it knows
// the types offered: items asked for in between wait for them (at most 2 s,
// or the read timeout when shorter), so a paste right after a copy
// elsewhere gets the new contents rather than none.
// GDK is used on the main thread only: a read from another thread is
// started by a main-executor job and waits for its result; a read on the
// main thread runs the GLib main context until the data has arrived. A
// read that takes longer than the read timeout, or brings more than the
// maximum read size (256 MiB), gives nothing.
//
// initializeGtk() installs one on the general pasteboard.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "nvk/NSPasteboard.h"

typedef struct _GdkClipboard GdkClipboard;
typedef struct _GdkContentProvider GdkContentProvider;

namespace nvk::ui {

class GdkPasteboardBackend final : public NSPasteboardBackend,
                                   public std::enable_shared_from_this<GdkPasteboardBackend> {
public:
    // Items made from another program's URI list: each costs a few hundred
    // bytes, so a list of short lines would otherwise cost far more memory
    // than its own size.
    static constexpr std::size_t kMaximumForeignAddresses = 4096;

    // The default display's clipboard; main thread, after initializeGtk().
    static std::shared_ptr<GdkPasteboardBackend> make();
    // The default display's primary selection (what a middle click pastes).
    static std::shared_ptr<GdkPasteboardBackend> makeSelection();
    // Puts the desktop clipboard behind the general pasteboard, the primary
    // selection behind the selection pasteboard, and text views' copy and
    // paste on them (once).
    static void installOnGeneralPasteboard();
    ~GdkPasteboardBackend() override;
    GdkPasteboardBackend(const GdkPasteboardBackend&) = delete;
    GdkPasteboardBackend& operator=(const GdkPasteboardBackend&) = delete;

    void clear() override;
    void write(std::vector<ItemContents> items) override;
    std::vector<std::shared_ptr<NSPasteboardItem>> items() override;
    std::int64_t changeCount() override { return changeCount_.load(); }

    // True while the clipboard holds what this application wrote.
    bool ownsContents() const { return owns_.load(); }
    void setReadTimeout(double seconds) { readTimeout_.store(seconds); }
    static void setMaximumReadSize(std::size_t bytes);
    GdkClipboard* clipboard() const { return clipboard_; }

private:
    explicit GdkPasteboardBackend(GdkClipboard* clipboard);
    static void changed(GdkClipboard* clipboard, void* data);
    // Sets what was written as the clipboard's content (main thread).
    void offer(const std::vector<ItemContents>& items);
    std::optional<NSPasteboardItem::Data> readForeign(const std::string& mimeType);
    // Waits (at most 2 s or the read timeout) for the types of another program's
    // claim that GDK has announced without them.
    void awaitForeignTypes();

    GdkClipboard* clipboard_;
    // What offer() last set (a reference): other local contents, a GTK
    // widget's selection on the primary one, are read as another program's.
    GdkContentProvider* offered_ = nullptr;
    unsigned long changedHandler_ = 0;
    std::atomic<std::int64_t> changeCount_{0};
    std::atomic<bool> owns_{false};
    std::atomic<double> readTimeout_{5.0};
    mutable std::mutex mutex_;
    std::vector<ItemContents> local_;
    // The types another program offers, as GDK last reported them.
    std::vector<std::string> foreignTypes_;
    // Another program has claimed the clipboard and GDK is still asking it
    // for its types; typesArrived_ tells when they came.
    bool typesToCome_ = false;
    std::condition_variable typesArrived_;
    // Another program's items, made at the change count they belong to.
    std::optional<std::pair<std::int64_t, std::vector<std::shared_ptr<NSPasteboardItem>>>> foreignItems_;
};

}  // namespace nvk::ui
