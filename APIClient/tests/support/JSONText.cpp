/*
 * Reads text through the product's own decoder and prints the tree, so tests compare meaning
 * instead of spelling.
 */
#include "JSONText.h"

#include "nvk/JSONDecoder.h"
#include "nvk/JSONPatch.h"

#include "nvk/JSON.h"

namespace nvk::test {

std::string canonicalJSON(std::string_view text) { return JSONDecoder::parse(text).dump(); }

std::optional<std::string> canonicalJSONMember(std::string_view text, std::string_view key) {
    const auto tree = JSONDecoder::parse(text);
    if (!tree.is_object()) return std::nullopt;
    const auto member = tree.find(std::string(key));
    // A member that is present but null gives "null", so nullopt stays distinct from it.
    if (member == tree.end()) return std::nullopt;
    return member->dump();
}

JSONValue keyedJSONValue(const JSONPatch& patch) { return JSONValue::fromJSON(patch.toJSON()); }

}  // namespace nvk::test
