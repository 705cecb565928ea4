/*
 * Reads, writes, compares and edits JSON values held as a variant of seven cases, whose objects
 * and arrays sit behind shared pointers and are copied when a shared one is about to be changed.
 * Text passes through json_text::parse into an nlohmann tree, which NlohmannSource presents to
 * decodeInOrder; Writer makes the way back to text, and convertAny builds values from AnyValue.
 * Equality and hashing both take strings by canonical form, so a change to one needs a matching
 * change to the other. The case paths at the end depend on the order of the variant's
 * alternatives.
 */
#include "nvk/JSONStringLiteral.h"
#include "nvk/JSONValue.h"
#include "nvk/UTF8.h"

#include "JSONText.h"
#include "nvk/Hashing.h"
#include "nvk/JSONInteger.h"
#include "nvk/RedactedDebugStringConvertible.h"

#include "nvk/JSON.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace nvk {

namespace json_value_detail {

// Shared by two directions: decode uses it when no request matched, and convertAny when a type is
// unsupported, a char pointer is null or the nesting is too deep.
constexpr std::string_view kNotExpressible = "Value cannot be expressed in JSON";

[[noreturn]] void throwDataCorrupted(std::vector<std::string> codingPath, std::string description) {
    raise(JSONDataCorruptedError{std::move(codingPath), std::move(description)});
}

std::string tooDeepDescription() {
    return "Value nested more than " + std::to_string(JSONValue::kMaximumDepth) + " containers deep";
}

// The decode order. nullopt: no request succeeded (the caller reports it);
// throws only for nesting beyond the limit, which no enclosing value absorbs.
std::optional<JSONValue> decodeInOrder(JSONSingleValueSource& source, std::size_t depth) {
    // The order decides the case. A source able to give 3 both as an integer and as a double
    // yields the integer, while 3.5 is refused by decodeInteger and goes on to decodeDouble.
    if (auto text = source.decodeString()) return JSONValue(std::move(*text));
    if (auto integer = source.decodeInteger()) return JSONValue(*integer);
    if (auto number = source.decodeDouble()) return JSONValue(*number);
    if (auto truth = source.decodeBoolean()) return JSONValue(*truth);

    // The root has depth 0, so containers fit at depths 0 to kMaximumDepth - 1 and the next one is
    // refused. Scalars have already returned above, and null still gets through to decodeNil. The
    // empty callbacks only find out whether this is a container, without descending, which also
    // bounds the recursion.
    if (depth >= JSONValue::kMaximumDepth) {
        const bool isContainer = source.forEachMember([](const std::string&, JSONSingleValueSource&) {}) ||
                                 source.forEachElement([](JSONSingleValueSource&) {});
        if (isContainer) throwDataCorrupted(source.codingPath(), tooDeepDescription());
    }
    JSONValue::Object members;
    bool failed = false;
    const bool isObject = source.forEachMember([&](const std::string& key, JSONSingleValueSource& member) {
        // The callback cannot stop the walk, so after the first member that fails to decode the
        // remaining calls do nothing.
        if (failed) return;
        auto value = decodeInOrder(member, depth + 1);
        if (!value) {
            failed = true;
            return;
        }
        // The end hint makes insertion cheap when keys arrive in order, and a repeated key keeps
        // its last value.
        members.insert_or_assign(members.end(), key, std::move(*value));
    });
    // A partly decoded object is never returned. After a failure the array and null requests are
    // still made; an NlohmannSource holding an object refuses both, so nullopt goes to the caller.
    if (isObject && !failed) return JSONValue(std::move(members));

    JSONValue::Array elements;
    // Cleared because the object attempt above may have set it.
    failed = false;
    const bool isArray = source.forEachElement([&](JSONSingleValueSource& element) {
        if (failed) return;
        auto value = decodeInOrder(element, depth + 1);
        if (!value) {
            failed = true;
            return;
        }
        elements.push_back(std::move(*value));
    });
    if (isArray && !failed) return JSONValue(std::move(elements));

    // The nullopt below spreads outwards: each enclosing container marks itself failed, until
    // JSONValue::decode raises the error.
    if (source.decodeNil()) return JSONValue();
    return std::nullopt;
}

// One value of an nlohmann tree; its coding path is walked up on demand.
class NlohmannSource final : public JSONSingleValueSource {
public:
    explicit NlohmannSource(const nlohmann::json& json) : json_(json) {}
    // Nothing is copied: the tree, the parent source and the key must all outlive this object. The
    // loops below ensure that by building each child on the stack for a single callback, so a
    // callback must not keep the source it is given.
    NlohmannSource(const nlohmann::json& json, const NlohmannSource* parent, const std::string* key,
                   std::size_t index)
        : json_(json), parent_(parent), key_(key), index_(index) {}

    std::optional<std::string> decodeString() override {
        if (!json_.is_string()) return std::nullopt;
        return json_.get_ref<const std::string&>();
    }
    std::optional<std::int64_t> decodeInteger() override {
        // Integers as written; one beyond the type is a double.
        if (!json_.is_number_integer()) return std::nullopt;
        // The reason for a failure is not used here; an empty result is enough to send
        // decodeInOrder on to decodeDouble. So 18446744073709551615, too large for std::int64_t,
        // becomes a double.
        JSONIntegerFailure failure = JSONIntegerFailure::notANumber;
        return jsonInteger<std::int64_t>(json_, failure);
    }
    std::optional<double> decodeDouble() override {
        if (!json_.is_number()) return std::nullopt;
        const double value = json_.get<double>();
        // A tree built in memory can hold NaN or infinity. Refusing it leaves the value with no
        // matching request, so decoding fails instead of producing a double that JSON cannot
        // write.
        if (!std::isfinite(value)) return std::nullopt;
        return value;
    }
    std::optional<bool> decodeBoolean() override {
        if (!json_.is_boolean()) return std::nullopt;
        return json_.get<bool>();
    }
    bool forEachMember(const std::function<void(const std::string&, JSONSingleValueSource&)>& each) override {
        if (!json_.is_object()) return false;
        for (const auto& [key, value] : json_.get_ref<const nlohmann::json::object_t&>()) {
            NlohmannSource member(value, this, &key, 0);
            each(key, member);
        }
        return true;
    }
    bool forEachElement(const std::function<void(JSONSingleValueSource&)>& each) override {
        if (!json_.is_array()) return false;
        std::size_t index = 0;
        for (const auto& value : json_.get_ref<const nlohmann::json::array_t&>()) {
            NlohmannSource element(value, this, nullptr, index++);
            each(element);
        }
        return true;
    }
    bool decodeNil() override { return json_.is_null(); }
    std::vector<std::string> codingPath() const override {
        std::vector<std::string> path;
        // Steps are collected from the value up to the root and then reversed. Element 2 of member
        // "a" gathers "Index 2", "a" and returns "a", "Index 2"; the root has no parent and adds
        // nothing.
        for (const NlohmannSource* source = this; source->parent_ != nullptr; source = source->parent_) {
            path.push_back(source->key_ ? *source->key_ : "Index " + std::to_string(source->index_));
        }
        return {path.rbegin(), path.rend()};
    }

private:
    const nlohmann::json& json_;
    // Null marks the root, which is where codingPath stops.
    const NlohmannSource* parent_ = nullptr;
    // Set for an object member and null for an array element, in which case index_ names the step.
    const std::string* key_ = nullptr;
    std::size_t index_ = 0;
};

// ---- writing ------------------------------------------------------------------

// A non-finite double met while writing; containers add their keys on the
// way out.
struct NonFiniteDouble {
    double value;
    // Innermost step first: a NaN in {"a":[1,NaN]} collects "Index 1" and then "a".
    std::vector<std::string> reversedPath;
};

// Appends to a string owned by the caller and recurses through write for nested containers. Both
// the string and the options are held by reference and must outlive the Writer. If a
// NonFiniteDouble is thrown, the string is left half written, so it must not be used afterwards.
class Writer {
public:
    Writer(std::string& out, const JSONValue::EncodingOptions& options) : out_(out), options_(options) {}

    void write(const JSONValue& value, int indent) {
        switch (value.kind()) {
            case JSONValue::Kind::string: writeString(*value.string()); break;
            case JSONValue::Kind::integer: {
                // The longest std::int64_t, -9223372036854775808, takes 20 characters, so the
                // buffer always suffices and the error code of to_chars needs no check.
                char buffer[24];
                const auto result = std::to_chars(buffer, buffer + sizeof buffer, *value.integer());
                out_.append(buffer, result.ptr);
                break;
            }
            case JSONValue::Kind::double_: writeDouble(*value.double_()); break;
            case JSONValue::Kind::boolean: out_ += *value.boolean() ? "true" : "false"; break;
            case JSONValue::Kind::null: out_ += "null"; break;
            case JSONValue::Kind::object: writeObject(*value.object(), indent); break;
            case JSONValue::Kind::array: writeArray(*value.array(), indent); break;
        }
    }

private:
    void newline(int indent) {
        // Compact output has no line breaks, and testing for it here spares the containers a
        // branch. In pretty output each level is two spaces, so indent 2 gives a line break and
        // four spaces.
        if (!options_.prettyPrinted) return;
        out_.push_back('\n');
        out_.append(static_cast<std::size_t>(indent) * 2, ' ');
    }

    void writeObject(const JSONValue::Object& members, int indent) {
        out_.push_back('{');
        bool first = true;
        for (const auto& [key, member] : members) {
            if (!first) out_.push_back(',');
            first = false;
            newline(indent + 1);
            writeString(key);
            out_ += options_.prettyPrinted ? ": " : ":";
            try {
                write(member, indent + 1);
            } catch (NonFiniteDouble& failure) {
                // Caught by reference and rethrown with a bare throw, so that the same exception
                // object gathers one step per level on its way out.
                failure.reversedPath.push_back(key);
                throw;
            }
        }
        // Without the test an empty object would be split over two lines in pretty output instead
        // of being written as {}.
        if (!members.empty()) newline(indent);
        out_.push_back('}');
    }

    void writeArray(const JSONValue::Array& elements, int indent) {
        out_.push_back('[');
        for (std::size_t i = 0; i < elements.size(); ++i) {
            if (i != 0) out_.push_back(',');
            newline(indent + 1);
            try {
                write(elements[i], indent + 1);
            } catch (NonFiniteDouble& failure) {
                failure.reversedPath.push_back("Index " + std::to_string(i));
                throw;
            }
        }
        if (!elements.empty()) newline(indent);
        out_.push_back(']');
    }

    void writeDouble(double value) {
        if (!std::isfinite(value)) {
            // Without replacement strings the encoding stops here. With them the value is written
            // as a JSON string, so reading it back gives a string and not a double.
            if (!options_.nonConformingFloats) throw NonFiniteDouble{value, {}};
            const auto& strings = *options_.nonConformingFloats;
            writeString(std::isnan(value) ? strings.nan
                        : value > 0       ? strings.positiveInfinity
                                          : strings.negativeInfinity);
            return;
        }
        // to_chars writes the shortest text that reads back as the same double. That is at most 24
        // characters, as in -2.2250738585072014e-308, so the buffer suffices.
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        const std::string_view text(buffer, result.ptr);
        // For 1.0 the text is just 1 and gets .0 below, since decoding would otherwise take it for
        // an integer; 1e+20 already has an e and stays as it is.
        out_ += text;
        // Written so that it reads back as a double.
        if (text.find_first_of(".e") == std::string_view::npos) out_ += ".0";
    }

    void writeString(std::string_view text) { appendJSONStringLiteral(out_, text, false); }

    std::string& out_;
    const JSONValue::EncodingOptions& options_;
};

std::string nonFiniteDescription(double value) {
    const char* name = std::isnan(value) ? "Double.nan" : value > 0 ? "Double.infinity" : "-Double.infinity";
    return std::string("Unable to encode ") + name + " directly in JSON.";
}

// ---- fromAny --------------------------------------------------------------------

[[noreturn]] void throwInvalidValue(const AnyValue& value, std::string_view description) {
    // The value reported is the one at which the conversion stopped, which may lie deep inside the
    // argument of fromAny. The coding path is left empty.
    raise(JSONInvalidValueError{value, {}, std::string(description)});
}

// Fills out and returns true if the value holds a Map, else leaves out untouched and returns
// false, so that calls can be chained with ||. The conversion of members comes in as a function
// pointer because convertAny is defined further down and calls back into this template.
template <class Map>
bool convertStringKeyed(const AnyValue& value, std::size_t depth, JSONValue& out,
                        JSONValue (*convert)(const AnyValue&, std::size_t)) {
    const auto* map = value.get<Map>();
    if (map == nullptr) return false;
    JSONValue::Object members;
    for (const auto& [key, member] : *map) members.insert_or_assign(std::string(key), convert(member, depth + 1));
    out = JSONValue(std::move(members));
    return true;
}

template <class... Maps>
bool isMapOf(const AnyValue& value) {
    return ((value.get<Maps>() != nullptr) || ...);
}

// Asks for one C++ type after another and converts the first that matches; containers recurse with
// depth + 1. Both std::int64_t and long long are listed because they are distinct types where
// std::int64_t is long; where they are the same, the second test is merely redundant. A type that
// is to be accepted in future needs its own line here.
JSONValue convertAny(const AnyValue& value, std::size_t depth) {
    if (depth > JSONValue::kMaximumDepth) throwInvalidValue(value, kNotExpressible);
    if (value.get<std::nullptr_t>() || value.get<JSONValue::Null>()) return JSONValue();
    if (const auto* text = value.get<std::string>()) return JSONValue(*text);
    if (const auto* view = value.get<std::string_view>()) return JSONValue(*view);
    if (const auto* chars = value.get<const char*>()) {
        // Must come before the pointer is read as text.
        if (*chars == nullptr) throwInvalidValue(value, kNotExpressible);
        return JSONValue(*chars);
    }
    if (const auto* truth = value.get<bool>()) return JSONValue(*truth);
    if (const auto* number = value.get<double>()) return JSONValue(*number);
    if (const auto* number = value.get<float>()) return JSONValue(*number);
    // May round, as a long double can carry more digits than a double.
    if (const auto* number = value.get<long double>()) return JSONValue(static_cast<double>(*number));
    if (const auto* number = value.get<std::int64_t>()) return JSONValue(*number);
    if (const auto* number = value.get<long long>()) return JSONValue(static_cast<std::int64_t>(*number));
    if (const auto* number = value.get<int>()) return JSONValue(*number);
    if (const auto* number = value.get<short>()) return JSONValue(*number);
    if (const auto* number = value.get<signed char>()) return JSONValue(*number);
    if (const auto* number = value.get<unsigned int>()) return JSONValue(*number);
    if (const auto* number = value.get<unsigned short>()) return JSONValue(*number);
    if (const auto* number = value.get<unsigned char>()) return JSONValue(*number);
    if (const auto* number = value.get<std::uint64_t>()) {
        // Reading it as a signed integer would wrap.
        if (std::in_range<std::int64_t>(*number)) return JSONValue(static_cast<std::int64_t>(*number));
        // Values above 9223372036854775807 become the nearest double: 18446744073709551615 turns
        // into 18446744073709551616.0.
        return JSONValue(static_cast<double>(*number));
    }
    if (const auto* number = value.get<unsigned long long>()) {
        if (std::in_range<std::int64_t>(*number)) return JSONValue(static_cast<std::int64_t>(*number));
        return JSONValue(static_cast<double>(*number));
    }
    if (const auto* json = value.get<JSONValue>()) return *json;
    if (const auto* list = value.get<std::vector<AnyValue>>()) {
        JSONValue::Array elements;
        elements.reserve(list->size());
        for (const auto& element : *list) elements.push_back(convertAny(element, depth + 1));
        return JSONValue(std::move(elements));
    }
    JSONValue out;
    if (convertStringKeyed<std::map<std::string, AnyValue>>(value, depth, out, &convertAny) ||
        convertStringKeyed<std::map<std::string, AnyValue, std::less<>>>(value, depth, out, &convertAny) ||
        convertStringKeyed<std::unordered_map<std::string, AnyValue>>(value, depth, out, &convertAny)) {
        return out;
    }
    // Comes after the string-keyed maps and only chooses a more precise message; these maps are
    // refused either way.
    if (isMapOf<std::map<int, AnyValue>, std::map<std::int64_t, AnyValue>, std::map<long long, AnyValue>,
                std::map<double, AnyValue>, std::unordered_map<int, AnyValue>,
                std::unordered_map<std::int64_t, AnyValue>, std::unordered_map<long long, AnyValue>>(value)) {
        throwInvalidValue(value, "Dictionary keys must be Strings to be represented in JSON");
    }
    throwInvalidValue(value, kNotExpressible);
}

// ---- key paths --------------------------------------------------------------------

// setValueAtKeyPath below the first key; false when nothing changed.
bool setAtKeyPath(JSONValue& value, std::span<const std::string> keyPath, std::optional<JSONValue>& newValue) {
    // Only a caller's own empty path gets here, as the recursion below ends at one key. The whole
    // value is replaced, and with no new value it becomes null.
    if (keyPath.empty()) {
        value = newValue ? std::move(*newValue) : JSONValue();
        return true;
    }
    // Only objects can be entered. Null counts as an empty object when there is something to set,
    // but not for a removal. Strings, numbers, booleans and arrays end the walk before anything is
    // written.
    if (!value.object() && !(value.isNull() && newValue)) return false;
    const std::string& key = keyPath.front();
    if (keyPath.size() == 1) {
        if (newValue) {
            if (value.isNull()) value = JSONValue::Object{};
            value.mutableObject()->insert_or_assign(key, std::move(*newValue));
            return true;
        }
        const auto* members = value.object();
        // Looked up through the read-only pointer first, because mutableObject would copy a shared
        // object even when there is nothing to erase.
        if (members->find(key) == members->end()) return false;
        value.mutableObject()->erase(key);
        return true;
    }
    const JSONValue::Object* members = value.object();
    // The container to continue in: a new empty object if the member is absent or null and a value
    // is being set, else the existing object. Setting "a", "b" to 1 in {} gives {"a":{"b":1}}; if
    // "a" holds 5, the function returns false and the 5 stays.
    JSONValue member = JSONValue::Object{};
    if (members != nullptr) {
        const auto found = members->find(key);
        if (found != members->end()) {
            if (found->second.object()) {
                member = found->second;
            } else if (!(found->second.isNull() && newValue)) {
                return false;
            }
        } else if (!newValue) {
            return false;
        }
    }
    // Only this path's containers are copied; the member's own reference
    // is dropped from the parent first so that it is not shared needlessly.
    if (value.isNull()) value = JSONValue::Object{};
    JSONValue::Object& writable = *value.mutableObject();
    auto slot = writable.find(key);
    if (slot != writable.end()) slot->second = JSONValue();
    // An existing slot was emptied just above, so member must be put back even when the nested
    // call changed nothing; otherwise the old member would be lost. Hence the early return only
    // when there was no slot.
    if (!setAtKeyPath(member, keyPath.subspan(1), newValue) && slot == writable.end()) return false;
    writable.insert_or_assign(key, std::move(member));
    return true;
}

}  // namespace json_value_detail

// ---- construction and access ------------------------------------------------------

JSONValue JSONValue::fromPairs(std::vector<std::pair<std::string, JSONValue>> pairs) {
    Object members;
    // A later pair replaces an earlier one with the same key: ("a", 1), ("a", 2) gives {"a":2}.
    for (auto& [key, value] : pairs) members.insert_or_assign(std::move(key), std::move(value));
    return JSONValue(std::move(members));
}

// Copy on write: an object with other owners is replaced by a private copy before the pointer is
// handed out, so their view does not change. The copy is one level deep, and nested containers
// remain shared until they are asked for in the same way. Returns null for any other case. Fetch
// the pointer again after copying the value, since the storage may then be shared once more.
JSONValue::Object* JSONValue::mutableObject() {
    auto* shared = std::get_if<std::shared_ptr<Object>>(&cases_);
    if (shared == nullptr) return nullptr;
    if (shared->use_count() != 1) *shared = std::make_shared<Object>(**shared);
    return shared->get();
}

JSONValue::Array* JSONValue::mutableArray() {
    auto* shared = std::get_if<std::shared_ptr<Array>>(&cases_);
    if (shared == nullptr) return nullptr;
    // The same copy on write as in mutableObject.
    if (shared->use_count() != 1) *shared = std::make_shared<Array>(**shared);
    return shared->get();
}

std::size_t JSONValue::depth() const {
    std::size_t deepest = 0;
    // An explicit stack instead of recursion, so that deep nesting cannot exhaust the call stack.
    // Each entry carries the number of containers around it: 5 has depth 0, [] has 1 and {"a":[1]}
    // has 2.
    std::vector<std::pair<const JSONValue*, std::size_t>> pending{{this, 0}};
    while (!pending.empty()) {
        const auto [value, above] = pending.back();
        pending.pop_back();
        if (const auto* members = value->object()) {
            deepest = std::max(deepest, above + 1);
            for (const auto& [key, member] : *members) pending.emplace_back(&member, above + 1);
        } else if (const auto* elements = value->array()) {
            deepest = std::max(deepest, above + 1);
            for (const auto& element : *elements) pending.emplace_back(&element, above + 1);
        }
    }
    return deepest;
}

// ---- equality and hashing ------------------------------------------------------------

bool canonicallyEqual(std::string_view a, std::string_view b) {
    // The cheap tests settle most comparisons, since two different ASCII texts cannot be
    // equivalent. Only then are both normalized, which makes U+00E9 equal to e followed by U+0301.
    if (a == b) return true;
    if (json_text::isASCII(a) && json_text::isASCII(b)) return false;
    return json_text::canonicalForm(a) == json_text::canonicalForm(b);
}

std::size_t canonicalHash(std::string_view text) {
    // Must agree with canonicallyEqual. The standard gives a string and a string_view of the same
    // characters the same hash, so U+212A, whose canonical form is K, lands on the hash of plain
    // K.
    if (json_text::isASCII(text)) return std::hash<std::string_view>{}(text);
    return std::hash<std::string>{}(json_text::canonicalForm(text));
}

bool operator==(const JSONValue& a, const JSONValue& b) {
    // Cases are not converted into each other: the integer 1 and the double 1.0 are unequal.
    if (a.cases_.index() != b.cases_.index()) return false;
    switch (a.kind()) {
        case JSONValue::Kind::string: return canonicallyEqual(*a.string(), *b.string());
        case JSONValue::Kind::integer: return *a.integer() == *b.integer();
        case JSONValue::Kind::double_: return *a.double_() == *b.double_();
        case JSONValue::Kind::boolean: return *a.boolean() == *b.boolean();
        case JSONValue::Kind::null: return true;
        case JSONValue::Kind::array: {
            const auto& left = *a.array();
            const auto& right = *b.array();
            // Values that share storage are settled without visiting the elements.
            if (&left == &right) return true;
            return left == right;
        }
        case JSONValue::Kind::object: {
            const auto& left = *a.object();
            const auto& right = *b.object();
            if (&left == &right) return true;
            if (left.size() != right.size()) return false;
            for (const auto& [key, value] : left) {
                // An exact match is the fast way; only a miss costs a linear scan, which compares
                // keys by canonical form.
                auto found = right.find(key);
                // Also for an ASCII key: U+212A KELVIN SIGN is canonically K.
                if (found == right.end()) {
                    const std::string& wanted = key;
                    found = std::ranges::find_if(right, [&](const auto& entry) {
                        return canonicallyEqual(entry.first, wanted);
                    });
                }
                if (found == right.end() || !(found->second == value)) return false;
            }
            return true;
        }
    }
    return false;
}

void JSONValue::hashInto(std::size_t& seed) const {
    // Mixing in the case keeps values such as the integer 1 and true apart, in line with equality.
    hashCombine(seed, cases_.index());
    switch (kind()) {
        case Kind::string: hashCombine(seed, canonicalHash(*string())); break;
        case Kind::integer: hashCombine(seed, *integer()); break;
        case Kind::double_: {
            const double value = *double_();
            // 0.0 and -0.0 compare equal but differ in their bits, so both are hashed as zero.
            hashCombine(seed, value == 0.0 ? std::uint64_t{0} : std::bit_cast<std::uint64_t>(value));
            break;
        }
        case Kind::boolean: hashCombine(seed, *boolean()); break;
        case Kind::null: break;
        case Kind::object: {
            // Equal objects may hold canonically equal keys with different bytes and so list their
            // members in different orders. Each entry therefore starts from the same seed and the
            // results are joined with XOR, which does not depend on order.
            std::size_t combined = 0;
            for (const auto& [key, value] : *object()) {
                std::size_t entry = seed;
                hashCombine(entry, canonicalHash(key));
                value.hashInto(entry);
                combined ^= entry;
            }
            hashCombine(seed, combined);
            break;
        }
        case Kind::array: {
            // The size marks where an array ends, so that [[1],2] and [[1,2]] feed different
            // sequences into the hash. Elements are chained in order, as their order counts for
            // equality.
            hashCombine(seed, array()->size());
            for (const auto& element : *array()) element.hashInto(seed);
            break;
        }
    }
}

// ---- decoding ---------------------------------------------------------------------------

JSONValue JSONValue::decode(JSONSingleValueSource& source) {
    // A failure inside a container is reported with the path of this source, as nullopt carries no
    // position. The error for excessive depth is thrown further in and has the path of the value
    // that went too deep.
    if (auto value = json_value_detail::decodeInOrder(source, 0)) return std::move(*value);
    json_value_detail::throwDataCorrupted(source.codingPath(), std::string(json_value_detail::kNotExpressible));
}

JSONValue JSONValue::fromJSON(const nlohmann::json& json) {
    // The source only refers to json, which is enough because decoding finishes before either goes
    // away.
    json_value_detail::NlohmannSource source(json);
    return decode(source);
}

// Malformed text and excessive nesting both raise JSONDataCorruptedError, the first from
// json_text::parse and the second from decodeInOrder.
JSONValue JSONValue::parse(std::string_view text) {
    // One level beyond our own limit, so that decoding reports the depth at
    // the value that goes too deep.
    return fromJSON(json_text::parse(text, kMaximumDepth + 1));
}

JSONValue JSONValue::parse(std::span<const std::uint8_t> bytes) {
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// ---- encoding ---------------------------------------------------------------------------

std::string JSONValue::encodedBytes(const EncodingOptions& options) const {
    std::string out;
    // The writer does not know the full path where it meets the double. Once the exception arrives
    // here every container has added its step, so the path can be turned round to start at the
    // root and the public error raised.
    try {
        json_value_detail::Writer(out, options).write(*this, 0);
    } catch (const json_value_detail::NonFiniteDouble& failure) {
        raise(JSONInvalidValueError{failure.value,
                                    {failure.reversedPath.rbegin(), failure.reversedPath.rend()},
                                    json_value_detail::nonFiniteDescription(failure.value)});
    }
    return out;
}

nlohmann::json JSONValue::toJSON() const {
    switch (kind()) {
        case Kind::string: return string()->str();
        case Kind::integer: return *integer();
        case Kind::double_: return *double_();
        case Kind::boolean: return *boolean();
        case Kind::null: return nullptr;
        case Kind::object: {
            nlohmann::json json = nlohmann::json::object();
            auto& members = json.get_ref<nlohmann::json::object_t&>();
            // The end hint only saves time when keys come in sorted order; a wrong hint would not
            // misplace a member.
            for (const auto& [key, value] : *object()) members.emplace_hint(members.end(), key, value.toJSON());
            return json;
        }
        case Kind::array: {
            nlohmann::json json = nlohmann::json::array();
            auto& elements = json.get_ref<nlohmann::json::array_t&>();
            elements.reserve(array()->size());
            for (const auto& element : *array()) elements.push_back(element.toJSON());
            return json;
        }
    }
    return nullptr;
}

std::string JSONValue::debugDescription() const {
    std::string bytes;
    try {
        // A non-finite double makes the encoding raise, which is turned into a text here so that
        // describing such a value still gives a result.
        bytes = encodedBytes({.prettyPrinted = true});
    } catch (const Error& error) {
        return "Invalid JSON: " + error.description();
    }
    // The output carries the text of keys and strings, so it is checked before being returned as a
    // description.
    if (!isWellFormedUTF8(bytes)) return "Invalid JSON";
    return bytes;
}

// ---- conversions -------------------------------------------------------------------------

JSONValue JSONValue::fromAny(const AnyValue& value) { return json_value_detail::convertAny(value, 0); }

JSONValue JSONValue::redacted(const std::set<std::string, std::less<>>& keysInClear) const {
    switch (kind()) {
        // Strings are replaced by their redacted description, while keys, numbers, booleans and
        // null come through unchanged. A member whose key is in keysInClear is copied whole,
        // including everything nested in it; the set applies at every level that is visited.
        case Kind::string: return redactedDescription(string()->view());
        case Kind::object: {
            Object members;
            for (const auto& [key, value] : *object()) {
                members.emplace_hint(members.end(), key,
                                     keysInClear.contains(key) ? value : value.redacted(keysInClear));
            }
            return members;
        }
        case Kind::array: {
            Array elements;
            elements.reserve(array()->size());
            for (const auto& element : *array()) elements.push_back(element.redacted(keysInClear));
            return elements;
        }
        default: return *this;
    }
}

// ---- key paths ------------------------------------------------------------------------------

std::optional<JSONValue> JSONValue::valueAtKeyPath(std::span<const std::string> keyPath) const {
    // Walks by pointer and copies only the final value. An empty path gives the value itself. An
    // absent key gives nullopt, whereas a member that is null gives a JSON null. Array elements
    // cannot be addressed.
    const JSONValue* current = this;
    for (const auto& key : keyPath) {
        const auto* members = current->object();
        if (members == nullptr) return std::nullopt;
        const auto found = members->find(key);
        if (found == members->end()) return std::nullopt;
        current = &found->second;
    }
    return *current;
}

void JSONValue::setValueAtKeyPath(std::span<const std::string> keyPath, std::optional<JSONValue> newValue) {
    // Without a new value the member is removed. The result is dropped, so a path blocked by
    // something other than an object leaves the value as it was, without an error.
    json_value_detail::setAtKeyPath(*this, keyPath, newValue);
}

bool JSONValue::removeValueAtKeyPath(std::span<const std::string> keyPath) {
    // Also needed for the subtraction below, which would wrap for an empty path.
    if (keyPath.empty()) return false;
    // Check the walk first, so that a failing removal copies nothing.
    const JSONValue* current = this;
    for (const auto& key : keyPath.first(keyPath.size() - 1)) {
        const auto* members = current->object();
        if (members == nullptr) return false;
        const auto found = members->find(key);
        if (found == members->end()) return false;
        current = &found->second;
    }
    if (current->object() == nullptr) return false;
    JSONValue* writable = this;
    // The iterators from find need no check, as the walk above has found each of these keys. Going
    // through mutableObject at every level separates each container on the path from other owners
    // before the erase.
    for (const auto& key : keyPath.first(keyPath.size() - 1)) writable = &writable->mutableObject()->find(key)->second;
    // Erasing an absent key does nothing, so true means that the enclosing object was reached.
    writable->mutableObject()->erase(keyPath.back());
    return true;
}

std::optional<std::int64_t> JSONValue::integerValue() const {
    if (const auto* number = integer()) return *number;
    if (const auto* number = double_()) {
        // Rounds towards zero: 2.9 gives 2 and -2.9 gives -2. NaN and infinity fail the test
        // below, and 1e19 is beyond the range, so these give nullopt.
        const double truncated = std::trunc(*number);
        // -2^63 is exact as a double; 2^63 is the first value beyond range.
        if (std::isfinite(truncated) && truncated >= -0x1p63 && truncated < 0x1p63) {
            return static_cast<std::int64_t>(truncated);
        }
    }
    return std::nullopt;
}

std::optional<std::map<std::string, std::string>> JSONValue::stringDictionary() const {
    const auto* members = object();
    if (members == nullptr) return std::nullopt;
    std::map<std::string, std::string> texts;
    for (const auto& [key, value] : *members) {
        // Members of other kinds are left out rather than failing the whole conversion, so
        // {"a":"x","b":1} gives only "a".
        if (const auto* text = value.string()) texts.emplace_hint(texts.end(), key, *text);
    }
    return texts;
}

JSONValue JSONValue::fromStringDictionary(const std::map<std::string, std::string>& dictionary) {
    Object members;
    for (const auto& [key, text] : dictionary) members.emplace_hint(members.end(), key, text);
    return members;
}

// ---- case paths --------------------------------------------------------------------------------

CasePath<JSONValue, std::string> JSONValue::stringCase() {
    // The index and name must match what casePath returns for a value of this case; the same goes
    // for 1 to 6 below. The first function wraps a payload, and the second unwraps it or gives
    // nullopt for another case.
    return {0, "string", [](std::string p) { return JSONValue(std::move(p)); },
            [](const JSONValue& v) -> std::optional<std::string> {
                if (const auto* p = v.string()) return *p;
                return std::nullopt;
            }};
}

CasePath<JSONValue, std::int64_t> JSONValue::integerCase() {
    return {1, "integer", [](std::int64_t p) { return JSONValue(p); },
            [](const JSONValue& v) -> std::optional<std::int64_t> {
                if (const auto* p = v.integer()) return *p;
                return std::nullopt;
            }};
}

CasePath<JSONValue, double> JSONValue::doubleCase() {
    return {2, "double", [](double p) { return JSONValue(p); },
            [](const JSONValue& v) -> std::optional<double> {
                if (const auto* p = v.double_()) return *p;
                return std::nullopt;
            }};
}

CasePath<JSONValue, bool> JSONValue::booleanCase() {
    return {3, "boolean", [](bool p) { return JSONValue(p); },
            [](const JSONValue& v) -> std::optional<bool> {
                if (const auto* p = v.boolean()) return *p;
                return std::nullopt;
            }};
}

CasePath<JSONValue, JSONValue::Object> JSONValue::objectCase() {
    return {4, "object", [](Object p) { return JSONValue(std::move(p)); },
            [](const JSONValue& v) -> std::optional<Object> {
                // Copies the whole map out, whereas object() only points to it.
                if (const auto* p = v.object()) return *p;
                return std::nullopt;
            }};
}

CasePath<JSONValue, JSONValue::Array> JSONValue::arrayCase() {
    return {5, "array", [](Array p) { return JSONValue(std::move(p)); },
            [](const JSONValue& v) -> std::optional<Array> {
                if (const auto* p = v.array()) return *p;
                return std::nullopt;
            }};
}

CasePath<JSONValue, JSONValue::Null> JSONValue::nullCase() {
    return {6, "null", [](Null) { return JSONValue(); },
            [](const JSONValue& v) -> std::optional<Null> {
                // The empty Null stands for a match, as this case has no payload to return.
                if (v.isNull()) return Null{};
                return std::nullopt;
            }};
}

AnyCasePath JSONValue::casePath() const {
    // Listed in the order of the variant's alternatives, since the index picks the name.
    // Reordering the variant means changing this table and the numbers in the functions above
    // together.
    static constexpr std::string_view names[] = {"string", "integer", "double", "boolean",
                                                 "object", "array",   "null"};
    return {cases_.index(), names[cases_.index()]};
}

}  // namespace nvk
