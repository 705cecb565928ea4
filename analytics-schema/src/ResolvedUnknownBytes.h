#pragma once
// Kept unknown bytes matched to the messages of a tree as it is now: an
// entry applies to the message at its path while that message's unknown
// fields still serialise to the entry's library form.

#include "nvk/AnalyticsWireMessage.h"

#include <google/protobuf/message.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nvk::wire {

// The message at `path` under `root`; null when the tree has none there.
const google::protobuf::Message* messageAt(const google::protobuf::Message& root,
                                           const std::vector<AnalyticsUnknownBytes::Step>& path);

// The library's form of a message's own unknown fields.
std::string libraryUnknownBytes(const google::protobuf::Message& message);

class ResolvedUnknownBytes {
public:
    ResolvedUnknownBytes(const google::protobuf::Message& root, const AnalyticsUnknownBytes& kept);

    bool empty() const { return applied_.empty(); }
    // The kept bytes of `message`, null where the library's form applies.
    const std::string* bytesFor(const google::protobuf::Message& message) const;
    // Whether kept bytes apply to `message` or to a message nested in it.
    bool reaches(const google::protobuf::Message& message) const;

private:
    std::vector<std::pair<const google::protobuf::Message*, const std::string*>> applied_;
    std::vector<const google::protobuf::Message*> ancestors_;
};

// The unknown-field bytes of `message`: its kept bytes under `resolved`
// (may be null), else the library's form written into `scratch`.
std::string_view unknownBytesOf(const google::protobuf::Message& message, const ResolvedUnknownBytes* resolved,
                                std::string& scratch);

}  // namespace nvk::wire
