#pragma once
// A proto3 JSON writer that walks generated messages by reflection and
// writes what the library's printer writes for them, byte for byte, without
// the printer's type descriptions and its encoding round trip.

#include "nvk/AnalyticsProtobuf.h"

#include <google/protobuf/message.h>
#include <nlohmann/json_fwd.hpp>

#include <string>

namespace nvk::protobuf_json {

// Throws nvk::Error (domain "google.protobuf.util.Status") where the printer
// fails: a packed message whose type is unknown or whose bytes do not
// parse, a timestamp or duration out of range; and for nesting deeper than
// 100 levels.
void writeText(const google::protobuf::Message& message, ProtobufJSONOptions options, std::string& text);

// The JSON value the text above parses to (numbers typed as the parser types
// them); discarded when the text would be empty (a top-level Value with no
// kind).
nlohmann::json toJSON(const google::protobuf::Message& message, ProtobufJSONOptions options);

}  // namespace nvk::protobuf_json
