#pragma once
// Loading an image from a file URL away from the main thread.

#include <memory>
#include <string_view>
#include <variant>

#include "nvk/Async.h"
#include "nvk/Error.h"
#include "nvk/NSImage.h"
#include "nvk/URL.h"

namespace nvk {

// Thrown as TypedError<LoadImageError>; callers match on the case.
struct LoadImageError {
    struct FileNotFound {
        URL url;
    };
    struct DecodingError {
        ErrorPtr underlying;
    };
    struct UnableToLoadImageData {};
    std::variant<FileNotFound, DecodingError, UnableToLoadImageData> value;

    static constexpr std::string_view errorDomain = "UIToolbelt.LoadImageError";
    std::int64_t errorCode() const { return static_cast<std::int64_t>(value.index()); }
};

// Checks for the file, reads it whole and decodes it, all on the shared
// concurrent executor; the caller resumes on its own executor.
Async<std::shared_ptr<NSImage>> loadImage(URL url);

}  // namespace nvk
