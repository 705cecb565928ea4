/*
 * Reads typed objects from a pasteboard and passes them to a set of readers. read fetches the
 * objects on the concurrent executor, offers every object to every reader, then awaits the
 * readers' processing one after another in the given order. Each reader keeps objects of its own
 * type under a lock and handles them on the main executor.
 */
#include "nvk/PasteboardReader.h"

#include "nvk/GlobalConcurrentExecutor.h"
#include "nvk/MainExecutor.h"

namespace nvk {

AnyStandardPasteboardReader::AnyStandardPasteboardReader(const NSPasteboardReadingClass& cls, ErasedHandler handler)
    : class_(&cls), process_(std::move(handler)) {}

bool AnyStandardPasteboardReader::offer(const std::any& object) {
    // The stored type must be exactly objectType; a derived type is not accepted.
    if (object.type() != class_->objectType) return false;
    objects_.withLock([&](std::vector<std::any>& objects) { objects.push_back(object); });
    return true;
}

std::size_t AnyStandardPasteboardReader::keptCount() const {
    return objects_.withLock([](const std::vector<std::any>& objects) { return objects.size(); });
}

Async<void> AnyStandardPasteboardReader::process() {
    co_await MainExecutor::shared().hop();
    auto objects = objects_.value();
    // The handler is not called when no object matched.
    if (objects.empty()) co_return;
    co_await process_(std::move(objects));
}

Async<void> read(std::shared_ptr<NSPasteboard> pasteboard, std::vector<std::shared_ptr<PasteboardReader>> readers,
                 std::optional<NSPasteboardReadingOptions> options) {
    co_await GlobalConcurrentExecutor::shared().hop();
    std::vector<NSPasteboardReadingClass> classes;
    classes.reserve(readers.size());
    for (const auto& reader : readers) classes.push_back(reader->readableClass());
    if (!pasteboard->canReadObjectForClasses(classes, options)) co_return;
    auto objects = pasteboard->readObjectsForClasses(classes, options);
    if (!objects) co_return;
    for (const auto& object : *objects)
        for (const auto& reader : readers) reader->offer(object);
    for (const auto& reader : readers) co_await reader->process();
}

}  // namespace nvk
