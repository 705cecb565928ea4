/*
 * Encodes two values as one keyed object. Each side is rendered to JSON text by its callback,
 * parsed again and split into root members; the right side's members are then folded into the
 * left's list by the conflict strategy, and the result goes to the encoder. Only root keys are
 * merged: a nested object is kept or replaced whole.
 */
#include "nvk/CodingError.h"
#include "nvk/JSONDecoder.h"
#include "nvk/JSONValue.h"
#include "nvk/MergedEncodable.h"

#include "nvk/JSON.h"

#include <algorithm>

#include <utility>
#include <vector>

namespace nvk::detail {

namespace {

using MemberList = std::vector<std::pair<std::string, JSONValue>>;

// The platform reader without fragments refuses a bare scalar itself.
MemberList rootMembers(const std::string& json, const std::any& value) {
    const nlohmann::json tree = JSONDecoder::parse(json);
    if (!tree.is_object() && !tree.is_array()) {
        throw Error(std::string(kCocoaErrorDomain), 3840,
                    "JSON text did not start with array or object and option to allow fragments not set.");
    }
    // An array passes the check above and stops here, so arrays and bare scalars fail with
    // different errors.
    if (!tree.is_object()) {
        throw EncodingError::invalidValue(value, {{}, "MergedEncodable requires a keyed root object", nullptr});
    }
    MemberList members;
    members.reserve(tree.size());
    for (const auto& [name, member] : tree.items()) members.emplace_back(name, JSONValue::fromJSON(member));
    return members;
}

}  // namespace

void writeMerged(const std::function<std::string()>& encodeLeft, const std::any& left,
                 const std::function<std::string()>& encodeRight, const std::any& right, MergeConflictStrategy strategy,
                 Encoder& encoder) {
    MemberList merged = rootMembers(encodeLeft(), left);
    const MemberList rightMembers = rootMembers(encodeRight(), right);
    for (const auto& [name, value] : rightMembers) {
        auto existing = std::find_if(merged.begin(), merged.end(), [&](const auto& member) { return member.first == name; });
        if (existing == merged.end()) {
            merged.emplace_back(name, value);
            continue;
        }
        // With left {a:1, b:2} and right {b:3, c:4}, preferLeft gives a:1, b:2, c:4 and
        // preferRight gives a:1, b:3, c:4; b keeps its place in the list either way.
        switch (strategy) {
            case MergeConflictStrategy::preferLeft:
                break;
            case MergeConflictStrategy::preferRight:
                existing->second = value;
                break;
            case MergeConflictStrategy::errorOnConflict:
                throw EncodingError::invalidValue(
                    std::any(name), {encoder.codingPath(), "Duplicate root key '" + name + "' when merging", nullptr});
        }
    }
    // Opened only after the merge is complete, so a conflict or a bad root throws before this
    // function writes a member.
    const auto container = encoder.container();
    for (const auto& [name, value] : merged) container.encode(name, value);
}

}  // namespace nvk::detail
