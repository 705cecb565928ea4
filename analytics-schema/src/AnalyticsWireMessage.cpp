/*
 * Decodes and encodes messages while preserving unknown records whose original bytes the library
 * would not reproduce, namely those with long forms. Merging scans the bytes, collects the unknown
 * runs by message path, lets the library build the message, and stores next to each kept run the
 * library's own form of it. That stored form is the later test: kept bytes are used only while the
 * message at their path still holds exactly those unknown fields. So a caller may change the
 * message between calls, and stale entries simply stop applying.
 */
#include "nvk/AnalyticsWireMessage.h"

#include "nvk/Error.h"

#include "ResolvedUnknownBytes.h"
#include "WireRecordScanner.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/unknown_field_set.h>
#include <google/protobuf/wire_format.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <utility>

namespace nvk {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using Entry = AnalyticsUnknownBytes::Entry;

[[noreturn]] void refuseEncoding(const std::string& what) {
    throw Error("google.protobuf.util.Status", 3, what);
}

void checkSize(std::string_view bytes) {
    // Done before the sizes are cast to int for the library.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) refuseEncoding("The encoding is larger than 2 GiB.");
}

// The library's decoding of what our reader has accepted: it reads the
// values (varint ranges, UTF-8 of strings) and builds the message.
void libraryMerge(std::string_view bytes, Message& message) {
    google::protobuf::io::CodedInputStream input(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                 static_cast<int>(bytes.size()));
    // The second test refuses input where parsing stopped early, for example at a stray end-group
    // tag.
    if (!message.MergeFromCodedStream(&input) || !input.ConsumedEntireMessage()) {
        refuseEncoding("The binary form is not a valid encoding of " + message.GetDescriptor()->full_name() + ".");
    }
}

// The library's form of records our reader accepted; empty when the library
// refuses them (the entry then never applies).
std::string libraryFormOf(std::string_view records) {
    google::protobuf::UnknownFieldSet set;
    if (!set.ParseFromArray(records.data(), static_cast<int>(records.size()))) return {};
    std::string form;
    set.SerializeToString(&form);
    return form;
}

const Entry* entryAt(const AnalyticsUnknownBytes& kept, const wire::Path& path) {
    // An empty path names the root message.
    const auto found = std::find_if(kept.entries.begin(), kept.entries.end(),
                                    [&](const Entry& entry) { return entry.path == path; });
    return found == kept.entries.end() ? nullptr : &*found;
}

// Whether the message at `path` holds the unknown fields `entry` stands for.
bool applies(const Message& root, const Entry& entry) {
    const auto* message = wire::messageAt(root, entry.path);
    return message != nullptr && wire::libraryUnknownBytes(*message) == entry.libraryForm;
}

void appendVarint(std::string& out, std::uint64_t value) {
    // Seven bits per byte, lowest first, the high bit marking that more follow: 300 becomes AC 02.
    while (value >= 0x80) {
        out += static_cast<char>((value & 0x7f) | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

// Writes as the library does, except that a message kept bytes apply to
// ends with them; branches without kept bytes go to the library whole.
void writeMessage(const Message& message, const wire::ResolvedUnknownBytes& resolved, std::string& out) {
    if (!resolved.reaches(message)) {
        message.AppendToString(&out);
        return;
    }
    const auto& reflection = *message.GetReflection();
    std::vector<const FieldDescriptor*> fields;
    reflection.ListFields(message, &fields);  // in ascending number
    for (const auto* field : fields) {
        // Maps and groups are left to the library's field writer below.
        if (field->type() == FieldDescriptor::TYPE_MESSAGE && !field->is_map()) {
            const int count = field->is_repeated() ? reflection.FieldSize(message, field) : 1;
            for (int i = 0; i < count; ++i) {
                const auto& nested = field->is_repeated() ? reflection.GetRepeatedMessage(message, field, i)
                                                          : reflection.GetMessage(message, field);
                // The length stands before the payload on the wire, so the nested message has to
                // be written out first.
                std::string payload;
                writeMessage(nested, resolved, payload);
                // Wire type 2 is length-delimited; field 5 gives the tag 5 * 8 + 2 = 42.
                appendVarint(out, (static_cast<std::uint64_t>(field->number()) << 3) | 2);
                appendVarint(out, payload.size());
                out += payload;
            }
            continue;
        }
        // The streams live for one field only. Their destructors trim the unused buffer from out,
        // which must happen before anything else is appended to it.
        google::protobuf::io::StringOutputStream stream(&out);
        google::protobuf::io::CodedOutputStream coded(&stream);
        google::protobuf::internal::WireFormat::SerializeFieldWithCachedSizes(field, message, &coded);
    }
    std::string scratch;
    out += wire::unknownBytesOf(message, &resolved, scratch);
}

}  // namespace

void mergeAnalyticsMessage(std::string_view bytes, Message& message, AnalyticsUnknownBytes& kept) {
    checkSize(bytes);
    wire::WireRecordScanner survey(bytes);
    survey.scan(message.GetDescriptor());
    // Only long forms need keeping, and kept bytes that new records extend.
    if (!survey.foundLongForm() && !(survey.foundUnknown() && !kept.empty())) {
        libraryMerge(bytes, message);
        return;
    }
    std::map<wire::Path, wire::UnknownRun> runs;
    wire::WireRecordScanner collector(bytes, &runs, &message);
    collector.scan(message.GetDescriptor());

    // Each message the new records reach ends with them, after what it held.
    AnalyticsUnknownBytes merged;
    for (auto& [path, run] : runs) {
        std::string before;
        bool keepsLongForm = run.longForm;
        // Read before libraryMerge, because afterwards the message would already contain the new
        // records and they would be counted twice. No message at the path means that the merge
        // will create it, with nothing before.
        if (const auto* target = wire::messageAt(message, path)) {
            const auto* old = entryAt(kept, path);
            if (old != nullptr && applies(message, *old)) {
                before = old->bytes;
                // Once long forms were kept for a message, a plain new run still has to extend
                // them, or the older bytes would be lost.
                keepsLongForm = true;
            } else {
                before = wire::libraryUnknownBytes(*target);
            }
        }
        // The library form stays empty as a mark that it is to be computed after the merge.
        if (keepsLongForm) merged.entries.push_back({path, before + run.bytes, {}});
    }
    // Entries of messages the new records do not reach carry over with their library form.
    for (auto& entry : kept.entries) {
        if (!runs.contains(entry.path)) merged.entries.push_back(std::move(entry));
    }
    libraryMerge(bytes, message);
    for (auto& entry : merged.entries) {
        // Computed over the joined old and new bytes, since that is what the merged message should
        // now hold.
        if (entry.libraryForm.empty()) entry.libraryForm = libraryFormOf(entry.bytes);
    }
    // Records the library read otherwise than our reader (none known) keep
    // no bytes.
    std::erase_if(merged.entries, [&](const Entry& entry) { return !applies(message, entry); });
    kept = std::move(merged);
}

std::string encodeAnalyticsMessage(const Message& message, const AnalyticsUnknownBytes& kept) {
    if (kept.empty()) return message.SerializeAsString();
    const wire::ResolvedUnknownBytes resolved(message, kept);
    // Entries may exist and yet none apply, for instance after the caller cleared the unknown
    // fields.
    if (resolved.empty()) return message.SerializeAsString();
    // Has to follow the last change to the message and come before writeMessage.
    message.ByteSizeLong();  // caches the sizes the library's field writer uses
    std::string out;
    writeMessage(message, resolved, out);
    return out;
}

std::string analyticsUnknownFields(const Message& message, const AnalyticsUnknownBytes& kept) {
    if (const auto* entry = entryAt(kept, {}); entry != nullptr && applies(message, *entry)) return entry->bytes;
    return wire::libraryUnknownBytes(message);
}

void setAnalyticsUnknownFields(Message& message, AnalyticsUnknownBytes& kept, std::string_view records) {
    checkSize(records);
    wire::WireRecordScanner scanner(records);
    // There is no message type to go by here, as the records are all unknown fields.
    scanner.scan(nullptr);
    auto& unknown = *message.GetReflection()->MutableUnknownFields(&message);
    unknown.Clear();
    if (!records.empty() && !unknown.ParseFromArray(records.data(), static_cast<int>(records.size()))) {
        refuseEncoding("The unknown fields are not a run of whole records.");
    }
    // Replaces only the root's entry; those of nested messages stay.
    std::erase_if(kept.entries, [](const Entry& entry) { return entry.path.empty(); });
    // Short forms need no entry, as the library writes them back unchanged.
    if (scanner.foundLongForm()) kept.entries.push_back({{}, std::string(records), wire::libraryUnknownBytes(message)});
}

}  // namespace nvk
