/*
 * Feeds cut-off or malformed JSON text to the partial parser and checks what it recovers, then
 * checks a brace-counting completeness test. Inputs go through parsed() and expected texts through
 * json(), and the two JSONValue results are compared. Small inputs sit in tables with a column for
 * each setting, while two tests cut a whole message at each byte and check properties with
 * holdsOnlyWellFormedText() and agreesWith() instead of listing results. The string policy decides
 * whether a string still open where reading stops is kept, and the syntax flag decides whether
 * unquoted keys, single quotes and missing outer braces are read.
 */
#include "nvk/PartialJSONParser.h"

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace nvk {
namespace partial_json_parser_tests {

using Parser = PartialJSONParser;
using Policy = PartialJSONParser::PartialStringPolicy;
using Syntax = PartialJSONParser::AttributeSyntaxPolicy;

// The defaults keep cut strings and refuse attribute syntax, so a test that passes just the text
// sees the longest possible strings under plain JSON rules. Wrapping the result in a JSONValue
// lets it be compared with json() and walked by key path.
JSONValue parsed(std::string_view text, const Policy& policy = Policy::allow(), Syntax syntax = Syntax::reject) {
    return JSONValue(Parser::parse(text, policy, syntax));
}

// Expected values are read by JSONValue::parse and not by the parser under test, so a mistake in
// the partial parser cannot cancel itself out by appearing on both sides of a comparison.
JSONValue json(const char* text) { return JSONValue::parse(std::string_view(text)); }

// Each input runs under both policies. Where the two columns differ, the difference comes from the
// string that was open: {"a": [1, "tw keeps "tw" under allow and drops it under reject, but the
// array and its 1 stay either way. A cut inside a key, a literal or an exponent gives the same
// result in both columns, because the policy has no say over those: the unfinished member is
// dropped and the earlier ones are kept.
TEST(PartialJSONParserTest, CutOffInput) {
    struct Case {
        const char* name;
        std::string input;
        const char* allow;   // result under the allow policy
        const char* reject;  // result under the reject policy
    };
    const Case cases[] = {
        {"empty", "", "{}", "{}"},
        {"whitespace", " \n\t", "{}", "{}"},
        {"an array", "[1,2]", "{}", "{}"},
        {"a word", "abc", "{}", "{}"},
        {"brace alone", "  {", "{}", "{}"},
        {"complete", R"({"a": [1, {"b": null}], "c": "x", "d": false})", R"({"a":[1.0,{"b":null}],"c":"x","d":false})",
         R"({"a":[1.0,{"b":null}],"c":"x","d":false})"},
        {"inside a string", R"({"title": "Hello wor)", R"({"title":"Hello wor"})", "{}"},
        {"nothing after the quote", R"({"title": ")", R"({"title":""})", "{}"},
        {"inside a nested string", R"({"a": {"b": "x)", R"({"a":{"b":"x"}})", R"({"a":{}})"},
        {"inside an array string", R"({"a": [1, "tw)", R"({"a":[1.0,"tw"]})", R"({"a":[1.0]})"},
        {"after an array comma", R"({"items": [1, 2, )", R"({"items":[1.0,2.0]})", R"({"items":[1.0,2.0]})"},
        {"after a colon", R"({"a": 1, "b":)", R"({"a":1.0})", R"({"a":1.0})"},
        {"after a key", R"({"a": 1, "b")", R"({"a":1.0})", R"({"a":1.0})"},
        {"inside a key", R"({"a": 1, "bc)", R"({"a":1.0})", R"({"a":1.0})"},
        {"inside a literal", R"({"a": 1, "done": tru)", R"({"a":1.0})", R"({"a":1.0})"},
        {"a whole literal", R"({"done": true)", R"({"done":true})", R"({"done":true})"},
        {"inside a number", R"({"n": 12)", R"({"n":12.0})", R"({"n":12.0})"},
        {"inside an exponent", R"({"a": 1, "n": 1e)", R"({"a":1.0})", R"({"a":1.0})"},
        {"a lone minus", R"({"n": -)", "{}", "{}"},
        {"exponent with a sign", R"({"n": -2.5E+2})", R"({"n":-250.0})", R"({"n":-250.0})"},
        {"a number beyond doubles", R"({"a": 1, "n": 1e999})", R"({"a":1.0})", R"({"a":1.0})"},
        {"repeated key", R"({"a": 1, "a": 2})", R"({"a":2.0})", R"({"a":2.0})"},
        {"no commas", R"({"a": 1 "b": [1 2] "c": "x"})", R"({"a":1.0,"b":[1.0,2.0],"c":"x"})",
         R"({"a":1.0,"b":[1.0,2.0],"c":"x"})"},
        {"no colon", R"({"a" 1})", R"({"a":1.0})", R"({"a":1.0})"},
        {"escapes", R"({"e": "q\"\\\/\b\f\n\r\t\u00e9"})", "{\"e\":\"q\\\"\\\\/\\b\\f\\n\\r\\t\\u00e9\"}",
         "{\"e\":\"q\\\"\\\\/\\b\\f\\n\\r\\t\\u00e9\"}"},
        {"a u escape that is not hex", R"({"e": "a\uzzzzb"})", "{\"e\":\"a\\u0000b\"}", "{\"e\":\"a\\u0000b\"}"},
        {"a surrogate pair", R"({"e": "a\ud83d\ude00b", "f": 1})", "{\"e\":\"a\xF0\x9F\x98\x80" "b\",\"f\":1.0}",
         "{\"e\":\"a\xF0\x9F\x98\x80" "b\",\"f\":1.0}"},
        {"a pair cut between its halves", R"({"e": "a\ud83d\ud)", R"({"e":"a"})", "{}"},
        {"a short u escape", R"({"e": "a\u12)", R"({"e":"a"})", "{}"},
        {"an unknown escape", R"({"e": "a\qb"})", R"({"e":"a"})", "{}"},
        // A quote followed by a combining mark is one character, not a quote.
        {"after a combining mark", "{\"t\": \"ab\"\xCC\x81", "{\"t\":\"ab\\\"\xCC\x81\"}", "{}"},
        {"a number with a combining mark", "{\"a\": 1, \"n\": 12\xCC\x81}", R"({"a":1.0})", R"({"a":1.0})"},
        {"a key with a combining mark", "{\"k\xCC\x81\": 1}", "{\"k\xCC\x81\":1.0}", "{\"k\xCC\x81\":1.0}"},
        {"single quotes need attribute syntax", R"({"a": 1, "b": 'x'})", R"({"a":1.0})", R"({"a":1.0})"},
    };
    for (const auto& c : cases) {
        // EXPECT is used here, not ASSERT, so one failing row does not hide the rows after it, and
        // the name tells which one failed.
        EXPECT_EQ(parsed(c.input, Policy::allow()), json(c.allow)) << c.name;
        EXPECT_EQ(parsed(c.input, Policy::reject()), json(c.reject)) << c.name;
    }
}

// Walks the text one code point at a time with ICU. U8_NEXT sets the scalar to a negative value
// for an ill-formed sequence, which covers truncated and overlong forms and encoded surrogates.
// Empty text counts as well formed.
bool isWellFormedUTF8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // The macro works with 32-bit offsets, so the text has to be shorter than 2 GiB.
    const auto length = static_cast<std::int32_t>(text.size());
    // There is no increment because U8_NEXT moves at past the bytes it read; adding one would skip
    // bytes.
    for (std::int32_t at = 0; at < length;) {
        UChar32 scalar = 0;
        U8_NEXT(bytes, at, length, scalar);
        if (scalar < 0) return false;
    }
    return true;
}

// Every key and text inside value is well-formed UTF-8.
bool holdsOnlyWellFormedText(const JSONValue& value) {
    // Each accessor yields a null pointer when the value is of another kind, so the three tests
    // act as a type switch. Whatever passes them all is a number, a boolean or null and holds no
    // text.
    if (const auto* text = value.string()) return isWellFormedUTF8(*text);
    if (const auto* members = value.object()) {
        // Keys are checked as well as values, since a cut or a bad byte can fall inside either.
        return std::ranges::all_of(*members, [](const auto& member) {
            return isWellFormedUTF8(member.first) && holdsOnlyWellFormedText(member.second);
        });
    }
    if (const auto* elements = value.array()) return std::ranges::all_of(*elements, holdsOnlyWellFormedText);
    return true;
}

// Cuts run from 0 to size() inclusive, so both the empty input and the whole message are read.
// Cutting by byte puts some cuts in the middle of a multi-byte character and others between code
// points that display as one character.
TEST(PartialJSONParserTest, EveryCutOfAStreamedMessageReadsAsWellFormedText) {
    // The text mixes sequences of two, three and four bytes, an e followed by a combining accent,
    // and two emoji held together by a zero-width joiner. A literal such as "\x9F" "e" is split
    // because a hex escape takes as many hex digits as follow, so the e would otherwise become
    // part of it.
    const std::string text =
        "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln \xE2\x80\x94 5 \xE2\x82\xAC, \xE6\x9D\xB1\xE4\xBA\xAC "
        "\xF0\x9F\x8E\x89 na\xC3\xAF" "ve caf\x65\xCC\x81 \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB";
    const std::string message = R"({"message": {"id": "m1", "author": {"r\u00f4le": ")"
                                "\xE5\x8A\xA9\xE6\x89\x8B"
                                R"("}, "content": {"parts": [")" +
                                text + R"("]}, "status": "in_progress"}})";
    // Checked first because a mistake in the test's own bytes would otherwise show up as a failure
    // of the parser at many cuts.
    ASSERT_TRUE(isWellFormedUTF8(message));
    for (std::size_t cut = 0; cut <= message.size(); ++cut) {
        SCOPED_TRACE(cut);
        const JSONValue value = parsed(std::string_view(message).substr(0, cut));
        EXPECT_TRUE(holdsOnlyWellFormedText(value));
        // The encoded text is thrown away; the point is that a value read from any cut can be
        // written out again.
        EXPECT_NO_THROW((void)value.encoded());
        // The text grows as its bytes arrive and never holds a stand-in.
        const auto part = value.valueAtKeyPath(std::vector<std::string>{"message", "content", "parts"});
        // Early cuts have no parts array or an empty one, so the prefix check begins once a first
        // element exists.
        if (part && part->array() != nullptr && !part->array()->empty()) {
            const auto* partial = part->array()->front().string();
            // This has to stop the test, because the next check dereferences the pointer.
            ASSERT_NE(partial, nullptr);
            EXPECT_TRUE(text.starts_with(*partial)) << *partial;
        }
    }
    // The prefix check inside the loop would also pass if the text stayed empty throughout, so the
    // uncut message is compared in full.
    EXPECT_EQ(*parsed(message).valueAtKeyPath(std::vector<std::string>{"message", "content", "parts"}),
              JSONValue::array({JSONValue(text)}));
}

// What a cut of a message may read, against what the whole reads: the
// members and elements it has are those of the whole, in place, a string
// only as a prefix of the whole's (and only where cut strings are kept).
bool agreesWith(const JSONValue& part, const JSONValue& whole, bool cutStrings) {
    // Members may be missing from the part, but one that is present must exist in the whole under
    // the same key and agree with it in turn. An object set against a value of another kind fails
    // on the null wholeMembers.
    if (const auto* members = part.object()) {
        const auto* wholeMembers = whole.object();
        return wholeMembers && std::ranges::all_of(*members, [&](const auto& member) {
                   const auto found = wholeMembers->find(member.first);
                   return found != wholeMembers->end() && agreesWith(member.second, found->second, cutStrings);
               });
    }
    if (const auto* elements = part.array()) {
        const auto* wholeElements = whole.array();
        // Elements are matched by index, so the part must be a leading run of the whole. Reading
        // [1,3] from a cut of [1,2,3] fails at index 1, and extra elements fail on the size.
        if (!wholeElements || elements->size() > wholeElements->size()) return false;
        for (std::size_t i = 0; i < elements->size(); ++i) {
            if (!agreesWith((*elements)[i], (*wholeElements)[i], cutStrings)) return false;
        }
        return true;
    }
    if (const auto* text = part.string()) {
        const auto* wholeText = whole.string();
        // With cut strings kept, "lin" agrees with "line"; with them refused, a string that
        // appears must already be complete.
        return wholeText && (cutStrings ? wholeText->starts_with(*text) : *wholeText == *text);
    }
    // Other values must be equal, with no allowance for a number cut short. A message holding 12
    // would fail when cut after the 1, which reads as 1, so numbers in a message tested this way
    // need to be a single digit, like its 7.
    return part == whole;
}

// A message streamed in pieces may be cut anywhere, inside an escape too:
// every cut reads as a part of what the whole reads (a cut escape is a cut
// string, never digits read as a value of their own), and a cut inside the
// escape reads as the cut before its backslash.
TEST(PartialJSONParserTest, EveryCutOfAStreamedMessageAgreesWithTheWhole) {
    const std::string message = R"({"message": {"id": "m1", "content": [{"type": "text", "text": "line caf\u00e9 done"},)"
                                R"( {"type": "end", "ok": true}], "n": 7}})";
    // The message holds one backslash, so this is where its single escape starts.
    const std::size_t escape = message.find('\\');
    for (const bool cutStrings : {true, false}) {
        SCOPED_TRACE(cutStrings ? "cut strings kept" : "cut strings refused");
        const Policy policy = cutStrings ? Policy::allow() : Policy::reject();
        const JSONValue whole = parsed(message, policy);
        // Later checks compare each cut with the whole, so a whole that was itself misread could
        // make wrong cuts agree. The content is therefore pinned to a known value before the loop.
        ASSERT_EQ(whole.valueAtKeyPath(std::vector<std::string>{"message", "content"})->array()->front(),
                  json(R"({"type": "text", "text": "line caf\u00e9 done"})"));
        // The substring stops just short of the backslash, so under allow the text ends in "caf",
        // and under reject the text member is absent.
        const JSONValue beforeEscape = parsed(std::string_view(message).substr(0, escape), policy);
        for (std::size_t cut = 0; cut <= message.size(); ++cut) {
            SCOPED_TRACE(message.substr(0, cut));
            const JSONValue part = parsed(std::string_view(message).substr(0, cut), policy);
            EXPECT_TRUE(agreesWith(part, whole, cutStrings)) << part.encoded();
            // The escape takes six characters, so cuts from escape + 1 to escape + 5 leave one to
            // five of them. At escape + 6 it is whole and may add its character.
            if (cut > escape && cut < escape + 6) {
                EXPECT_EQ(part, beforeEscape);
            }
        }
    }
}

// What matters is whether more input could still repair the bytes. E2 82 at the end may yet become
// a three-byte character, so it is left out and the text is "a"; followed by b it is beyond repair
// and reads as one U+FFFD. FF, a stray 80 and C0 cannot begin a character, so they are replaced
// even at the end. ED cannot be followed by A0, so those two bytes give a replacement each.
TEST(PartialJSONParserTest, MalformedBytesReadAsReplacementCharacters) {
    const std::string replacement = "\xEF\xBF\xBD";
    const struct {
        const char* name;
        std::string input;
        std::string value;  // the text read under the key t
    } cases[] = {
        {"a character cut at the end", "{\"t\": \"a\xE2\x82", "a"},
        {"four bytes cut after three", "{\"t\": \"a\xF0\x9F\x8E", "a"},
        {"a cut character before more text", "{\"t\": \"a\xE2\x82" "b\"}", "a" + replacement + "b"},
        {"a byte that starts nothing", "{\"t\": \"a\xFF" "b\"}", "a" + replacement + "b"},
        {"a stray continuation byte at the end", "{\"t\": \"a\x80", "a" + replacement},
        {"an overlong lead at the end", "{\"t\": \"a\xC0", "a" + replacement},
        {"an encoded surrogate at the end", "{\"t\": \"a\xED\xA0", "a" + replacement + replacement},
        {"a malformed key", "{\"t\xFF\": 1, \"t\": \"x\"}", "x"},
    };
    for (const auto& c : cases) {
        const JSONValue value = parsed(c.input);
        EXPECT_TRUE(holdsOnlyWellFormedText(value)) << c.name;
        const auto read = value.valueAtKeyPath(std::vector<std::string>{"t"});
        ASSERT_TRUE(read.has_value()) << c.name;
        EXPECT_EQ(*read, JSONValue(c.value)) << c.name;
    }
    // The bad byte in the key is replaced too, which keeps this key distinct from a plain t; the
    // last row of the table depends on that.
    EXPECT_TRUE(parsed("{\"t\xFF\": 1}").object()->contains("t" + replacement));
}

TEST(PartialJSONParserTest, ConditionalPolicyGetsTheKeyPathAndPartialText) {
    std::vector<std::pair<std::vector<std::string>, std::string>> calls;
    bool answer = true;
    // Both calls and answer are captured by reference, so the test can change the answer after the
    // policy is built and the same policy object follows it.
    const auto policy = Policy::conditional([&](const std::vector<std::string>& path, const std::string& text) {
        calls.emplace_back(path, text);
        return answer;
    });
    EXPECT_EQ(parsed(R"({"title": "Hello wor)", policy), json(R"({"title":"Hello wor"})"));
    answer = false;
    // A refusal drops the string and its member but not the containers around it, so the innermost
    // object remains as {}.
    EXPECT_EQ(parsed(R"({"a": {"b": [{"c": "x)", policy), json(R"({"a":{"b":[{}]}})"));
    // Two cut strings gave two calls, so the policy is asked once for each. The test stops here on
    // a mismatch because the lines below index into calls.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].first, (std::vector<std::string>{"title"}));
    EXPECT_EQ(calls[0].second, "Hello wor");
    // Array elements add nothing to the path.
    EXPECT_EQ(calls[1].first, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(calls[1].second, "x");
    // Keys are never completed, whatever the policy says.
    calls.clear();
    // The answer goes back to yes so that a cut key would be kept if the policy were asked about
    // it; with a no, the result would prove less.
    answer = true;
    EXPECT_EQ(parsed(R"({"a": 1, "ke)", policy), json(R"({"a":1.0})"));
    EXPECT_TRUE(calls.empty());
}

// Each input is read with the syntax allowed and then refused. Refusal gives {} for all but the
// last row, whose input is already ordinary JSON and reads the same both ways.
TEST(PartialJSONParserTest, AttributeSyntax) {
    struct Case {
        const char* name;
        const char* input;
        const char* allowed;
        const char* rejected;
    };
    // Stray closing braces between pairs are skipped, but a key with no separator or an empty key
    // ends the list and keeps the pairs before it. This is stricter than inside a JSON object,
    // where {"a" 1} is still read as a pair.
    const Case cases[] = {
        {"a top-level list", "name='Box' size=3 visible=true", R"({"name":"Box","size":3.0,"visible":true})", "{}"},
        {"bare key and single quotes", "{name: 'Box'}", R"({"name":"Box"})", "{}"},
        {"quoted keys and commas", R"("a"=1, 'b': "x", c-d_e=null)", R"({"a":1.0,"b":"x","c-d_e":null})", "{}"},
        {"escaped single quote", R"(t='it\'s \"so\"')", R"({"t":"it's \"so\""})", "{}"},
        {"stray closing braces", "} a=1 }} b=2", R"({"a":1.0,"b":2.0})", "{}"},
        {"a cut-off value", "a=1 b='par", R"({"a":1.0,"b":"par"})", "{}"},
        {"a key without a separator", "a=1 b 2", R"({"a":1.0})", "{}"},
        {"an empty key", "a=1 =2", R"({"a":1.0})", "{}"},
        {"objects still read", R"({"a": [1]})", R"({"a":[1.0]})", R"({"a":[1.0]})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parsed(c.input, Policy::allow(), Syntax::allow), json(c.allowed)) << c.name;
        EXPECT_EQ(parsed(c.input, Policy::allow(), Syntax::reject), json(c.rejected)) << c.name;
    }
}

// The result is the first container in both top-level forms: nesting up to
// the limit is kept whole, and deeper input ends its innermost containers.
TEST(PartialJSONParserTest, DeepNestingEndsTheInnermostContainer) {
    // The outer object or attribute list counts as one level, which is why the rows at the limit
    // nest limit - 1 arrays under a.
    const std::size_t limit = JSONValue::kMaximumDepth;
    // Left unclosed, unlike closed below, so the rows beyond the limit are also cut-off input.
    const auto open = [](std::size_t n) { return std::string(n, '['); };
    const auto closed = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
    const auto repeated = [](std::string_view part, std::size_t n) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i) text += part;
        return text;
    };
    struct Case {
        const char* name;
        std::string input;
        Syntax syntax;
    };
    // The rows with 100'000 brackets show that the result does not depend on how far past the
    // limit the input goes.
    const Case cases[] = {
        {"an object, at the limit", "{\"a\":" + closed(limit - 1) + "}", Syntax::reject},
        {"an object, beyond it", "{\"a\":" + open(limit), Syntax::reject},
        {"an object, far beyond it", "{\"a\":" + open(100'000), Syntax::reject},
        {"an attribute list, at the limit", "a=" + closed(limit - 1), Syntax::allow},
        {"an attribute list, one beyond it", "a=" + open(limit), Syntax::allow},
        {"an attribute list, far beyond it", "a=" + open(100'000), Syntax::allow},
        {"an attribute list, beyond it in objects", "a=" + repeated("{a:", limit), Syntax::allow},
        {"an object with attribute syntax, beyond it", "{a:" + open(limit), Syntax::allow},
    };
    for (const auto& c : cases) {
        const JSONValue value = parsed(c.input, Policy::allow(), c.syntax);
        // Equality checks both directions: a smaller depth would mean levels were lost, and a
        // larger one that the limit was passed.
        EXPECT_EQ(value.depth(), limit) << c.name;
        EXPECT_TRUE(value.object()->contains("a")) << c.name;
    }
}

// An invalid escape reads as the input cut before its backslash: the
// string keeps its text so far (as the policy allows) and nothing after it
// is read, so the characters after "\x" never become a number or a key.
TEST(PartialJSONParserTest, InvalidEscapesReadAsTheInputCutBeforeThem) {
    struct Case {
        const char* name;
        const char* input;
        Syntax syntax;
        const char* allow;
        const char* reject;
    };
    // The row with "\x31" has digits right after the bad escape: if reading resumed there, 31 or
    // the later 5 could turn up as elements, but the array holds just the empty string. A bad
    // escape in a key loses that member under both policies, as a cut key does, and d after it is
    // not read either.
    const Case cases[] = {
        {"in an array", R"({"a": ["bad \x12 escape", 3]})", Syntax::reject, R"({"a":["bad "]})", R"({"a":[]})"},
        {"in an array, digits and a quote after", R"({"a": ["\x31", 5], "b": 2})", Syntax::reject, R"({"a":[""]})",
         R"({"a":[]})"},
        {"in an object in an array", R"({"m": [{"text": "bad \x12 escape"}], "n": 1})", Syntax::reject,
         R"({"m":[{"text":"bad "}]})", R"({"m":[{}]})"},
        {"in a member", R"({"t": "x\q", "u": 1})", Syntax::reject, R"({"t":"x"})", "{}"},
        {"in a key", R"({"a": 1, "b\qc": 2, "d": 3})", Syntax::reject, R"({"a":1.0})", R"({"a":1.0})"},
        {"a lone low surrogate", R"({"a": ["\ude00", 7], "b": 1})", Syntax::reject, R"({"a":[""]})", R"({"a":[]})"},
        {"a high surrogate without its low half", R"({"a": ["x\ud83d\u0041", 7]})", Syntax::reject, R"({"a":["x"]})",
         R"({"a":[]})"},
        {"in a single-quoted attribute", R"(k=['bad \x12 escape', 4] m=1)", Syntax::allow, R"({"k":["bad "]})",
         R"({"k":[]})"},
        {"in an attribute list", R"(a=1 b="x\qy" c=3)", Syntax::allow, R"({"a":1.0,"b":"x"})", R"({"a":1.0})"},
    };
    for (const auto& c : cases) {
        const std::string_view input(c.input);
        // The first backslash is the right one even for the row with two escapes, because the
        // unpaired high half is where that string goes wrong.
        const auto beforeBackslash = input.substr(0, input.find('\\'));
        // Pairs each policy with its own column, so both checks below run for each of them.
        for (const auto& [policy, expected] : {std::pair{Policy::allow(), c.allow}, std::pair{Policy::reject(), c.reject}}) {
            EXPECT_EQ(parsed(input, policy, c.syntax), json(expected)) << c.name;
            // Checks the rule itself, apart from the listed result: the full input and the input
            // cut before the backslash must read alike.
            EXPECT_EQ(parsed(input, policy, c.syntax), parsed(beforeBackslash, policy, c.syntax)) << c.name;
        }
    }
}

TEST(PartialJSONValidatorTest, CountsBracesOutsideStrings) {
    struct Case {
        const char* text;
        bool complete;
    };
    const Case cases[] = {
        {R"({"a": "}{", "b": "\"{"})", true},
        {R"({"a": {"b": 1})", false},
        {"  \n ", false},
        {"", false},
        {"[", true},
        {"{}\n", true},
        {"\xE2\x80\x83{}\xE2\x80\x83", true},  // em spaces trimmed
        {R"({"a": "\\"})", true},
    };
    for (const auto& c : cases) EXPECT_EQ(PartialJSONValidator::isComplete(c.text), c.complete) << c.text;
    EXPECT_THROW(PartialJSONValidator::isComplete("{}}"), TypedError<PartialJSONValidator::Error>);
    // The braces here balance to zero in total, so the throw shows that the running count is
    // checked and may not drop below zero on the way.
    EXPECT_THROW(PartialJSONValidator::isComplete("}{"), TypedError<PartialJSONValidator::Error>);
}

}  // namespace partial_json_parser_tests
}  // namespace nvk
