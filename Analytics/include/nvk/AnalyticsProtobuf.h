#pragma once
// What the analytics back-ends do with protobuf events: their properties,
// their names and the names of counters.
//
// Generated types are named as protoc's C++ output names them: the schema's
// message or enumeration name, nested names joined by "_". The Swift-style
// prefix "AnalyticsEvents_V1_" is removed where a type name carries it, so
// both spellings give the schema's own name.
//
// All operations are pure (apart from toEventProperties' failure entry) and
// may run on any thread.

#include "nvk/AnalyticsService.h"
#include "nvk/EventProperties.h"
#include "nvk/UnqualifiedTypeName.h"

#include <google/protobuf/generated_enum_reflection.h>
#include <nlohmann/json_fwd.hpp>

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace nvk {

inline constexpr std::string_view kGeneratedAnalyticsTypePrefix = "AnalyticsEvents_V1_";

// The message's proto3 JSON form (field names as written in the schema,
// 64-bit integers as strings, enumerations by name, map entries sorted by
// key) parsed into properties. A packed Any is written as its message with
// "@type", whatever type-URL prefix it carries, when its type is compiled in.
// A top-level value that is not an object gives none silently; a failure to
// encode or parse gives none and one error entry on analyticsLog():
// "Failed to convert google::protobuf::Message to EventProperties.".
std::optional<EventProperties> toEventProperties(const google::protobuf::Message& message);
// The same conversion, with the same failure entry, as the JSON object the
// properties encode to (null members left out), without building the
// properties in between: the form analytics clients send.
std::optional<nlohmann::json> toEventPropertiesJSON(const google::protobuf::Message& message);

struct ProtobufJSONOptions {
    // Names as written in the schema instead of their lower camel case.
    bool protoFieldNames = false;
    // Map entries sorted by key.
    bool deterministic = false;
};

// The message's proto3 JSON form: only present fields, unknown fields left
// out, a packed Any resolved under whatever type-URL prefix it carries.
// Throws nvk::Error (domain "google.protobuf.util.Status") when a packed
// type is not compiled in, and for messages nested more than 100 levels
// deep, packed ones included (an Any packed in an Any is read in place, so
// refusing a deep chain costs neither copies nor stack).
//
// Generated messages are written by a reflection walk of our own that
// gives the library printer's text byte for byte (map entries always sorted
// by key); messages of other pools go to the library's printer.
std::string protobufJSONString(const google::protobuf::Message& message, ProtobufJSONOptions options = {});
// The JSON value protobufJSONString's text parses to, built without the
// text; discarded where the text is empty. Throws as above.
nlohmann::json protobufJSONValue(const google::protobuf::Message& message, ProtobufJSONOptions options = {});
// The library's own printer, through a type resolver over the generated
// types: slower, kept for other pools and as the reference.
std::string protobufLibraryJSONString(const google::protobuf::Message& message, ProtobufJSONOptions options = {});

struct ProtobufJSONParseOptions {
    // Members and enumeration value names the message does not know are
    // skipped instead of failing the merge.
    bool ignoreUnknownFields = false;
};

// Merges a proto3 JSON text into the message; accepts schema and lower camel
// names, a packed Any under any type-URL prefix. Throws nvk::Error (domain
// "google.protobuf.util.Status") on text that is not strict JSON, a value
// of the wrong kind (naming the field: a Boolean is true or false, a list
// is a list without nulls, an enumeration is a name or an integer, a
// string is a string; numbers may be numeric strings), or (unless asked to
// ignore them) a name the message does not know. "-0" reads as -0.0.
void mergeProtobufJSON(std::string_view text, google::protobuf::Message& message,
                       ProtobufJSONParseOptions options = {});

template <class E>
concept GeneratedProtobufEnum =
    std::is_enum_v<E> && requires { google::protobuf::GetEnumDescriptor<E>(); };

// The value of a generated enumeration as the facade carries it.
template <GeneratedProtobufEnum E>
ProtobufEnumValue protobufEnumValue(E value) {
    const auto* descriptor = google::protobuf::GetEnumDescriptor<E>()->FindValueByNumber(static_cast<int>(value));
    return ProtobufEnumValue(*descriptor);
}

// `Analytics.protobufEventName`: the type's name without the generated
// prefix; none when nothing is left.
std::optional<std::string> protobufEventName(const google::protobuf::Message& message);
std::optional<std::string> protobufEventName(const ProtobufEnumValue& value);
std::optional<std::string> protobufEventNameForTypeName(std::string_view typeName);
template <class T>
    requires(!std::is_base_of_v<google::protobuf::Message, T> && !std::same_as<T, ProtobufEnumValue>)
std::optional<std::string> protobufEventName(const T&) {
    return protobufEventNameForTypeName(unqualifiedTypeName<T>());
}

// `Analytics.protobufCounterName`: the enumeration's name and the value's
// case name (the value name without the enumeration's prefix, in lower
// camel case, as the generated Swift code spells it), each snake-cased and
// upper-cased, joined by "_": ExampleCounter.pageOpened gives
// EXAMPLE_COUNTER_PAGE_OPENED. None exactly when protobufEventName is none.
std::optional<std::string> protobufCounterName(const ProtobufEnumValue& value);
template <GeneratedProtobufEnum E>
std::optional<std::string> protobufCounterName(E value) {
    return protobufCounterName(protobufEnumValue(value));
}

// The case name generated code gives an enumeration value:
// "EXAMPLE_COUNTER_PAGE_OPENED" of ExampleCounter is "pageOpened".
std::string protobufEnumCaseName(std::string_view enumName, std::string_view valueName);

}  // namespace nvk
