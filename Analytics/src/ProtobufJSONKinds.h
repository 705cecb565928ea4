#pragma once
// The strict half of reading proto3 JSON. The library's reader is lenient:
// it reads "yes", "t" and "0" as Booleans, a string as a one-element list,
// drops null from a list and reads "3" as an enumeration value. Before the
// library sees a text, its parsed tree is checked here against the
// message's descriptor, so that a value whose kind does not match its field
// fails with the field's name. What the kinds allow (names, ranges, number
// forms, timestamps) the library still checks.

#include <google/protobuf/descriptor.h>
#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace nvk::protobuf_json {

// Throws nvk::Error (domain "google.protobuf.util.Status", code 3, invalid
// argument) naming the first field whose value is of the wrong kind, by its
// path in the text ("outer.list[2].flag"). Members the message does not know
// are left to the library (refused unless unknown fields are ignored).
void checkValueKinds(const nlohmann::json& value, const google::protobuf::Descriptor& descriptor);

// The text with every number written "-0" (an integer form, which the
// library reads as +0) written "-0.0"; the text must already be valid JSON.
std::string withNegativeZeroAsReal(std::string_view text);

}  // namespace nvk::protobuf_json
