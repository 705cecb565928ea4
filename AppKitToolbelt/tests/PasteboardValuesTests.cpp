/*
 * Exercises the free functions that read, write and modify strings, URLs, images and attributed
 * strings on a pasteboard. Each test creates its own uniquely named pasteboard, so no contents
 * pass from one test to another. Images are built from cairo surfaces of one known colour,
 * written, read back and compared by their first pixel. The attributed string cases wrap the
 * standard conversions with counters and forced errors, then check which types reached the
 * pasteboard and which errors reached the handler, in order.
 */
#include "nvk/PasteboardValues.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "nvk/NSAttributedString.h"

namespace pasteboard_values_tests {

using namespace nvk;

// Fills the buffer as one run of w * h words, which works because ARGB32 rows are four bytes per
// pixel and carry no padding. The colour has alpha in the top byte and must already be
// premultiplied, as cairo expects.
std::shared_ptr<NSImage> solidImage(int w, int h, std::uint32_t argb) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
    for (int i = 0; i < w * h; ++i) data[i] = argb;
    // The pixels were written directly into memory, so cairo has to be told before it uses the
    // surface again.
    cairo_surface_mark_dirty(s);
    auto image = NSImage::withSurface(s, {static_cast<double>(w), static_cast<double>(h)});
    cairo_surface_destroy(s);
    return image;
}

// Flushes first so that any pending drawing has reached memory, then reads the top left pixel as
// one premultiplied word. The image must have a bitmap of at least one 32-bit pixel.
std::uint32_t firstPixel(const NSImage& image) {
    cairo_surface_t* s = image.bitmapSurface();
    cairo_surface_flush(s);
    return *reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s));
}

TEST(PasteboardValuesTests, TextAndAddressesClearFirst) {
    auto pasteboard = NSPasteboard::withUniqueName();
    setImages(*pasteboard, {solidImage(2, 2, 0xFF0000FF)});
    setString(*pasteboard, "hello");
    EXPECT_EQ(string(*pasteboard), "hello");
    // Writing text removed the image that was there.
    EXPECT_TRUE(images(*pasteboard).empty());
    EXPECT_EQ(pasteboard->types(), (std::vector<NSPasteboardType>{"text/plain;charset=utf-8"}));
    // Not an address.
    EXPECT_EQ(url(*pasteboard), std::nullopt);

    // Writing no string is a plain clear: it leaves no item at all, not an item with empty text.
    setString(*pasteboard, std::nullopt);
    EXPECT_TRUE(pasteboard->pasteboardItems().empty());

    setURL(*pasteboard, URL::parse("https://quorrel.example/a%20b?q=1"));
    EXPECT_EQ(string(*pasteboard), URL::parse("https://quorrel.example/a%20b?q=1")->absoluteString());
    EXPECT_EQ(url(*pasteboard), URL::parse("https://quorrel.example/a%20b?q=1"));
    // The component goes on the path, ahead of the query: the decoded path "/a b" becomes "/a b/c"
    // and "q=1" stays. The closure may dereference the value unchecked only because a URL was
    // written just above.
    modifyURL(*pasteboard, [](std::optional<URL>& value) { value = value->appendingPathComponent("c"); });
    EXPECT_EQ(url(*pasteboard)->path(), "/a b/c");
    EXPECT_EQ(url(*pasteboard)->query(), "q=1");

    // Modifying rewrites even when nothing changes: a second type is gone.
    pasteboard->setStringForType("<p>x</p>", NSPasteboardTypeHTML);
    const auto before = pasteboard->changeCount();
    // The closure leaves the string alone, yet the count must rise by exactly one, so the clear
    // and the write together make a single change.
    modifyString(*pasteboard, [](std::optional<std::string>&) {});
    EXPECT_EQ(pasteboard->changeCount(), before + 1);
    EXPECT_EQ(pasteboard->stringForType(NSPasteboardTypeHTML), std::nullopt);
}

TEST(PasteboardValuesTests, ImagesTravelAsOnePNGItemEach) {
    auto pasteboard = NSPasteboard::withUniqueName();
    // Half-transparent red survives the trip (premultiplied 0x80800000).
    auto translucent = solidImage(3, 2, 0x80800000);
    auto blue = solidImage(1, 1, 0xFF0000FF);
    // An image with a size but no pixels yields no item. Three images go in and two items come
    // out, so blue is read back at index 1, not 2.
    auto empty = std::make_shared<NSImage>(Size{4, 4});
    setImages(*pasteboard, {translucent, empty, blue});
    auto items = pasteboard->pasteboardItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->types(), (std::vector<NSPasteboardType>{"image/png"}));
    auto read = images(*pasteboard);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0]->pixelWidth(), 3);
    // PNG stores straight alpha, so the pixel is converted twice: red 128 at alpha 128 becomes 255
    // in the file, and 255 * 128 / 255 gives 128 again on reading.
    EXPECT_EQ(firstPixel(*read[0]), 0x80800000u);
    EXPECT_EQ(firstPixel(*read[1]), 0xFF0000FFu);
    EXPECT_EQ(firstPixel(*image(*pasteboard)), 0x80800000u);

    // Image data under other types is not considered.
    auto tiffOnly = std::make_shared<NSPasteboardItem>();
    // This item holds a usable picture under the wrong type, while the next one has the right type
    // over three bytes that are no PNG. Both are skipped without an error.
    tiffOnly->setDataForType(*blue->tiffRepresentation(), NSPasteboardTypeTIFF);
    auto broken = std::make_shared<NSPasteboardItem>();
    broken->setDataForType({1, 2, 3}, NSPasteboardTypePNG);
    pasteboard->clearContents();
    pasteboard->writeObjects({tiffOnly, broken});
    EXPECT_TRUE(images(*pasteboard).empty());
    EXPECT_EQ(image(*pasteboard), nullptr);

    // An empty list clears and writes no item; a null image only clears.
    setObject(*pasteboard, blue);
    EXPECT_EQ(pasteboard->pasteboardItems().size(), 1u);
    setImages(*pasteboard, {});
    EXPECT_TRUE(pasteboard->pasteboardItems().empty());
    setString(*pasteboard, "x");
    setObject(*pasteboard, nullptr);
    EXPECT_TRUE(pasteboard->pasteboardItems().empty());
    modifyImages(*pasteboard, [&](std::vector<std::shared_ptr<NSImage>>& list) { list.push_back(blue); });
    // The list was empty before the push, so the first image here is the blue one. It is written
    // back untouched, which leaves one image and not two.
    modifyImage(*pasteboard, [&](std::shared_ptr<NSImage>& first) { EXPECT_NE(first, nullptr); });
    EXPECT_EQ(images(*pasteboard).size(), 1u);
}

struct Recorded {
    int rtfCalls = 0;
    int htmlCalls = 0;
    std::vector<std::string> errors;
};

// Each wrapper counts its call before it throws or returns, so failed conversions are counted too.
// The standard functions are copied out first because the members holding them are overwritten.
// The recorder is captured by reference and must outlive the returned conversions.
AttributedStringConversions recordingConversions(Recorded& r, bool rtfFails, bool htmlFails, bool htmlNone) {
    auto c = AttributedStringConversions::standard();
    auto rtf = c.rtfData;
    auto html = c.htmlString;
    c.rtfData = [&r, rtf, rtfFails](const NSAttributedString& t) {
        ++r.rtfCalls;
        if (rtfFails) throw Error("Test.RTF", 1, "no RTF");
        return rtf(t);
    };
    c.htmlString = [&r, html, htmlFails, htmlNone](const NSAttributedString& t) -> std::optional<std::string> {
        ++r.htmlCalls;
        if (htmlFails) throw Error("Test.HTML", 2, "no HTML");
        // Returning nothing is a quiet outcome: the HTML type is left out and no error is
        // reported, unlike the throw above, which takes precedence when both flags are set.
        if (htmlNone) return std::nullopt;
        return html(t);
    };
    return c;
}

TEST(PasteboardValuesTests, AttributedStringStepsInOrder) {
    struct Case {
        const char* name;
        bool rtfFails, htmlFails, htmlNone;
        std::optional<std::string> givenHTML;
        std::vector<NSPasteboardType> types;
        std::vector<std::string> errors;
        int htmlCalls;
    };
    const std::string plain = "text/plain;charset=utf-8", rtf = "text/rtf", html = "text/html";
    const Case cases[] = {
        {"all converted", false, false, false, std::nullopt, {plain, rtf, html}, {}, 1},
        {"given HTML is never converted", false, false, false, "<b>given</b>", {plain, rtf, html}, {}, 0},
        {"failed RTF still reaches HTML", true, false, false, std::nullopt, {plain, html}, {"Test.RTF"}, 1},
        {"failed RTF with given HTML", true, false, false, "<b>given</b>", {plain, html}, {"Test.RTF"}, 0},
        {"failed HTML keeps text and RTF", false, true, false, std::nullopt, {plain, rtf}, {"Test.HTML"}, 1},
        {"both fail", true, true, false, std::nullopt, {plain}, {"Test.RTF", "Test.HTML"}, 1},
        {"no HTML text", false, false, true, std::nullopt, {plain, rtf}, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pasteboard = NSPasteboard::withUniqueName();
        setString(*pasteboard, "old");
        Recorded r;
        setAttributedString(
            *pasteboard, NSAttributedString("Hello <world>"), c.givenHTML,
            [&](const ErrorPtr& e) { r.errors.push_back(e->domain()); },
            recordingConversions(r, c.rtfFails, c.htmlFails, c.htmlNone));
        EXPECT_EQ(pasteboard->types(), c.types);
        // The order counts as well: when both conversions fail, the RTF error has to arrive before
        // the HTML one.
        EXPECT_EQ(r.errors, c.errors);
        EXPECT_EQ(r.htmlCalls, c.htmlCalls);
        EXPECT_EQ(r.rtfCalls, 1);
        EXPECT_EQ(string(*pasteboard), "Hello <world>");
        if (c.givenHTML) {
            EXPECT_EQ(pasteboard->stringForType(NSPasteboardTypeHTML), c.givenHTML);
        }
        // The RTF string is dereferenced unchecked, so this may run only where the conversion
        // succeeded.
        if (!c.rtfFails) {
            EXPECT_NE(pasteboard->stringForType(NSPasteboardTypeRTF)->find("{\\rtf1"), std::string::npos);
        }
    }

    // No text only clears.
    auto pasteboard = NSPasteboard::withUniqueName();
    setString(*pasteboard, "old");
    // HTML given without text is not written on its own, and a null error handler is accepted
    // here.
    setAttributedString(*pasteboard, std::nullopt, "<b>x</b>", nullptr);
    EXPECT_TRUE(pasteboard->pasteboardItems().empty());
}

TEST(PasteboardValuesTests, TheStandardHTMLConversionFailsOnTextUTF8CannotCarry) {
    // An unpaired surrogate: RTF escapes it, HTML cannot be written.
    NSAttributedString broken(std::u16string{u'a', static_cast<char16_t>(0xD800), u'b'});
    auto pasteboard = NSPasteboard::withUniqueName();
    std::vector<ErrorPtr> errors;
    setAttributedString(*pasteboard, broken, std::nullopt, [&](const ErrorPtr& e) { errors.push_back(e); });
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]->domain(), "NSCocoaErrorDomain");
    EXPECT_EQ(errors[0]->code(), 517);
    // Only the HTML type is missing: one failed conversion does not take back the text and RTF.
    EXPECT_EQ(pasteboard->types(), (std::vector<NSPasteboardType>{"text/plain;charset=utf-8", "text/rtf"}));
}

}  // namespace pasteboard_values_tests
