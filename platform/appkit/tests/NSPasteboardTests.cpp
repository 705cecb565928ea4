/*
 * Checks pasteboard contents at three levels: reading objects by a list of classes, writing typed
 * data to the pasteboard directly, and an item whose data is supplied on request. Small helpers
 * build items from type and text pairs and turn the objects read back into strings, so that
 * results can be compared as ordered lists. Each test makes its own uniquely named pasteboard or a
 * bare item, and compares change counts with a starting value instead of a fixed number.
 */
#include "nvk/NSPasteboard.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "nvk/NSImage.h"
#include "nvk/URL.h"

namespace ns_pasteboard_tests {

using namespace nvk;

// Encodes a real image in memory, so the image class has bytes it can decode without a file on
// disk.
std::vector<std::uint8_t> onePixelPNG() {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    std::vector<std::uint8_t> out;
    cairo_surface_write_to_png_stream(
        s,
        [](void* closure, const unsigned char* data, unsigned int length) {
            auto* v = static_cast<std::vector<std::uint8_t>*>(closure);
            // Cairo may deliver the file in several pieces, so each is appended. The vector
            // travels through closure because only a lambda without captures converts to a C
            // function pointer.
            v->insert(v->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    cairo_surface_destroy(s);
    return out;
}

// Adds the entries in the order given. The pairs are type first, while setStringForType takes the
// text first.
std::shared_ptr<NSPasteboardItem> item(std::initializer_list<std::pair<std::string_view, std::string>> entries) {
    auto result = std::make_shared<NSPasteboardItem>();
    for (const auto& [type, text] : entries) result->setStringForType(text, type);
    return result;
}

// What each object read is, in order: "url:...", "string:...", "image".
std::vector<std::string> describe(const std::optional<std::vector<std::any>>& objects) {
    std::vector<std::string> out;
    // value() throws if the read returned no list at all, so an empty result and a failed one
    // cannot be confused.
    for (const auto& object : objects.value()) {
        // The pointer form of any_cast gives null on a type mismatch, so the chain tries one exact
        // type after another; an unexpected type becomes "?", which no case expects.
        if (const auto* u = std::any_cast<URL>(&object)) out.push_back("url:" + u->absoluteString());
        else if (const auto* s = std::any_cast<std::string>(&object)) out.push_back("string:" + *s);
        else if (std::any_cast<std::shared_ptr<NSImage>>(&object)) out.push_back("image");
        else out.push_back("?");
    }
    return out;
}

TEST(NSPasteboardTests, OneObjectPerItemOfTheFirstClassThatReadsIt) {
    auto pasteboard = NSPasteboard::withUniqueName();
    auto png = onePixelPNG();
    // Holds an image and a text, so the order of the classes alone decides which of the two is
    // read.
    auto picture = std::make_shared<NSPasteboardItem>();
    picture->setDataForType(png, NSPasteboardTypePNG);
    picture->setStringForType("picture.png", NSPasteboardTypeString);
    pasteboard->clearContents();
    // The first URL ends in a line break that must be trimmed, and the third is a list whose
    // comment line must be skipped. The last item has only RTF, which none of the three classes
    // reads, so it adds nothing to a result.
    pasteboard->writeObjects({
        item({{NSPasteboardTypeURL, "https://quorrel.example/a\r\n"}, {NSPasteboardTypeString, "https://quorrel.example/a"}}),
        // Not an address: the URL class cannot read it, the string class can.
        item({{NSPasteboardTypeURL, "not a url"}, {NSPasteboardTypeString, "plain"}}),
        item({{NSPasteboardTypeURL, "# comment\r\nfile:///tmp/a%20b.txt\r\n"}}),
        picture,
        item({{NSPasteboardTypeRTF, "{\\rtf1 x}"}}),
    });
    ASSERT_EQ(pasteboard->pasteboardItems().size(), 5u);

    const auto& url = NSPasteboardReadingClass::url();
    const auto& string = NSPasteboardReadingClass::string();
    const auto& image = NSPasteboardReadingClass::image();
    struct Case {
        // Order matters: for each item the first class able to read it wins. With string before
        // url the first item comes back as text, while the third, which has no text, still falls
        // to url.
        std::vector<NSPasteboardReadingClass> classes;
        std::optional<NSPasteboardReadingOptions> options;
        std::vector<std::string> expected;
    };
    // With image and url, three objects remain: the second item's URL cannot be parsed and no
    // class takes its text. The file-only option drops the web address, and an empty class list
    // gives an empty result rather than none.
    const Case cases[] = {
        {{url, string, image},
         std::nullopt,
         {"url:https://quorrel.example/a", "string:plain", "url:file:///tmp/a%20b.txt", "string:picture.png"}},
        {{string, url, image},
         std::nullopt,
         {"string:https://quorrel.example/a", "string:plain", "url:file:///tmp/a%20b.txt", "string:picture.png"}},
        {{image, url}, std::nullopt, {"url:https://quorrel.example/a", "url:file:///tmp/a%20b.txt", "image"}},
        {{url},
         NSPasteboardReadingOptions{{std::string(NSPasteboardURLReadingFileURLsOnlyKey), true}},
         {"url:file:///tmp/a%20b.txt"}},
        {{}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        for (const auto& cls : c.classes) names.push_back(cls.name);
        SCOPED_TRACE(::testing::PrintToString(names));
        EXPECT_EQ(describe(pasteboard->readObjectsForClasses(c.classes, c.options)), c.expected);
        // Each non-empty class list here can read at least one item, so the answer depends only on
        // whether classes were given.
        EXPECT_EQ(pasteboard->canReadObjectForClasses(c.classes, c.options), !c.classes.empty());
    }
    EXPECT_FALSE(NSPasteboard::withUniqueName()->canReadObjectForClasses({url, string, image}, std::nullopt));
}

TEST(NSPasteboardTests, ClearingAndWritingData) {
    auto pasteboard = NSPasteboard::withUniqueName();
    const auto start = pasteboard->changeCount();
    // Clearing raises the change count by one; the writes that follow must leave it there, as the
    // check for start + 1 further down confirms.
    EXPECT_EQ(pasteboard->clearContents(), start + 1);
    EXPECT_TRUE(pasteboard->pasteboardItems().empty());
    // Data set after a clear goes on one first item, a type set twice keeps
    // its place with the new data.
    pasteboard->setStringForType("one", NSPasteboardTypeString);
    pasteboard->setStringForType("<b>one</b>", NSPasteboardTypeHTML);
    // Replaces "one" in place: plain text stays ahead of HTML in types(), although it was written
    // last.
    pasteboard->setStringForType("two", NSPasteboardTypeString);
    ASSERT_EQ(pasteboard->pasteboardItems().size(), 1u);
    EXPECT_EQ(pasteboard->types(), (std::vector<NSPasteboardType>{"text/plain;charset=utf-8", "text/html"}));
    EXPECT_EQ(pasteboard->stringForType(NSPasteboardTypeString), "two");
    // Bytes that are not UTF-8 are data, not text.
    pasteboard->setDataForType({0xFF, 0xFE}, NSPasteboardTypeRTF);
    // 0xFF cannot occur in UTF-8, so the text read yields nothing while the bytes remain available
    // as data.
    EXPECT_EQ(pasteboard->stringForType(NSPasteboardTypeRTF), std::nullopt);
    EXPECT_EQ(pasteboard->dataForType(NSPasteboardTypeRTF), (std::vector<std::uint8_t>{0xFF, 0xFE}));
    // Adds a second item after the one the setters filled, where they had kept writing to the same
    // item.
    pasteboard->writeObjects({item({{NSPasteboardTypeString, "three"}})});
    EXPECT_EQ(pasteboard->pasteboardItems().size(), 2u);
    EXPECT_EQ(pasteboard->changeCount(), start + 1);
    pasteboard->clearContents();
    EXPECT_EQ(pasteboard->stringForType(NSPasteboardTypeString), std::nullopt);
    EXPECT_EQ(pasteboard->changeCount(), start + 2);
}

TEST(NSPasteboardTests, ItemsOfAnotherOwnerAreFetchedOnceWhenAskedFor) {
    int fetches = 0;
    // The types are announced up front and the data comes from this callback. It captures fetches
    // by reference, so the counter has to outlive the item.
    NSPasteboardItem lazy({"text/plain;charset=utf-8", "image/png"}, [&](const NSPasteboardType& type) {
        ++fetches;
        return type == "image/png" ? std::nullopt : std::optional(NSPasteboardItem::Data{'h', 'i'});
    });
    // Answered from the announced types, without fetching, even though the owner will later fail
    // to deliver this one.
    EXPECT_TRUE(lazy.hasType("image/png"));
    EXPECT_EQ(fetches, 0);
    EXPECT_EQ(lazy.stringForType(NSPasteboardTypeString), "hi");
    // The second read must use the data kept from the first, so fetches stays at 1.
    EXPECT_EQ(lazy.stringForType(NSPasteboardTypeString), "hi");
    EXPECT_EQ(fetches, 1);
    // A type the owner does not deliver is left out of the contents.
    EXPECT_EQ(lazy.contents().size(), 1u);
}

}  // namespace ns_pasteboard_tests
