#pragma once
// Value-like members of a pasteboard: its text, the web address held as
// text, its images and first image, and one writer that puts rich text on
// it as plain text, RTF and HTML at once. Every write clears the pasteboard
// first, so writing one kind of value removes any other kind. The modify
// forms read the value, hand it over for change and write it back (clearing
// and rewriting even when nothing changed).
//
// Images travel as one item per image carrying PNG data; image data of any
// other type is not read. Nothing here throws: unreadable data reads as
// none or is skipped, and conversion errors of the rich-text writer go to
// its callback.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nvk/Error.h"
#include "nvk/NSAttributedString.h"
#include "nvk/NSImage.h"
#include "nvk/NSPasteboard.h"
#include "nvk/URL.h"

namespace nvk {

std::optional<std::string> string(const NSPasteboard& pasteboard);
void setString(NSPasteboard& pasteboard, const std::optional<std::string>& text);
void modifyString(NSPasteboard& pasteboard, const std::function<void(std::optional<std::string>&)>& change);

// The string parsed as an absolute URL; written as its absolute string.
std::optional<URL> url(const NSPasteboard& pasteboard);
void setURL(NSPasteboard& pasteboard, const std::optional<URL>& url);
void modifyURL(NSPasteboard& pasteboard, const std::function<void(std::optional<URL>&)>& change);

std::vector<std::shared_ptr<NSImage>> images(const NSPasteboard& pasteboard);
// One PNG item per image (TIFF representation, a bitmap made from it, its
// PNG); images that give nothing on the way are left out.
void setImages(NSPasteboard& pasteboard, const std::vector<std::shared_ptr<NSImage>>& images);
void modifyImages(NSPasteboard& pasteboard, const std::function<void(std::vector<std::shared_ptr<NSImage>>&)>& change);

std::shared_ptr<NSImage> image(const NSPasteboard& pasteboard);
// Null only clears.
void setObject(NSPasteboard& pasteboard, const std::shared_ptr<NSImage>& image);
void modifyImage(NSPasteboard& pasteboard, const std::function<void(std::shared_ptr<NSImage>&)>& change);

// The PNG an image goes on the pasteboard as; none for an image without a
// representation.
std::optional<std::vector<std::uint8_t>> pasteboardPNGData(const NSImage& image);

// The conversions the rich-text writer uses (replaceable in tests).
struct AttributedStringConversions {
    std::function<std::string(const NSAttributedString&)> plainString;
    // Throws the conversion's error.
    std::function<std::string(const NSAttributedString&)> rtfData;
    // None when the conversion gives no text; throws the conversion's error.
    std::function<std::optional<std::string>(const NSAttributedString&)> htmlString;

    // Plain text, RTF and HTML of the rich-text conversions for copying.
    static AttributedStringConversions standard();
};

using PasteboardErrorCallback = std::function<void(const ErrorPtr& error)>;

// Clears; then the plain text under the string type, the RTF under the RTF
// type and the given HTML (else the converted one) under the HTML type. A
// failed conversion calls `onError` and leaves out only its own type; the
// plain text stays whatever happens later. No text only clears.
void setAttributedString(NSPasteboard& pasteboard, const std::optional<NSAttributedString>& text,
                         const std::optional<std::string>& html, const PasteboardErrorCallback& onError,
                         const AttributedStringConversions& conversions = AttributedStringConversions::standard());

}  // namespace nvk
