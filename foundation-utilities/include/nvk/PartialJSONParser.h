#pragma once
// Reads JSON object text that may stop anywhere (still arriving, or cut
// off) and returns the largest part of it that makes sense. It never fails:
// whatever cannot be read is left out, and an error inside a container ends
// that container with what it has read. Every number is a `double`.
//
// The text is walked one user-perceived character at a time, so a quote
// or brace followed by a combining mark is not a quote or brace. Every text
// it returns is well-formed UTF-8: a character whose bytes are cut by the
// end of the input is left out until they arrive, and any other malformed
// byte sequence reads as U+FFFD. Input that ends inside an escape ("\",
// "\u00") is a cut string like any other: the string's text before the
// escape, kept or refused by the policy, and nothing read after it. An
// invalid escape ("\x", a "\u" naming half of a surrogate pair without
// the other half right after it) reads the same way, as
// the input cut before its backslash: nothing after it is read, so its
// remains never turn into keys or values.
//
// Nesting: a container nested more than JSONValue::kMaximumDepth deep is an
// error that ends the container holding it; the reader then goes on from
// there, so deeply nested input costs time linear in its length. The
// result itself (the top-level object, or the attribute list) is the first
// container, so JSONValue(result).depth() never exceeds the limit.
// A number outside the range of a double is an invalid number.

#include "nvk/JSONValue.h"

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nvk {

class PartialJSONParser {
public:
    struct PartialStringPolicy {
        // Keeps a cut-off string value when the predicate, given the key path
        // (objects' keys, outermost first) and the partial text, answers true.
        struct Conditional {
            std::function<bool(const std::vector<std::string>& keyPath, const std::string& partialText)> predicate;
        };
        struct Allow {};
        struct Reject {};
        std::variant<Conditional, Allow, Reject> cases;

        static PartialStringPolicy conditional(decltype(Conditional::predicate) predicate) {
            return {Conditional{std::move(predicate)}};
        }
        static PartialStringPolicy allow() { return {Allow{}}; }
        static PartialStringPolicy reject() { return {Reject{}}; }
    };

    // `allow` also reads unquoted and single-quoted keys, "=" between key and
    // value, single-quoted strings and a top-level list of pairs without
    // braces (name='Box' size=3).
    enum class AttributeSyntaxPolicy { reject, allow };

    static JSONValue::Object parse(std::string_view input, const PartialStringPolicy& partialStringPolicy,
                                   AttributeSyntaxPolicy attributeSyntaxPolicy);
};

class PartialJSONValidator {
public:
    struct Error {
        static constexpr std::string_view errorDomain = "FoundationUtilities.PartialJSONValidator.Error";
        enum class Case { unbalancedClosingBrackets };
        Case kind = Case::unbalancedClosingBrackets;
        std::int64_t errorCode() const { return static_cast<std::int64_t>(kind); }
        friend bool operator==(const Error&, const Error&) = default;
    };

    // True when the trimmed text is non-empty and every "{" outside strings
    // is closed; throws TypedError<Error> when a "}" closes nothing.
    // Brackets are not counted.
    static bool isComplete(std::string_view text);
};

}  // namespace nvk
