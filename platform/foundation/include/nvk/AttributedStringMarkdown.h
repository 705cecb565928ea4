#pragma once
// Rich text from Markdown: the inline syntax (emphasis, strong emphasis,
// code, strike-through, links, line breaks) read with libcmark-gfm into an
// AttributedString, plus the extended-attribute form that no Markdown
// library reads:
//
//   ^[text](highlightID: "intro", rank: 2)
//
// which puts each named attribute on the runs of `text` (quoted strings,
// numbers and Booleans; keys bare or quoted). Inline styles become the
// "NSInlinePresentationIntent" bit set, links the "NSLink" attribute.
//
// Parsing is pure and may run on any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "nvk/AttributedString.h"

namespace nvk {

inline constexpr std::string_view kInlinePresentationIntentAttributeName = "NSInlinePresentationIntent";

// The bits of the inline presentation intent (the platform's values).
struct InlinePresentationIntent {
    static constexpr std::int64_t emphasized = 1 << 0;
    static constexpr std::int64_t stronglyEmphasized = 1 << 1;
    static constexpr std::int64_t code = 1 << 2;
    static constexpr std::int64_t strikethrough = 1 << 5;
    static constexpr std::int64_t softBreak = 1 << 6;
    static constexpr std::int64_t lineBreak = 1 << 7;
    static constexpr std::int64_t inlineHTML = 1 << 8;
};

struct MarkdownParsingOptions {
    enum class InterpretedSyntax {
        // Inline syntax only; paragraphs join with a space, white space
        // collapses as Markdown collapses it.
        inlineOnly,
        // Inline syntax only; every character outside the syntax, line
        // breaks and runs of spaces included, stays as written.
        inlineOnlyPreservingWhitespace,
    };
    enum class FailurePolicy { throwError, returnPartiallyParsedIfPossible };

    // Reads the ^[text](attributes) form; without it the form stays text.
    bool allowsExtendedAttributes = false;
    InterpretedSyntax interpretedSyntax = InterpretedSyntax::inlineOnly;
    FailurePolicy failurePolicy = FailurePolicy::throwError;
};

// The error domain and code of unreadable extended attributes.
inline constexpr std::string_view kMarkdownErrorDomain = "NSCocoaErrorDomain";
inline constexpr std::int64_t kMarkdownErrorCode = 2048;  // NSFormattingError

// Throws nvk::Error (kMarkdownErrorDomain, kMarkdownErrorCode) for an
// extended attribute list it cannot read, unless the policy asks for what
// could be read: then that form's text stays and only its attributes go.
// Relative links are resolved against `baseURL` when one is given.
AttributedString attributedStringFromMarkdown(std::string_view markdown, const MarkdownParsingOptions& options = {},
                                              const std::optional<std::string>& baseURL = std::nullopt);

}  // namespace nvk
