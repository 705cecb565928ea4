/*
 * Scans protobuf wire data record by record and picks out those the descriptors do not account
 * for. For each record message() reads the tag, has skipPayload() move past the payload, and then
 * either ignores it, descends into it as a nested message or reports it as unknown. All positions
 * are offsets into the one input, and each reader advances `at` by reference within the bounds of
 * its enclosing payload. `path_` follows the descent, so collected bytes land under the message
 * that held them.
 */
#include "WireRecordScanner.h"

#include "nvk/Error.h"

#include <cstdint>

namespace nvk::wire {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

[[noreturn]] void refuseWire(const std::string& what, std::size_t at) {
    throw Error("google.protobuf.util.Status", 3, what + " at byte " + std::to_string(at) + ".");
}

// The default covers the varint types: integers, booleans and enums.
int declaredWireType(const FieldDescriptor& field) {
    switch (field.type()) {
        case FieldDescriptor::TYPE_DOUBLE:
        case FieldDescriptor::TYPE_FIXED64:
        case FieldDescriptor::TYPE_SFIXED64: return 1;
        case FieldDescriptor::TYPE_FLOAT:
        case FieldDescriptor::TYPE_FIXED32:
        case FieldDescriptor::TYPE_SFIXED32: return 5;
        case FieldDescriptor::TYPE_STRING:
        case FieldDescriptor::TYPE_BYTES:
        case FieldDescriptor::TYPE_MESSAGE: return 2;
        case FieldDescriptor::TYPE_GROUP: return 3;
        default: return 0;
    }
}

// As the library decides: a record of a declared number but another wire
// type (other than a packed run of a packable list) is an unknown record.
bool fitsField(const FieldDescriptor& field, int wireType) {
    return wireType == declaredWireType(field) || (wireType == 2 && field.is_packable());
}

}  // namespace

WireRecordScanner::WireRecordScanner(std::string_view input, std::map<Path, UnknownRun>* runs,
                                     const Message* existing)
    : input_(input), runs_(runs), existing_(existing) {}

void WireRecordScanner::scan(const Descriptor* type) { message(0, input_.size(), type, 0, existing_); }

// Builds the value from groups of seven bits, lowest first: B8 08 gives 56 + (8 << 7) = 1080. It
// also reports whether the encoding is the shortest: 01 and 81 00 both mean 1, but the second ends
// in a needless zero group. A lone 00 is the shortest form of zero, hence the test for the first
// byte.
WireRecordScanner::Varint WireRecordScanner::readVarint(std::size_t& at, std::size_t end) const {
    const std::size_t start = at;
    std::uint64_t value = 0;
    for (int i = 0; i < 10; ++i) {
        if (at >= end) refuseWire("Truncated varint", start);
        const auto byte = static_cast<unsigned char>(input_[at++]);
        value |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * i);
        if ((byte & 0x80) == 0) {
            // The library writes no trailing zero group, and a tenth byte
            // carries one bit.
            return {value, i == 0 || (byte != 0 && (i < 9 || byte == 1))};
        }
    }
    refuseWire("Varint longer than ten bytes", start);
}

// Leaves `at` just after the payload, or throws when the payload would run past `end`.
bool WireRecordScanner::skipPayload(int wireType, int number, std::size_t& at, std::size_t end,
                                    std::size_t recordStart, int depth, std::size_t& payloadBegin) {
    switch (wireType) {
        case 0: return readVarint(at, end).shortest;
        case 1:
        case 5: {
            const std::size_t width = wireType == 1 ? 8 : 4;
            if (end - at < width) refuseWire("Truncated record", recordStart);
            at += width;
            return true;
        }
        case 2: {
            const auto length = readVarint(at, end);
            // Compared as 64-bit values before any addition, so a huge length cannot wrap the
            // position around.
            if (length.value > end - at) refuseWire("Truncated record", recordStart);
            payloadBegin = at;
            at += static_cast<std::size_t>(length.value);
            return length.shortest;
        }
        case 3: return skipGroup(number, at, end, depth + 1);
        case 4: refuseWire("End of a group that was not started", recordStart);
        default: refuseWire("Invalid wire type " + std::to_string(wireType), recordStart);
    }
}

// Reads records until the end tag with the group's own number. For field 3, the bytes 1B 08 01 1C
// are a start tag, one inner record and the matching end tag; `at` arrives just after the 1B.
// Inner groups come back here through skipPayload() one level deeper.
bool WireRecordScanner::skipGroup(int number, std::size_t& at, std::size_t end, int depth) {
    if (depth > kMaxWireNesting) refuseWire("Records nested more than 100 levels deep", at);
    bool shortest = true;
    for (;;) {
        if (at >= end) refuseWire("Truncated group", at);
        const std::size_t start = at;
        const auto tag = readVarint(at, end);
        if (tag.value > 0xFFFFFFFFu || (tag.value >> 3) == 0) refuseWire("Malformed tag", start);
        shortest = shortest && tag.shortest;
        const int innerNumber = static_cast<int>(tag.value >> 3);
        const int wireType = static_cast<int>(tag.value & 7);
        if (wireType == 4) {
            if (innerNumber != number) refuseWire("End of a group that was not started", start);
            return shortest;
        }
        std::size_t payloadBegin = 0;
        // The call stands first so that it runs even after a long form was seen; the other way
        // round, && would skip it and `at` would not advance.
        shortest = skipPayload(wireType, innerNumber, at, end, start, depth, payloadBegin) && shortest;
    }
}

void WireRecordScanner::message(std::size_t at, std::size_t end, const Descriptor* type, int depth,
                                const Message* existing) {
    if (depth > kMaxWireNesting) refuseWire("Records nested more than 100 levels deep", at);
    // Elements of each repeated message field met so far, when collecting.
    std::map<int, int> elements;
    while (at < end) {
        const std::size_t start = at;
        const auto tag = readVarint(at, end);
        if (tag.value > 0xFFFFFFFFu || (tag.value >> 3) == 0) refuseWire("Malformed tag", start);
        const int number = static_cast<int>(tag.value >> 3);
        const int wireType = static_cast<int>(tag.value & 7);
        std::size_t payloadBegin = 0;
        // skipPayload() has to come before tag.shortest here too, or a long-form tag would leave
        // its payload unread.
        const bool shortest = skipPayload(wireType, number, at, end, start, depth, payloadBegin) && tag.shortest;

        const FieldDescriptor* field = type != nullptr ? type->FindFieldByNumber(number) : nullptr;
        if (field != nullptr && fitsField(*field, wireType)) {
            // Known scalars, strings and maps need no further look. Map entries have no place in a
            // path, and messageAt() refuses them as well.
            if (wireType != 2 || field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE || field->is_map()) continue;
            if (runs_ == nullptr) {
                message(payloadBegin, at, field->message_type(), depth + 1, nullptr);
                continue;
            }
            // The nested message's place in the tree after merging: a
            // singular field merges every record into one message, a
            // repeated one appends an element per record.
            const Message* nested = nullptr;
            int index = -1;
            if (field->is_repeated()) {
                const int before = existing != nullptr ? existing->GetReflection()->FieldSize(*existing, field) : 0;
                // With two elements already in `existing`, the first new record gets index 2 and
                // the next one 3. `nested` stays null, as an appended element starts out empty.
                index = before + elements[number]++;
            } else if (existing != nullptr && existing->GetReflection()->HasField(*existing, field)) {
                nested = &existing->GetReflection()->GetMessage(*existing, field);
            }
            // The index stays -1 for a singular field, the form messageAt() expects.
            path_.push_back({number, index});
            message(payloadBegin, at, field->message_type(), depth + 1, nested);
            path_.pop_back();
            continue;
        }
        foundUnknown_ = true;
        // Only unknown records get this far, so a long form in a known scalar field does not
        // count.
        foundLongForm_ = foundLongForm_ || !shortest;
        if (runs_ != nullptr) {
            // The run is created at the first unknown record of this message. Later ones are
            // appended with their tags, in input order, even when known records stood between
            // them.
            auto& run = (*runs_)[path_];
            run.bytes.append(input_.substr(start, at - start));
            run.longForm = run.longForm || !shortest;
        }
    }
}

}  // namespace nvk::wire
