/*
 * Walks a parsed JSON tree side by side with a message descriptor and throws at the first value
 * whose kind does not fit. Control circles through the helpers: a message is split into members, a
 * member into list or map items, and an item that is itself a message starts the circle again. The
 * path handed down grows with each step and serves only the error text. Apart from that walk, a
 * scanner over raw text rewrites negative zeros.
 */
#include "ProtobufJSONKinds.h"

#include "nvk/Error.h"

#include "nvk/JSON.h"

namespace nvk::protobuf_json {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using nlohmann::json;

constexpr int kInvalidArgument = 3;

// The default covers the library's binary and discarded kinds, which are not JSON values.
std::string_view kindName(const json& value) {
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return "a Boolean";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float: return "a number";
        case json::value_t::string: return "a string";
        case json::value_t::array: return "a list";
        case json::value_t::object: return "an object";
        default: return "no value";
    }
}

[[noreturn]] void refuse(const std::string& path, std::string_view expected, const json& value) {
    throw Error("google.protobuf.util.Status", kInvalidArgument,
                "Invalid value for field \"" + path + "\": expected " + std::string(expected) + ", got " +
                    std::string(kindName(value)) + ".");
}

// The root has an empty path, so a top-level member gets no leading dot: "flag" at the root,
// "outer.flag" below outer.
std::string member(const std::string& path, const std::string& name) {
    return path.empty() ? name : path + "." + name;
}

// A null where a list or map holds values stands for nothing, so it is
// refused, except where null is itself a value.
bool nullIsAValue(const FieldDescriptor& field) {
    if (field.cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
        return field.message_type()->well_known_type() == Descriptor::WELLKNOWNTYPE_VALUE;
    }
    // Only message descriptors carry a well-known type, so this enumeration is recognised by its
    // full name.
    return field.cpp_type() == FieldDescriptor::CPPTYPE_ENUM &&
           field.enum_type()->full_name() == "google.protobuf.NullValue";
}

// ASCII only and independent of the locale: "KIND_3" and "_a" pass, "3" and the empty string do
// not.
bool isIdentifier(const std::string& text) {
    if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
    for (const char c : text) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        if (!letter && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

// Declared ahead because single and message call each other.
void message(const json& value, const Descriptor& descriptor, const std::string& path);

void single(const json& value, const FieldDescriptor& field, const std::string& path) {
    // Must come before the switch, whose enumeration case would refuse the null.
    if (value.is_null() && nullIsAValue(field)) return;
    switch (field.cpp_type()) {
        case FieldDescriptor::CPPTYPE_BOOL:
            if (!value.is_boolean()) refuse(path, "true or false", value);
            return;
        case FieldDescriptor::CPPTYPE_INT32:
        case FieldDescriptor::CPPTYPE_INT64:
        case FieldDescriptor::CPPTYPE_UINT32:
        case FieldDescriptor::CPPTYPE_UINT64:
        case FieldDescriptor::CPPTYPE_DOUBLE:
        case FieldDescriptor::CPPTYPE_FLOAT:
            // Proto3 JSON writes 64-bit integers and non-finite reals as
            // strings, and accepts strings for every number.
            if (!value.is_number() && !value.is_string()) refuse(path, "a number or a numeric string", value);
            return;
        // Bytes fields share this C++ type, so for them too only the string is checked, not its
        // base64.
        case FieldDescriptor::CPPTYPE_STRING:
            if (!value.is_string()) refuse(path, "a string", value);
            return;
        case FieldDescriptor::CPPTYPE_ENUM:
            // A number in a string ("3") is not a name; whether a name is
            // known stays the library's to judge (unknown ones may be
            // ignored).
            if (!(value.is_string() && isIdentifier(value.get_ref<const std::string&>())) &&
                !value.is_number_integer()) {
                // Signed and unsigned integers both pass the test above, but 2.0 is parsed as a
                // real and is refused here.
                refuse(path, "an enumeration name or number", value);
            }
            return;
        case FieldDescriptor::CPPTYPE_MESSAGE: message(value, *field.message_type(), path); return;
    }
}

void fieldValue(const json& value, const FieldDescriptor& field, const std::string& path) {
    if (value.is_null()) return;  // the field's default
    // A map field also reports itself as repeated, so the map test has to come first, or an object
    // would be refused for not being a list.
    if (field.is_map()) {
        if (!value.is_object()) refuse(path, "an object", value);
        const auto& valueField = *field.message_type()->map_value();
        for (const auto& [key, item] : value.items()) {
            // Entries are named by key, as in labels["a"], and list elements by index from zero,
            // as in tags[2].
            const std::string itemPath = path + "[\"" + key + "\"]";
            if (item.is_null() && !nullIsAValue(valueField)) refuse(itemPath, "a value", item);
            single(item, valueField, itemPath);
        }
    } else if (field.is_repeated()) {
        if (!value.is_array()) refuse(path, "a list", value);
        for (std::size_t i = 0; i < value.size(); ++i) {
            const std::string itemPath = path + "[" + std::to_string(i) + "]";
            if (value[i].is_null() && !nullIsAValue(field)) refuse(itemPath, "a value", value[i]);
            single(value[i], field, itemPath);
        }
    } else {
        single(value, field, path);
    }
}

// Goes by the members present in the object, not by the descriptor's fields, so an absent field is
// never an error here.
void fields(const json& object, const Descriptor& descriptor, const std::string& path, bool skipType) {
    for (const auto& [name, value] : object.items()) {
        if (skipType && name == "@type") continue;
        // The proto name is tried first, then the JSON name, so user_id and userId reach the same
        // field. The path keeps the spelling found in the text.
        const FieldDescriptor* field = descriptor.FindFieldByName(name);
        for (int i = 0; field == nullptr && i < descriptor.field_count(); ++i) {
            if (descriptor.field(i)->json_name() == name) field = descriptor.field(i);
        }
        if (field == nullptr) continue;  // the library's to refuse or skip
        fieldValue(value, *field, member(path, name));
    }
}

void any(const json& value, const std::string& path) {
    if (!value.is_object()) refuse(path, "an object", value);
    const auto type = value.find("@type");
    if (type == value.end()) return;  // the library refuses members without a type
    if (!type->is_string()) refuse(member(path, "@type"), "a string", *type);
    const auto& url = type->get_ref<const std::string&>();
    const auto slash = url.rfind('/');
    // The type name is what follows the last slash. The npos test matters: npos + 1 wraps to 0,
    // which would take a URL without a slash as a type name.
    const Descriptor* packed =
        slash == std::string::npos
            ? nullptr
            : google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(url.substr(slash + 1));
    if (packed == nullptr) return;  // the library reports the unknown type
    // A well-known type may be written as a string, number or list, which has no room for "@type",
    // so its form sits under "value".
    if (packed->well_known_type() != Descriptor::WELLKNOWNTYPE_UNSPECIFIED) {
        if (const auto inner = value.find("value"); inner != value.end()) message(*inner, *packed, member(path, "value"));
        return;
    }
    // Other packed members stand beside "@type" in the same object, so the path does not grow.
    fields(value, *packed, path, true);
}

void message(const json& value, const Descriptor& descriptor, const std::string& path) {
    switch (descriptor.well_known_type()) {
        case Descriptor::WELLKNOWNTYPE_ANY: any(value, path); return;
        case Descriptor::WELLKNOWNTYPE_TIMESTAMP:
        case Descriptor::WELLKNOWNTYPE_DURATION:
        case Descriptor::WELLKNOWNTYPE_FIELDMASK:
            if (!value.is_string()) refuse(path, "a string", value);
            return;
        case Descriptor::WELLKNOWNTYPE_STRUCT:
            if (!value.is_object()) refuse(path, "an object", value);
            return;
        case Descriptor::WELLKNOWNTYPE_LISTVALUE:
            if (!value.is_array()) refuse(path, "a list", value);
            return;
        // A Value takes JSON of every kind, so nothing is checked below it. Struct and ListValue
        // hold Values, hence only their outer kind is tested above.
        case Descriptor::WELLKNOWNTYPE_VALUE: return;
        case Descriptor::WELLKNOWNTYPE_DOUBLEVALUE:
        case Descriptor::WELLKNOWNTYPE_FLOATVALUE:
        case Descriptor::WELLKNOWNTYPE_INT64VALUE:
        case Descriptor::WELLKNOWNTYPE_UINT64VALUE:
        case Descriptor::WELLKNOWNTYPE_INT32VALUE:
        case Descriptor::WELLKNOWNTYPE_UINT32VALUE:
        case Descriptor::WELLKNOWNTYPE_BOOLVALUE:
        case Descriptor::WELLKNOWNTYPE_STRINGVALUE:
        // A wrapper is written as its bare content, so its field 1 is checked under the wrapper's
        // own path: an Int64Value accepts both 5 and "5".
        case Descriptor::WELLKNOWNTYPE_BYTESVALUE: single(value, *descriptor.FindFieldByNumber(1), path); return;
        default:
            // At the root there is no path to name, so the message's type name stands in.
            if (!value.is_object()) refuse(path.empty() ? descriptor.full_name() : path, "an object", value);
            fields(value, descriptor, path, false);
            return;
    }
}

}  // namespace

void checkValueKinds(const json& value, const Descriptor& descriptor) { message(value, descriptor, ""); }

// Copies the text character by character while tracking whether it is inside a string, so
// [-0,"-0"] becomes [-0.0,"-0"].
std::string withNegativeZeroAsReal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        out += c;
        if (inString) {
            if (c == '\\') {
                // The character after a backslash is copied with it, so an escaped quote does not
                // end the string.
                if (i + 1 < text.size()) out += text[++i];
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '0') {
            // At the end of the text a blank stands in for the missing character, so a text of
            // just -0 is rewritten too. -0.5 and -0e1 are already reals and stay as they are.
            const char next = i + 2 < text.size() ? text[i + 2] : ' ';
            if (next != '.' && next != 'e' && next != 'E') {
                // This includes the zero that follows the minus, so the index steps over that
                // zero.
                out += "0.0";
                ++i;
            }
        }
    }
    return out;
}

}  // namespace nvk::protobuf_json
