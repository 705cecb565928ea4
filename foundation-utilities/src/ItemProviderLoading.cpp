/*
 * Turns the callback loads of an NSItemProvider into awaitable results: a URL, a text, or a file
 * moved into a temporary folder. Each function starts the load in a body that receives a
 * continuation and suspends until the provider's callback resumes it. The URL and file functions
 * make one attempt and pass on its error, while the text function tries the registered text types
 * in order and takes the first that converts. All three raise noMatchingRepresentation when the
 * provider offers nothing they can use.
 */
#include "nvk/ItemProviderLoading.h"

#include "nvk/AsyncFileOperations.h"
#include "nvk/CheckedContinuation.h"
#include "nvk/UTF8.h"
#include "nvk/UUID.h"

#include <optional>

namespace nvk {
namespace {

using AsyncError = NSItemProviderAsyncError;

ErrorPtr noMatching() { return makeError(AsyncError{AsyncError::Case::noMatchingRepresentation}); }

// One attempt's conversion; none when the item does not convert.
std::optional<std::string> textFrom(const NSItemProvider::Item& item) {
    if (const auto* text = std::get_if<std::string>(&item)) return *text;
    if (const auto* object = std::get_if<std::shared_ptr<const ItemProviderText>>(&item)) {
        if (*object) return (*object)->string();
        return std::nullopt;
    }
    if (const auto* url = std::get_if<URL>(&item)) {
        // Only a file URL is followed, and its contents become the text; any other URL gives none.
        if (!url->isFileURL()) return std::nullopt;
        try {
            const auto bytes = loadData(*url);
            std::string text(bytes.begin(), bytes.end());
            // Bytes that are not well-formed UTF-8 count as no text, just like a file that cannot
            // be read.
            if (isWellFormedUTF8(text)) return text;
        } catch (const Error&) {
        }
        return std::nullopt;
    }
    if (const auto* data = std::get_if<std::vector<std::uint8_t>>(&item)) {
        std::string text(data->begin(), data->end());
        if (isWellFormedUTF8(text)) return text;
    }
    return std::nullopt;
}

}  // namespace

Async<URL> loadURLRepresentation(std::shared_ptr<const NSItemProvider> provider) {
    if (!provider->canLoadURLObject()) raise(AsyncError{AsyncError::Case::noMatchingRepresentation});
    auto body = [provider](CheckedContinuation<URL> continuation) {
        provider->loadURLObject([continuation](std::optional<URL> url, ErrorPtr error) {
            if (url) return continuation.resume(std::move(*url));
            // A callback with neither URL nor error must still resume, or the awaiting coroutine
            // would never continue.
            continuation.resumeThrowing(error ? std::move(error) : noMatching());
        });
    };
    co_return co_await withCheckedThrowingContinuation<URL>(body, "loadURLRepresentation()");
}

Async<std::string> loadTextRepresentation(std::shared_ptr<const NSItemProvider> provider) {
    for (const auto& type : provider->registeredContentTypes()) {
        if (!type.conforms(UTType::text())) continue;
        auto body = [provider, identifier = type.identifier()](CheckedContinuation<std::optional<std::string>> continuation) {
            provider->loadItem(identifier, [continuation](NSItemProvider::Item item, ErrorPtr error) {
                // An error becomes an empty result instead of a throw, so that one type failing to
                // load does not end the loop over the others.
                continuation.resume(error ? std::nullopt : textFrom(item));
            });
        };
        std::optional<std::string> text =
            co_await withCheckedContinuation<std::optional<std::string>>(body, "loadTextRepresentation()");
        if (text) co_return std::move(*text);
    }
    raise(AsyncError{AsyncError::Case::noMatchingRepresentation});
}

Async<URL> loadFileRepresentation(std::shared_ptr<const NSItemProvider> provider, UTType type, FileManager fileManager) {
    const auto types = provider->registeredContentTypes(type);
    if (types.empty()) raise(AsyncError{AsyncError::Case::noMatchingRepresentation});
    auto body = [provider, first = types.front(), fileManager](CheckedContinuation<URL> continuation) {
        provider->loadFileRepresentation(first, false, [continuation, fileManager](std::optional<URL> url, ErrorPtr error) {
            if (error) return continuation.resumeThrowing(std::move(error));
            if (!url) return continuation.resumeThrowing(makeError(AsyncError{AsyncError::Case::noFileRepresentation}));
            // Moved before returning: the provider deletes its copy afterwards.
            ErrorPtr failure = capture([&] {
                // A fresh folder for each call lets the file keep its own name without clashing
                // with an earlier load of the same name.
                const URL folder = fileManager.temporaryDirectory().appendingPathComponent(UUID().uuidString(), true);
                fileManager.createDirectory(folder.path(), true);
                const URL destination = folder.appendingPathComponent(url->lastPathComponent());
                fileManager.moveItem(*url, destination);
                continuation.resume(destination);
            });
            // A failure to create the folder or move the file reaches the awaiting caller here
            // instead of escaping into the provider's callback.
            if (failure) continuation.resumeThrowing(std::move(failure));
        });
    };
    co_return co_await withCheckedThrowingContinuation<URL>(body, "loadFileRepresentation(for:)");
}

}  // namespace nvk
