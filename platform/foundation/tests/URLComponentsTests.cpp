/*
 * Checks how URLs are taken apart into components and joined again, how MIME types conform to one
 * another and name file extensions, and how an item provider lists and loads what was registered
 * with it. The URL tests go both ways: text to query items, and parts set one by one to a URL, or
 * to none when the parts do not fit together.
 */
#include "nvk/NSItemProvider.h"
#include "nvk/URLComponents.h"
#include "nvk/UTType.h"

#include <gtest/gtest.h>

namespace url_components_tests {

using namespace nvk;

TEST(URLComponentsTests, QueryItemsRoundTrip) {
    // No "?" gives no list, while a bare "?" gives an empty one. An item is split at its first
    // "=", so "c=x%20y=z" has the value "x y=z"; without "=" there is no value, and "=v" has an
    // empty name. A plus sign is not read as a space.
    const std::vector<std::tuple<std::string, std::optional<std::vector<URLQueryItem>>>> parsed = {
        {"https://h.example/p", std::nullopt},
        {"https://h.example/p?", std::vector<URLQueryItem>{}},
        {"https://h.example/p?a=1&b&c=x%20y=z&=v", std::vector<URLQueryItem>{{"a", "1"}, {"b", std::nullopt}, {"c", "x y=z"}, {"", "v"}}},
        {"https://h.example/p?plus=a+b", std::vector<URLQueryItem>{{"plus", "a+b"}}},
    };
    for (const auto& [text, items] : parsed) EXPECT_EQ(URLComponents::parse(text)->queryItems(), items) << text;

    URLComponents components = *URLComponents::parse("https://h.example/p#frag");
    components.setQueryItems(std::vector<URLQueryItem>{{"n&m=", "v&w=x #%+/?"}, {"flag", std::nullopt}});
    // Characters that would split or end the query are encoded, and so is the plus sign, which
    // form decoders read as a space. The slash and the question mark may stand in a query and
    // stay.
    EXPECT_EQ(components.percentEncodedQuery, "n%26m%3D=v%26w%3Dx%20%23%25%2B/%3F&flag");
    EXPECT_EQ(components.url()->absoluteString(), "https://h.example/p?n%26m%3D=v%26w%3Dx%20%23%25%2B/%3F&flag#frag");
    EXPECT_EQ(components.queryItems()->front(), (URLQueryItem{"n&m=", "v&w=x #%+/?"}));
    // Removes the query together with its "?", unlike an empty list.
    components.setQueryItems(std::nullopt);
    EXPECT_EQ(components.url()->absoluteString(), "https://h.example/p#frag");
}

TEST(URLComponentsTests, JoiningParts) {
    URLComponents empty;
    EXPECT_FALSE(empty.url());
    URLComponents app;
    app.scheme = "googlegmail";
    // An empty host is not the same as none: it still writes the two slashes, hence three in a row
    // before the path.
    app.host = "";
    app.setPath("/co x");
    EXPECT_EQ(app.url()->absoluteString(), "googlegmail:///co%20x");
    app.percentEncodedPath = "relative";
    EXPECT_FALSE(app.url());  // a path after a host must start with "/"
    // Without a host no slashes are written, and the path need not start with one.
    URLComponents opaque = *URLComponents::parse("mailto:a@b.example?subject=x");
    EXPECT_FALSE(opaque.host);
    EXPECT_EQ(opaque.url()->absoluteString(), "mailto:a@b.example?subject=x");
}

TEST(UTTypeTests, MIMETypesWithTheDatabasesConformance) {
    EXPECT_TRUE(UTType::make("text/html"));
    EXPECT_FALSE(UTType::make("text/x-no-such-type"));
    EXPECT_FALSE(UTType::make("not a type"));
    // Conformance has a direction: HTML is a kind of plain text, but plain text is not a kind of
    // HTML.
    const struct {
        const char* type;
        const char* conformsTo;
        bool expected;
    } cases[] = {
        {"text/html", "text/plain", true},  {"text/plain", "text/plain", true},
        {"image/png", "text/plain", false}, {"image/png", "application/octet-stream", true},
        {"text/plain", "text/html", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UTType::exported(c.type).conforms(UTType::exported(c.conformsTo)), c.expected) << c.type << " " << c.conformsTo;
    }
    EXPECT_EQ(UTType::make("video/mp4")->preferredFilenameExtension(), "mp4");
    EXPECT_EQ(UTType::make("video/quicktime")->preferredFilenameExtension(), "mov");
    EXPECT_EQ(UTType::make("text/plain")->preferredFilenameExtension(), "txt");
    // Unlike make(), exported() takes a name the database lacks; it then has no extension to
    // offer.
    EXPECT_EQ(UTType::exported("x-no/such").preferredFilenameExtension(), std::nullopt);
}

TEST(NSItemProviderTests, RegisteredTypesAndFileCopies) {
    NSItemProvider provider;
    provider.registerItem(UTType::exported("text/html"), [](auto completion) { completion(std::string("<p>"), nullptr); });
    provider.registerItem(UTType::exported("image/png"), [](auto completion) { completion(std::monostate{}, nullptr); });
    // Registers a type a second time, which must not list it twice: three calls, two types.
    provider.registerItem(UTType::exported("text/html"), [](auto completion) { completion(std::string("again"), nullptr); });
    EXPECT_EQ(provider.registeredContentTypes().size(), 2u);
    EXPECT_EQ(provider.registeredContentTypes(UTType::text()), std::vector{UTType::exported("text/html")});
    EXPECT_FALSE(provider.canLoadURLObject());
    // Starts empty, so a completion that was not called differs from one called without an error,
    // which would store 0. The check follows at once, so the completion must run before loadItem
    // returns.
    std::optional<std::int64_t> code;
    provider.loadItem("text/csv", [&](NSItemProvider::Item, ErrorPtr error) { code = error ? error->code() : 0; });
    EXPECT_EQ(code, NSItemProvider::itemUnavailableError);
}

}  // namespace url_components_tests
