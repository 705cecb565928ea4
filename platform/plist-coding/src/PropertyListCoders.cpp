/*
 * Converts Codable values to property lists and back by running the JSON coders over an in-memory
 * nlohmann tree. Encoding passes the body through JSONEncoder::encodeTree, refuses a top-level
 * fragment, then lets toPropertyList consume the tree. Decoding goes the other way: toTree builds
 * the tree and JSONDecoder::decodeTree reads it. Custom date and data strategies on both sides
 * share one binary node form, so a change to it must reach the code that writes, tests and reads
 * such nodes together. Each call configures a coder of its own from a copy of userInfo.
 */
#include "nvk/PropertyListCoders.h"

#include "nvk/JSONDecoder.h"
#include "nvk/JSONEncoder.h"

#include "nvk/JSON.h"

#include <bit>
#include <cstring>
#include <limits>

namespace nvk {

using JSON = nlohmann::json;

// The containers build and read nlohmann trees; dates and data travel in
// them as binary values, data without a subtype and dates with this one
// (the seconds since 1970 as the eight bytes of a double).
namespace {

constexpr std::uint64_t kDateSubtype = 0x64;
constexpr std::string_view kNullString = "$null";

// The bytes are in the machine's own order. That is enough because the node is read back with
// memcpy in the same process and is turned into a real date before a list is written.
JSON dateNode(Date date) {
    const double seconds = secondsSince1970(date);
    JSON::binary_t::container_type bytes(sizeof seconds);
    std::memcpy(bytes.data(), &seconds, sizeof seconds);
    return JSON::binary(std::move(bytes), kDateSubtype);
}

// The size test is what makes the later eight-byte memcpy into a double stay in bounds.
bool isDateNode(const JSON& node) {
    return node.is_binary() && node.get_binary().has_subtype() && node.get_binary().subtype() == kDateSubtype &&
           node.get_binary().size() == sizeof(double);
}

bool isDataNode(const JSON& node) { return node.is_binary() && !node.get_binary().has_subtype(); }

// Words for the typeMismatch messages. The date test must come before is_binary, since a date node
// is binary too and would otherwise be called data.
std::string_view kindName(const JSON& node) {
    if (isDateNode(node)) return "a date";
    if (node.is_binary()) return "data";
    if (node.is_object()) return "a dictionary";
    if (node.is_array()) return "an array";
    if (node.is_string()) return "a string";
    if (node.is_boolean()) return "a Boolean";
    if (node.is_null()) return "nil";
    return "a number";
}

// Rounds to the nearest microsecond, so 1700000000.5 seconds becomes 1700000000500000. Doubles of
// that size lie about 0.24 microseconds apart, so cutting off instead of rounding could lose a
// microsecond on a round trip. A date that does not fit the microsecond count throws with the path
// of the value.
PropertyList::Date plistDate(Date date, const CodingPath& path) {
    if (auto point = timePointIfRepresentable<std::chrono::microseconds>(date, DateRounding::nearest)) return *point;
    throw EncodingError::invalidValue(date, {path, "Date is out of the property-list range.", nullptr});
}

// Consumes the tree: data moves into the list instead of being copied.
PropertyList toPropertyList(JSON& node, CodingPath& path) {
    switch (node.type()) {
        case JSON::value_t::object: {
            PropertyList::Dictionary dictionary;
            for (auto it = node.begin(); it != node.end(); ++it) {
                // A member whose value wrote nothing is left out.
                if (it.value().is_discarded()) continue;
                // The path is extended before the recursion and shortened after it, so an error
                // thrown below names the place of the failing value.
                path.push_back(CodingKey{it.key(), std::nullopt});
                dictionary.set(it.key(), toPropertyList(it.value(), path));
                path.pop_back();
            }
            return dictionary;
        }
        case JSON::value_t::array: {
            PropertyList::Array array;
            array.reserve(node.size());
            for (std::size_t i = 0; i < node.size(); ++i) {
                path.push_back(CodingKey::index(i));
                array.push_back(toPropertyList(node[i], path));
                path.pop_back();
            }
            return array;
        }
        case JSON::value_t::string: return node.get<std::string>();
        case JSON::value_t::boolean: return node.get<bool>();
        case JSON::value_t::number_integer: return node.get<std::int64_t>();
        case JSON::value_t::number_unsigned: {
            const auto value = node.get<std::uint64_t>();
            // The tree keeps unsigned values as a kind of their own, small ones included.
            // 9223372036854775807 still passes and is cast; 9223372036854775808 throws, where a
            // cast would have made it negative.
            if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                throw EncodingError::invalidValue(value, {path, "Property lists keep signed 64-bit integers.", nullptr});
            }
            return static_cast<std::int64_t>(value);
        }
        case JSON::value_t::number_float: return node.get<double>();
        case JSON::value_t::binary: {
            // Dates have to be picked out first, or their eight bytes would end up in the list as
            // data.
            if (isDateNode(node)) {
                double seconds = 0;
                std::memcpy(&seconds, node.get_binary().data(), sizeof seconds);
                return plistDate(Date(std::chrono::duration<double>(seconds)), path);
            }
            // The cast reaches the byte vector beneath nlohmann's binary type so that it can be
            // moved. The node is left without its bytes, so the tree must not be read again
            // afterwards.
            return PropertyList::Data(std::move(static_cast<std::vector<std::uint8_t>&>(node.get_binary())));
        }
        case JSON::value_t::null: return std::string(kNullString);
        // Reached for array elements that wrote nothing: dictionary members are skipped above and
        // encodeWith refuses such a top level. The empty dictionary holds the place, so later
        // elements keep their index.
        case JSON::value_t::discarded: return PropertyList::Dictionary{};
    }
    return PropertyList::Dictionary{};
}

// Copies the list into a tree, leaving the list untouched. Strings equal to kNullString become
// null here, which lets the JSON decoder treat them as nil.
JSON toTree(const PropertyList& list) {
    return std::visit(
        [](const auto& value) -> JSON {
            using V = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<V, PropertyList::Dictionary>) {
                JSON object = JSON::object();
                for (const auto& [key, member] : value) object[key] = toTree(member);
                return object;
            } else if constexpr (std::is_same_v<V, PropertyList::Array>) {
                JSON array = JSON::array();
                // The json type has no reserve of its own, so the call goes to the array stored
                // inside it.
                array.get_ref<JSON::array_t&>().reserve(value.size());
                for (const auto& element : value) array.push_back(toTree(element));
                return array;
            } else if constexpr (std::is_same_v<V, std::string>) {
                if (value == kNullString) return nullptr;
                return value;
            } else if constexpr (std::is_same_v<V, PropertyList::Date>) {
                return dateNode(Date(value));
            } else if constexpr (std::is_same_v<V, PropertyList::Data>) {
                // Built without a subtype, which is how isDataNode tells data from a date, even
                // when the data is eight bytes long.
                return JSON::binary(JSON::binary_t::container_type(value.begin(), value.end()));
            } else {
                // What remains is Booleans, integers and reals, which the tree holds directly with
                // their kinds kept apart.
                return value;
            }
        },
        list.storage());
}

// Gives the type-erased body the encode member that encodeTree calls. It holds a bare pointer, so
// the function must outlive the call.
struct BodyEncodable {
    const std::function<void(Encoder&)>* body;
    void encode(Encoder& encoder) const { (*body)(encoder); }
};

constexpr std::string_view kBodyKey = "com.norvik.plistCoding.body";

// decodeTree takes a type rather than a callable, so the body travels through userInfo under
// kBodyKey. The lookup is not checked: decodeWith must have stored the entry first.
struct BodyDecodable {
    static BodyDecodable decode(Decoder& decoder) {
        // any_cast needs the exact pointer type that decodeWith stored, const included; another
        // type would throw bad_any_cast.
        const auto& body = std::any_cast<const std::function<void(Decoder&)>*>(decoder.userInfo().find(kBodyKey)->second);
        (*body)(decoder);
        // The empty value is thrown away. The decoded result leaves through the variable that the
        // body captured.
        return {};
    }
};

}  // namespace

PropertyList PropertyListEncoder::encodeWith(const std::function<void(Encoder&)>& body) const {
    JSONEncoder encoder;
    encoder.userInfo = userInfo;
    // Both strategies put binary nodes in the tree in place of the JSON coder's own forms for
    // dates and data.
    encoder.dateEncodingStrategy =
        DateEncodingStrategy::custom([](Date date, Encoder& slot) { slot.encodeJSON(dateNode(date)); });
    encoder.dataEncodingStrategy = DataEncodingStrategy::custom([](const Data& data, Encoder& slot) {
        slot.encodeJSON(JSON::binary(JSON::binary_t::container_type(data.bytes.begin(), data.bytes.end())));
    });
    JSON tree = encoder.encodeTree(BodyEncodable{&body});
    // Checked on the tree, before conversion. Encoding the integer 1 gives a number node and
    // throws, while a data node passes.
    if (!tree.is_object() && !tree.is_array() && !isDataNode(tree)) {
        const std::string_view kind = tree.is_string() ? "string" : isDateNode(tree) ? "date" : "number";
        throw EncodingError::invalidValue(
            {}, {{}, "Top-level value encoded as " + std::string(kind) + " property list fragment.", nullptr});
    }
    CodingPath path;
    return toPropertyList(tree, path);
}

PropertyList PropertyListDecoder::parse(std::string_view bytes) {
    try {
        return PropertyList::parse(bytes);
    } catch (const Error& error) {
        // The parser's error is cloned because the caught reference ends with this handler.
        throw DecodingError::dataCorrupted({{}, "The given data was not a valid property list.", error.clone()});
    }
}

void PropertyListDecoder::decodeWith(const PropertyList& list, const std::function<void(Decoder&)>& body) const {
    JSONDecoder decoder;
    decoder.userInfo = userInfo;
    // Must follow the userInfo assignment, which would wipe the entry out. The pointer stays good
    // because decodeTree finishes before body goes out of scope.
    decoder.userInfo.insert_or_assign(std::string(kBodyKey), &body);
    decoder.dateDecodingStrategy = DateDecodingStrategy::custom([](Decoder& slot) {
        const JSON& node = slot.json();
        if (!isDateNode(node)) {
            // With the string "2024" in the slot the message reads "Expected to decode Date but
            // found a string instead."
            throw DecodingError::typeMismatch(
                "Date", {slot.codingPath(), "Expected to decode Date but found " + std::string(kindName(node)) + " instead.",
                         nullptr});
        }
        double seconds = 0;
        std::memcpy(&seconds, node.get_binary().data(), sizeof seconds);
        return Date(std::chrono::duration<double>(seconds));
    });
    decoder.dataDecodingStrategy = DataDecodingStrategy::custom([](Decoder& slot) {
        const JSON& node = slot.json();
        if (!isDataNode(node)) {
            throw DecodingError::typeMismatch(
                "Data", {slot.codingPath(), "Expected to decode Data but found " + std::string(kindName(node)) + " instead.",
                         nullptr});
        }
        return Data{std::vector<std::uint8_t>(node.get_binary().begin(), node.get_binary().end())};
    });
    (void)decoder.decodeTree<BodyDecodable>(toTree(list));
}

}  // namespace nvk
