/*
 * Checks URL parsing, the refusal of malformed or ambiguous text, file URLs and equality. The
 * parsing tests compare the decoded path with the query, which stays as written. The host tests
 * pair each text with the one host it may name, or with none if parse() must refuse it.
 */
#include "nvk/URL.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

using nvk::URL;

TEST(URLTests, ParsesComponents) {
    auto url = URL::parse("https://user@example.com:8443/a%20b/c/?q=1&r#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->user(), "user");
    EXPECT_EQ(url->host(), "example.com");
    EXPECT_EQ(url->port(), 8443);
    // The path is decoded and loses its final slash, which only hasDirectoryPath() still reports.
    EXPECT_EQ(url->path(), "/a b/c");
    EXPECT_TRUE(url->hasDirectoryPath());
    EXPECT_EQ(url->query(), "q=1&r");
    EXPECT_EQ(url->fragment(), "frag");
    EXPECT_EQ(url->lastPathComponent(), "c");

    auto bare = URL::parse("https://example.com/kavel?get-started");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->path(), "/kavel");
    EXPECT_EQ(bare->query(), "get-started");
    EXPECT_FALSE(bare->fragment());
    EXPECT_EQ(bare->absoluteString(), "https://example.com/kavel?get-started");

    // With no slashes after the scheme there is no host; the text up to "?" is the path.
    auto opaque = URL::parse("x-apple.systempreferences:com.apple.preference.security?Privacy_Camera");
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque->scheme(), "x-apple.systempreferences");
    EXPECT_FALSE(opaque->host());
    EXPECT_EQ(opaque->path(), "com.apple.preference.security");
    EXPECT_EQ(opaque->query(), "Privacy_Camera");
}

TEST(URLTests, RejectsInvalidText) {
    for (const char* text : {"", "no scheme", "/relative/path", "https://exa mple.com/", "http://[::1/"}) {
        EXPECT_FALSE(URL::parse(text)) << text;
    }
}

// The host a URL names is the one a browser opening it reaches: an
// authority that could be read as naming two hosts is refused.
TEST(URLTests, TheHostIsTheOneABrowserOpensOrTheURLIsRefused) {
    struct Case {
        const char* text;
        std::optional<std::string> host;  // none: refused
    };
    // An encoded slash before "@" is part of the user name, so the host is what follows. Browsers
    // read a backslash as a slash, which would move the end of the host, so such text is refused.
    // Some literals are split in two because a letter such as a or c after a hex escape would be
    // read as one more digit of it.
    const Case cases[] = {
        {"https://user:pw@bank.example@evil.test/x", std::nullopt},
        {"https://bank.example@evil.test/x", "evil.test"},
        {"https://user:pw@evil.test:8443/x", "evil.test"},
        {"https://evil.test\\@bank.example/", std::nullopt},
        {"https://evil.test\\.bank.example/", std::nullopt},
        {"https://bank.example%2Fx@evil.test/", "evil.test"},
        {"https://evil%2Etest/", std::nullopt},
        {"https://a@b@c@d/", std::nullopt},
        {"https://ex\x01" "ample.test/", std::nullopt},
        {"https://ex\x7F" "ample.test/", std::nullopt},
        {"https://ex<ample.test/", std::nullopt},
        {"https://ex^ample.test/", std::nullopt},
        {"https://ex|ample.test/", std::nullopt},
        {"https://[::1]:8080/x", "[::1]"},
        {"https://[::1]x/", std::nullopt},
        {"https://b\xC3\xBC" "cher.example/", "xn--bcher-kva.example"},  // the name as DNS asks for it
        {"https://example.test/a@b@c?d=@#@", "example.test"},
        {"mailto:a@b.example", std::nullopt},
        {"file:///tmp/a@b@c", ""},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        const auto url = URL::parse(testCase.text);
        // Having no host means something else here: the URL is accepted but names none, so it is
        // handled before the refusals.
        if (std::string_view(testCase.text).starts_with("mailto:")) {
            ASSERT_TRUE(url);
            EXPECT_FALSE(url->host());
            continue;
        }
        if (!testCase.host) {
            EXPECT_FALSE(url) << (url && url->host() ? *url->host() : "");
            continue;
        }
        ASSERT_TRUE(url);
        // The table writes the IPv6 address in brackets as the URL does, while host() gives it
        // without them.
        const std::string expected = *testCase.host == "[::1]" ? "::1" : *testCase.host;
        // The substitute text keeps a missing host apart from the empty one expected for the file
        // URL.
        EXPECT_EQ(url->host().value_or("(none)"), expected);
    }
}

TEST(URLTests, FileURLsPercentEncodePaths) {
    // The true marks a directory and adds the final slash. The number sign, percent sign and
    // question mark must be encoded, or parsing the text again would find a fragment, an escape or
    // a query.
    auto url = URL::fileURL("/tmp/My App #1/100% ?.app", true);
    EXPECT_EQ(url.absoluteString(), "file:///tmp/My%20App%20%231/100%25%20%3F.app/");
    EXPECT_TRUE(url.isFileURL());
    EXPECT_EQ(url.path(), "/tmp/My App #1/100% ?.app");
    EXPECT_EQ(url.lastPathComponent(), "100% ?.app");
    EXPECT_EQ(URL::parse(url.absoluteString())->path(), url.path());

    auto child = url.appendingPathComponent("x y");
    EXPECT_EQ(child.absoluteString(), "file:///tmp/My%20App%20%231/100%25%20%3F.app/x%20y");
    EXPECT_EQ(child.path(), "/tmp/My App #1/100% ?.app/x y");
    // Equality is by text, so the parent must come back with its final slash.
    EXPECT_EQ(child.deletingLastPathComponent(), url);
    EXPECT_EQ(URL::fileURL("/").path(), "/");
}

TEST(URLTests, EqualityIsTextual) {
    EXPECT_EQ(*URL::parse("https://a.example/x"), *URL::parse("https://a.example/x"));
    EXPECT_NE(*URL::parse("https://a.example/x"), *URL::parse("https://a.example/x/"));
    // Equal URLs must have equal hashes, or unordered containers could not find them.
    EXPECT_EQ(std::hash<URL>{}(*URL::parse("https://a.example/")), std::hash<URL>{}(*URL::parse("https://a.example/")));
}
