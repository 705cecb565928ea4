/*
 * Converts between JSON values and plain text forms, and reads JSON that is itself carried in a
 * string. readTextMembers flattens an object into pairs of name and text, and writeTextMembers
 * writes such pairs back with string values. JSONString turns a failed read into none after
 * reporting it.
 */
#include "nvk/CodingError.h"
#include "nvk/JSONEncodedDictionary.h"
#include "nvk/JSONString.h"
#include "nvk/OnDecodeError.h"

#include <array>
#include <charconv>
#include <cmath>

namespace nvk {

std::optional<bool> TextForm<bool>::fromText(std::string_view text) {
    if (text == "true") return true;
    if (text == "false") return false;
    return std::nullopt;
}

std::optional<double> TextForm<double>::fromText(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end check is what refuses
    // "1.5x". A number out of range, such as "1e999", comes back as an error code.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

namespace {
std::string shortestDoubleText(double value) {
    // The shortest form that reads back to the same double takes at most 24 characters, so 32
    // leave room.
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return {buffer.data(), result.ptr};
}
}  // namespace

std::string TextForm<double>::text(double value) {
    std::string text = shortestDoubleText(value);
    // Keeps a whole double recognisable as one: 3 becomes "3.0", while "1e+20" already shows an
    // exponent and infinities and NaN stay as they are.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

namespace detail {

namespace {
// A member value's text: texts as they are, numbers as digits (a whole
// double without ".0"), Booleans as true/false; containers and null none.
std::optional<std::string> scalarText(const JSONValue& value) {
    if (const auto* text = value.string()) return *text;
    if (const auto* integer = value.integer()) return std::to_string(*integer);
    if (const auto* number = value.double_()) {
        std::string text = shortestDoubleText(*number);
        if (text.ends_with(".0")) text.resize(text.size() - 2);
        return text;
    }
    if (const auto* truth = value.boolean()) return *truth ? "true" : "false";
    return std::nullopt;
}
}  // namespace

std::optional<TextMembers> readTextMembers(Decoder& decoder) {
    (void)decoder.singleValueContainer();
    const JSONValue value = JSONValue::decode(decoder);
    const auto* object = value.object();
    if (object == nullptr) return std::nullopt;
    TextMembers members;
    members.reserve(object->size());
    for (const auto& [name, member] : *object) {
        // A member without a scalar form is skipped and the rest are kept; none for the whole
        // result means that the root was not an object.
        if (auto text = scalarText(member)) members.emplace_back(name, std::move(*text));
    }
    return members;
}

void writeTextMembers(const TextMembers& members, Encoder& encoder) {
    JSONValue::Object object;
    // If a name occurs twice in the list, the later text wins.
    for (const auto& [name, text] : members) object.insert_or_assign(name, JSONValue(text));
    JSONValue(std::move(object)).encode(encoder);
}

void throwExpectedDictionary(const Decoder& decoder) {
    throw DecodingError::dataCorrupted(
        {decoder.codingPath(), "Expected dictionary to decode JSON object.", nullptr});
}

}  // namespace detail

JSONString JSONString::decode(Decoder& decoder) {
    const auto container = decoder.singleValueContainer();
    if (container.decodeNil()) return {};
    try {
        // Both the string read and the parse are inside the try, so an Error from either is
        // reported and gives none. The null above gives none without a report.
        return {JSONValue::parse(container.decodeString())};
    } catch (const Error& error) {
        reportDecodeError(decoder, typeid(JSONString), error);
        return {};
    }
}

void JSONString::encode(Encoder& encoder) const {
    if (wrappedValue) encoder.singleValueContainer().encodeString(wrappedValue->encoded());
}

}  // namespace nvk
