#pragma once
// Two encodable values written as one JSON object: each side is encoded
// with jsonEncoder, must give an object, and the two member sets are joined
// at the top level (nested objects are never merged). A name on both sides
// keeps the left member, takes the right one, or fails with
// "Duplicate root key '<name>' when merging". The left side is encoded and
// checked before the right one is encoded, so the first failure stops
// everything; nothing is written before both sides are converted and
// merged. Encode-only.

#include "nvk/Codable.h"
#include "nvk/JSONEncoder.h"

#include <any>
#include <functional>
#include <string>

namespace nvk {

enum class MergeConflictStrategy { preferLeft, preferRight, errorOnConflict };

namespace detail {
// Each side is encoded and read in turn, left first, so the first failure
// is the one reported.
void writeMerged(const std::function<std::string()>& encodeLeft, const std::any& left,
                 const std::function<std::string()>& encodeRight, const std::any& right, MergeConflictStrategy strategy,
                 Encoder& encoder);
}  // namespace detail

template <Encodable Left, Encodable Right>
struct MergedEncodable {
    using ConflictStrategy = MergeConflictStrategy;

    Left left;
    Right right;
    ConflictStrategy strategy = ConflictStrategy::preferRight;
    JSONEncoder jsonEncoder{};

    void encode(Encoder& encoder) const {
        detail::writeMerged([this] { return jsonEncoder.encode(left); }, std::any(left),
                            [this] { return jsonEncoder.encode(right); }, std::any(right), strategy, encoder);
    }
};

}  // namespace nvk
