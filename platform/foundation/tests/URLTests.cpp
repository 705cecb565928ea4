#include "nvk/URL.h"

#include <gtest/gtest.h>

using nvk::URL;

TEST(URLTests, ParsesComponents) {
    auto url = URL::parse("https://user@example.com:8443/a%20b/c/?q=1&r#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->user(), "user");
    EXPECT_EQ(url->host(), "example.com");
    EXPECT_EQ(url->port(), 8443);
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

TEST(URLTests, FileURLsPercentEncodePaths) {
    auto url = URL::fileURL("/tmp/My App #1/100% ?.app", true);
    EXPECT_EQ(url.absoluteString(), "file:///tmp/My%20App%20%231/100%25%20%3F.app/");
    EXPECT_TRUE(url.isFileURL());
    EXPECT_EQ(url.path(), "/tmp/My App #1/100% ?.app");
    EXPECT_EQ(url.lastPathComponent(), "100% ?.app");
    EXPECT_EQ(URL::parse(url.absoluteString())->path(), url.path());

    auto child = url.appendingPathComponent("x y");
    EXPECT_EQ(child.absoluteString(), "file:///tmp/My%20App%20%231/100%25%20%3F.app/x%20y");
    EXPECT_EQ(child.path(), "/tmp/My App #1/100% ?.app/x y");
    EXPECT_EQ(child.deletingLastPathComponent(), url);
    EXPECT_EQ(URL::fileURL("/").path(), "/");
}

TEST(URLTests, EqualityIsTextual) {
    EXPECT_EQ(*URL::parse("https://a.example/x"), *URL::parse("https://a.example/x"));
    EXPECT_NE(*URL::parse("https://a.example/x"), *URL::parse("https://a.example/x/"));
    EXPECT_EQ(std::hash<URL>{}(*URL::parse("https://a.example/")), std::hash<URL>{}(*URL::parse("https://a.example/")));
}
