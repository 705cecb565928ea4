/*
 * Resolves kept unknown-field bytes to live messages by following each entry's field numbers and
 * element indexes through protobuf reflection. The constructor drops entries whose message is gone
 * or whose unknown fields changed, and notes the surviving messages with all those above them.
 * Lookups then compare addresses, so both the tree and the kept entries must outlive this object
 * and stay in place.
 */
#include "ResolvedUnknownBytes.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/unknown_field_set.h>

#include <algorithm>

namespace nvk::wire {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// An empty path gives the root itself. A path cannot pass through a map field.
const Message* messageAt(const Message& root, const std::vector<AnalyticsUnknownBytes::Step>& path) {
    const Message* current = &root;
    for (const auto& step : path) {
        const auto* field = current->GetDescriptor()->FindFieldByNumber(step.number);
        if (field == nullptr || field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE || field->is_map()) {
            return nullptr;
        }
        const auto& reflection = *current->GetReflection();
        if (field->is_repeated()) {
            if (step.index < 0 || step.index >= reflection.FieldSize(*current, field)) return nullptr;
            current = &reflection.GetRepeatedMessage(*current, field, step.index);
        } else {
            // A singular step carries index -1. HasField is asked first because GetMessage on an
            // absent field returns the shared default instance, which is not part of this tree.
            if (step.index != -1 || !reflection.HasField(*current, field)) return nullptr;
            current = &reflection.GetMessage(*current, field);
        }
    }
    return current;
}

std::string libraryUnknownBytes(const Message& message) {
    std::string bytes;
    const auto& unknown = message.GetReflection()->GetUnknownFields(message);
    if (!unknown.empty()) unknown.SerializeToString(&bytes);
    return bytes;
}

ResolvedUnknownBytes::ResolvedUnknownBytes(const Message& root, const AnalyticsUnknownBytes& kept) {
    for (const auto& entry : kept.entries) {
        const auto* message = messageAt(root, entry.path);
        if (message == nullptr || libraryUnknownBytes(*message) != entry.libraryForm) continue;
        applied_.emplace_back(message, &entry.bytes);
        const Message* ancestor = &root;
        ancestors_.push_back(ancestor);
        // A two-step path adds the root, the message after one step and the target itself, so
        // reaches() also holds for the target.
        for (std::size_t depth = 1; depth <= entry.path.size(); ++depth) {
            const std::vector<AnalyticsUnknownBytes::Step> prefix(entry.path.begin(),
                                                                  entry.path.begin() + static_cast<long>(depth));
            ancestors_.push_back(messageAt(root, prefix));
        }
    }
}

const std::string* ResolvedUnknownBytes::bytesFor(const Message& message) const {
    for (const auto& [applied, bytes] : applied_) {
        if (applied == &message) return bytes;
    }
    return nullptr;
}

bool ResolvedUnknownBytes::reaches(const Message& message) const {
    return std::find(ancestors_.begin(), ancestors_.end(), &message) != ancestors_.end();
}

// The view points into the kept entry or into `scratch`, so it lasts only while that string is
// unchanged.
std::string_view unknownBytesOf(const Message& message, const ResolvedUnknownBytes* resolved, std::string& scratch) {
    if (resolved != nullptr) {
        if (const auto* bytes = resolved->bytesFor(message)) return *bytes;
    }
    scratch = libraryUnknownBytes(message);
    return scratch;
}

}  // namespace nvk::wire
