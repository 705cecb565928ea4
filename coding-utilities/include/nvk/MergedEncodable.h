#pragma once
// Two encodable values written as one JSON object: each side is encoded
// with jsonEncoder, must give an object, and the two member sets are joined
// at the top level (nested objects are never merged). A name on both sides
// keeps the left member, takes the right one, or fails with
// "Duplicate root key '<name>' when merging". Nothing is written before
// both sides are converted and merged. Encode-only.

#include "nvk/Codable.h"
#include "nvk/JSONEncoder.h"

#include <any>
#include <string>

namespace nvk {

enum class MergeConflictStrategy { preferLeft, preferRight, errorOnConflict };

namespace detail {
void writeMerged(const std::string& leftJSON, const std::any& left, const std::string& rightJSON, const std::any& right,
                 MergeConflictStrategy strategy, Encoder& encoder);
}  // namespace detail

template <Encodable Left, Encodable Right>
struct MergedEncodable {
    using ConflictStrategy = MergeConflictStrategy;

    Left left;
    Right right;
    ConflictStrategy strategy = ConflictStrategy::preferRight;
    JSONEncoder jsonEncoder{};

    void encode(Encoder& encoder) const {
        const std::string leftJSON = jsonEncoder.encode(left);
        const std::string rightJSON = jsonEncoder.encode(right);
        detail::writeMerged(leftJSON, std::any(left), rightJSON, std::any(right), strategy, encoder);
    }
};

}  // namespace nvk
