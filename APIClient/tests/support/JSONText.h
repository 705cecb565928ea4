#pragma once
// JSON bodies in a comparable form for the API tests. The JSON library's
// parser, tree and printers are compiled here once, so a test batch that
// only compares bodies does not parse and instantiate them again.

#include "nvk/JSONValue.h"

#include <optional>
#include <string>
#include <string_view>

namespace nvk {
class JSONPatch;
}

namespace nvk::test {

// text read by the decoders' reader (JSONDecoder::parse) and written back
// in one form: members in key order, no spaces. Two texts give the same
// form exactly when they hold the same members and values (a number keeps
// its kind: 1 and 1.0 differ). Throws on text that is not JSON.
std::string canonicalJSON(std::string_view text);

// The member key of the object text holds, in that form; none when text is
// not an object or has no such member.
std::optional<std::string> canonicalJSONMember(std::string_view text, std::string_view key);

// The patch's own keyed form (JSONPatch::toJSON) as a value.
JSONValue keyedJSONValue(const JSONPatch& patch);

}  // namespace nvk::test
