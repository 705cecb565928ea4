#pragma once
// The AppKit-like pasteboard: an ordered list of items, each holding data
// under pasteboard types. Types are MIME types here, the names the desktop
// clipboard uses.
//
// A pasteboard keeps its contents in a back-end: an in-memory one (the
// default, and what tests use) or the desktop clipboard, which the GTK layer
// installs on the general pasteboard (platform/ui-gtk, GdkPasteboardBackend).
// Items of another program are read when their data is first asked for.
//
// Reading objects: readObjectsForClasses gives at most one object per item,
// of the first class in the list that can read that item (a class reads an
// item when the item has one of the class's readable types and the data of
// that type makes an object). The classes are NSURL (nvk::URL, from
// "text/uri-list"), NSString (std::string, from the UTF-8 string type) and
// NSImage (std::shared_ptr<NSImage>, from PNG or TIFF data); objects come as
// std::any holding those types.
//
// Any thread; writes are made on the main thread where the back-end is the
// desktop clipboard. Reading another program's data blocks the calling
// thread until it arrives (a background thread waits; the main thread runs
// the GLib main context meanwhile).

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

namespace nvk {

class NSImage;
class URL;

using NSPasteboardType = std::string;

inline constexpr std::string_view NSPasteboardTypeString = "text/plain;charset=utf-8";
inline constexpr std::string_view NSPasteboardTypePNG = "image/png";
inline constexpr std::string_view NSPasteboardTypeTIFF = "image/tiff";
inline constexpr std::string_view NSPasteboardTypeRTF = "text/rtf";
inline constexpr std::string_view NSPasteboardTypeHTML = "text/html";
// Web and file addresses alike: one address per item, as a URI list line.
inline constexpr std::string_view NSPasteboardTypeURL = "text/uri-list";
inline constexpr std::string_view NSPasteboardTypeFileURL = "text/uri-list";

// Reading options: "NSPasteboardURLReadingFileURLsOnlyKey" (bool) limits
// NSURL to file addresses. Other keys are accepted and ignored.
using NSPasteboardReadingOptions = std::map<std::string, std::any>;
inline constexpr std::string_view NSPasteboardURLReadingFileURLsOnlyKey = "NSPasteboardURLReadingFileURLsOnlyKey";

class NSPasteboardItem {
public:
    using Data = std::vector<std::uint8_t>;
    // Fetches one type's data of an item another program owns; none when
    // the owner gives nothing.
    using DataSource = std::function<std::optional<Data>(const NSPasteboardType&)>;

    NSPasteboardItem() = default;
    // An item whose data is fetched when first asked for (and then kept).
    NSPasteboardItem(std::vector<NSPasteboardType> types, DataSource source);
    NSPasteboardItem(const NSPasteboardItem&) = delete;
    NSPasteboardItem& operator=(const NSPasteboardItem&) = delete;

    std::vector<NSPasteboardType> types() const;
    bool hasType(std::string_view type) const;
    std::optional<Data> dataForType(std::string_view type) const;
    // The data as text; none when absent or not UTF-8.
    std::optional<std::string> stringForType(std::string_view type) const;
    // Sets (or replaces) one type's data; the type keeps its first position.
    bool setDataForType(Data data, std::string_view type);
    bool setStringForType(std::string_view string, std::string_view type);

    // Every type with its data, in type order (fetching what is missing);
    // types whose data could not be read are left out.
    std::vector<std::pair<NSPasteboardType, Data>> contents() const;

private:
    mutable std::mutex mutex_;
    // Data of a read item is fetched into its entry when first asked for.
    mutable std::vector<std::pair<NSPasteboardType, std::optional<Data>>> entries_;
    DataSource source_;
};

// Where a pasteboard's contents live.
class NSPasteboardBackend {
public:
    using ItemContents = std::vector<std::pair<NSPasteboardType, NSPasteboardItem::Data>>;
    virtual ~NSPasteboardBackend() = default;
    // Empties the contents and counts a change.
    virtual void clear() = 0;
    // Replaces the contents with these items (after clear(), as the
    // pasteboard adds data).
    virtual void write(std::vector<ItemContents> items) = 0;
    // The current items, in order.
    virtual std::vector<std::shared_ptr<NSPasteboardItem>> items() = 0;
    // Counts clears and changes made by other programs.
    virtual std::int64_t changeCount() = 0;
};

class InMemoryPasteboardBackend final : public NSPasteboardBackend {
public:
    void clear() override;
    void write(std::vector<ItemContents> items) override;
    std::vector<std::shared_ptr<NSPasteboardItem>> items() override;
    std::int64_t changeCount() override;

private:
    std::mutex mutex_;
    std::vector<ItemContents> items_;
    std::int64_t changeCount_ = 0;
};

// A class that objects are read as (the platform's NSPasteboardReading).
struct NSPasteboardReadingClass {
    using Reader = std::optional<std::any> (*)(const NSPasteboardItem& item, const NSPasteboardType& type,
                                               const NSPasteboardReadingOptions& options);
    std::string name;
    std::type_index objectType = typeid(void);
    std::vector<NSPasteboardType> readableTypes;
    Reader read = nullptr;

    // NSURL, NSString and NSImage.
    static const NSPasteboardReadingClass& url();
    static const NSPasteboardReadingClass& string();
    static const NSPasteboardReadingClass& image();

    friend bool operator==(const NSPasteboardReadingClass& a, const NSPasteboardReadingClass& b) {
        return a.name == b.name;
    }
};

// The reading class of an object type: URL, std::string, std::shared_ptr<NSImage>.
template <class T>
const NSPasteboardReadingClass& pasteboardReadingClass();
template <>
const NSPasteboardReadingClass& pasteboardReadingClass<URL>();
template <>
const NSPasteboardReadingClass& pasteboardReadingClass<std::string>();
template <>
const NSPasteboardReadingClass& pasteboardReadingClass<std::shared_ptr<NSImage>>();

class NSPasteboard {
public:
    using Data = NSPasteboardItem::Data;

    // The general pasteboard: in memory until a host installs the desktop
    // clipboard with setBackend.
    static const std::shared_ptr<NSPasteboard>& generalPasteboard();
    // The desktop's selection: the text last selected in any program, which
    // a middle click pastes. In memory until a host installs the desktop's.
    static const std::shared_ptr<NSPasteboard>& selectionPasteboard();
    // A new in-memory pasteboard.
    static std::shared_ptr<NSPasteboard> withUniqueName();

    explicit NSPasteboard(std::shared_ptr<NSPasteboardBackend> backend);
    NSPasteboard(const NSPasteboard&) = delete;
    NSPasteboard& operator=(const NSPasteboard&) = delete;

    void setBackend(std::shared_ptr<NSPasteboardBackend> backend);
    std::shared_ptr<NSPasteboardBackend> backend() const;

    std::int64_t changeCount() const;
    // Empties the pasteboard; returns the new change count.
    std::int64_t clearContents();
    // Adds items after what this pasteboard wrote since its last clear.
    bool writeObjects(const std::vector<std::shared_ptr<NSPasteboardItem>>& items);
    // Sets data on the first item written since the last clear (making one
    // when there is none).
    bool setDataForType(Data data, std::string_view type);
    bool setStringForType(std::string_view string, std::string_view type);

    std::vector<std::shared_ptr<NSPasteboardItem>> pasteboardItems() const;
    // Every item's types, first occurrence first.
    std::vector<NSPasteboardType> types() const;
    // The first item's data of the type that has it.
    std::optional<Data> dataForType(std::string_view type) const;
    std::optional<std::string> stringForType(std::string_view type) const;

    bool canReadObjectForClasses(const std::vector<NSPasteboardReadingClass>& classes,
                                 const std::optional<NSPasteboardReadingOptions>& options) const;
    // One object per item, of the first class that reads it; items no class
    // reads are left out.
    std::optional<std::vector<std::any>> readObjectsForClasses(
        const std::vector<NSPasteboardReadingClass>& classes,
        const std::optional<NSPasteboardReadingOptions>& options) const;

    // What a text view's copy and paste commands do: copy puts the selected
    // characters on the general pasteboard as plain text; paste reads the
    // text of the view's pasteboardForPaste() off the main thread and
    // inserts it at the selection (a view released meanwhile gets nothing).
    static void installTextViewActions();

private:
    void flush(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::shared_ptr<NSPasteboardBackend> backend_;
    // What was written since the last clear; written through whole.
    std::vector<NSPasteboardBackend::ItemContents> written_;
};

}  // namespace nvk
