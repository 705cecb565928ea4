/*
 * Reads, writes and applies patches that change a JSON document at a path. Patches come from JSON
 * through fromJSON or listFromJSON, with the path text split into index and key elements; apply
 * then picks a step by operation. Add and replace share setStep, remove uses removeStep, and
 * append and truncate first find their target with readStep. The patch operation decodes its value
 * into further patches and applies them one after another, each to the result of the one before.
 * The steps change the document in place and report refusals by raising JSONPatch::Error, so on an
 * error apply returns no partly changed document.
 */
#include "nvk/JSONPatch.h"

#include "JSONText.h"
#include "nvk/JSONDecoding.h"

#include "nvk/JSON.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>

namespace nvk {

namespace json_patch_detail {

using Element = JSONPatch::Path::Element;
using Type = JSONPatch::TypeDescriptor;
using PatchError = JSONPatch::Error;

// The order must match the enumerators of JSONPatch::Operation: operationFromText casts the
// position found here to an Operation, and text() uses the Operation as an index.
constexpr std::string_view kOperationTexts[] = {"add", "remove", "replace", "append", "truncate", "patch"};

[[noreturn]] void fail(PatchError::Cases error) { raise(PatchError{std::move(error)}); }

[[noreturn]] void invalidType(std::vector<Type> expected) { fail(PatchError::InvalidType{std::move(expected)}); }

JSONPatch::Path pathOf(std::span<const Element> elements) {
    return JSONPatch::Path({elements.begin(), elements.end()});
}

// The path reported depends on the caller. setStep and removeStep recurse with a shrinking span,
// so they give the path from the failing index onwards, while readStep gives the whole path.
[[noreturn]] void outOfBounds(std::int64_t index, std::size_t count, std::optional<JSONPatch::Operation> operation,
                              JSONPatch::Path path) {
    fail(PatchError::IndexOutOfBounds{index, static_cast<std::int64_t>(count), operation, std::move(path)});
}

void checkDepth(std::size_t depth) {
    // The limit itself is allowed; only a greater depth is refused. Callers add the number of path
    // elements to the depth of the value placed there.
    if (depth > JSONValue::kMaximumDepth) fail(PatchError::DepthLimitExceeded{depth});
}

// A position in an array of count elements, or nullopt when outside it.
std::optional<std::size_t> position(std::int64_t index, std::size_t count) {
    // Negative indices do not count from the end: -1 is outside every array. An index equal to
    // count is outside too, so setStep handles appending at the end separately.
    if (index < 0 || static_cast<std::uint64_t>(index) >= count) return std::nullopt;
    return static_cast<std::size_t>(index);
}

// The set step: writes value at path below target.
void setStep(JSONValue& target, std::span<const Element> path, JSONValue& value) {
    // An empty path addresses the target itself, so a set on it replaces the whole document. The
    // value is moved from, so the caller must pass one it can give up.
    if (path.empty()) {
        target = std::move(value);
        return;
    }
    const auto rest = path.subspan(1);
    // Fills the slot chosen by the first path element: with the value when that element is the
    // last, otherwise by going one level deeper. Each branch below runs it at most once, since the
    // value is gone afterwards.
    const auto innerWrite = [&](JSONValue& slot) {
        if (rest.empty()) {
            slot = std::move(value);
        } else {
            setStep(slot, rest, value);
        }
    };
    if (const auto* index = path.front().indexNumber()) {
        if (const auto* elements = target.array()) {
            // The count is read before mutableArray is called, as that call may give the target
            // new storage and leave elements pointing at the old one.
            const std::size_t count = elements->size();
            if (const auto at = position(*index, count)) {
                innerWrite((*target.mutableArray())[*at]);
            } else if (static_cast<std::uint64_t>(*index) == count && *index >= 0) {
                // An index equal to the count appends: with three elements, index 3 adds a fourth
                // while index 4 is out of bounds. The new element starts as an empty object so
                // that a following key has something to go into, and it joins the array only after
                // the inner write has succeeded.
                JSONValue element = JSONValue::Object{};
                innerWrite(element);
                target.mutableArray()->push_back(std::move(element));
            } else {
                outOfBounds(*index, count, JSONPatch::Operation::replace, pathOf(path));
            }
        } else if (target.isNull()) {
            // A null target turns into a one-element array, so only index 0 fits.
            if (*index != 0) outOfBounds(*index, 0, JSONPatch::Operation::replace, pathOf(path));
            JSONValue element = JSONValue::Object{};
            innerWrite(element);
            JSONValue::Array created;
            created.push_back(std::move(element));
            target = std::move(created);
        } else {
            invalidType({Type::jsonValueList});
        }
        return;
    }
    const std::string& key = *path.front().keyText();
    // A null target turns into an object holding just this key, so setting "a/b" on null gives an
    // object "a" with the member "b".
    if (target.isNull()) {
        JSONValue member = JSONValue::Object{};
        innerWrite(member);
        JSONValue::Object members;
        members.emplace(key, std::move(member));
        target = std::move(members);
        return;
    }
    // Any other kind is left as it is. The error tells whether the key was the last one (a map was
    // expected) or a step on the way (the key is reported as not found).
    if (target.object() == nullptr) {
        if (rest.empty()) invalidType({Type::jsonValueMap});
        fail(PatchError::KeyNotFound{key});
    }
    auto& members = *target.mutableObject();
    if (rest.empty()) {
        members.insert_or_assign(key, std::move(value));
    } else {
        // try_emplace keeps a member that is already there and creates an empty object only for a
        // missing key. An index following a newly created key is therefore refused with
        // invalidType, because the new member is an object and not an array or null.
        innerWrite(members.try_emplace(key, JSONValue::Object{}).first->second);
    }
}

// The remove step.
void removeStep(JSONValue& target, std::span<const Element> path) {
    if (path.empty()) {
        // Removing at the empty path leaves null in place of the target.
        target = JSONValue();
        return;
    }
    const auto rest = path.subspan(1);
    if (const auto* index = path.front().indexNumber()) {
        const auto* elements = target.array();
        if (elements == nullptr) invalidType({Type::jsonValueList});
        const auto at = position(*index, elements->size());
        if (!at) outOfBounds(*index, elements->size(), JSONPatch::Operation::remove, pathOf(path));
        // Asked for only after the index has passed, so that a refused removal makes no unshared
        // copy. The elements pointer should not be used after this.
        auto& writable = *target.mutableArray();
        if (rest.empty()) {
            writable.erase(writable.begin() + static_cast<std::ptrdiff_t>(*at));
        } else {
            removeStep(writable[*at], rest);
        }
        return;
    }
    const std::string& key = *path.front().keyText();
    const auto* members = target.object();
    if (members == nullptr) invalidType({Type::jsonValueMap});
    if (rest.empty()) {
        // A missing last key is no error; an unshared copy is made only
        // when there is something to erase.
        if (members->contains(key)) target.mutableObject()->erase(key);
        return;
    }
    // A missing key on the way is an empty object, stored back once the
    // rest is removed from it: an error below leaves the copy unused.
    const auto found = members->find(key);
    if (found == members->end()) {
        // Removing "a/b" from an empty object therefore leaves "a" behind, holding an empty
        // object.
        JSONValue member = JSONValue::Object{};
        removeStep(member, rest);
        target.mutableObject()->emplace(key, std::move(member));
        return;
    }
    removeStep(target.mutableObject()->find(key)->second, rest);
}

// The read step, handing out the value for changing in place (containers
// on the way are made unshared).
JSONValue& readStep(JSONValue& document, const JSONPatch::Path& path) {
    // Each level is made unshared before the pointer steps into it, so a write through the
    // returned reference cannot reach another document that shares the same containers. Unlike
    // setStep, the walk creates nothing: a missing key raises KeyNotFound, which append relies on.
    JSONValue* current = &document;
    for (const auto& element : path.elements) {
        if (const auto* index = element.indexNumber()) {
            const auto* elements = current->array();
            if (elements == nullptr) invalidType({Type::anyValue});
            const auto at = position(*index, elements->size());
            // No operation is named in the error, since append and truncate both come through
            // here.
            if (!at) outOfBounds(*index, elements->size(), std::nullopt, path);
            current = &(*current->mutableArray())[*at];
        } else {
            const std::string& key = *element.keyText();
            const auto* members = current->object();
            if (members == nullptr) invalidType({Type::jsonValueMap});
            if (!members->contains(key)) fail(PatchError::KeyNotFound{key});
            current = &current->mutableObject()->find(key)->second;
        }
    }
    return *current;
}

bool isKeyNotFound(const TypedError<PatchError>& error) {
    return std::holds_alternative<PatchError::KeyNotFound>(error.payload().cases);
}

void append(JSONValue& document, const JSONPatch::Path& path, const JSONValue& operand) {
    const std::size_t above = path.elements.size();
    const std::size_t operandDepth = operand.depth();
    JSONValue* current = nullptr;
    try {
        current = &readStep(document, path);
    } catch (const TypedError<PatchError>& error) {
        // Only a missing key falls back to setting the operand at the path; a bad index or a wrong
        // kind is passed on. Appending the text "x" at a missing key "a" thus stores "x" itself,
        // not an array around it.
        if (!isKeyNotFound(error)) throw;
        checkDepth(above + operandDepth);
        // setStep moves from its value, and the operand belongs to the patch, so a copy is handed
        // over.
        JSONValue value = operand;
        setStep(document, path.elements, value);
        return;
    }
    switch (current->kind()) {
        case JSONValue::Kind::string:
            if (!operand.string()) invalidType({Type::text});
            // Shares the text so far with every earlier document.
            current->mutableString()->append(operand.string()->view());
            return;
        case JSONValue::Kind::object: {
            // Merging is one level deep: a key present on both sides takes the operand's value
            // whole, even when both values are objects.
            if (!operand.object()) invalidType({Type::jsonValueMap});
            checkDepth(above + operandDepth);
            auto& members = *current->mutableObject();
            for (const auto& [key, value] : *operand.object()) members.insert_or_assign(key, value);
            return;
        }
        case JSONValue::Kind::array: {
            auto& elements = *current->mutableArray();
            if (const auto* more = operand.array()) {
                // The operand's elements are spliced in, so they sit as deep as they would if the
                // operand itself stood at the path. Any other operand becomes one element, a level
                // further down: with two path elements and an operand of depth 3, the check is
                // made for 5 here and for 6 below.
                checkDepth(above + operandDepth);
                elements.insert(elements.end(), more->begin(), more->end());
            } else {
                checkDepth(above + 1 + operandDepth);
                elements.push_back(operand);
            }
            return;
        }
        default: invalidType({Type::jsonValueList, Type::text, Type::jsonValueMap});
    }
}

// A truncate operand as a length; refused when it is no usable count.
std::size_t truncationLength(const JSONValue& operand) {
    if (const auto* number = operand.integer()) {
        if (*number < 0) invalidType({Type::signedInteger});
        return static_cast<std::size_t>(*number);
    }
    if (const auto* number = operand.double_()) {
        // Fractions are cut off before the range check, so 2.9 gives 2 and -0.5 gives 0, while
        // -1.5 is refused. The finite check keeps out NaN and infinity, and the upper bound keeps
        // the value within a signed 64-bit integer; converting an unrepresentable double would be
        // undefined behaviour.
        const double truncated = std::trunc(*number);
        if (!std::isfinite(truncated) || truncated < 0 || truncated >= 0x1p63) invalidType({Type::signedInteger});
        return static_cast<std::size_t>(truncated);
    }
    invalidType({Type::signedInteger});
}

void truncate(JSONValue& document, const JSONPatch::Path& path, const JSONValue& operand) {
    // The operand is checked before the path is walked, so an unusable length is reported even
    // when the path does not exist.
    const std::size_t length = truncationLength(operand);
    JSONValue& current = readStep(document, path);
    if (current.array()) {
        auto& elements = *current.mutableArray();
        // The size test makes this shorten only; without it, resize would pad a shorter array with
        // default values.
        if (elements.size() > length) elements.resize(length);
    } else if (current.string()) {
        SharedText& text = *current.mutableString();
        text.truncate(json_text::prefixLength(text.view(), length));
    } else {
        invalidType({Type::text, Type::jsonValueList});
    }
}

std::string describeType(Type type) {
    switch (type) {
        case Type::text: return "String";
        case Type::signedInteger: return "Int";
        case Type::jsonValueList: return "Array<JSONValue>";
        case Type::jsonValueMap: return "Dictionary<String, JSONValue>";
        case Type::anyValue: return "Any";
        case Type::jsonValue: return "JSONValue";
    }
    return "?";
}

}  // namespace json_patch_detail

// ---- operations and paths ------------------------------------------------------

std::optional<JSONPatch::Operation> JSONPatch::operationFromText(std::string_view text) {
    for (std::size_t i = 0; i < std::size(json_patch_detail::kOperationTexts); ++i) {
        if (json_patch_detail::kOperationTexts[i] == text) return static_cast<Operation>(i);
    }
    return std::nullopt;
}

std::string_view JSONPatch::text(Operation operation) {
    return json_patch_detail::kOperationTexts[static_cast<std::size_t>(operation)];
}

JSONPatch::Path::Element JSONPatch::Path::Element::parse(std::string_view piece) {
    // The escapes are undone in two passes, "~1" to "/" first and "~0" to "~" second. The order
    // matters: "~01" passes through the first loop unchanged and becomes "~1" in the second,
    // whereas the reverse order would turn it into "/".
    std::string text;
    text.reserve(piece.size());
    for (std::size_t i = 0; i < piece.size(); ++i) {
        if (piece[i] == '~' && i + 1 < piece.size() && piece[i + 1] == '1') {
            text.push_back('/');
            ++i;
        } else {
            text.push_back(piece[i]);
        }
    }
    std::string unescaped;
    unescaped.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '~' && i + 1 < text.size() && text[i + 1] == '0') {
            unescaped.push_back('~');
            ++i;
        } else {
            unescaped.push_back(text[i]);
        }
    }
    std::string_view digits = unescaped;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Digits with an optional sign form an index, so "12", "+12" and "012" all give 12, and "-3"
    // gives an index that position later refuses. The plus sign has been dropped because
    // from_chars does not accept it. A lone sign, or a number too large for 64 bits, falls through
    // and stays a key.
    if (!digits.empty() && std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
        // Parsed with its sign so that the most negative value fits.
        std::string number = negative ? "-" : "";
        number += digits;
        std::int64_t value = 0;
        const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
        if (result.ec == std::errc() && result.ptr == number.data() + number.size()) return index(value);
    }
    return key(std::move(unescaped));
}

JSONPatch::Path JSONPatch::Path::parse(std::string_view text) {
    Path path;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t slash = std::min(text.find('/', start), text.size());
        // Empty pieces are skipped, so "/a//b/" reads as "a" and "b", and both "" and "/" give the
        // empty path that addresses the whole document.
        if (slash > start) path.elements.push_back(Element::parse(text.substr(start, slash - start)));
        // After the last piece, slash equals the text's size, so start moves past it and ends the
        // loop.
        start = slash + 1;
    }
    return path;
}

std::string JSONPatch::Path::stringValue() const {
    std::string out;
    bool first = true;
    for (const auto& element : elements) {
        if (!first) out.push_back('/');
        first = false;
        if (const auto* number = element.indexNumber()) {
            out += std::to_string(*number);
            continue;
        }
        for (const char c : *element.keyText()) {
            // Reverses the unescaping in Element::parse: the key "a/b" is written as "a~1b", and a
            // key that reads "~1" as "~01", so neither is split or altered when read back.
            if (c == '~') {
                out += "~0";
            } else if (c == '/') {
                out += "~1";
            } else {
                out.push_back(c);
            }
        }
    }
    return out;
}

JSONPatch JSONPatch::fillingMissing(const JSONPatch& previous) const {
    JSONPatch filled;
    filled.channel = channel ? channel : previous.channel;
    filled.operation = operation ? operation : previous.operation;
    filled.path = path ? path : previous.path;
    // The value is not inherited: a patch without one stays without one, even when the previous
    // patch had a value.
    filled.value = value;
    return filled;
}

// ---- coding ------------------------------------------------------------------------

JSONPatch JSONPatch::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) detail::throwJSONTypeMismatch("Dictionary<String, Any>", json);
    JSONPatch patch;
    const auto member = [&](const char* key) -> const nlohmann::json* {
        const auto found = json.find(key);
        return found == json.end() ? nullptr : &*found;
    };
    // A null channel, operation or path counts as absent, so fillingMissing can later supply it.
    if (const auto* c = member("c"); c && !c->is_null()) patch.channel = decodeJSON<std::int64_t>(*c);
    if (const auto* o = member("o"); o && !o->is_null()) {
        const auto text = decodeJSON<std::string>(*o);
        patch.operation = operationFromText(text);
        if (!patch.operation) {
            raise(JSONDataCorruptedError{{"o"}, "Cannot initialize Operation from invalid String value " + text});
        }
    }
    if (const auto* p = member("p"); p && !p->is_null()) patch.path = Path::parse(decodeJSON<std::string>(*p));
    // A null here is kept as a JSON null value and not treated as absent, so that a patch can set
    // null. Only a missing "v" leads to MissingValue when the patch is applied.
    if (const auto* v = member("v")) patch.value = JSONValue::fromJSON(*v);
    return patch;
}

std::vector<JSONPatch> JSONPatch::listFromJSON(const nlohmann::json& json) {
    if (!json.is_array()) detail::throwJSONTypeMismatch("Array<JSONPatch>", json);
    std::vector<JSONPatch> patches;
    patches.reserve(json.size());
    for (const auto& element : json) patches.push_back(fromJSON(element));
    return patches;
}

nlohmann::json JSONPatch::toJSON() const {
    nlohmann::json json = nlohmann::json::object();
    if (channel) json["c"] = *channel;
    if (operation) json["o"] = std::string(text(*operation));
    if (path) json["p"] = path->stringValue();
    if (value) json["v"] = value->toJSON();
    return json;
}

std::vector<JSONPatch> JSONPatch::decodeSubPatches(const JSONValue& operand) {
    // The operand is encoded to JSON bytes and parsed again, so that nested patches go through the
    // same reading rules as a list received as JSON.
    return listFromJSON(json_text::parse(operand.encodedBytes(), JSONValue::kMaximumDepth + 1));
}

std::string JSONPatch::Error::errorDescription() const {
    const auto describeTypes = [](const std::vector<TypeDescriptor>& types) {
        std::string out = "[";
        for (std::size_t i = 0; i < types.size(); ++i) {
            if (i != 0) out += ", ";
            out += json_patch_detail::describeType(types[i]);
        }
        return out + "]";
    };
    return std::visit(
        [&](const auto& error) -> std::string {
            using Case = std::decay_t<decltype(error)>;
            if constexpr (std::is_same_v<Case, InvalidType>) {
                return "invalidType(expected: " + describeTypes(error.expected) +
                       ", actual: " + json_patch_detail::describeType(error.actual) + ")";
            } else if constexpr (std::is_same_v<Case, IndexOutOfBounds>) {
                return "indexOutOfBounds(index: " + std::to_string(error.index) + ", count: " +
                       std::to_string(error.count) + ", operation: " +
                       (error.operation ? std::string(text(*error.operation)) : "nil") + ", path: " +
                       error.path.stringValue() + ")";
            } else if constexpr (std::is_same_v<Case, KeyNotFound>) {
                return "keyNotFound(" + error.key + ")";
            } else if constexpr (std::is_same_v<Case, UnexpectedOperation>) {
                return "unexpectedOperation(" + std::string(text(error.operation)) + ")";
            } else if constexpr (std::is_same_v<Case, InvalidSubPatch>) {
                return "invalidSubPatch(" + (error.underlyingError ? error.underlyingError->description() : "") + ")";
            } else if constexpr (std::is_same_v<Case, MissingOperation>) {
                return "missingOperation";
            } else if constexpr (std::is_same_v<Case, MissingValue>) {
                return "missingValue";
            } else if constexpr (std::is_same_v<Case, MissingPath>) {
                return "missingPath";
            } else {
                // The last branch takes whichever alternative is left and reads its depth, so a
                // new error case needs a branch of its own above.
                return "depthLimitExceeded(" + std::to_string(error.depth) + ")";
            }
        },
        cases);
}

// ---- applying ------------------------------------------------------------------------

JSONValue JSONPatch::apply(JSONValue document) const { return apply(std::move(document), &decodeSubPatches); }

JSONValue JSONPatch::apply(JSONValue document, const SubPatchDecoding& subPatchDecoding) const {
    using namespace json_patch_detail;
    if (!operation) fail(PatchError::MissingOperation{});
    switch (*operation) {
        case Operation::add:
        case Operation::replace: {
            if (!value) fail(PatchError::MissingValue{});
            if (!path) fail(PatchError::MissingPath{});
            // Checked before anything is written, counting the levels of the path as well as those
            // inside the value.
            checkDepth(path->elements.size() + value->depth());
            JSONValue operand = *value;
            setStep(document, path->elements, operand);
            return document;
        }
        case Operation::remove:
            if (!path) fail(PatchError::MissingPath{});
            checkDepth(path->elements.size());
            removeStep(document, path->elements);
            return document;
        case Operation::append:
            if (!value) fail(PatchError::MissingValue{});
            if (!path) fail(PatchError::MissingPath{});
            json_patch_detail::append(document, *path, *value);
            return document;
        case Operation::truncate:
            if (!path) fail(PatchError::MissingPath{});
            if (!value) fail(PatchError::MissingValue{});
            json_patch_detail::truncate(document, *path, *value);
            return document;
        case Operation::patch: {
            // A missing value is reported as InvalidSubPatch around MissingValue, unlike in the
            // other operations, which raise MissingValue directly.
            if (!value) fail(PatchError::InvalidSubPatch{makeError(PatchError{PatchError::MissingValue{}})});
            std::vector<JSONPatch> patches;
            // Only decoding is wrapped as InvalidSubPatch; errors from applying the nested patches
            // below pass through unchanged.
            try {
                patches = subPatchDecoding(*value);
            } catch (...) {
                fail(PatchError::InvalidSubPatch{toError(std::current_exception())});
            }
            for (auto& subPatch : patches) {
                if (path) {
                    // The outer path is put in front of the nested one: "a" with "b/0" gives
                    // "a/b/0", and a nested patch without a path acts on "a" itself. Without an
                    // outer path the nested patch is left alone and needs its own. Nothing but the
                    // path is taken over from the outer patch.
                    Path combined = *path;
                    if (subPatch.path) {
                        combined.elements.insert(combined.elements.end(), subPatch.path->elements.begin(),
                                                 subPatch.path->elements.end());
                    }
                    subPatch.path = std::move(combined);
                }
                // The document is moved through each nested patch in turn, so a later one sees the
                // changes of the earlier ones, and a nested patch operation uses the same
                // decoding.
                document = subPatch.apply(std::move(document), subPatchDecoding);
            }
            return document;
        }
    }
    fail(PatchError::MissingOperation{});
}

}  // namespace nvk
