#include "nvk/Error.h"
#include "nvk/URLUtilities.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace url_utilities_tests {

using namespace nvk;

URL url(const std::string& text) {
    auto parsed = URL::parse(text);
    if (!parsed) throw std::runtime_error("bad test URL " + text);
    return *parsed;
}

const URLHosts kHosts{{"norvik.example", "quorrel.example", "quorrelchat.example", "norvikusercontent.example"},
                      "help.norvik.example",
                      "quorrel.example"};

TEST(URLUtilitiesTests, WebSchemesIgnoreCase) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://a.example/", true}, {"HTTP://a.example/", true}, {"hTtPs://a.example", true},
        {"ftp://a.example/", false},  {"mailto:a@b.example", false}, {"httpx://a.example", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(isWebURL(url(text)), expected) << text;
    // A scheme with trailing spaces never becomes a URL at all.
    EXPECT_FALSE(URL::parse("https ://a.example/"));
}

TEST(URLUtilitiesTests, HostChecks) {
    struct Case {
        std::string url;
        bool own, help, chat;
    };
    const std::vector<Case> cases = {
        {"https://norvik.example/x", true, false, false},
        {"https://a.b.norvikusercontent.example/", true, false, false},
        {"https://evilnorvik.example/", false, false, false},  // shares the suffix without the dot
        {"https://help.norvik.example/a", true, true, false},
        {"https://www.help.norvik.example/", true, true, false},
        {"https://Help.norvik.example/", true, false, false},
        {"https://eu.help.norvik.example/", true, false, false},
        {"https://quorrel.example/c", true, false, true},
        {"https://www.quorrel.example/", true, false, true},
        {"https://WWW.quorrel.example/", true, false, false},
        {"https://app.quorrel.example/", true, false, false},
        {"file:///tmp/x", false, false, false},
        {"mailto:someone@norvik.example", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isOwnHost(url(c.url), kHosts), c.own) << c.url;
        EXPECT_EQ(isHelpCentreURL(url(c.url), kHosts), c.help) << c.url;
        EXPECT_EQ(isQuorrelWebURL(url(c.url), kHosts), c.chat) << c.url;
    }
}

// Addresses whose host reads differently to a browser: every check judges
// the host the browser would open, or refuses. Tabs and newlines never make
// a URL here; the other rows parse.
TEST(URLUtilitiesTests, HostChecksJudgeTheHostABrowserOpens) {
    struct Case {
        std::string label, url;
        bool own, help, chat;
    };
    const std::vector<Case> cases = {
        {"a backslash ends the host before the user information", "https://evil.test\\@norvik.example/", false, false, false},
        {"... before the help centre", "https://evil.test\\@help.norvik.example/a", false, false, false},
        {"... before the chat web site", "https://evil.test\\@www.quorrel.example/", false, false, false},
        {"a backslash ends the host before an own suffix", "https://evil.test\\.norvik.example/", false, false, false},
        {"a backslash after the port", "https://evil.test:443\\@quorrel.example/", false, false, false},
        {"a control character in the user information", "https://evil.test\x01@norvik.example/", false, false, false},
        {"a control character in the host", "https://evil.test\x7f.norvik.example/", false, false, false},
        {"an escaped slash in the host", "https://evil.test%2f.help.norvik.example/", false, false, false},
        {"an escaped at sign in the host", "https://evil.test%40.norvik.example/", false, false, false},
        {"user information naming an own host", "https://norvik.example@evil.test/", false, false, false},
        {"user information naming the help centre", "https://help.norvik.example:x@evil.test/", false, false, false},
        {"user information before an own host", "https://someone:secret@help.norvik.example/", true, true, false},
        {"an own host as a subdomain elsewhere", "https://quorrel.example.evil.test/", false, false, false},
        {"an own name without the dot", "https://evilquorrel.example/", false, false, false},
        {"an escaped dot", "https://quorrel.example%2eevil.test/", false, false, false},
        {"a name in another script under an own domain", "https://b\xc3\xbc" "cher.norvik.example/", true, false, false},
        {"... escaped: a host holds no escapes, so the address is refused", "https://b%C3%BCcher.norvik.example/", false, false, false},
        {"an own host with a port", "https://www.quorrel.example:8443/", true, false, true},
    };
    for (const auto& c : cases) {
        // An address whose host is unclear is refused outright: no own host.
        const auto parsed = URL::parse(c.url);
        if (!parsed) {
            EXPECT_FALSE(c.own || c.help || c.chat) << c.label << ": refused, yet one of our hosts";
            continue;
        }
        EXPECT_EQ(isOwnHost(*parsed, kHosts), c.own) << c.label;
        EXPECT_EQ(isHelpCentreURL(*parsed, kHosts), c.help) << c.label;
        EXPECT_EQ(isQuorrelWebURL(*parsed, kHosts), c.chat) << c.label;
    }
    for (const std::string text : {"https://evil.test\t@norvik.example/", "https://evil.test\n.norvik.example/",
                                   "https://evil.test\r\n@help.norvik.example/", "https://quorrel.exam\tple/",
                                   "https://evil.test @quorrel.example/"}) {
        EXPECT_FALSE(URL::parse(text)) << text;
    }
}

TEST(URLUtilitiesTests, HostWithoutWWWRemovesOneLowerCasePrefix) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"https://www.a.example/", "a.example"},
        {"https://www.www.a.example/", "www.a.example"},
        {"https://WWW.a.example/", "WWW.a.example"},
        {"https://a.example/", "a.example"},
        {"mailto:x@a.example", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(hostWithoutWWW(url(text)), expected) << text;
}

TEST(URLUtilitiesTests, NormalizedLowersHostAndDropsALoneSlash) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://Example.COM/", "https://example.com"},
        {"https://Example.COM/a/b/", "https://example.com/a/b/"},
        {"https://example.com/?q=A#F", "https://example.com?q=A#F"},
        {"HTTPS://u@Ex.com:8443/Path", "HTTPS://u@ex.com:8443/Path"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(normalized(url(text)).absoluteString(), expected) << text;
}

TEST(URLUtilitiesTests, QueryItemsAndRemoval) {
    EXPECT_EQ(queryItems(url("https://a.example/p?x=1&y&z=a%20b")),
              (std::vector<URLQueryItem>{{"x", "1"}, {"y", std::nullopt}, {"z", "a b"}}));
    EXPECT_TRUE(queryItems(url("https://a.example/p")).empty());
    EXPECT_EQ(withoutQueryItems(url("https://a.example/p?x=1#f"))->absoluteString(), "https://a.example/p#f");

    const std::vector<std::tuple<std::string, std::string, std::string>> removals = {
        {"https://a.example/p?x=1&y=2&x=3#f", "x", "https://a.example/p?y=2#f"},
        {"https://a.example/p?x=1", "x", "https://a.example/p"},
        {"https://a.example/p?", "x", "https://a.example/p"},
        {"https://a.example/p?X=1", "x", "https://a.example/p?X=1"},
        // The items kept stay as written.
        {"https://a.example/p?q=a+b&x=1&r=%2B%20", "x", "https://a.example/p?q=a+b&r=%2B%20"},
        {"https://a.example/p?%78=1&y", "x", "https://a.example/p?y"},
    };
    for (const auto& [text, name, expected] : removals) {
        EXPECT_EQ(removingQueryItems(url(text), name)->absoluteString(), expected) << text;
    }
}

TEST(URLUtilitiesTests, AppendingQueryItems) {
    const std::vector<URLQueryItem> items = {{"q", "a b&c"}, {"flag", std::nullopt}};
    const std::vector<std::tuple<std::string, std::vector<URLQueryItem>, std::string>> cases = {
        {"https://h.example/p?x=1", items, "https://h.example/p?x=1&q=a%20b%26c"},
        {"https://h.example/p?", items, "https://h.example/p?&q=a%20b%26c"},
        {"https://h.example/p", {{"k", "1+1=2"}}, "https://h.example/p?k=1%2B1%3D2"},
        {"https://h.example/p", {{"flag", std::nullopt}}, "https://h.example/p"},
        {"https://h.example/p?x=1", {}, "https://h.example/p?x=1"},
        // The query goes before the fragment, not into it.
        {"https://h.example/p#f", {{"q", "1"}}, "https://h.example/p?q=1#f"},
        {"https://h.example/p?x=1#f", {{"q", "1"}}, "https://h.example/p?x=1&q=1#f"},
    };
    for (const auto& [text, added, expected] : cases) {
        const auto result = appendingQueryItems(url(text), added);
        ASSERT_TRUE(result) << text;
        EXPECT_EQ(result->absoluteString(), expected) << text;
    }
    // Letters of any script stay literal in the new query and read back whole.
    const auto accented = appendingQueryItems(url("https://h.example/p"), {{"q", "caf\xC3\xA9"}});
    ASSERT_TRUE(accented);
    EXPECT_EQ(queryItems(*accented), (std::vector<URLQueryItem>{{"q", "caf\xC3\xA9"}}));

    const auto withFragment = appendingQueryItems(url("https://h.example/p#f"), {{"q", "1"}});
    EXPECT_EQ(withFragment->fragment(), "f");
    EXPECT_EQ(withFragment->query(), "q=1");
}

TEST(URLUtilitiesTests, PercentEncodingKeepsOnlyUnreservedCharacters) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"azAZ09-_.~", "azAZ09-_.~"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},          // letters of any script stay
        {"\xD9\xA3", "\xD9\xA3"},                // an Arabic-Indic digit stays
        {"a+b=c", "a%2Bb%3Dc"},
        {"/?#&% ", "%2F%3F%23%26%25%20"},
        {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},    // a symbol is encoded byte by byte
        {"\xC3", std::nullopt},                  // not UTF-8
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(percentEncodedForURLQuery(text), expected) << text;
}

TEST(URLUtilitiesTests, AbbreviatedPathComparesEncodedPaths) {
    EXPECT_EQ(abbreviatedPath(URL::fileURL("/home/ann/x/home/ann/y"), "/home/ann"), "~/x~/y");
    EXPECT_EQ(abbreviatedPath(URL::fileURL("/home/ann b/x"), "/home/ann b"), "/home/ann%20b/x");
}

TEST(URLUtilitiesTests, ContentTypeFromTheFile) {
    const auto dir = std::filesystem::temp_directory_path() / "url-utilities-tests";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "page.html") << "<p>x</p>";
    EXPECT_EQ(contentType(URL::fileURL((dir / "page.html").string()))->identifier(), "text/html");
    EXPECT_EQ(contentType(URL::fileURL(dir.string(), true))->identifier(), "inode/directory");
    EXPECT_THROW(contentType(URL::fileURL((dir / "missing.txt").string())), Error);
    std::filesystem::remove_all(dir);
}

}  // namespace url_utilities_tests
