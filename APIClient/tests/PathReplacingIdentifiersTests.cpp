/*
 * Checks how a URL's path becomes a template in which identifiers are replaced by lettered
 * placeholders. The letters run on across the whole path, and the query and fragment are dropped.
 */
#include "nvk/PathReplacingIdentifiers.h"

#include <gtest/gtest.h>

namespace nvk {
namespace path_replacing_identifiers_tests {

// The text must parse as a URL, as the result is dereferenced without a check.
std::string templateOf(const std::string& urlText) { return pathReplacingIdentifiers(*URL::parse(urlText)); }

TEST(PathReplacingIdentifiersTests, examples) {
    struct Case {
        const char* path;
        const char* expected;
    };
    // Words are judged one by one unless the whole segment is a UUID. All digits, or at least
    // eight hex digits, make an identifier: abcdef01 is replaced, abcdef0 with seven is not. With
    // file- in front, a UUID falls apart, and its groups of four such as 1b3d stay.
    const Case cases[] = {
        {"/backend-api/conversation/7c0e2f4a-1b3d-4e5f-8a9b-0c1d2e3f4a5b", "/backend-api/conversation/{a}"},
        {"/backend-api/accounts/12345/users/user-9f8e7d6c5b4a/settings", "/backend-api/accounts/{a}/users/user-{b}/settings"},
        {"/backend-api/conversation/file-7c0e2f4a-1b3d-4e5f-8a9b-0c1d2e3f4a5b", "/backend-api/conversation/file-{a}-1b3d-4e5f-8a9b-{b}"},
        {"/backend-api/files/abcdef0/abcdef01", "/backend-api/files/abcdef0/{a}"},
        {"/backend-api/conversations/abc_12345", "/backend-api/conversations/abc_{a}"},
        {"/backend-api/v2/items/0", "/backend-api/v2/items/{a}"},
        {"/x/1.5/2024-06-01", "/x/{a}.{b}/{c}-{d}-{e}"},
        {"/public-api/mobile/server_status/v1", "/public-api/mobile/server_status/v1"},
        {"/backend-api/x//y/", "/backend-api/x/y"},
        {"", "/"},
        {"/", "/"},
        {"/a/b/?q=1#f", "/a/b"},
        {"/a%20b/%20%20/c", "/a b/c"},
        {"/DEADBEEF/deadbeef/ABCDEF1", "/{a}/{b}/ABCDEF1"},
        // Non-Latin letters stay inside words; other scripts' digits are numbers.
        {"/%D0%BF%D1%80%D0%B8%D0%B2%D0%B5%D1%821/%D9%A1%D9%A2", "/привет1/{a}"},
        {"/backend-api/accounts/777/users/98", "/backend-api/accounts/{a}/users/{b}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(templateOf(std::string("https://api.example") + c.path), c.expected);
    }
}

// Numbers 0 to 25 take {a} to {z}, and the 27th segment, 26, gets {a} again, so a letter is not
// unique in a long path.
TEST(PathReplacingIdentifiersTests, theLettersWrapAfterTwentySix) {
    std::string path, expected;
    for (int i = 0; i < 27; ++i) {
        path += "/" + std::to_string(i);
        expected += "/{" + std::string(1, static_cast<char>('a' + i % 26)) + "}";
    }
    EXPECT_EQ(templateOf("https://api.example" + path), expected);
}

TEST(PathReplacingIdentifiersTests, identifiers) {
    EXPECT_TRUE(isIdentifier("7"));
    EXPECT_TRUE(isIdentifier("\u00bd"));  // a fraction is a number
    EXPECT_TRUE(isIdentifier("7C0E2F4A-1B3D-4E5F-8A9B-0C1D2E3F4A5B"));
    // One digit short in the last group, so it is no UUID, and the hyphens keep it from being one
    // hex word.
    EXPECT_FALSE(isIdentifier("7c0e2f4a-1b3d-4e5f-8a9b-0c1d2e3f4a5"));
    EXPECT_FALSE(isIdentifier("v1"));
    EXPECT_EQ(letterASCIIValue("a"), 97u);
}

}  // namespace path_replacing_identifiers_tests
}  // namespace nvk
