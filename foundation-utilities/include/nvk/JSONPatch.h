#pragma once
// One delta operation on a JSONValue document, as the streaming server
// sends it: channel "c", operation "o", path "p" and operand "v", each of
// which may be absent. apply() computes the patched document.
//
// The operations are this system's own: "add" and "replace" both write
// (an existing array position is overwritten, not shifted), containers
// missing on the way are created as empty objects (also by "remove": a
// missing key on its way is stored back as an empty object, and a missing
// last key is no error), "append" concatenates texts, arrays and objects,
// "truncate" shortens a text (in user-perceived characters) or an array,
// and "patch" applies a list of sub-patches below its path.
//
// Input from the network never stops the process. Beyond the usual
// errors, apply raises:
// - indexOutOfBounds for a negative index on an array, in every step (with
//   the step's operation and path, as for an index past the end);
// - invalidType expecting a signed integer for a truncate length that is
//   negative, not finite or outside the signed 64-bit range;
// - depthLimitExceeded when the patched document would nest more than
//   JSONValue::kMaximumDepth containers (a path and operand that deep);
// A path piece of digits beyond the 64-bit range is a key, as the path
// text defines.

#include "nvk/Error.h"
#include "nvk/JSONValue.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nvk {

struct JSONPatch {
    enum class Operation { add, remove, replace, append, truncate, patch };
    static std::optional<Operation> operationFromText(std::string_view text);
    static std::string_view text(Operation operation);

    class Path {
    public:
        class Element {
        public:
            static Element key(std::string text) { return Element(std::move(text)); }
            static Element index(std::int64_t number) { return Element(number); }
            // "~1" is "/", then "~0" is "~"; an optionally signed run of ASCII
            // digits within the signed 64-bit range is an index.
            static Element parse(std::string_view piece);

            const std::string* keyText() const noexcept { return std::get_if<std::string>(&value_); }
            const std::int64_t* indexNumber() const noexcept { return std::get_if<std::int64_t>(&value_); }
            friend bool operator==(const Element&, const Element&) = default;

        private:
            explicit Element(std::string text) : value_(std::move(text)) {}
            explicit Element(std::int64_t number) : value_(number) {}
            std::variant<std::string, std::int64_t> value_;
        };

        Path() = default;
        explicit Path(std::vector<Element> list) : elements(std::move(list)) {}
        // Split at "/", empty pieces dropped; never fails.
        static Path parse(std::string_view text);
        // The pieces joined with "/" and no slash in front, keys escaped as
        // in a JSON Pointer ("~" as "~0", then "/" as "~1"): key "a/b" then
        // index 2 is "a~1b/2"; the root is the empty text. parse() reads it
        // back, and reads a JSON Pointer's leading slash as well.
        std::string stringValue() const;
        friend bool operator==(const Path&, const Path&) = default;

        std::vector<Element> elements;
    };

    // What an invalidType error expected.
    enum class TypeDescriptor { text, signedInteger, jsonValueList, jsonValueMap, anyValue, jsonValue };

    struct Error {
        static constexpr std::string_view errorDomain = "FoundationUtilities.JSONPatch.Error";

        struct InvalidType {
            std::vector<TypeDescriptor> expected;
            TypeDescriptor actual = TypeDescriptor::jsonValue;
            friend bool operator==(const InvalidType&, const InvalidType&) = default;
        };
        struct IndexOutOfBounds {
            std::int64_t index = 0;
            std::int64_t count = 0;
            std::optional<Operation> operation;
            Path path;
            friend bool operator==(const IndexOutOfBounds&, const IndexOutOfBounds&) = default;
        };
        struct KeyNotFound {
            std::string key;
            friend bool operator==(const KeyNotFound&, const KeyNotFound&) = default;
        };
        struct UnexpectedOperation {
            Operation operation;
            friend bool operator==(const UnexpectedOperation&, const UnexpectedOperation&) = default;
        };
        struct InvalidSubPatch {
            ErrorPtr underlyingError;
        };
        struct MissingOperation {
            friend bool operator==(MissingOperation, MissingOperation) = default;
        };
        struct MissingValue {
            friend bool operator==(MissingValue, MissingValue) = default;
        };
        struct MissingPath {
            friend bool operator==(MissingPath, MissingPath) = default;
        };
        struct DepthLimitExceeded {
            std::size_t depth = 0;
            friend bool operator==(DepthLimitExceeded, DepthLimitExceeded) = default;
        };
        using Cases = std::variant<InvalidType, IndexOutOfBounds, KeyNotFound, UnexpectedOperation, InvalidSubPatch,
                                   MissingOperation, MissingValue, MissingPath, DepthLimitExceeded>;
        Cases cases;

        std::int64_t errorCode() const { return static_cast<std::int64_t>(cases.index()); }
        // For logs only.
        std::string errorDescription() const;
    };

    // Decodes the sub-patches of a "patch" operand. The default encodes the
    // operand (non-finite numbers refused) and decodes a list of patches.
    using SubPatchDecoding = std::function<std::vector<JSONPatch>(const JSONValue& operand)>;
    static std::vector<JSONPatch> decodeSubPatches(const JSONValue& operand);

    std::optional<std::int64_t> channel = std::nullopt;
    std::optional<Operation> operation = std::nullopt;
    std::optional<Path> path = std::nullopt;
    std::optional<JSONValue> value = std::nullopt;

    // The missing channel, operation and path taken from previous; the
    // value is always this patch's own.
    JSONPatch fillingMissing(const JSONPatch& previous) const;

    // The patched document; the channel is ignored. Throws only
    // TypedError<JSONPatch::Error>. The document is taken by value: pass a
    // copy (cheap: containers are shared) to keep yours, or move it in to
    // patch it in place; only the containers on the patch's path are
    // copied when shared.
    JSONValue apply(JSONValue document) const;
    JSONValue apply(JSONValue document, const SubPatchDecoding& subPatchDecoding) const;

    // The keyed record "c", "o", "p", "v". Malformed members throw the
    // decoding errors of nvk::decodeJSON and JSONValue (NSCocoaErrorDomain
    // 4864); an unknown operation text is data corrupted.
    static JSONPatch fromJSON(const nlohmann::json& json);
    static std::vector<JSONPatch> listFromJSON(const nlohmann::json& json);
    nlohmann::json toJSON() const;

    friend bool operator==(const JSONPatch&, const JSONPatch&) = default;
};

}  // namespace nvk
