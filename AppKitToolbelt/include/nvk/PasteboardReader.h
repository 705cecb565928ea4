#pragma once
// Reading several kinds of objects from one pasteboard in a single pass:
// an ordered list of readers, one per object class; the pasteboard is asked
// once for objects of all their classes, every object read is offered to
// every reader, and then each reader hands what it kept to its handler on
// the main executor, one reader after the other.
//
// The pasteboard gives at most one object per item, of the first class in
// the list that reads it, so the reader order also decides which reader
// receives an item several classes could read (a web address readable as a
// URL and as a string goes to whichever reader comes first).

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "nvk/Async.h"
#include "nvk/NSPasteboard.h"
#include "nvk/OSAllocatedUnfairLock.h"

namespace nvk {

class PasteboardReader {
public:
    virtual ~PasteboardReader() = default;
    // The class the reader asks the pasteboard for.
    virtual const NSPasteboardReadingClass& readableClass() const = 0;
    // Keeps the object when it is of the reader's class; true when kept.
    virtual bool offer(const std::any& object) = 0;
    // Hands the kept objects to the reader's handler (on the main executor).
    virtual Async<void> process() = 0;
};

// The kept objects of a standard reader, type-erased; copies share them.
class AnyStandardPasteboardReader : public PasteboardReader {
public:
    using ErasedHandler = std::function<Async<void>(std::vector<std::any>)>;

    AnyStandardPasteboardReader(const NSPasteboardReadingClass& cls, ErasedHandler handler);

    const NSPasteboardReadingClass& readableClass() const override { return *class_; }
    bool offer(const std::any& object) override;
    // Runs on the main executor; with nothing kept the handler is not
    // called. The list is not cleared: a reader serves one reading pass.
    Async<void> process() override;
    std::size_t keptCount() const;

private:
    const NSPasteboardReadingClass* class_;
    OSAllocatedUnfairLock<std::vector<std::any>> objects_;
    ErasedHandler process_;
};

// A reader of one class: URL, std::string or std::shared_ptr<NSImage>. The
// handler runs on the main executor with the objects in pasteboard order.
template <class T>
class StandardPasteboardReader final : public AnyStandardPasteboardReader {
public:
    using Object = T;
    using Handler = std::function<Async<void>(std::vector<T>)>;

    explicit StandardPasteboardReader(Handler process)
        : AnyStandardPasteboardReader(pasteboardReadingClass<T>(), [h = std::move(process)](std::vector<std::any> objects) {
              std::vector<T> typed;
              typed.reserve(objects.size());
              for (auto& object : objects) typed.push_back(std::any_cast<T>(std::move(object)));
              return h(std::move(typed));
          }) {}

    static std::shared_ptr<PasteboardReader> make(Handler process) {
        return std::make_shared<StandardPasteboardReader>(std::move(process));
    }
};

// Reads the pasteboard with the readers, in their order. Steps up to the
// offers run on the shared concurrent executor whatever the caller's
// executor; handlers run on the main executor, each after the previous one
// has finished. Nothing runs when the pasteboard holds none of the classes.
Async<void> read(std::shared_ptr<NSPasteboard> pasteboard, std::vector<std::shared_ptr<PasteboardReader>> readers,
                 std::optional<NSPasteboardReadingOptions> options = std::nullopt);

}  // namespace nvk
