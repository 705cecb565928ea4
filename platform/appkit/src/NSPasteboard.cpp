/*
 * Stores items of typed data in a back-end and hands them out as bytes, text or decoded objects.
 * Writes gather in written_, and the whole list goes to the back-end each time, so several writes
 * after one clearContents() add up. Reads bypass written_ and ask the back-end for its items,
 * which may fetch their bytes on demand and then keep them. The pasteboard's mutex guards written_
 * and the back-end pointer; items and the in-memory store have locks of their own. Text views
 * reach all this through the copy and paste actions installed here.
 */
#include "nvk/NSPasteboard.h"

#include <glib.h>

#include <algorithm>

#include "nvk/GlobalConcurrentExecutor.h"
#include "nvk/MainExecutor.h"
#include "nvk/NSImage.h"
#include "nvk/NSTextView.h"
#include "nvk/Task.h"
#include "nvk/URL.h"

namespace nvk {

namespace {

bool sameType(std::string_view a, std::string_view b) { return a == b; }

// The first address of a URI list (RFC 2483: CRLF lines, "#" comments).
std::optional<std::string> firstURI(const NSPasteboardItem::Data& data) {
    // A view over the bytes without a copy; the address found is copied out, so it outlives the
    // data.
    std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.empty() || line.front() == '#') continue;
        return std::string(line);
    }
    return std::nullopt;
}

// An empty result at any step lets readObjectsForClasses go on to the next type or class.
std::optional<std::any> readURL(const NSPasteboardItem& item, const NSPasteboardType& type,
                                const NSPasteboardReadingOptions& options) {
    auto data = item.dataForType(type);
    if (!data) return std::nullopt;
    auto text = firstURI(*data);
    if (!text) return std::nullopt;
    auto url = URL::parse(*text);
    if (!url) return std::nullopt;
    if (auto it = options.find(std::string(NSPasteboardURLReadingFileURLsOnlyKey)); it != options.end()) {
        // The pointer form of any_cast gives null for another type, so an option that is not a
        // bool is ignored instead of throwing.
        const bool* fileOnly = std::any_cast<bool>(&it->second);
        if (fileOnly && *fileOnly && !url->isFileURL()) return std::nullopt;
    }
    return std::any(std::move(*url));
}

std::optional<std::any> readString(const NSPasteboardItem& item, const NSPasteboardType& type,
                                   const NSPasteboardReadingOptions&) {
    auto text = item.stringForType(type);
    if (!text) return std::nullopt;
    return std::any(std::move(*text));
}

std::optional<std::any> readImage(const NSPasteboardItem& item, const NSPasteboardType& type,
                                  const NSPasteboardReadingOptions&) {
    auto data = item.dataForType(type);
    if (!data) return std::nullopt;
    auto image = NSImage::withData(*data);
    if (!image) return std::nullopt;
    // The any holds a shared_ptr<NSImage>, the type that image() declares, and a caller must cast
    // to exactly that.
    return std::any(std::move(image));
}

// Reads on the concurrent executor, since fetching the text may block, and returns to the main one
// before it touches the view. The parameters are taken by value so that they live in the coroutine
// across both hops.
Async<void> pasteText(std::weak_ptr<NSResponder> weak, std::shared_ptr<NSPasteboard> pasteboard) {
    co_await GlobalConcurrentExecutor::shared().hop();
    auto text = pasteboard->stringForType(NSPasteboardTypeString);
    co_await MainExecutor::shared().hop();
    // Locked only after the last hop, so a pending paste does not keep the view alive. Null covers
    // both a view that has gone and a responder that is no text view.
    auto view = std::dynamic_pointer_cast<NSTextView>(weak.lock());
    // A paste is one undo step, apart from the typing around it.
    if (view && text) view->performEditsAsOneStep([&] { view->insertText(*text); });
}

bool isUTF8(const NSPasteboardItem::Data& data) {
    // The length is passed because the bytes have no terminator; with a length given, GLib also
    // rejects text that contains a zero byte.
    return g_utf8_validate(reinterpret_cast<const char*>(data.data()), static_cast<gssize>(data.size()), nullptr);
}

}  // namespace

// MARK: - Items

NSPasteboardItem::NSPasteboardItem(std::vector<NSPasteboardType> types, DataSource source)
    : source_(std::move(source)) {
    // An empty optional marks a type that is offered but has not been fetched; dataForType fills
    // it in through the source.
    for (auto& type : types) entries_.emplace_back(std::move(type), std::nullopt);
}

std::vector<NSPasteboardType> NSPasteboardItem::types() const {
    std::lock_guard lock(mutex_);
    std::vector<NSPasteboardType> out;
    out.reserve(entries_.size());
    for (const auto& entry : entries_) out.push_back(entry.first);
    return out;
}

// True for a type that is merely offered, so a later dataForType may still come back empty.
bool NSPasteboardItem::hasType(std::string_view type) const {
    std::lock_guard lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) { return sameType(e.first, type); });
}

// Returns stored data if there is some, and otherwise asks the source and stores the answer. A
// failed fetch is not remembered, so the next call asks again.
std::optional<NSPasteboardItem::Data> NSPasteboardItem::dataForType(std::string_view type) const {
    DataSource source;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return sameType(e.first, type); });
        if (it == entries_.end()) return std::nullopt;
        if (it->second || !source_) return it->second;
        // Copied under the lock so that it can be called without it.
        source = source_;
    }
    // Fetched outside the lock: another program may take a while to answer.
    auto data = source(NSPasteboardType(type));
    if (!data) return std::nullopt;
    std::lock_guard lock(mutex_);
    // Looked up again because the entries may have changed while the lock was free. Data set in
    // the meantime stays in the item, though this call still returns what it fetched.
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return sameType(e.first, type); });
    if (it != entries_.end() && !it->second) it->second = data;
    return data;
}

std::optional<std::string> NSPasteboardItem::stringForType(std::string_view type) const {
    auto data = dataForType(type);
    if (!data || !isUTF8(*data)) return std::nullopt;
    return std::string(data->begin(), data->end());
}

// A known type keeps its place in the order and a new one goes to the end. Once data is set, the
// source is no longer asked for that type.
bool NSPasteboardItem::setDataForType(Data data, std::string_view type) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return sameType(e.first, type); });
    if (it == entries_.end()) {
        entries_.emplace_back(NSPasteboardType(type), std::move(data));
    } else {
        it->second = std::move(data);
    }
    return true;
}

bool NSPasteboardItem::setStringForType(std::string_view string, std::string_view type) {
    return setDataForType(Data(string.begin(), string.end()), type);
}

// Fetches each type in turn, which may call the source many times, and leaves out types without
// data. types() returns a copy, so the lock is free again when dataForType takes it.
std::vector<std::pair<NSPasteboardType, NSPasteboardItem::Data>> NSPasteboardItem::contents() const {
    std::vector<std::pair<NSPasteboardType, Data>> out;
    for (const auto& type : types()) {
        if (auto data = dataForType(type)) out.emplace_back(type, std::move(*data));
    }
    return out;
}

// MARK: - In-memory back-end

void InMemoryPasteboardBackend::clear() {
    std::lock_guard lock(mutex_);
    items_.clear();
    // Clearing is what advances the count; write() leaves it alone, so filling a cleared store in
    // several steps counts as one change.
    ++changeCount_;
}

void InMemoryPasteboardBackend::write(std::vector<ItemContents> items) {
    std::lock_guard lock(mutex_);
    // Replaces the old contents, which is why the pasteboard sends its full list and not just the
    // additions.
    items_ = std::move(items);
}

std::vector<std::shared_ptr<NSPasteboardItem>> InMemoryPasteboardBackend::items() {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<NSPasteboardItem>> out;
    out.reserve(items_.size());
    for (const auto& contents : items_) {
        // New items are built on each call, so changing a returned item does not alter the store.
        auto item = std::make_shared<NSPasteboardItem>();
        for (const auto& [type, data] : contents) item->setDataForType(data, type);
        out.push_back(std::move(item));
    }
    return out;
}

std::int64_t InMemoryPasteboardBackend::changeCount() {
    std::lock_guard lock(mutex_);
    return changeCount_;
}

// MARK: - Reading classes

const NSPasteboardReadingClass& NSPasteboardReadingClass::url() {
    static const NSPasteboardReadingClass value{"NSURL", typeid(URL), {std::string(NSPasteboardTypeURL)}, &readURL};
    return value;
}

const NSPasteboardReadingClass& NSPasteboardReadingClass::string() {
    static const NSPasteboardReadingClass value{
        "NSString", typeid(std::string), {std::string(NSPasteboardTypeString)}, &readString};
    return value;
}

const NSPasteboardReadingClass& NSPasteboardReadingClass::image() {
    // The types are tried in this order, so PNG is preferred when an item offers both.
    static const NSPasteboardReadingClass value{"NSImage",
                                                typeid(std::shared_ptr<NSImage>),
                                                {std::string(NSPasteboardTypePNG), std::string(NSPasteboardTypeTIFF)},
                                                &readImage};
    return value;
}

// These specializations let a caller find the reading class from the C++ type it wants back.
template <>
const NSPasteboardReadingClass& pasteboardReadingClass<URL>() {
    return NSPasteboardReadingClass::url();
}
template <>
const NSPasteboardReadingClass& pasteboardReadingClass<std::string>() {
    return NSPasteboardReadingClass::string();
}
template <>
const NSPasteboardReadingClass& pasteboardReadingClass<std::shared_ptr<NSImage>>() {
    return NSPasteboardReadingClass::image();
}

// MARK: - Pasteboard

const std::shared_ptr<NSPasteboard>& NSPasteboard::generalPasteboard() {
    // Allocated once and not deleted, so the pasteboard can still be used while other static
    // objects are destroyed at exit.
    static const auto* general = new std::shared_ptr<NSPasteboard>(
        std::make_shared<NSPasteboard>(std::make_shared<InMemoryPasteboardBackend>()));
    return *general;
}

void NSPasteboard::installTextViewActions() {
    NSTextView::PasteboardActions actions;
    actions.copy = [](NSTextView& view) {
        const NSRange range = view.selectedRange();
        // Leaves before the clear, so copying an empty selection keeps what was on the pasteboard.
        if (range.length == 0) return;
        const auto& general = generalPasteboard();
        // Without this the text would join the data written earlier and the change count would
        // stay the same.
        general->clearContents();
        general->setStringForType(view.attributedText().attributedSubstring(range).string(), NSPasteboardTypeString);
    };
    actions.paste = [](NSTextView& view) {
        std::weak_ptr<NSResponder> weak = view.weak_from_this();
        // The pasteboard is picked now, when the paste is asked for, and only the reading and
        // inserting happen later. The view is captured weakly, so it may go away in between.
        Task<void>(TaskOptions{.name = "NSTextView.paste", .priority = TaskPriority::userInitiated},
                   [weak, pasteboard = view.pasteboardForPaste()] { return pasteText(weak, pasteboard); });
    };
    NSTextView::setPasteboardActions(std::move(actions));
}

const std::shared_ptr<NSPasteboard>& NSPasteboard::selectionPasteboard() {
    static const auto* selection = new std::shared_ptr<NSPasteboard>(
        std::make_shared<NSPasteboard>(std::make_shared<InMemoryPasteboardBackend>()));
    return *selection;
}

// Each call creates a separate store, so nothing written here reaches the general or selection
// pasteboard.
std::shared_ptr<NSPasteboard> NSPasteboard::withUniqueName() {
    return std::make_shared<NSPasteboard>(std::make_shared<InMemoryPasteboardBackend>());
}

NSPasteboard::NSPasteboard(std::shared_ptr<NSPasteboardBackend> backend) : backend_(std::move(backend)) {}

void NSPasteboard::setBackend(std::shared_ptr<NSPasteboardBackend> backend) {
    std::lock_guard lock(mutex_);
    backend_ = std::move(backend);
    // Otherwise the next write would send the old back-end's items to the new one.
    written_.clear();
}

// Returns a counted reference, so a reader can go on using the back-end without the lock even if
// setBackend replaces it.
std::shared_ptr<NSPasteboardBackend> NSPasteboard::backend() const {
    std::lock_guard lock(mutex_);
    return backend_;
}

std::int64_t NSPasteboard::changeCount() const { return backend()->changeCount(); }

std::int64_t NSPasteboard::clearContents() {
    std::unique_lock lock(mutex_);
    written_.clear();
    backend_->clear();
    return backend_->changeCount();
}

// Callers must hold mutex_; the lock parameter is unused and only makes them show it.
void NSPasteboard::flush(std::unique_lock<std::mutex>&) { backend_->write(written_); }

bool NSPasteboard::writeObjects(const std::vector<std::shared_ptr<NSPasteboardItem>>& items) {
    std::vector<NSPasteboardBackend::ItemContents> contents;
    contents.reserve(items.size());
    // Gathered before the lock is taken, because contents() may have to wait for a source. A null
    // item becomes an empty entry, so the later items keep their positions.
    for (const auto& item : items) contents.push_back(item ? item->contents() : NSPasteboardBackend::ItemContents{});
    std::unique_lock lock(mutex_);
    for (auto& c : contents) written_.push_back(std::move(c));
    flush(lock);
    return true;
}

bool NSPasteboard::setDataForType(Data data, std::string_view type) {
    std::unique_lock lock(mutex_);
    // Data set directly goes into the first item. After a clear, setting a string and then a PNG
    // gives one item with two types, not two items.
    if (written_.empty()) written_.emplace_back();
    auto& first = written_.front();
    auto it = std::find_if(first.begin(), first.end(), [&](const auto& e) { return e.first == type; });
    if (it == first.end()) {
        first.emplace_back(NSPasteboardType(type), std::move(data));
    } else {
        it->second = std::move(data);
    }
    flush(lock);
    return true;
}

bool NSPasteboard::setStringForType(std::string_view string, std::string_view type) {
    return setDataForType(Data(string.begin(), string.end()), type);
}

std::vector<std::shared_ptr<NSPasteboardItem>> NSPasteboard::pasteboardItems() const { return backend()->items(); }

// Types are listed once, in the order in which they are first met across the items.
std::vector<NSPasteboardType> NSPasteboard::types() const {
    std::vector<NSPasteboardType> out;
    for (const auto& item : pasteboardItems())
        for (auto& type : item->types())
            if (std::find(out.begin(), out.end(), type) == out.end()) out.push_back(std::move(type));
    return out;
}

// The first item offering the type decides. If its data cannot be had, later items are not tried.
std::optional<NSPasteboard::Data> NSPasteboard::dataForType(std::string_view type) const {
    for (const auto& item : pasteboardItems())
        if (item->hasType(type)) return item->dataForType(type);
    return std::nullopt;
}

std::optional<std::string> NSPasteboard::stringForType(std::string_view type) const {
    for (const auto& item : pasteboardItems())
        if (item->hasType(type)) return item->stringForType(type);
    return std::nullopt;
}

// Looks only at the offered types and fetches nothing, so a true answer does not promise that
// reading will succeed. The options play no part.
bool NSPasteboard::canReadObjectForClasses(const std::vector<NSPasteboardReadingClass>& classes,
                                           const std::optional<NSPasteboardReadingOptions>&) const {
    for (const auto& item : pasteboardItems())
        for (const auto& cls : classes)
            for (const auto& type : cls.readableTypes)
                if (item->hasType(type)) return true;
    return false;
}

// Gives at most one object per item and skips items that nothing could read, so the result may be
// shorter than the item list. When nothing fits it is an empty vector, not an empty optional.
std::optional<std::vector<std::any>> NSPasteboard::readObjectsForClasses(
    const std::vector<NSPasteboardReadingClass>& classes, const std::optional<NSPasteboardReadingOptions>& options) const {
    // Static, so that opts can refer to it when the caller passes no options.
    static const NSPasteboardReadingOptions kNoOptions;
    const auto& opts = options ? *options : kNoOptions;
    std::vector<std::any> objects;
    for (const auto& item : pasteboardItems()) {
        std::optional<std::any> object;
        // The order of the classes is the order of preference: for an item with both a URL and a
        // string, listing the string class first gives the string alone.
        for (const auto& cls : classes) {
            for (const auto& type : cls.readableTypes) {
                if (!item->hasType(type) || !cls.read) continue;
                object = cls.read(*item, type, opts);
                if (object) break;
            }
            if (object) break;
        }
        if (object) objects.push_back(std::move(*object));
    }
    return objects;
}

}  // namespace nvk
