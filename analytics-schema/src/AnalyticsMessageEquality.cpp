#include "nvk/AnalyticsEventSchema.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace nvk {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

bool messagesEqual(const Message& a, const Message& b);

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
            return (a.repeated() ? ra.GetRepeatedStringReference(a.message, field, a.index, &scratchA)
                                 : ra.GetStringReference(a.message, field, &scratchA)) ==
                   (b.repeated() ? rb.GetRepeatedStringReference(b.message, field, b.index, &scratchB)
                                 : rb.GetStringReference(b.message, field, &scratchB));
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

// Whether a present floating-point value anywhere in the message is a
// negative zero, which equals zero but encodes differently.
bool hasNegativeZero(const Message& message) {
    const auto& reflection = *message.GetReflection();
    std::vector<const FieldDescriptor*> fields;
    reflection.ListFields(message, &fields);
    for (const auto* field : fields) {
        const auto isNegativeZero = [](double value) { return value == 0 && std::signbit(value); };
        switch (field->cpp_type()) {
            case FieldDescriptor::CPPTYPE_DOUBLE:
            case FieldDescriptor::CPPTYPE_FLOAT:
                if (field->is_repeated()) {
                    for (int i = 0; i < reflection.FieldSize(message, field); ++i) {
                        const double value = field->cpp_type() == FieldDescriptor::CPPTYPE_DOUBLE
                                                 ? reflection.GetRepeatedDouble(message, field, i)
                                                 : reflection.GetRepeatedFloat(message, field, i);
                        if (isNegativeZero(value)) return true;
                    }
                } else if (isNegativeZero(field->cpp_type() == FieldDescriptor::CPPTYPE_DOUBLE
                                              ? reflection.GetDouble(message, field)
                                              : reflection.GetFloat(message, field))) {
                    return true;
                }
                break;
            case FieldDescriptor::CPPTYPE_MESSAGE:
                if (field->is_repeated()) {
                    for (int i = 0; i < reflection.FieldSize(message, field); ++i) {
                        if (hasNegativeZero(reflection.GetRepeatedMessage(message, field, i))) return true;
                    }
                } else if (hasNegativeZero(reflection.GetMessage(message, field))) {
                    return true;
                }
                break;
            default: break;
        }
    }
    return false;
}

void clearNegativeZeros(Message& message) {
    const auto& reflection = *message.GetReflection();
    std::vector<const FieldDescriptor*> fields;
    reflection.ListFields(message, &fields);
    for (const auto* field : fields) {
        const bool isDouble = field->cpp_type() == FieldDescriptor::CPPTYPE_DOUBLE;
        if (isDouble || field->cpp_type() == FieldDescriptor::CPPTYPE_FLOAT) {
            const int count = field->is_repeated() ? reflection.FieldSize(message, field) : 1;
            for (int i = 0; i < count; ++i) {
                const double value = field->is_repeated()
                                         ? (isDouble ? reflection.GetRepeatedDouble(message, field, i)
                                                     : reflection.GetRepeatedFloat(message, field, i))
                                         : (isDouble ? reflection.GetDouble(message, field)
                                                     : reflection.GetFloat(message, field));
                if (value != 0 || !std::signbit(value)) continue;
                if (field->is_repeated()) {
                    isDouble ? reflection.SetRepeatedDouble(&message, field, i, 0.0)
                             : reflection.SetRepeatedFloat(&message, field, i, 0.0f);
                } else {
                    isDouble ? reflection.SetDouble(&message, field, 0.0) : reflection.SetFloat(&message, field, 0.0f);
                }
            }
        } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
            if (field->is_repeated()) {
                for (int i = 0; i < reflection.FieldSize(message, field); ++i) {
                    clearNegativeZeros(*reflection.MutableRepeatedMessage(&message, field, i));
                }
            } else {
                clearNegativeZeros(*reflection.MutableMessage(&message, field));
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
    if (hasNegativeZero(message)) {
        std::unique_ptr<Message> copy(message.New());
        copy->CopyFrom(message);
        clearNegativeZeros(*copy);
        bytes = deterministicEncoding(*copy);
    } else {
        bytes = deterministicEncoding(message);
    }
    return std::hash<std::string_view>()(bytes) ^ std::hash<std::string_view>()(message.GetDescriptor()->full_name());
}

}  // namespace nvk
