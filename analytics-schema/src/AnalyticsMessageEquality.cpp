#include "nvk/AnalyticsEventSchema.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>

#include <unicode/normalizer2.h>
#include <unicode/utf8.h>

#include <cmath>
#include <functional>
#include <map>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace nvk {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

bool messagesEqual(const Message& a, const Message& b);

// The core chat events compare their strings as Unicode text under canonical
// equivalence; the envelope and the other event files compare bytes.
bool comparesTextCanonically(const FieldDescriptor& field) {
    const auto& file = field.file()->name();
    return file == "quorrel_chat_events.proto" || file == "quorrel_chat_partner_referral_events.proto";
}

bool isMapKey(const FieldDescriptor& field) {
    return field.containing_type()->map_key() == &field;
}

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isUTF8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    if (static_cast<std::size_t>(length) != text.size()) return false;
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

const icu::Normalizer2* nfc() {
    static const icu::Normalizer2* normalizer = [] {
        UErrorCode status = U_ZERO_ERROR;
        const auto* instance = icu::Normalizer2::getNFCInstance(status);
        return U_SUCCESS(status) ? instance : nullptr;
    }();
    return normalizer;
}

// The NFC form of UTF-8 text that is not in NFC already; none for ASCII,
// text in NFC and text that is not UTF-8.
std::optional<std::string> canonicalForm(std::string_view text) {
    if (isASCII(text) || !isUTF8(text) || nfc() == nullptr) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::StringPiece piece(text.data(), static_cast<std::int32_t>(text.size()));
    if (nfc()->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::nullopt;
    std::string normalized;
    icu::StringByteSink<std::string> sink(&normalized, static_cast<std::int32_t>(text.size()));
    status = U_ZERO_ERROR;
    nfc()->normalizeUTF8(0, piece, sink, nullptr, status);
    if (U_FAILURE(status)) return std::nullopt;
    return normalized;
}

bool textEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    const auto canonicalA = canonicalForm(a);
    const auto canonicalB = canonicalForm(b);
    if (!canonicalA && !canonicalB) return false;  // both in NFC (or not text) and different
    return std::string_view(canonicalA ? *canonicalA : a) == std::string_view(canonicalB ? *canonicalB : b);
}

// One value of a field: the singular value when index is -1, else the
// repeated element at index.
struct FieldValue {
    const Message& message;
    const FieldDescriptor& field;
    int index;

    const Reflection& reflection() const { return *message.GetReflection(); }
    bool repeated() const { return index >= 0; }
};

bool valuesEqual(const FieldValue& a, const FieldValue& b) {
    const auto& ra = a.reflection();
    const auto& rb = b.reflection();
    const auto* field = &a.field;
    switch (field->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32:
            return (a.repeated() ? ra.GetRepeatedInt32(a.message, field, a.index) : ra.GetInt32(a.message, field)) ==
                   (b.repeated() ? rb.GetRepeatedInt32(b.message, field, b.index) : rb.GetInt32(b.message, field));
        case FieldDescriptor::CPPTYPE_INT64:
            return (a.repeated() ? ra.GetRepeatedInt64(a.message, field, a.index) : ra.GetInt64(a.message, field)) ==
                   (b.repeated() ? rb.GetRepeatedInt64(b.message, field, b.index) : rb.GetInt64(b.message, field));
        case FieldDescriptor::CPPTYPE_UINT32:
            return (a.repeated() ? ra.GetRepeatedUInt32(a.message, field, a.index) : ra.GetUInt32(a.message, field)) ==
                   (b.repeated() ? rb.GetRepeatedUInt32(b.message, field, b.index) : rb.GetUInt32(b.message, field));
        case FieldDescriptor::CPPTYPE_UINT64:
            return (a.repeated() ? ra.GetRepeatedUInt64(a.message, field, a.index) : ra.GetUInt64(a.message, field)) ==
                   (b.repeated() ? rb.GetRepeatedUInt64(b.message, field, b.index) : rb.GetUInt64(b.message, field));
        case FieldDescriptor::CPPTYPE_DOUBLE:
            return (a.repeated() ? ra.GetRepeatedDouble(a.message, field, a.index) : ra.GetDouble(a.message, field)) ==
                   (b.repeated() ? rb.GetRepeatedDouble(b.message, field, b.index) : rb.GetDouble(b.message, field));
        case FieldDescriptor::CPPTYPE_FLOAT:
            return (a.repeated() ? ra.GetRepeatedFloat(a.message, field, a.index) : ra.GetFloat(a.message, field)) ==
                   (b.repeated() ? rb.GetRepeatedFloat(b.message, field, b.index) : rb.GetFloat(b.message, field));
        case FieldDescriptor::CPPTYPE_BOOL:
            return (a.repeated() ? ra.GetRepeatedBool(a.message, field, a.index) : ra.GetBool(a.message, field)) ==
                   (b.repeated() ? rb.GetRepeatedBool(b.message, field, b.index) : rb.GetBool(b.message, field));
        case FieldDescriptor::CPPTYPE_ENUM:
            return (a.repeated() ? ra.GetRepeatedEnumValue(a.message, field, a.index)
                                 : ra.GetEnumValue(a.message, field)) ==
                   (b.repeated() ? rb.GetRepeatedEnumValue(b.message, field, b.index)
                                 : rb.GetEnumValue(b.message, field));
        case FieldDescriptor::CPPTYPE_STRING: {
            std::string scratchA;
            std::string scratchB;
            const auto& textA = a.repeated() ? ra.GetRepeatedStringReference(a.message, field, a.index, &scratchA)
                                             : ra.GetStringReference(a.message, field, &scratchA);
            const auto& textB = b.repeated() ? rb.GetRepeatedStringReference(b.message, field, b.index, &scratchB)
                                             : rb.GetStringReference(b.message, field, &scratchB);
            if (comparesTextCanonically(*field) && !isMapKey(*field)) return textEqual(textA, textB);
            return textA == textB;
        }
        case FieldDescriptor::CPPTYPE_MESSAGE:
            return messagesEqual(
                a.repeated() ? ra.GetRepeatedMessage(a.message, field, a.index) : ra.GetMessage(a.message, field),
                b.repeated() ? rb.GetRepeatedMessage(b.message, field, b.index) : rb.GetMessage(b.message, field));
    }
    return false;
}

// A map key as text, enough to pair the entries of two maps of one type.
std::string mapKey(const Message& entry) {
    const auto* key = entry.GetDescriptor()->map_key();
    const auto& reflection = *entry.GetReflection();
    switch (key->cpp_type()) {
        case FieldDescriptor::CPPTYPE_STRING: return reflection.GetString(entry, key);
        case FieldDescriptor::CPPTYPE_INT32: return std::to_string(reflection.GetInt32(entry, key));
        case FieldDescriptor::CPPTYPE_INT64: return std::to_string(reflection.GetInt64(entry, key));
        case FieldDescriptor::CPPTYPE_UINT32: return std::to_string(reflection.GetUInt32(entry, key));
        case FieldDescriptor::CPPTYPE_UINT64: return std::to_string(reflection.GetUInt64(entry, key));
        case FieldDescriptor::CPPTYPE_BOOL: return reflection.GetBool(entry, key) ? "true" : "false";
        default: return {};
    }
}

bool mapsEqual(const Message& a, const Message& b, const FieldDescriptor& field) {
    const auto& ra = *a.GetReflection();
    const auto& rb = *b.GetReflection();
    const int size = ra.FieldSize(a, &field);
    if (size != rb.FieldSize(b, &field)) return false;
    std::map<std::string, const Message*, std::less<>> entries;
    for (int i = 0; i < size; ++i) {
        const auto& entry = ra.GetRepeatedMessage(a, &field, i);
        entries[mapKey(entry)] = &entry;
    }
    const auto* valueField = field.message_type()->map_value();
    for (int i = 0; i < size; ++i) {
        const auto& entry = rb.GetRepeatedMessage(b, &field, i);
        const auto found = entries.find(mapKey(entry));
        if (found == entries.end() || !valuesEqual({*found->second, *valueField, -1}, {entry, *valueField, -1})) {
            return false;
        }
    }
    return true;
}

bool messagesEqual(const Message& a, const Message& b) {
    if (a.GetDescriptor() != b.GetDescriptor()) return false;
    const auto& ra = *a.GetReflection();
    const auto& rb = *b.GetReflection();
    std::vector<const FieldDescriptor*> fieldsA;
    std::vector<const FieldDescriptor*> fieldsB;
    ra.ListFields(a, &fieldsA);
    rb.ListFields(b, &fieldsB);
    if (fieldsA != fieldsB) return false;
    for (const auto* field : fieldsA) {
        if (field->is_map()) {
            if (!mapsEqual(a, b, *field)) return false;
        } else if (field->is_repeated()) {
            const int size = ra.FieldSize(a, field);
            if (size != rb.FieldSize(b, field)) return false;
            for (int i = 0; i < size; ++i) {
                if (!valuesEqual({a, *field, i}, {b, *field, i})) return false;
            }
        } else if (!valuesEqual({a, *field, -1}, {b, *field, -1})) {
            return false;
        }
    }
    const auto& unknownA = ra.GetUnknownFields(a);
    const auto& unknownB = rb.GetUnknownFields(b);
    if (unknownA.empty() || unknownB.empty()) return unknownA.empty() && unknownB.empty();
    std::string bytesA;
    std::string bytesB;
    unknownA.SerializeToString(&bytesA);
    unknownB.SerializeToString(&bytesB);
    return bytesA == bytesB;
}

bool isNegativeZero(double value) { return value == 0 && std::signbit(value); }

// Whether the message holds, anywhere, a value that equals another value
// with a different encoding: a negative zero, or a string of the core chat
// events that is not in NFC.
bool needsCanonicalForm(const Message& message) {
    const auto& reflection = *message.GetReflection();
    std::vector<const FieldDescriptor*> fields;
    reflection.ListFields(message, &fields);
    for (const auto* field : fields) {
        const int count = field->is_repeated() ? reflection.FieldSize(message, field) : 1;
        for (int i = 0; i < count; ++i) {
            const bool repeated = field->is_repeated();
            switch (field->cpp_type()) {
                case FieldDescriptor::CPPTYPE_DOUBLE:
                    if (isNegativeZero(repeated ? reflection.GetRepeatedDouble(message, field, i)
                                                : reflection.GetDouble(message, field))) {
                        return true;
                    }
                    break;
                case FieldDescriptor::CPPTYPE_FLOAT:
                    if (isNegativeZero(repeated ? reflection.GetRepeatedFloat(message, field, i)
                                                : reflection.GetFloat(message, field))) {
                        return true;
                    }
                    break;
                case FieldDescriptor::CPPTYPE_STRING: {
                    if (!comparesTextCanonically(*field) || isMapKey(*field)) break;
                    std::string scratch;
                    const auto& text = repeated ? reflection.GetRepeatedStringReference(message, field, i, &scratch)
                                                : reflection.GetStringReference(message, field, &scratch);
                    if (canonicalForm(text)) return true;
                    break;
                }
                case FieldDescriptor::CPPTYPE_MESSAGE:
                    if (needsCanonicalForm(repeated ? reflection.GetRepeatedMessage(message, field, i)
                                                    : reflection.GetMessage(message, field))) {
                        return true;
                    }
                    break;
                default: break;
            }
        }
    }
    return false;
}

// Negative zeros become zeros, strings of the core chat events NFC.
void toCanonicalForm(Message& message) {
    const auto& reflection = *message.GetReflection();
    std::vector<const FieldDescriptor*> fields;
    reflection.ListFields(message, &fields);
    for (const auto* field : fields) {
        const bool repeated = field->is_repeated();
        const int count = repeated ? reflection.FieldSize(message, field) : 1;
        for (int i = 0; i < count; ++i) {
            switch (field->cpp_type()) {
                case FieldDescriptor::CPPTYPE_DOUBLE:
                    if (!isNegativeZero(repeated ? reflection.GetRepeatedDouble(message, field, i)
                                                 : reflection.GetDouble(message, field))) {
                        break;
                    }
                    repeated ? reflection.SetRepeatedDouble(&message, field, i, 0.0)
                             : reflection.SetDouble(&message, field, 0.0);
                    break;
                case FieldDescriptor::CPPTYPE_FLOAT:
                    if (!isNegativeZero(repeated ? reflection.GetRepeatedFloat(message, field, i)
                                                 : reflection.GetFloat(message, field))) {
                        break;
                    }
                    repeated ? reflection.SetRepeatedFloat(&message, field, i, 0.0f)
                             : reflection.SetFloat(&message, field, 0.0f);
                    break;
                case FieldDescriptor::CPPTYPE_STRING: {
                    if (!comparesTextCanonically(*field) || isMapKey(*field)) break;
                    std::string scratch;
                    auto canonical = canonicalForm(repeated
                                                       ? reflection.GetRepeatedStringReference(message, field, i, &scratch)
                                                       : reflection.GetStringReference(message, field, &scratch));
                    if (!canonical) break;
                    repeated ? reflection.SetRepeatedString(&message, field, i, std::move(*canonical))
                             : reflection.SetString(&message, field, std::move(*canonical));
                    break;
                }
                case FieldDescriptor::CPPTYPE_MESSAGE:
                    toCanonicalForm(repeated ? *reflection.MutableRepeatedMessage(&message, field, i)
                                             : *reflection.MutableMessage(&message, field));
                    break;
                default: break;
            }
        }
    }
}

std::string deterministicEncoding(const Message& message) {
    std::string bytes;
    {
        google::protobuf::io::StringOutputStream stream(&bytes);
        google::protobuf::io::CodedOutputStream coded(&stream);
        coded.SetSerializationDeterministic(true);
        message.SerializePartialToCodedStream(&coded);
    }
    return bytes;
}

}  // namespace

bool analyticsMessagesEqual(const Message& a, const Message& b) { return messagesEqual(a, b); }

std::size_t analyticsMessageHash(const Message& message) {
    std::string bytes;
    if (needsCanonicalForm(message)) {
        std::unique_ptr<Message> copy(message.New());
        copy->CopyFrom(message);
        toCanonicalForm(*copy);
        bytes = deterministicEncoding(*copy);
    } else {
        bytes = deterministicEncoding(message);
    }
    return std::hash<std::string_view>()(bytes) ^ std::hash<std::string_view>()(message.GetDescriptor()->full_name());
}

}  // namespace nvk
