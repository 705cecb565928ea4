#pragma once
// The binary form of the analytics schema's messages with their unknown
// records kept as the bytes that were read.
//
// libprotobuf keeps a message's unknown records as parsed values and writes
// them back in their shortest form: a varint 0 read in two bytes comes back
// in one, a tag or a length written long comes back short. Decoding here
// scans the input once more with a reader of our own (tag, wire type,
// length; nesting bounded to 100 levels; malformed input fails) and keeps,
// beside the message, the bytes of every message of the tree whose unknown
// records the library would not write back as read. In the usual case, with
// no unknown records or only shortest forms, nothing is kept and nothing is
// allocated beyond what the library does.
//
// Kept bytes stand for a message's unknown fields only while they still
// read as what that message holds: replacing or discarding its unknown
// fields through the message, or removing the message from the tree, lets
// them fall away, and the library's form applies again.
//
// Values: one instance is written by one thread at a time; copies are
// independent and may go to any thread.

#include <google/protobuf/message.h>

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nvk {

// The kept unknown-record bytes of a decoded message tree, one entry per
// message whose records the library would write differently.
struct AnalyticsUnknownBytes {
    // One step from a message to a nested one: the field number, and the
    // element index in a repeated field (-1 for a singular field).
    struct Step {
        int number;
        int index;
        friend auto operator<=>(const Step&, const Step&) = default;
    };
    struct Entry {
        std::vector<Step> path;
        // The message's unknown records as read, in the order met.
        std::string bytes;
        // The same records as the library writes them; the entry applies
        // while the message's unknown fields still serialise to this.
        std::string libraryForm;
    };
    std::vector<Entry> entries;

    bool empty() const { return entries.empty(); }
};

// Merges the binary form into the message (a new message: decodes), keeping
// the bytes of unknown records as read. Throws nvk::Error (domain
// "google.protobuf.util.Status", code 3) on malformed input: a truncated
// record, a varint longer than ten bytes, field number 0, wire type 6 or 7, a
// group end without its start, nesting deeper than 100 levels, or what the
// library refuses (text that is not UTF-8 in a string field). After a
// failure the message and the kept bytes hold an unspecified mix.
void mergeAnalyticsMessage(std::string_view bytes, google::protobuf::Message& message, AnalyticsUnknownBytes& kept);

// The binary form: declared fields in ascending number, then each message's
// unknown records, the kept bytes where they apply. Without kept bytes this
// is the library's own encoding.
std::string encodeAnalyticsMessage(const google::protobuf::Message& message, const AnalyticsUnknownBytes& kept);

// The message's own unknown records: the kept bytes where they apply, else
// the library's form.
std::string analyticsUnknownFields(const google::protobuf::Message& message, const AnalyticsUnknownBytes& kept);
// Replaces the message's own unknown records with `records`, kept as given;
// an empty text discards them. Throws nvk::Error as decoding does when
// `records` is not a run of whole records.
void setAnalyticsUnknownFields(google::protobuf::Message& message, AnalyticsUnknownBytes& kept,
                               std::string_view records);

// analyticsMessagesEqual and analyticsMessageHash with the unknown records of
// each message compared, and hashed, as their kept bytes where they apply.
bool analyticsMessagesEqual(const google::protobuf::Message& a, const AnalyticsUnknownBytes& keptA,
                            const google::protobuf::Message& b, const AnalyticsUnknownBytes& keptB);
std::size_t analyticsMessageHash(const google::protobuf::Message& message, const AnalyticsUnknownBytes& kept);

// A schema message with its kept unknown bytes, as one value.
template <class M>
    requires std::derived_from<M, google::protobuf::Message>
struct AnalyticsWireMessage {
    M message;
    AnalyticsUnknownBytes unknownBytes;

    // Throws nvk::Error on malformed input (mergeAnalyticsMessage).
    static AnalyticsWireMessage decode(std::string_view bytes) {
        AnalyticsWireMessage decoded;
        decoded.merge(bytes);
        return decoded;
    }
    void merge(std::string_view bytes) { mergeAnalyticsMessage(bytes, message, unknownBytes); }
    std::string encode() const { return encodeAnalyticsMessage(message, unknownBytes); }

    std::string unknownFields() const { return analyticsUnknownFields(message, unknownBytes); }
    void setUnknownFields(std::string_view records) { setAnalyticsUnknownFields(message, unknownBytes, records); }

    std::size_t hash() const { return analyticsMessageHash(message, unknownBytes); }
    friend bool operator==(const AnalyticsWireMessage& a, const AnalyticsWireMessage& b) {
        return analyticsMessagesEqual(a.message, a.unknownBytes, b.message, b.unknownBytes);
    }
};

}  // namespace nvk
