/*
 * Exercises cursor pagination from JSON text to merged pages, together with the typed identifiers
 * that share the same coders. Bodies are decoded into a page of integers with string cursors, and
 * the tests then check its accessors, its encoded text and the result of appending another page.
 * The compile-time checks cover what a runtime test cannot: that unrelated cursor and identifier
 * types stay apart.
 */
#include "APICoreTestSupport.h"

#include "nvk/IdentifierTags.h"
#include "nvk/PagedRequestState.h"
#include "nvk/PaginatedCollectionResponse.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

using namespace nvk;

namespace pagination_tests {

using test_support::decodeAPI;
using Page = PaginatedCollectionResponse<std::vector<int>, std::string>;
using Cursor = Page::Cursor;

static_assert(PagedRequestResponse<Page>);
// Both pages hold string cursors, so the item type alone is enough to make their Cursor types
// differ.
static_assert(!std::is_same_v<Cursor, PaginatedCollectionResponse<std::vector<long>, std::string>::Cursor>);
static_assert(!std::is_convertible_v<Tagged<UserIDTag>, Tagged<WorkspaceIDTag>>);
static_assert(!std::is_convertible_v<std::string, Tagged<UserIDTag>>);

TEST(PaginationTests, DecodingEitherCursorKey) {
    struct Case {
        const char* body;
        std::vector<int> items;
        std::optional<std::string> next;
        std::optional<std::string> prev;
    };
    // Each row gives the body, then the expected items, next cursor and previous cursor. A present
    // "cursor" key decides the next cursor even when it is null: the third row yields "A" rather
    // than "B", and the fourth yields none instead of falling back to "B".
    const std::vector<Case> cases = {
        {R"({"items":[1,2],"nextCursor":"B"})", {1, 2}, "B", std::nullopt},
        {R"({"items":[1],"next_cursor":"B","prev_cursor":"P"})", {1}, "B", "P"},
        {R"({"items":[],"cursor":"A","nextCursor":"B"})", {}, "A", std::nullopt},
        {R"({"items":[],"cursor":null,"nextCursor":"B"})", {}, std::nullopt, std::nullopt},
        {R"({"items":[],"cursor":"A"})", {}, "A", std::nullopt},
        {R"({"items":[3],"prevCursor":null})", {3}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto page = decodeAPI<Page>(c.body);
        EXPECT_EQ(page.items, c.items) << c.body;
        EXPECT_EQ(page.nextCursor(), c.next ? std::optional<Cursor>(Cursor(*c.next)) : std::nullopt) << c.body;
        EXPECT_EQ(page.prevCursor(), c.prev ? std::optional<Cursor>(Cursor(*c.prev)) : std::nullopt) << c.body;
        EXPECT_EQ(page.isEmpty(), c.items.empty());
    }
    // These fail for separate reasons: items is required even when cursors are present, a cursor
    // must not be a number, and the top level must be an object.
    for (const char* body : {R"({"cursor":"A","nextCursor":"B"})", R"({"items":[],"cursor":5})", R"([])"}) {
        EXPECT_THROW(decodeAPI<Page>(body), DecodingError) << body;
    }
}

TEST(PaginationTests, EncodingWritesBothCursorKeys) {
    // The next cursor goes out under two keys and the previous one under a single key, while an
    // absent cursor writes no key. Whole strings are compared, so key order matters too.
    EXPECT_EQ(APICoding::encoder().encode(Page({1}, Cursor("A"))), R"({"cursor":"A","items":[1],"next_cursor":"A"})");
    EXPECT_EQ(APICoding::encoder().encode(Page({}, std::nullopt, Cursor("P"))), R"({"items":[],"prev_cursor":"P"})");
    Page page({7, 8}, Cursor("N"), Cursor("P"));
    const auto back = decodeAPI<Page>(APICoding::encoder().encode(page));
    EXPECT_EQ(back.items, page.items);
    EXPECT_EQ(back.nextCursor(), page.nextCursor());
    EXPECT_EQ(back.prevCursor(), page.prevCursor());
    page.setNextCursor(std::nullopt);
    EXPECT_FALSE(page.nextCursor());
}

TEST(PaginationTests, Merging) {
    const Page first({1, 2}, Cursor("X"));
    const auto merged = first.appending(Page({3}, Cursor("Y"), Cursor("W")));
    EXPECT_EQ(merged.items, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(merged.nextCursor(), Cursor("Y"));
    EXPECT_EQ(merged.prevCursor(), Cursor("W"));
    EXPECT_EQ(first.items, (std::vector<int>{1, 2}));

    // An empty page ends the listing: its own cursor "Z" is dropped, and "X" from the first page
    // does not survive either.
    const auto ended = first.appending(Page({}, Cursor("Z")));
    EXPECT_EQ(ended.items, first.items);
    EXPECT_FALSE(ended.nextCursor());
    EXPECT_FALSE(ended.prevCursor());

    // The paged-request state of the core utilities drives it.
    const auto state = PagedRequestState<Page>::succeeded(first);
    EXPECT_EQ(state.nextCursor(), Cursor("X"));
    EXPECT_TRUE(state.hasItems());
}

TEST(PaginationTests, TaggedIdentifiers) {
    using UserID = Tagged<UserIDTag>;
    EXPECT_EQ(UserID("a"), UserID("a"));
    EXPECT_LT(UserID("a"), UserID("b"));
    EXPECT_EQ(std::hash<UserID>{}(UserID("a")), std::hash<std::string>{}("a"));
    std::unordered_set<UserID> set{UserID("a"), UserID("a"), UserID("b")};
    EXPECT_EQ(set.size(), 2u);

    struct Owner {
        Tagged<WorkspaceIDTag> workspaceId;
        static Owner decode(Decoder& decoder) {
            return {decoder.container().decode<Tagged<WorkspaceIDTag>>("workspaceId")};
        }
        void encode(Encoder& encoder) const { encoder.container().encode("workspaceId", workspaceId); }
    };
    // The member asks for "workspaceId" while the JSON holds "workspace_id", so the coders convert
    // the key in both directions. The identifier itself is coded as a bare string.
    EXPECT_EQ(decodeAPI<Owner>(R"({"workspace_id":"w-1"})").workspaceId.rawValue(), "w-1");
    EXPECT_EQ(APICoding::encoder().encode(Owner{Tagged<WorkspaceIDTag>("w-1")}), R"({"workspace_id":"w-1"})");
    EXPECT_THROW(decodeAPI<Owner>(R"({"workspace_id":12})"), DecodingError);
}

}  // namespace pagination_tests
