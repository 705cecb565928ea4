#pragma once
// Our reader of the protobuf binary form: walks the records of a message
// tree by its descriptors (tag, wire type, length; values are left to the
// library) to find the unknown records and their bytes as read. Bounded:
// one pass over the input, nesting up to kMaxWireNesting levels. Malformed
// input throws nvk::Error.

#include "nvk/AnalyticsWireMessage.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace nvk::wire {

inline constexpr int kMaxWireNesting = 100;

using Path = std::vector<AnalyticsUnknownBytes::Step>;

// The unknown records met at one message of the tree, in order.
struct UnknownRun {
    std::string bytes;
    // Some varint among them (tag, value or length) is not in its shortest form.
    bool longForm = false;
};

class WireRecordScanner {
public:
    // With `runs`, collects the unknown records of every message by path;
    // `existing` is the message being merged into (repeated elements the new
    // records append after). Without, only sets the two findings.
    WireRecordScanner(std::string_view input, std::map<Path, UnknownRun>* runs = nullptr,
                      const google::protobuf::Message* existing = nullptr);

    // The whole input as the records of a message of `type`; null: every
    // record is unknown.
    void scan(const google::protobuf::Descriptor* type);

    bool foundUnknown() const { return foundUnknown_; }
    bool foundLongForm() const { return foundLongForm_; }

private:
    struct Varint {
        std::uint64_t value;
        bool shortest;
    };
    Varint readVarint(std::size_t& at, std::size_t end) const;
    // Skips the payload of a record whose tag ended at `at`; false when a
    // varint in it is not in its shortest form. Sets payloadBegin for a
    // length-delimited record.
    bool skipPayload(int wireType, int number, std::size_t& at, std::size_t end, std::size_t recordStart,
                     int depth, std::size_t& payloadBegin);
    bool skipGroup(int number, std::size_t& at, std::size_t end, int depth);
    void message(std::size_t at, std::size_t end, const google::protobuf::Descriptor* type, int depth,
                 const google::protobuf::Message* existing);

    std::string_view input_;
    std::map<Path, UnknownRun>* runs_;
    const google::protobuf::Message* existing_;
    Path path_;
    bool foundUnknown_ = false;
    bool foundLongForm_ = false;
};

}  // namespace nvk::wire
