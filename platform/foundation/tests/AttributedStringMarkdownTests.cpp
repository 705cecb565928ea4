/*
 * Checks how Markdown text becomes an attributed string: the plain text left over, the runs it is
 * cut into, and the attributes on them. Small inputs are compared directly, often through
 * describe, which flattens each run into one line of text. Very large or deeply nested inputs are
 * parsed in a forked child under a CPU limit, so a slow or crashing parse shows up as a bad exit
 * status and does not take the test process down.
 */
#include <gtest/gtest.h>

#include "nvk/AttributedStringMarkdown.h"
#include "nvk/Error.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

using namespace nvk;

namespace attributed_string_markdown_tests {

using Syntax = MarkdownParsingOptions::InterpretedSyntax;
using Policy = MarkdownParsingOptions::FailurePolicy;

// The defaults suit most tests here: extended attributes on, and unreadable parts kept as text
// where possible instead of raising an error.
MarkdownParsingOptions preserving(bool extended = true, Policy policy = Policy::returnPartiallyParsedIfPossible) {
    return MarkdownParsingOptions{extended, Syntax::inlineOnlyPreservingWhitespace, policy};
}

// "text|intent|link|highlightID" per run, for compact expectations.
std::vector<std::string> describe(const AttributedString& s) {
    // An absent attribute leaves its field empty, so unstyled text reads "plain|||". The type of
    // each attribute is checked as well, since std::get throws if the value holds another type.
    std::vector<std::string> out;
    for (const auto& run : s.runs()) {
        // Run bounds are offsets into string(), and substr takes a length, hence the subtraction.
        std::string d = s.string().substr(run.range.lowerBound.offset,
                                          run.range.upperBound.offset - run.range.lowerBound.offset);
        d += "|";
        if (auto* v = run.attributes.value(kInlinePresentationIntentAttributeName))
            d += std::to_string(std::get<std::int64_t>(*v));
        d += "|";
        if (auto* v = run.attributes.value(kLinkAttributeName)) d += std::get<std::string>(*v);
        d += "|";
        if (auto* v = run.attributes.value("highlightID")) d += std::get<std::string>(*v);
        out.push_back(d);
    }
    return out;
}

TEST(AttributedStringMarkdownTests, InlineSyntaxBecomesIntentsAndLinks) {
    struct Case {
        const char* markdown;
        std::vector<std::string> runs;
    };
    // The second field is a bit set: 1 for emphasis, 2 for strong, 4 for code and 32 for
    // strikethrough. Combined styles add up, so ***both*** gives 1 + 2 = 3.
    const Case cases[] = {
        {"plain", {"plain|||"}},
        {"a *b* c", {"a |||", "b|1||", " c|||"}},
        {"**bold** and `code`", {"bold|2||", " and |||", "code|4||"}},
        {"~~gone~~", {"gone|32||"}},
        {"***both***", {"both|3||"}},
        {"see [docs](https://example.com/d)", {"see |||", "docs||https://example.com/d|"}},
        {"[**x**](https://e.com)", {"x|2|https://e.com|"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(attributedStringFromMarkdown(c.markdown, preserving())), c.runs) << c.markdown;
    }
}

TEST(AttributedStringMarkdownTests, PreservingWhitespaceKeepsLinesSpacesAndBlockMarkers) {
    struct Case {
        const char* markdown;
        const char* text;
    };
    // Inline markers are still consumed, as in *para* and _a_, while runs of spaces, line endings
    // and leading block markers come through as typed.
    const Case cases[] = {
        {"  two  spaces\n\nnew *para*  ", "  two  spaces\n\nnew para  "},
        {"# not a heading", "# not a heading"},
        {"- not a list\n> nor a quote", "- not a list\n> nor a quote"},
        {"1. first\n    indented", "1. first\n    indented"},
        {"line\r\nbreak", "line\r\nbreak"},
        {"_a_\n_b_", "a\nb"},
    };
    for (const auto& c : cases) EXPECT_EQ(attributedStringFromMarkdown(c.markdown, preserving()).string(), c.text) << c.markdown;
}

TEST(AttributedStringMarkdownTests, InlineOnlyCollapsesLikeMarkdown) {
    // Here a single newline turns into a space, and the heading marker is dropped while the blank
    // line between the two blocks stays.
    MarkdownParsingOptions options{false, Syntax::inlineOnly, Policy::throwError};
    EXPECT_EQ(attributedStringFromMarkdown("one\ntwo", options).string(), "one two");
    EXPECT_EQ(attributedStringFromMarkdown("# Title\n\nbody", options).string(), "Title\n\nbody");
}

TEST(AttributedStringMarkdownTests, ExtendedAttributesMarkTheirRuns) {
    auto s = attributedStringFromMarkdown("Read ^[this part](highlightID: \"h1\") now", preserving());
    EXPECT_EQ(describe(s), (std::vector<std::string>{"Read |||", "this part|||h1", " now|||"}));

    // Several attributes, quoted keys, numbers and Booleans; Markdown inside.
    s = attributedStringFromMarkdown("^[*x*](highlightID: 'a', \"rank\": 2, on: true, w: 0.5)", preserving());
    // Each attribute covers the same one character, so there must be one run carrying the whole
    // set.
    ASSERT_EQ(s.runs().size(), 1u);
    const auto& attrs = s.runs()[0].attributes;
    EXPECT_EQ(s.string(), "x");
    // std::get demands the exact type: a quoted value is a string, 2 an integer, true a Boolean
    // and 0.5 a double.
    EXPECT_EQ(std::get<std::string>(*attrs.value("highlightID")), "a");
    EXPECT_EQ(std::get<std::int64_t>(*attrs.value("rank")), 2);
    EXPECT_EQ(std::get<bool>(*attrs.value("on")), true);
    EXPECT_EQ(std::get<double>(*attrs.value("w")), 0.5);
    EXPECT_EQ(std::get<std::int64_t>(*attrs.value(kInlinePresentationIntentAttributeName)), 1);

    // Nested forms: the inner run carries both.
    s = attributedStringFromMarkdown("^[a ^[b](inner: 1)](highlightID: \"o\")", preserving());
    // The outer form covers "a b" and the inner one just "b", so the text splits into "a " and
    // "b", and the second run has both attributes.
    ASSERT_EQ(s.runs().size(), 2u);
    EXPECT_EQ(s.runs()[1].attributes.value("inner") != nullptr, true);
    EXPECT_EQ(std::get<std::string>(*s.runs()[1].attributes.value("highlightID")), "o");
}

// In the code and escape cases extended parsing is on, so it is the backticks or the backslash
// that keep the form as text. In the last case the literal is split after \x90 so that the 0 is
// not taken as another hex digit. The marker sequences vanish and the 0 between them stays.
TEST(AttributedStringMarkdownTests, ExtendedFormIsTextWhereItIsNotRead) {
    // Without the option, inside code, and escaped, the form stays text.
    EXPECT_EQ(attributedStringFromMarkdown("^[a](k: 1)", preserving(false)).string(), "^[a](k: 1)");
    EXPECT_EQ(attributedStringFromMarkdown("`^[a](k: 1)`", preserving()).string(), "^[a](k: 1)");
    EXPECT_EQ(attributedStringFromMarkdown("\\^[a](k: 1)", preserving()).string(), "^[a](k: 1)");
    // Marker characters in the input cannot forge a form.
    EXPECT_EQ(attributedStringFromMarkdown("x\xEF\xB7\x90" "0\xEF\xB7\x92y", preserving()).string(), "x0y");
}

TEST(AttributedStringMarkdownTests, UnreadableAttributesFailOrKeepTheText) {
    try {
        attributedStringFromMarkdown("^[a](k: 'open)", preserving(true, Policy::throwError));
        // An unterminated quote runs to the end: no form, plain text.
    } catch (const Error&) {
        ADD_FAILURE() << "an unterminated form is text";
    }
    // This list does close, but "k v" has no colon and cannot be read as a key and value. That is
    // an error under throwError, unlike the unterminated quote above.
    EXPECT_THROW(attributedStringFromMarkdown("^[a](k v)", preserving(true, Policy::throwError)), Error);
    // The same input under the lenient policy keeps the bracketed text and loses the attributes.
    // Nothing then sets "a" apart, so the whole string is one run.
    auto partial = attributedStringFromMarkdown("x ^[a](k v) y", preserving(true));
    EXPECT_EQ(partial.string(), "x a y");
    EXPECT_EQ(partial.runs().size(), 1u);
}

// Runs work in a child held to cpuSeconds of CPU time: a quadratic or
// recursive reader of these inputs is killed (SIGXCPU, SIGSEGV) long
// before a linear one would come near the limit.
int statusOfBoundedChild(const std::function<void()>& work, rlim_t cpuSeconds) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Set after the fork, so the limit binds the child and not the test process. Soft and hard
        // limit are equal, which leaves the child no room to raise it.
        const rlimit limit{cpuSeconds, cpuSeconds};
        ::setrlimit(RLIMIT_CPU, &limit);
        work();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // This is the raw wait status, to be taken apart with WIFEXITED and WEXITSTATUS. A child
    // killed by a signal does not count as exited.
    return status;
}

// repeated("^[", 3) gives "^[^[^[". Reserving the full size first avoids regrowing the string for
// the large inputs below.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(AttributedStringMarkdownTests, DeeplyNestedAndUnclosedFormsAreReadInLinearTime) {
    struct Case {
        const char* name;
        std::string text;
    };
    // Each input punishes a different shortcut. Nested forms strain recursion, and openers without
    // an end tempt a reader to search to the end of the text from each one. With 50,000 unclosed
    // lists in 450,000 bytes, such a search would touch about eleven billion bytes.
    const Case cases[] = {
        {"100,000 nested forms", repeated("^[", 100000) + "x" + repeated("](k: 1)", 100000)},
        {"400 KB of ^[", repeated("^[", 200000)},
        {"forms whose lists never close", repeated("^[a](k: '", 50000)},
        {"forged markers", repeated("\xEF\xB7\x90", 100000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto policy : {Policy::returnPartiallyParsedIfPossible, Policy::throwError}) {
            const int status = statusOfBoundedChild(
                [&] {
                    // The exception has to be caught inside the work. If it left the function, the
                    // child would skip _exit and carry on as a second copy of the test program.
                    try {
                        attributedStringFromMarkdown(c.text, preserving(true, policy));
                    } catch (const Error&) {
                        // Refused: as good as read.
                    }
                },
                30);
            // Exit code 0 means that the parse came to an end, whether it returned or threw Error.
            // A signal from the CPU limit or a stack overflow fails the check.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
        }
    }
    // Within the depth bound nesting reads as before; past it the deeper
    // forms stay text, or are the error.
    auto nested = attributedStringFromMarkdown(repeated("^[", 3) + "x" + repeated("](k: 1)", 3), preserving());
    EXPECT_EQ(nested.string(), "x");
    // One hundred levels lie past the bound. How much marker text remains is left open here: the
    // check is that the innermost x is not lost.
    auto deep = attributedStringFromMarkdown(repeated("^[", 100) + "x" + repeated("](k: 1)", 100), preserving());
    EXPECT_NE(deep.string().find("x"), std::string::npos);
    EXPECT_THROW(attributedStringFromMarkdown(repeated("^[", 100) + "x" + repeated("](k: 1)", 100),
                                              preserving(true, Policy::throwError)),
                 Error);
}

TEST(AttributedStringMarkdownTests, RelativeLinksResolveAgainstTheBase) {
    // The base ends in a slash, so by the usual URL rules docs is a directory and stays in the
    // result.
    auto s = attributedStringFromMarkdown("[a](help/x.html)", preserving(), std::string("https://example.com/docs/"));
    EXPECT_EQ(std::get<std::string>(*s.runs()[0].attributes.value(kLinkAttributeName)),
              "https://example.com/docs/help/x.html");
}

}  // namespace attributed_string_markdown_tests
