/*
 * Validates property-list XML with GLib's streaming markup parser and three callbacks that share
 * one Checker, so no document tree is built. onStart decides whether an element may stand where it
 * opens and pushes a Frame, onText gathers characters into the innermost scalar frame, and onEnd
 * pops the frame, checks its finished content and counts it in its parent. The first refusal sets
 * a GError, which stops the parser, and its wording is what checkPropertyListXML returns.
 */
#include "PropertyListXMLGrammar.h"

#include <glib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace nvk::detail {
namespace {

enum class Kind { plist, dict, array, string, key, integer, real, boolean, date, data };

// One open element. Its children are counted as they close, not as they open, and text is gathered
// only for scalars.
struct Frame {
    Kind kind;
    std::size_t children = 0;
    std::string text;
};

struct Checker {
    std::uint32_t maxDepth = 0;
    std::uint32_t containers = 0;  // open dictionaries and arrays
    std::vector<Frame> stack;
    bool sawRoot = false;
    std::string problem;
};

// A key counts as a scalar too, so it may hold text but no elements.
bool isScalar(Kind k) { return k != Kind::plist && k != Kind::dict && k != Kind::array; }

// Neither "plist" nor "key" is in the table: a nested <plist> is thus refused as unexpected, and a
// <key> passes only where onStart asks for one. On false, kind is left as it was.
bool valueKind(std::string_view name, Kind& kind) {
    static constexpr std::pair<std::string_view, Kind> kinds[] = {
        {"dict", Kind::dict},       {"array", Kind::array}, {"string", Kind::string},
        {"integer", Kind::integer}, {"real", Kind::real},   {"true", Kind::boolean},
        {"false", Kind::boolean},   {"date", Kind::date},   {"data", Kind::data},
    };
    for (auto& [n, k] : kinds) {
        if (n == name) {
            kind = k;
            return true;
        }
    }
    return false;
}

bool isBlank(std::string_view s) {
    for (char c : s) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    }
    return true;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.substr(0, 1))) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.substr(s.size() - 1))) s.remove_suffix(1);
    return s;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool validInteger(std::string_view text) {
    std::string s(trimmed(text));
    if (s.empty()) return false;
    std::size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (i == s.size()) return false;
    // Checking the digits first leaves strtoll nothing but the range to judge.
    for (std::size_t j = i; j < s.size(); ++j) {
        if (!isDigit(s[j])) return false;
    }
    // strtoll reports overflow through errno and never clears it, so a stale ERANGE would refuse a
    // good number. 9223372036854775807 passes, 9223372036854775808 does not.
    errno = 0;
    char* end = nullptr;
    std::strtoll(s.c_str(), &end, 10);
    return errno != ERANGE && end == s.c_str() + s.size();
}

bool validReal(std::string_view text) {
    std::string s(trimmed(text));
    if (s.empty()) return false;
    if (s == "nan" || s == "inf" || s == "+inf" || s == "-inf") return true;
    char* end = nullptr;
    std::strtod(s.c_str(), &end);
    // The whole text must be consumed: for "1.5x" strtod stops after three of four characters, so
    // it is refused.
    return end == s.c_str() + s.size();
}

// yyyy-mm-ddThh:mm:ssZ, the only date form property lists use.
bool validDate(std::string_view text) {
    std::string_view s = trimmed(text);
    static constexpr std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
    if (s.size() != shape.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A 'd' in the shape stands for a digit; every other character must match literally.
        if (shape[i] == 'd' ? !isDigit(s[i]) : s[i] != shape[i]) return false;
    }
    return true;
}

// Whitespace is skipped, so wrapped lines are fine, while "=" counts towards the groups of four.
// "QUI=" passes, "QUI" fails with three characters, "QQ=A" fails because data follows padding, and
// empty text passes as zero groups.
bool validBase64(std::string_view s) {
    std::size_t significant = 0;
    bool padding = false;
    for (char c : s) {
        if (isBlank(std::string_view(&c, 1))) continue;
        bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c);
        if (c == '=') {
            padding = true;
        } else if (alnum || c == '+' || c == '/') {
            if (padding) return false;
        } else {
            return false;
        }
        ++significant;
    }
    return significant % 4 == 0;
}

// Keeps the first problem only. Setting the error is what makes the parser stop, so a callback
// must return straight after calling this.
void fail(Checker& c, GError** error, std::string problem) {
    if (c.problem.empty()) c.problem = std::move(problem);
    g_set_error_literal(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, c.problem.c_str());
}

void onStart(GMarkupParseContext*, const gchar* name, const gchar**, const gchar**, gpointer data,
             GError** error) {
    auto& c = *static_cast<Checker*>(data);
    std::string_view n(name);
    // An empty stack means the parser is at the top level, where sawRoot tells a first root from a
    // second one.
    if (c.stack.empty()) {
        if (c.sawRoot || n != "plist") return fail(c, error, "the root element must be one <plist>");
        c.sawRoot = true;
        c.stack.push_back(Frame{Kind::plist, 0, {}});
        return;
    }
    // This reference is valid only until the next push_back, which may move the frames.
    Frame& parent = c.stack.back();
    Kind kind{};
    if (isScalar(parent.kind)) return fail(c, error, "element <" + std::string(n) + "> inside a scalar");
    if (parent.kind == Kind::plist && parent.children > 0) return fail(c, error, "<plist> holds more than one value");
    // The parity of children tells what comes next in a dictionary: 0 closed children call for a
    // key, 1 (the key) for its value, 2 for a key again.
    if (parent.kind == Kind::dict && parent.children % 2 == 0) {
        if (n != "key") return fail(c, error, "dictionary entry <" + std::string(n) + "> without a <key>");
        c.stack.push_back(Frame{Kind::key, 0, {}});
        return;
    }
    if (!valueKind(n, kind)) return fail(c, error, "unexpected element <" + std::string(n) + ">");
    // Only dictionaries and arrays count towards the depth, not <plist> or scalars. With maxDepth
    // 2, a third container opened inside two others is refused before it is pushed.
    if (kind == Kind::dict || kind == Kind::array) {
        // The same limit and words as the binary reader's.
        if (c.containers >= c.maxDepth) return fail(c, error, "nested too deeply");
        ++c.containers;
    }
    c.stack.push_back(Frame{kind, 0, {}});
}

void onEnd(GMarkupParseContext*, const gchar*, gpointer data, GError** error) {
    auto& c = *static_cast<Checker*>(data);
    // Taken out before the pop, since the content is checked below. There is a frame to take
    // because onStart either pushes one or fails and ends the parse.
    Frame frame = std::move(c.stack.back());
    c.stack.pop_back();
    bool ok = true;
    if (frame.kind == Kind::dict || frame.kind == Kind::array) --c.containers;
    switch (frame.kind) {
        case Kind::plist: ok = frame.children == 1; break;
        // An odd count means the last key has no value.
        case Kind::dict: ok = frame.children % 2 == 0; break;
        case Kind::integer: ok = validInteger(frame.text); break;
        case Kind::real: ok = validReal(frame.text); break;
        case Kind::date: ok = validDate(frame.text); break;
        case Kind::data: ok = validBase64(frame.text); break;
        // The element name carries the value, so only blank text may stand inside.
        case Kind::boolean: ok = isBlank(frame.text); break;
        case Kind::array:
        case Kind::string:
        case Kind::key: break;
    }
    if (!ok) return fail(c, error, "malformed element content");
    // Counting happens after the content has passed; onStart's key and value parity and the single
    // value of <plist> rest on it.
    if (!c.stack.empty()) ++c.stack.back().children;
}

void onText(GMarkupParseContext*, const gchar* text, gsize length, gpointer data, GError** error) {
    auto& c = *static_cast<Checker*>(data);
    std::string_view t(text, length);
    if (!c.stack.empty() && isScalar(c.stack.back().kind)) {
        // Appended, not assigned, because a comment inside the element splits its text over
        // several calls.
        c.stack.back().text.append(t);
    } else if (!isBlank(t)) {
        fail(c, error, "text outside a scalar element");
    }
}

}  // namespace

std::string checkPropertyListXML(std::string_view xml, std::uint32_t maxDepth) {
    Checker checker;
    checker.maxDepth = maxDepth;
    GMarkupParser parser{onStart, onEnd, onText, nullptr, nullptr};
    std::unique_ptr<GMarkupParseContext, decltype(&g_markup_parse_context_free)> context(
        g_markup_parse_context_new(&parser, GMarkupParseFlags{}, &checker, nullptr), &g_markup_parse_context_free);
    GError* error = nullptr;
    // The end call runs only after a successful parse, and catches input that stops with elements
    // still open.
    bool ok = g_markup_parse_context_parse(context.get(), xml.data(), static_cast<gssize>(xml.size()), &error) &&
              g_markup_parse_context_end_parse(context.get(), &error);
    std::string problem;
    if (!ok) {
        // The checker's own words win; GLib's message serves for XML that is not well formed. It
        // is copied here, before the error is freed.
        problem = checker.problem.empty() ? std::string(error ? error->message : "malformed XML") : checker.problem;
    } else if (!checker.sawRoot) {
        problem = "no <plist> element";
    }
    if (error) g_error_free(error);
    return problem;
}

}  // namespace nvk::detail
