#pragma once
// What every message of the analytics event package
// "protobuf_analytics_events.v1" offers beside its generated code: the
// product-analytics type URL and packing into an envelope's event_params,
// equality and hashing, and decoding of descriptor options with the
// package's option extensions.
//
// The generated types (namespace protobuf_analytics_events::v1) come from
// one header per schema file: "analytics_event_envelope.pb.h",
// "analytics_event_metadata.pb.h", "statsig_metadata.pb.h",
// "analytics_event_options.pb.h", "access_flow_events.pb.h",
// "kavel_browser_events.pb.h", "kavel_agent_events.pb.h",
// "group_chat_events.pb.h", the core chat events in
// "quorrel_chat_events.pb.h" and "quorrel_chat_partner_referral_events.pb.h",
// and the feature events (ads, files, health, images, model picker, places,
// products, feed onboarding) in
// "quorrel_ads_files_health_image_home_events.pb.h" and
// "quorrel_image_model_picker_places_product_events.pb.h".
// Every singular field has explicit presence (has_/clear_), enumerations are
// open, unknown fields are kept.
//
// All functions are pure and may run on any thread.

#include "nvk/PropertyList.h"

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>

namespace google::protobuf {
class Any;
class Message;
}  // namespace google::protobuf

namespace nvk {

// The information-dictionary key of the schema registry's host (a host
// name with an optional ":port").
inline constexpr std::string_view kSchemaRegistryHostKey = "NVKSchemaRegistryHost";
inline constexpr std::string_view kDefaultSchemaRegistryHost = "schema-registry.norvik.example";

// The product-analytics type-URL prefix: the schema registry's host, then
// "/norvik/protobuf-analytics-events". A dictionary value that is not a
// host with an optional port is ignored and the default host applies.
std::string analyticsTypeURLPrefix(const PropertyList::Dictionary* info);
// From the main bundle, read once per process on first use.
const std::string& analyticsTypeURLPrefix();

// The prefix, "/" unless the prefix already ends with one (an empty prefix
// gets it too), then the message's full name.
std::string analyticsTypeURL(std::string_view prefix, const google::protobuf::Message& message);

// Packs the event under analyticsTypeURL(prefix, event). The value is the
// deterministic encoding, so equal events pack to equal bytes.
void packAnalyticsEvent(google::protobuf::Any& any, const google::protobuf::Message& event, std::string_view prefix);

// Equal when the same singular fields are present with equal values (an
// absent field differs from a present default; a not-a-number double equals
// nothing, 0 equals -0), maps hold the same keys with equal values in any
// order, repeated fields hold equal elements in order and the unknown-field
// bytes are equal (as the library writes them: shortest forms; overloads in
// "nvk/AnalyticsWireMessage.h" compare them as they were read). Messages of
// different types are never equal.
//
// Strings compare byte for byte, except in the chat product's event files
// (the core chat events and the feature events), where two strings are
// equal when they are the same Unicode text under canonical equivalence
// (NFC through ICU; byte-identical strings are equal at once, text that is
// not UTF-8 only to itself; map keys byte for byte).
bool analyticsMessagesEqual(const google::protobuf::Message& a, const google::protobuf::Message& b);
// A hash of what the encoder visits (negative zeros counted as zeros,
// strings of the chat product's event files in NFC, map entries in any
// order): equal messages hash alike.
std::size_t analyticsMessageHash(const google::protobuf::Message& message);

// What a message shows of itself in logs and diagnostics: the module name,
// a point and its type name in code, "NVKProtobuf.AnalyticsEvents_V1_" and
// the message name (nested names joined by "_"), never a field value.
// (The library's DebugString prints every value: never log it.)
std::string analyticsDebugDescription(const google::protobuf::Message& message);

// Routes libprotobuf's own log lines (a string field that is not UTF-8, a
// misuse of the library) to the "protobuf" log at the matching level, with
// the library's file and line as the entry's location. Idempotent; call
// once at start-up, after the loggers are configured.
void routeProtobufLogsToLog();

struct AnalyticsMessageHash {
    std::size_t operator()(const google::protobuf::Message& message) const { return analyticsMessageHash(message); }
};
struct AnalyticsMessageEqual {
    bool operator()(const google::protobuf::Message& a, const google::protobuf::Message& b) const {
        return analyticsMessagesEqual(a, b);
    }
};

// Decodes a descriptor option message (google.protobuf.MessageOptions,
// FieldOptions, ...) with the package's option extensions registered: their
// numbers become typed option values, an enumeration-typed option keeps a
// number its enumeration does not list, any other number stays an unknown
// field. False on malformed input.
bool decodeWithAnalyticsOptions(google::protobuf::Message& options, std::string_view bytes);

}  // namespace nvk

namespace protobuf_analytics_events::v1 {

template <class M>
    requires std::derived_from<M, google::protobuf::Message>
bool operator==(const M& a, const M& b) {
    return nvk::analyticsMessagesEqual(a, b);
}

}  // namespace protobuf_analytics_events::v1
