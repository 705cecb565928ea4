/*
 * Reads and writes pasteboard contents as text, URL, images or attributed text. Each setter clears
 * the pasteboard first, so it replaces everything there, and an absent value leaves it empty. The
 * modify functions read a value, pass it to a callback and write the result back through the
 * setter, so other kinds of content are lost even if the callback changes nothing.
 */
#include "nvk/PasteboardValues.h"

#include <cairo.h>

#include "nvk/RichTextConversions.h"

namespace nvk {

namespace {

std::shared_ptr<NSPasteboardItem> pngItem(std::vector<std::uint8_t> png) {
    auto item = std::make_shared<NSPasteboardItem>();
    item->setDataForType(std::move(png), NSPasteboardTypePNG);
    return item;
}

// Cairo calls this repeatedly with pieces of the PNG, so each is appended; closure is the vector
// given by pasteboardPNGData.
cairo_status_t appendPNG(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::optional<std::string> string(const NSPasteboard& pasteboard) {
    return pasteboard.stringForType(NSPasteboardTypeString);
}

void setString(NSPasteboard& pasteboard, const std::optional<std::string>& text) {
    pasteboard.clearContents();
    if (text) pasteboard.setStringForType(*text, NSPasteboardTypeString);
}

void modifyString(NSPasteboard& pasteboard, const std::function<void(std::optional<std::string>&)>& change) {
    auto value = string(pasteboard);
    change(value);
    setString(pasteboard, value);
}

std::optional<URL> url(const NSPasteboard& pasteboard) {
    auto text = string(pasteboard);
    if (!text) return std::nullopt;
    // Text that is not a URL gives nullopt, just like a pasteboard without text.
    return URL::parse(*text);
}

// The URL is stored as plain text, which is also where url() looks for it.
void setURL(NSPasteboard& pasteboard, const std::optional<URL>& url) {
    pasteboard.clearContents();
    if (url) pasteboard.setStringForType(url->absoluteString(), NSPasteboardTypeString);
}

void modifyURL(NSPasteboard& pasteboard, const std::function<void(std::optional<URL>&)>& change) {
    auto value = url(pasteboard);
    // Text that does not parse reaches the callback as nullopt, and leaving it so clears the
    // pasteboard.
    change(value);
    setURL(pasteboard, value);
}

std::vector<std::shared_ptr<NSImage>> images(const NSPasteboard& pasteboard) {
    std::vector<std::shared_ptr<NSImage>> out;
    for (const auto& item : pasteboard.pasteboardItems()) {
        auto data = item->dataForType(NSPasteboardTypePNG);
        // Items without PNG data or with data that does not decode are skipped, so a position in
        // the result need not match the item's. Of three items with text in the second, images one
        // and three come back as entries 0 and 1.
        if (!data) continue;
        if (auto image = NSImage::withData(*data)) out.push_back(std::move(image));
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> pasteboardPNGData(const NSImage& image) {
    // The TIFF round trip of the platform's way (TIFF representation, a
    // bitmap made from it, its PNG) is lossless for the premultiplied
    // pixels an image holds, so the PNG is written from them directly; it
    // gives nothing exactly when the image has no representation.
    cairo_surface_t* surface = image.bitmapSurface();
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    std::vector<std::uint8_t> png;
    if (cairo_surface_write_to_png_stream(surface, &appendPNG, &png) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    return png;
}

void setImages(NSPasteboard& pasteboard, const std::vector<std::shared_ptr<NSImage>>& images) {
    pasteboard.clearContents();
    std::vector<std::shared_ptr<NSPasteboardItem>> items;
    for (const auto& image : images) {
        // Null images and those that cannot be encoded are left out without an error; the rest
        // keep their order, one item each.
        if (!image) continue;
        if (auto png = pasteboardPNGData(*image)) items.push_back(pngItem(std::move(*png)));
    }
    pasteboard.writeObjects(items);
}

void modifyImages(NSPasteboard& pasteboard, const std::function<void(std::vector<std::shared_ptr<NSImage>>&)>& change) {
    auto value = images(pasteboard);
    change(value);
    setImages(pasteboard, value);
}

// Gives the first item that decodes as PNG, not necessarily the first item, or null if there is
// none.
std::shared_ptr<NSImage> image(const NSPasteboard& pasteboard) {
    auto all = images(pasteboard);
    return all.empty() ? nullptr : all.front();
}

void setObject(NSPasteboard& pasteboard, const std::shared_ptr<NSImage>& image) {
    if (!image) {
        pasteboard.clearContents();
        return;
    }
    setImages(pasteboard, {image});
}

void modifyImage(NSPasteboard& pasteboard, const std::function<void(std::shared_ptr<NSImage>&)>& change) {
    // Only the first image is read, so a pasteboard holding several ends up with at most one.
    auto value = image(pasteboard);
    change(value);
    setObject(pasteboard, value);
}

AttributedStringConversions AttributedStringConversions::standard() {
    // The nvk:: prefix selects the free functions; inside this class the bare names would find its
    // members. Empty HTML becomes nullopt, so that setAttributedString writes no HTML entry for
    // it.
    return {
        [](const NSAttributedString& text) { return nvk::plainString(text); },
        [](const NSAttributedString& text) { return nvk::rtfData(text); },
        [](const NSAttributedString& text) -> std::optional<std::string> {
            auto html = nvk::htmlString(text);
            if (html.empty()) return std::nullopt;
            return html;
        },
    };
}

// Writes up to three forms of the same text: plain, RTF and HTML. The forms are independent after
// the plain one, so a failed RTF conversion is reported through onError and HTML is still
// attempted.
void setAttributedString(NSPasteboard& pasteboard, const std::optional<NSAttributedString>& text,
                         const std::optional<std::string>& html, const PasteboardErrorCallback& onError,
                         const AttributedStringConversions& conversions) {
    pasteboard.clearContents();
    if (!text) return;
    // This conversion stands outside the try blocks, so an exception from it reaches the caller,
    // with the pasteboard already cleared.
    pasteboard.setStringForType(conversions.plainString(*text), NSPasteboardTypeString);
    try {
        pasteboard.setStringForType(conversions.rtfData(*text), NSPasteboardTypeRTF);
    } catch (...) {
        if (onError) onError(toError(std::current_exception()));
    }
    // HTML given by the caller wins, and the conversion is then not run at all.
    if (html) {
        pasteboard.setStringForType(*html, NSPasteboardTypeHTML);
        return;
    }
    std::optional<std::string> converted;
    try {
        converted = conversions.htmlString(*text);
    } catch (...) {
        if (onError) onError(toError(std::current_exception()));
        return;
    }
    if (converted) pasteboard.setStringForType(*converted, NSPasteboardTypeHTML);
}

}  // namespace nvk
