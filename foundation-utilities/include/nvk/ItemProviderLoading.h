#pragma once
// Awaitable loading from an item provider: a URL, a text, or a file the
// caller may keep. Each load suspends the caller on a one-shot
// continuation that the provider's completion resumes exactly once.
//
// Text: the registered types that conform to plain text are tried in
// registration order, one after another; the first item that converts
// wins: text; attributed text (its plain string); a file URL (its contents
// as UTF-8); bytes that are valid UTF-8. Anything else, a missing item or a
// provider error fails that attempt; when every attempt failed the caller
// gets noMatchingRepresentation, never an attempt's own error. (Bytes that
// hold an archived attributed string are not read: property lists here
// carry no archived objects.)
//
// File: the first registered type conforming to the wanted one is loaded;
// the delivered file is moved (the provider deletes its own copy when its
// completion returns) into a new folder <temporary directory>/<UUID>/
// under its own name, and that URL is returned.

#include "nvk/Async.h"
#include "nvk/Error.h"
#include "nvk/FileManager.h"
#include "nvk/NSItemProvider.h"
#include "nvk/URL.h"
#include "nvk/UTType.h"

#include <memory>
#include <string>
#include <string_view>

namespace nvk {

struct NSItemProviderAsyncError {
    enum class Case { noFileRepresentation, noMatchingRepresentation };
    static constexpr std::string_view errorDomain = "FoundationUtilities.NSItemProviderAsyncError";
    Case value;
    std::int64_t errorCode() const { return static_cast<std::int64_t>(value); }
    friend bool operator==(const NSItemProviderAsyncError&, const NSItemProviderAsyncError&) = default;
};

// Throws noMatchingRepresentation before loading when the provider has no
// URL representation; otherwise the provider's error, or
// noMatchingRepresentation when it gave none.
Async<URL> loadURLRepresentation(std::shared_ptr<const NSItemProvider> provider);
Async<std::string> loadTextRepresentation(std::shared_ptr<const NSItemProvider> provider);
// Throws noMatchingRepresentation (no conforming type), the provider's
// error, noFileRepresentation (success without a file) or the file
// system's error (the new folder may then remain).
Async<URL> loadFileRepresentation(std::shared_ptr<const NSItemProvider> provider, UTType type,
                                  FileManager fileManager = FileManager::defaultManager());

}  // namespace nvk

template <>
struct std::hash<nvk::NSItemProviderAsyncError> {
    std::size_t operator()(const nvk::NSItemProviderAsyncError& e) const noexcept {
        return std::hash<int>{}(static_cast<int>(e.value));
    }
};
