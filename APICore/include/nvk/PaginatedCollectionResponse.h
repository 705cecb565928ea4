#pragma once
// One page of a server collection fetched cursor by cursor.
//
// Wire keys: "items" (required), the next cursor under "cursor" or else
// "nextCursor", the previous one under "prevCursor" (through the API
// coders, their snake_case forms too). A present "cursor" decides, even as
// null: "nextCursor" is then not consulted. Encoding writes the next cursor
// under both "nextCursor" and "cursor", so a page survives a round trip.
//
// A cursor is a Tagged identifier whose tag is the page type itself: a
// cursor of one collection cannot be passed to another. Decodable and
// encodable when Items and CursorValue are; a PagedRequestResponse
// (core utilities) when Items can be appended to. A plain value.

#include "nvk/Codable.h"
#include "nvk/Tagged.h"

#include <iterator>
#include <optional>
#include <ranges>
#include <utility>

namespace nvk {

template <class Items, class CursorValue>
    requires std::ranges::random_access_range<Items>
class PaginatedCollectionResponse {
public:
    using Cursor = Tagged<PaginatedCollectionResponse, CursorValue>;

    Items items;

    explicit PaginatedCollectionResponse(Items pageItems, std::optional<Cursor> next = std::nullopt,
                                         std::optional<Cursor> prev = std::nullopt)
        : items(std::move(pageItems)), nextCursor_(std::move(next)), prevCursor_(std::move(prev)) {}

    bool isEmpty() const { return std::ranges::empty(items); }
    const std::optional<Cursor>& nextCursor() const noexcept { return nextCursor_; }
    const std::optional<Cursor>& prevCursor() const noexcept { return prevCursor_; }
    void setNextCursor(std::optional<Cursor> cursor) { nextCursor_ = std::move(cursor); }
    void setPrevCursor(std::optional<Cursor> cursor) { prevCursor_ = std::move(cursor); }

    // This page's items followed by other's, other's previous cursor, and
    // other's next cursor unless other is empty: an empty following page
    // ends the paging even when the server still sent a cursor.
    PaginatedCollectionResponse appending(const PaginatedCollectionResponse& other) const
        requires requires(Items& a, const Items& b) { a.insert(std::end(a), std::begin(b), std::end(b)); }
    {
        Items joined = items;
        joined.insert(std::end(joined), std::begin(other.items), std::end(other.items));
        return PaginatedCollectionResponse(std::move(joined), other.isEmpty() ? std::nullopt : other.nextCursor_,
                                           other.prevCursor_);
    }

    static PaginatedCollectionResponse decode(Decoder& decoder)
        requires Decodable<Items> && Decodable<CursorValue>
    {
        const auto c = decoder.container();
        auto pageItems = c.template decode<Items>("items");
        auto prev = c.template decodeIfPresent<Cursor>("prevCursor");
        std::optional<Cursor> next;
        if (c.contains("cursor")) {
            next = c.template decodeIfPresent<Cursor>("cursor");
        } else if (c.contains("nextCursor")) {
            next = c.template decodeIfPresent<Cursor>("nextCursor");
        }
        return PaginatedCollectionResponse(std::move(pageItems), std::move(next), std::move(prev));
    }

    void encode(Encoder& encoder) const
        requires Encodable<Items> && Encodable<CursorValue>
    {
        const auto c = encoder.container();
        c.encode("items", items);
        if (nextCursor_) {
            c.encode("nextCursor", *nextCursor_);
            c.encode("cursor", *nextCursor_);
        }
        c.encodeIfPresent("prevCursor", prevCursor_);
    }

private:
    std::optional<Cursor> nextCursor_;
    std::optional<Cursor> prevCursor_;
};

}  // namespace nvk
