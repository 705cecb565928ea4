/*
 * Compares and hashes protobuf messages through reflection, walking the present fields and
 * descending into nested messages. messagesEqual and hashMessage are the two recursive walks;
 * valuesEqual and hashValue handle one value each and call back into them for message fields. The
 * two walks follow the same rules for text, signed zero, map order and unknown fields, so a change
 * to one side needs the matching change on the other, or equal messages could get different
 * hashes. Where the caller kept unknown bytes, they are resolved once per message at the entry
 * point and passed down by pointer.
 */
#include "nvk/AnalyticsEventSchema.h"
#include "nvk/AnalyticsWireMessage.h"

#include "ResolvedUnknownBytes.h"

#include "nvk/UTF8.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>

#include <unicode/normalizer2.h>

#include <cmath>
#include <functional>
#include <map>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace nvk {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

using wire::ResolvedUnknownBytes;

// The kept unknown bytes of each side, when the caller has any.
struct KeptSides {
    // Null means the caller supplied no kept bytes. The pointers are borrowed from locals of the
    // public entry point, which outlive the whole recursive comparison.
    const ResolvedUnknownBytes* a = nullptr;
    const ResolvedUnknownBytes* b = nullptr;
};

// Declared ahead because valuesEqual and messagesEqual call each other for nested messages.
bool messagesEqual(const Message& a, const Message& b, KeptSides kept);

// The chat product's event files (the core chat events and the feature
// events) compare their strings as Unicode text under canonical equivalence;
// the envelope and the other event files compare bytes.
bool comparesTextCanonically(const FieldDescriptor& field) {
    // The choice follows the file that declares the field, not the message being compared at the
    // root, so one comparison can use both rules: an envelope's own strings by bytes, and those of
    // a chat event nested in it as Unicode text.
    const auto& file = field.file()->name();
    return file == "quorrel_chat_events.proto" || file == "quorrel_chat_partner_referral_events.proto" ||
           file == "quorrel_ads_files_health_image_home_events.proto" ||
           file == "quorrel_image_model_picker_places_product_events.proto";
}

// The map_key() of a type that is not a map entry is null, so an ordinary field never matches
// here.
bool isMapKey(const FieldDescriptor& field) {
    return field.containing_type()->map_key() == &field;
}

bool isASCII(std::string_view text) {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
    // as less than 0x80.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

const icu::Normalizer2* nfc() {
    // Looked up once, on first use, with thread-safe static initialization. ICU owns the instance,
    // so nothing here frees it. A failed lookup is remembered as null, and canonicalForm then
    // reports no other form for any text.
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
    // The ASCII test comes first as the cheapest and, for plain identifiers, the deciding one.
    // Malformed UTF-8 has to stop here because ICU would replace its bad bytes, and different
    // malformed strings could then come out the same.
    if (isASCII(text) || !isWellFormedUTF8(text) || nfc() == nullptr) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::StringPiece piece(text.data(), static_cast<std::int32_t>(text.size()));
    // A failed check does not end the work: the text goes on to full normalization, which has its
    // own status.
    if (nfc()->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::nullopt;
    std::string normalized;
    icu::StringByteSink<std::string> sink(&normalized, static_cast<std::int32_t>(text.size()));
    // ICU functions return at once when handed a failure status, so an error left by the check
    // above would make the normalization do nothing.
    status = U_ZERO_ERROR;
    nfc()->normalizeUTF8(0, piece, sink, nullptr, status);
    // On failure the partly written output is dropped, and callers fall back on the bytes as they
    // stand.
    if (U_FAILURE(status)) return std::nullopt;
    return normalized;
}

bool textEqual(std::string_view a, std::string_view b) {
    // Identical bytes are settled without normalizing, which covers malformed text as well.
    if (a == b) return true;
    const auto canonicalA = canonicalForm(a);
    const auto canonicalB = canonicalForm(b);
    if (!canonicalA && !canonicalB) return false;  // both in NFC (or not text) and different
    // A side without another form stands for itself. For example, "e" followed by U+0301 (65 CC
    // 81) normalizes to U+00E9 (C3 A9) and so equals a string that already holds U+00E9.
    return std::string_view(canonicalA ? *canonicalA : a) == std::string_view(canonicalB ? *canonicalB : b);
}

// One value of a field: the singular value when index is -1, else the
// repeated element at index.
struct FieldValue {
    // Both references are borrowed, so a FieldValue must not outlive the message or descriptor it
    // was made from. Here it is built as a temporary for one call.
    const Message& message;
    const FieldDescriptor& field;
    int index;

    const Reflection& reflection() const { return *message.GetReflection(); }
    bool repeated() const { return index >= 0; }
};

bool valuesEqual(const FieldValue& a, const FieldValue& b, KeptSides kept) {
    const auto& ra = a.reflection();
    const auto& rb = b.reflection();
    // The descriptor of side a serves both sides. That holds because callers pass values of one
    // field taken from two messages of the same type; reflection aborts on a field of another
    // type.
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
            // Plain floating-point equality: 0.0 equals -0.0, and NaN equals nothing, so a message
            // holding a NaN is not equal even to itself.
            return (a.repeated() ? ra.GetRepeatedDouble(a.message, field, a.index) : ra.GetDouble(a.message, field)) ==
                   (b.repeated() ? rb.GetRepeatedDouble(b.message, field, b.index) : rb.GetDouble(b.message, field));
        case FieldDescriptor::CPPTYPE_FLOAT:
            return (a.repeated() ? ra.GetRepeatedFloat(a.message, field, a.index) : ra.GetFloat(a.message, field)) ==
                   (b.repeated() ? rb.GetRepeatedFloat(b.message, field, b.index) : rb.GetFloat(b.message, field));
        case FieldDescriptor::CPPTYPE_BOOL:
            return (a.repeated() ? ra.GetRepeatedBool(a.message, field, a.index) : ra.GetBool(a.message, field)) ==
                   (b.repeated() ? rb.GetRepeatedBool(b.message, field, b.index) : rb.GetBool(b.message, field));
        case FieldDescriptor::CPPTYPE_ENUM:
            // Enumerations are read as numbers, so a value the enumeration does not list still
            // compares by its number.
            return (a.repeated() ? ra.GetRepeatedEnumValue(a.message, field, a.index)
                                 : ra.GetEnumValue(a.message, field)) ==
                   (b.repeated() ? rb.GetRepeatedEnumValue(b.message, field, b.index)
                                 : rb.GetEnumValue(b.message, field));
        case FieldDescriptor::CPPTYPE_STRING: {
            // The getters may return a reference into the scratch string instead of the message,
            // so each side needs its own, alive until the comparison is done.
            std::string scratchA;
            std::string scratchB;
            const auto& textA = a.repeated() ? ra.GetRepeatedStringReference(a.message, field, a.index, &scratchA)
                                             : ra.GetStringReference(a.message, field, &scratchA);
            const auto& textB = b.repeated() ? rb.GetRepeatedStringReference(b.message, field, b.index, &scratchB)
                                             : rb.GetStringReference(b.message, field, &scratchB);
            // Map keys stay with byte comparison because mapsEqual pairs entries by the key's
            // bytes. Two canonically equivalent keys are two separate entries.
            if (comparesTextCanonically(*field) && !isMapKey(*field)) return textEqual(textA, textB);
            return textA == textB;
        }
        case FieldDescriptor::CPPTYPE_MESSAGE:
            // Kept bytes are passed on unchanged: they are looked up per message, at whatever
            // depth it sits.
            return messagesEqual(
                a.repeated() ? ra.GetRepeatedMessage(a.message, field, a.index) : ra.GetMessage(a.message, field),
                b.repeated() ? rb.GetRepeatedMessage(b.message, field, b.index) : rb.GetMessage(b.message, field),
                kept);
    }
    return false;
}

// A map key as text, enough to pair the entries of two maps of one type.
std::string mapKey(const Message& entry) {
    // Only keys of one map field are ever compared with each other, so the text needs no type
    // mark: a string key "1" and an integer key 1 cannot meet in one lookup.
    const auto* key = entry.GetDescriptor()->map_key();
    const auto& reflection = *entry.GetReflection();
    switch (key->cpp_type()) {
        case FieldDescriptor::CPPTYPE_STRING: return reflection.GetString(entry, key);
        case FieldDescriptor::CPPTYPE_INT32: return std::to_string(reflection.GetInt32(entry, key));
        case FieldDescriptor::CPPTYPE_INT64: return std::to_string(reflection.GetInt64(entry, key));
        case FieldDescriptor::CPPTYPE_UINT32: return std::to_string(reflection.GetUInt32(entry, key));
        case FieldDescriptor::CPPTYPE_UINT64: return std::to_string(reflection.GetUInt64(entry, key));
        case FieldDescriptor::CPPTYPE_BOOL: return reflection.GetBool(entry, key) ? "true" : "false";
        // The cases above cover the key types protobuf allows; floating-point, enumeration and
        // message keys are not permitted in a map.
        default: return {};
    }
}

bool mapsEqual(const Message& a, const Message& b, const FieldDescriptor& field, KeptSides kept) {
    const auto& ra = *a.GetReflection();
    const auto& rb = *b.GetReflection();
    const int size = ra.FieldSize(a, &field);
    // Equal sizes are what let the loop below check one direction only. With unique keys, n
    // entries of b that each find a partner among the n of a leave none of a's over.
    if (size != rb.FieldSize(b, &field)) return false;
    std::map<std::string, const Message*, std::less<>> entries;
    for (int i = 0; i < size; ++i) {
        const auto& entry = ra.GetRepeatedMessage(a, &field, i);
        // Holds pointers to the entries inside a, which stay valid because neither message is
        // changed during the comparison.
        entries[mapKey(entry)] = &entry;
    }
    const auto* valueField = field.message_type()->map_value();
    for (int i = 0; i < size; ++i) {
        const auto& entry = rb.GetRepeatedMessage(b, &field, i);
        const auto found = entries.find(mapKey(entry));
        // The key has been matched by the lookup, so only the value remains. Index -1 reads it as
        // a singular field of the entry message.
        if (found == entries.end() || !valuesEqual({*found->second, *valueField, -1}, {entry, *valueField, -1}, kept)) {
            return false;
        }
    }
    return true;
}

bool messagesEqual(const Message& a, const Message& b, KeptSides kept) {
    // Descriptors are compared by identity, so equally named types from two descriptor pools count
    // as different. The code below relies on this, using a's field descriptors to read b.
    if (a.GetDescriptor() != b.GetDescriptor()) return false;
    const auto& ra = *a.GetReflection();
    const auto& rb = *b.GetReflection();
    std::vector<const FieldDescriptor*> fieldsA;
    std::vector<const FieldDescriptor*> fieldsB;
    ra.ListFields(a, &fieldsA);
    rb.ListFields(b, &fieldsB);
    // ListFields gives the present fields in ascending number, so this one comparison settles
    // presence. An optional field explicitly set to 0 is listed and therefore differs from an
    // unset one, while a field without presence is not listed at its default.
    if (fieldsA != fieldsB) return false;
    for (const auto* field : fieldsA) {
        if (field->is_map()) {
            if (!mapsEqual(a, b, *field, kept)) return false;
        } else if (field->is_repeated()) {
            const int size = ra.FieldSize(a, field);
            // Repeated fields compare by position, so [1, 2] and [2, 1] differ, unlike the entries
            // of a map.
            if (size != rb.FieldSize(b, field)) return false;
            for (int i = 0; i < size; ++i) {
                if (!valuesEqual({a, *field, i}, {b, *field, i}, kept)) return false;
            }
        } else if (!valuesEqual({a, *field, -1}, {b, *field, -1}, kept)) {
            return false;
        }
    }
    const auto& unknownA = ra.GetUnknownFields(a);
    const auto& unknownB = rb.GetUnknownFields(b);
    // Settles the cases where a side has no unknown fields before any bytes are fetched: equal if
    // neither has them, unequal if just one does.
    if (unknownA.empty() || unknownB.empty()) return unknownA.empty() && unknownB.empty();
    std::string scratchA;
    std::string scratchB;
    // Unknown fields are compared as bytes, not field by field, so the same records in another
    // order are unequal.
    return wire::unknownBytesOf(a, kept.a, scratchA) == wire::unknownBytesOf(b, kept.b, scratchB);
}

// Hashing walks the present fields in ascending number, as the encoder
// does, and feeds each value in the form equality compares: a zero of
// either sign as zero, a string of the chat product's event files in NFC, map
// entries in any order. Equal messages therefore hash alike.
void mix(std::size_t& seed, std::size_t value) {
    // The result depends on the order of the calls, which keeps [1, 2] apart from [2, 1]. With a
    // 64-bit size_t, seed 0 and value 1 give 0x9e3779b97f4a7c16. Unsigned arithmetic wraps, so
    // overflow is harmless.
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

std::size_t hashDouble(double value) {
    // Float values arrive here widened to double, which is exact, so equal floats stay equal.
    if (value == 0) return 0;  // -0 too
    return std::hash<double>()(value);
}

std::size_t hashMessage(const Message& message, const ResolvedUnknownBytes* kept);

std::size_t hashValue(const FieldValue& value, const ResolvedUnknownBytes* kept) {
    // Each case below has its counterpart in valuesEqual. What compares equal there has to give
    // the same number here.
    const auto& reflection = value.reflection();
    const auto* field = &value.field;
    const auto& message = value.message;
    const bool repeated = value.repeated();
    const int index = value.index;
    switch (field->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32:
            // The narrower integer is widened before hashing, keeping its sign, so -1 is hashed as
            // the 64-bit -1.
            return std::hash<std::int64_t>()(repeated ? reflection.GetRepeatedInt32(message, field, index)
                                                      : reflection.GetInt32(message, field));
        case FieldDescriptor::CPPTYPE_INT64:
            return std::hash<std::int64_t>()(repeated ? reflection.GetRepeatedInt64(message, field, index)
                                                      : reflection.GetInt64(message, field));
        case FieldDescriptor::CPPTYPE_UINT32:
            return std::hash<std::uint64_t>()(repeated ? reflection.GetRepeatedUInt32(message, field, index)
                                                       : reflection.GetUInt32(message, field));
        case FieldDescriptor::CPPTYPE_UINT64:
            return std::hash<std::uint64_t>()(repeated ? reflection.GetRepeatedUInt64(message, field, index)
                                                       : reflection.GetUInt64(message, field));
        case FieldDescriptor::CPPTYPE_DOUBLE:
            return hashDouble(repeated ? reflection.GetRepeatedDouble(message, field, index)
                                       : reflection.GetDouble(message, field));
        case FieldDescriptor::CPPTYPE_FLOAT:
            return hashDouble(repeated ? reflection.GetRepeatedFloat(message, field, index)
                                       : reflection.GetFloat(message, field));
        case FieldDescriptor::CPPTYPE_BOOL:
            // Two distinct non-zero values; any fixed pair would keep equal booleans alike.
            return (repeated ? reflection.GetRepeatedBool(message, field, index) : reflection.GetBool(message, field))
                       ? 1
                       : 2;
        case FieldDescriptor::CPPTYPE_ENUM:
            return std::hash<std::int64_t>()(repeated ? reflection.GetRepeatedEnumValue(message, field, index)
                                                      : reflection.GetEnumValue(message, field));
        case FieldDescriptor::CPPTYPE_STRING: {
            std::string scratch;
            const auto& text = repeated ? reflection.GetRepeatedStringReference(message, field, index, &scratch)
                                        : reflection.GetStringReference(message, field, &scratch);
            // Has to be the same condition as in valuesEqual. If text were normalized there and
            // not here, two equal spellings of one string would hash apart.
            if (comparesTextCanonically(*field) && !isMapKey(*field)) {
                // No canonical form means the text is hashed as it stands. U+00E9 is hashed
                // directly and "e" with U+0301 through its NFC form, and both feed the same bytes
                // C3 A9.
                if (const auto canonical = canonicalForm(text)) return std::hash<std::string_view>()(*canonical);
            }
            return std::hash<std::string_view>()(text);
        }
        case FieldDescriptor::CPPTYPE_MESSAGE:
            // Nested messages are hashed without their type name, as the field already fixes the
            // type.
            return hashMessage(repeated ? reflection.GetRepeatedMessage(message, field, index)
                                        : reflection.GetMessage(message, field),
                               kept);
    }
    return 0;
}

std::size_t hashMessage(const Message& message, const ResolvedUnknownBytes* kept) {
    const auto& reflection = *message.GetReflection();
    std::vector<const FieldDescriptor*> fields;
    reflection.ListFields(message, &fields);
    // Starting from the count gives a message without present fields the seed 0; if it has no
    // unknown fields either, 0 is the result.
    std::size_t seed = fields.size();
    for (const auto* field : fields) {
        // The number ties each value to its field, so the value 5 in field 1 and the value 5 in
        // field 2 lead to different inputs.
        mix(seed, static_cast<std::size_t>(field->number()));
        if (field->is_map()) {
            // Entries in any order: a sum of the hashes of key and value.
            const auto* key = field->message_type()->map_key();
            const auto* value = field->message_type()->map_value();
            std::size_t entries = 0;
            const int size = reflection.FieldSize(message, field);
            for (int i = 0; i < size; ++i) {
                const auto& entry = reflection.GetRepeatedMessage(message, field, i);
                std::size_t pair = hashValue({entry, *key, -1}, kept);
                // Mixing key and value first binds them together: {a: 1, b: 2} and {a: 2, b: 1}
                // hold the same keys and values but sum different pairs.
                mix(pair, hashValue({entry, *value, -1}, kept));
                // Addition gives the same total in any order, and wrapping on overflow does not
                // change that.
                entries += pair;
            }
            mix(seed, entries);
        } else if (field->is_repeated()) {
            const int size = reflection.FieldSize(message, field);
            // The length marks where the elements end, so their hashes are not simply run together
            // with what follows in the next field.
            mix(seed, static_cast<std::size_t>(size));
            for (int i = 0; i < size; ++i) mix(seed, hashValue({message, *field, i}, kept));
        } else {
            mix(seed, hashValue({message, *field, -1}, kept));
        }
    }
    const auto& unknown = reflection.GetUnknownFields(message);
    if (!unknown.empty()) {
        std::string scratch;
        // Uses the same bytes that messagesEqual compares. Without unknown fields nothing is mixed
        // in, which matches the empty case there.
        mix(seed, std::hash<std::string_view>()(wire::unknownBytesOf(message, kept, scratch)));
    }
    return seed;
}

}  // namespace

bool analyticsMessagesEqual(const Message& a, const Message& b) { return messagesEqual(a, b, {}); }

std::size_t analyticsMessageHash(const Message& message) {
    // The type name goes in here because hashMessage looks only at contents; otherwise the empty
    // messages of all types would share one hash.
    std::size_t seed = std::hash<std::string_view>()(message.GetDescriptor()->full_name());
    mix(seed, hashMessage(message, nullptr));
    return seed;
}

bool analyticsMessagesEqual(const Message& a, const AnalyticsUnknownBytes& keptA, const Message& b,
                            const AnalyticsUnknownBytes& keptB) {
    // With nothing kept on either side there is nothing to resolve. If only one side has kept
    // bytes, both are still resolved, so each goes through the same lookup.
    if (keptA.empty() && keptB.empty()) return messagesEqual(a, b, {});
    // Each side is resolved against its own message, since kept bytes are found by paths that
    // start at that message. Both objects must live until messagesEqual returns.
    const ResolvedUnknownBytes resolvedA(a, keptA);
    const ResolvedUnknownBytes resolvedB(b, keptB);
    return messagesEqual(a, b, {&resolvedA, &resolvedB});
}

std::size_t analyticsMessageHash(const Message& message, const AnalyticsUnknownBytes& kept) {
    // Hands over to the plain overload; the steps below repeat its order, type name first and
    // contents second, so both give a hash of the same build.
    if (kept.empty()) return analyticsMessageHash(message);
    const ResolvedUnknownBytes resolved(message, kept);
    std::size_t seed = std::hash<std::string_view>()(message.GetDescriptor()->full_name());
    mix(seed, hashMessage(message, &resolved));
    return seed;
}

}  // namespace nvk
