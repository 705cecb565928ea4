#include "nvk/AttributedStringMarkdown.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <gio/gio.h>

#include <array>
#include <cctype>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "nvk/Error.h"

namespace nvk {

namespace markdown_detail {

// Noncharacters never occur in interchanged text, so they can mark where
// an extended-attribute form began and ended while the Markdown library
// reads the rest: open, index digits, index end ... close.
constexpr std::string_view kOpen = "\xEF\xB7\x90";      // U+FDD0
constexpr std::string_view kClose = "\xEF\xB7\x91";     // U+FDD1
constexpr std::string_view kIndexEnd = "\xEF\xB7\x92";  // U+FDD2

[[noreturn]] void fail(const std::string& why) {
    throw Error(std::string(kMarkdownErrorDomain), kMarkdownErrorCode, "The Markdown could not be read: " + why);
}

void skipSpaces(std::string_view s, std::size_t& i) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
}

std::optional<std::string> readQuoted(std::string_view s, std::size_t& i) {
    char quote = s[i++];
    std::string out;
    while (i < s.size() && s[i] != quote) {
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        out += s[i++];
    }
    if (i >= s.size()) return std::nullopt;
    ++i;
    return out;
}

// The attribute list of the extended form: `key: value` pairs separated by
// commas; keys bare or quoted; values quoted strings, numbers or Booleans.
std::optional<AttributeContainer> parseAttributeList(std::string_view s) {
    AttributeContainer out;
    std::size_t i = 0;
    skipSpaces(s, i);
    while (i < s.size()) {
        std::string key;
        if (s[i] == '"' || s[i] == '\'') {
            auto k = readQuoted(s, i);
            if (!k) return std::nullopt;
            key = *k;
        } else {
            while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' || s[i] == '$'))
                key += s[i++];
        }
        if (key.empty()) return std::nullopt;
        skipSpaces(s, i);
        if (i >= s.size() || s[i] != ':') return std::nullopt;
        ++i;
        skipSpaces(s, i);
        if (i >= s.size()) return std::nullopt;
        if (s[i] == '"' || s[i] == '\'') {
            auto v = readQuoted(s, i);
            if (!v) return std::nullopt;
            out.set(key, *v);
        } else {
            std::size_t start = i;
            while (i < s.size() && s[i] != ',' && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
            std::string word(s.substr(start, i - start));
            if (word == "true" || word == "false") {
                out.set(key, word == "true");
            } else {
                char* end = nullptr;
                errno = 0;
                long long integer = std::strtoll(word.c_str(), &end, 10);
                if (!word.empty() && end == word.c_str() + word.size() && errno == 0) {
                    out.set(key, static_cast<std::int64_t>(integer));
                } else {
                    double d = std::strtod(word.c_str(), &end);
                    if (word.empty() || end != word.c_str() + word.size()) return std::nullopt;
                    out.set(key, d);
                }
            }
        }
        skipSpaces(s, i);
        if (i < s.size()) {
            if (s[i] != ',') return std::nullopt;
            ++i;
            skipSpaces(s, i);
        }
    }
    return out;
}

// Replaces each extended form by markers around its text and keeps its
// attributes, so that the Markdown library reads the text inside as usual.
// One pass over the text: brackets, code-span fences and the end of each
// attribute list are found from tables made once, so the work is linear in
// the text's length; nested forms are kept on a stack of their own, at
// most kMaximumFormDepth deep (a deeper form is read as plain text, or is
// the error when errors are thrown).
class ExtendedAttributePass {
public:
    static constexpr std::size_t kMaximumFormDepth = 64;

    explicit ExtendedAttributePass(const MarkdownParsingOptions& options) : options_(options) {}

    std::string run(std::string_view s) {
        s_ = s;
        matchBrackets();
        matchFences();
        listEnds_.assign(3 * (s.size() + 1), kUnknown);
        std::string out;
        out.reserve(s.size());
        std::vector<Frame> frames;
        std::size_t limit = s.size();
        std::size_t i = 0;
        while (true) {
            if (i >= limit) {
                if (frames.empty()) break;
                const Frame frame = frames.back();
                frames.pop_back();
                if (frame.marked) out.append(kClose);
                i = frame.resume;
                limit = frames.empty() ? s.size() : frames.back().end;
                continue;
            }
            const char c = s[i];
            if (c == '\\' && i + 1 < limit) {
                out.append(s.substr(i, 2));
                i += 2;
            } else if (c == '`') {
                // A code span is copied as it stands, up to the next run of
                // as many backticks.
                std::size_t n = 0;
                while (i + n < limit && s[i + n] == '`') ++n;
                const std::size_t close = fenceClose_[i];
                const std::size_t stop = close != kNone && close + n <= limit ? close + n : i + n;
                out.append(s.substr(i, stop - i));
                i = stop;
            } else if (c == '^' && i + 1 < limit && s[i + 1] == '[' && form(i, limit, frames, out)) {
                limit = frames.back().end;
            } else {
                out += c;
                ++i;
            }
        }
        return out;
    }

    const std::vector<AttributeContainer>& attributes() const { return attributes_; }

private:
    static constexpr std::size_t kNone = std::string_view::npos;
    static constexpr std::size_t kUnknown = kNone - 1;

    // A form being read: its text ends at `end`; the text resumes at
    // `resume`, after its attribute list.
    struct Frame {
        std::size_t end;
        std::size_t resume;
        bool marked;
    };

    // The ']' that closes each '[' (kNone when none does); a backslash
    // takes the next character as it is.
    void matchBrackets() {
        bracketClose_.assign(s_.size(), kNone);
        std::vector<std::size_t> open;
        for (std::size_t j = 0; j < s_.size(); ++j) {
            if (s_[j] == '\\') {
                ++j;
            } else if (s_[j] == '[') {
                open.push_back(j);
            } else if (s_[j] == ']' && !open.empty()) {
                bracketClose_[open.back()] = j;
                open.pop_back();
            }
        }
    }

    // For the first backtick of each run, the start of the next run of the
    // same length.
    void matchFences() {
        fenceClose_.assign(s_.size(), kNone);
        std::vector<std::pair<std::size_t, std::size_t>> runs;  // start, length
        for (std::size_t j = 0; j < s_.size();) {
            if (s_[j] != '`') {
                ++j;
                continue;
            }
            std::size_t n = 0;
            while (j + n < s_.size() && s_[j + n] == '`') ++n;
            runs.emplace_back(j, n);
            j += n;
        }
        std::unordered_map<std::size_t, std::size_t> nextOfLength;
        for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
            const auto found = nextOfLength.find(run->second);
            if (found != nextOfLength.end()) fenceClose_[run->first] = found->second;
            nextOfLength[run->second] = run->first;
        }
    }

    static std::size_t quoteIndex(char quote) { return quote == 0 ? 0 : quote == '"' ? 1 : 2; }

    // The ')' that ends an attribute list read from p with the given open
    // quote (0: none); kNone when the text ends first. Each (position,
    // quote) is walked once, whichever form asks.
    std::size_t listEnd(std::size_t p, char quote) {
        std::vector<std::size_t> walked;
        std::size_t result = kNone;
        while (true) {
            if (p >= s_.size()) break;
            const std::size_t key = 3 * p + quoteIndex(quote);
            if (listEnds_[key] != kUnknown) {
                result = listEnds_[key];
                break;
            }
            walked.push_back(key);
            const char c = s_[p];
            if (quote) {
                if (c == '\\') {
                    p += 2;
                } else {
                    if (c == quote) quote = 0;
                    ++p;
                }
            } else if (c == '"' || c == '\'') {
                quote = c;
                ++p;
            } else if (c == ')') {
                result = p;
                break;
            } else {
                ++p;
            }
        }
        for (const std::size_t key : walked) listEnds_[key] = result;
        return result;
    }

    // Reads ^[text](attributes) at i, within limit: on success its frame
    // is pushed, i moved to its text and the opening marker written; false
    // when the text there is no such form.
    bool form(std::size_t& i, std::size_t limit, std::vector<Frame>& frames, std::string& out) {
        const std::size_t innerEnd = bracketClose_[i + 1];
        if (innerEnd == kNone || innerEnd >= limit) return false;
        const std::size_t j = innerEnd + 1;
        if (j >= limit || s_[j] != '(') return false;
        const std::size_t k = listEnd(j + 1, 0);
        if (k == kNone || k >= limit) return false;
        if (frames.size() >= kMaximumFormDepth) {
            if (options_.failurePolicy == MarkdownParsingOptions::FailurePolicy::throwError)
                fail("extended attributes nested more than " + std::to_string(kMaximumFormDepth) + " deep");
            return false;
        }
        const std::string_view list = s_.substr(j + 1, k - j - 1);
        auto attrs = parseAttributeList(list);
        if (!attrs) {
            if (options_.failurePolicy == MarkdownParsingOptions::FailurePolicy::throwError)
                fail("unreadable attributes \"" + std::string(list) + "\"");
        } else {
            const std::size_t index = attributes_.size();
            attributes_.push_back(std::move(*attrs));
            out.append(kOpen);
            out += std::to_string(index);
            out.append(kIndexEnd);
        }
        frames.push_back(Frame{innerEnd, k + 1, attrs.has_value()});
        i += 2;
        return true;
    }

    const MarkdownParsingOptions& options_;
    std::string_view s_;
    std::vector<std::size_t> bracketClose_;
    std::vector<std::size_t> fenceClose_;
    std::vector<std::size_t> listEnds_;
    std::vector<AttributeContainer> attributes_;
};

bool isBreakingWhitespace(char c) { return c == ' ' || c == '\t'; }

// Escapes what would open a block at the start of the (single-line) text,
// so only inline syntax is read.
std::string escapeBlockStart(std::string_view s) {
    if (s.empty()) return {};
    char c = s[0];
    auto onlyOf = [&](char m) {
        int n = 0;
        for (char x : s) {
            if (x == m) {
                ++n;
            } else if (!isBreakingWhitespace(x)) {
                return false;
            }
        }
        return n >= 3;
    };
    bool escape = false;
    std::size_t at = 0;
    if (c == '>') {
        escape = true;
    } else if (c == '-' || c == '+' || c == '*') {
        escape = s.size() == 1 || isBreakingWhitespace(s[1]) || onlyOf(c);
    } else if (c == '_') {
        escape = onlyOf(c);
    } else if (c == '#') {
        std::size_t n = 0;
        while (n < s.size() && s[n] == '#') ++n;
        escape = n <= 6 && (n == s.size() || isBreakingWhitespace(s[n]));
    } else if (c == '`' || c == '~') {
        escape = s.size() >= 3 && s[1] == c && s[2] == c;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
        std::size_t n = 0;
        while (n < s.size() && n < 10 && std::isdigit(static_cast<unsigned char>(s[n]))) ++n;
        if (n < s.size() && (s[n] == '.' || s[n] == ')') && (n + 1 == s.size() || isBreakingWhitespace(s[n + 1]))) {
            escape = true;
            at = n;
        }
    } else if (c == '[') {
        std::size_t close = s.find(']');
        escape = close != std::string_view::npos && close + 1 < s.size() && s[close + 1] == ':';
    }
    if (!escape) return std::string(s);
    std::string out(s.substr(0, at));
    out += '\\';
    out.append(s.substr(at));
    return out;
}

// A space-like character that does not occur in the text stands for each
// line break while the whole text is read as one paragraph line, so that
// no line can open a block and every space stays where it is.
std::string pickSentinel(std::string_view text, std::string_view avoid) {
    static constexpr std::array<std::string_view, 12> kCandidates = {
        "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
        "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE3\x80\x80"};
    for (auto c : kCandidates)
        if (text.find(c) == std::string_view::npos && c != avoid) return std::string(c);
    return {};
}

// In one pass: linear however many times `from` occurs.
void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    std::size_t p = s.find(from);
    if (p == std::string::npos) return;
    std::string out;
    out.reserve(s.size());
    std::size_t copied = 0;
    for (; p != std::string::npos; p = s.find(from, copied)) {
        out.append(s, copied, p - copied);
        out.append(to);
        copied = p + from.size();
    }
    out.append(s, copied, std::string::npos);
    s = std::move(out);
}

struct NodeDeleter {
    void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct ParserDeleter {
    void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};

std::string resolveLink(const char* url, const std::optional<std::string>& base) {
    std::string u = url ? url : "";
    if (!base || u.empty()) return u;
    GError* error = nullptr;
    char* resolved = g_uri_resolve_relative(base->c_str(), u.c_str(), G_URI_FLAGS_NONE, &error);
    if (!resolved) {
        g_clear_error(&error);
        return u;
    }
    std::string out = resolved;
    g_free(resolved);
    return out;
}

// Walks the parsed tree and builds the rich text.
class Builder {
public:
    Builder(const std::vector<AttributeContainer>& custom, const std::optional<std::string>& baseURL)
        : custom_(custom), baseURL_(baseURL) {}

    void setLineSentinels(std::string newline, std::string carriageReturn) {
        newline_ = std::move(newline);
        carriageReturn_ = std::move(carriageReturn);
    }

    void walk(cmark_node* root) {
        cmark_iter* iter = cmark_iter_new(root);
        bool firstParagraph = true;
        for (auto ev = cmark_iter_next(iter); ev != CMARK_EVENT_DONE; ev = cmark_iter_next(iter)) {
            cmark_node* node = cmark_iter_get_node(iter);
            bool enter = ev == CMARK_EVENT_ENTER;
            cmark_node_type type = cmark_node_get_type(node);
            std::string_view typeName = cmark_node_get_type_string(node);
            if (type == CMARK_NODE_PARAGRAPH || type == CMARK_NODE_HEADING) {
                if (enter && !firstParagraph) text("\n\n");
                firstParagraph = false;
            } else if (type == CMARK_NODE_EMPH) {
                toggle(InlinePresentationIntent::emphasized, enter);
            } else if (type == CMARK_NODE_STRONG) {
                toggle(InlinePresentationIntent::stronglyEmphasized, enter);
            } else if (typeName == "strikethrough") {
                toggle(InlinePresentationIntent::strikethrough, enter);
            } else if (type == CMARK_NODE_LINK) {
                if (enter) {
                    links_.push_back(resolveLink(cmark_node_get_url(node), baseURL_));
                } else if (!links_.empty()) {
                    links_.pop_back();
                }
            } else if (type == CMARK_NODE_TEXT) {
                text(cmark_node_get_literal(node));
            } else if (type == CMARK_NODE_CODE) {
                intent_ |= InlinePresentationIntent::code;
                text(cmark_node_get_literal(node));
                intent_ &= ~InlinePresentationIntent::code;
            } else if (type == CMARK_NODE_HTML_INLINE || type == CMARK_NODE_HTML_BLOCK || type == CMARK_NODE_CODE_BLOCK) {
                std::int64_t bit = type == CMARK_NODE_HTML_INLINE ? InlinePresentationIntent::inlineHTML : 0;
                intent_ |= bit;
                text(cmark_node_get_literal(node));
                intent_ &= ~bit;
            } else if (type == CMARK_NODE_SOFTBREAK) {
                intent_ |= InlinePresentationIntent::softBreak;
                text(" ");
                intent_ &= ~InlinePresentationIntent::softBreak;
            } else if (type == CMARK_NODE_LINEBREAK) {
                intent_ |= InlinePresentationIntent::lineBreak;
                text("\n");
                intent_ &= ~InlinePresentationIntent::lineBreak;
            }
        }
        cmark_iter_free(iter);
    }

    AttributedString take() { return std::move(result_); }

private:
    void toggle(std::int64_t bit, bool on) {
        // Nested emphasis of the same kind keeps the bit until the outermost ends.
        int& depth = depth_[bit];
        depth += on ? 1 : -1;
        if (depth > 0) {
            intent_ |= bit;
        } else {
            intent_ &= ~bit;
        }
    }

    void text(const char* literal) {
        if (literal) text(std::string_view(literal));
    }

    void text(std::string_view literal) {
        // Split at the extended-attribute markers, which open and close
        // attribute sets around parts of the text.
        std::size_t i = 0;
        while (i < literal.size()) {
            std::size_t open = literal.find(kOpen, i);
            std::size_t close = literal.find(kClose, i);
            std::size_t next = std::min(open, close);
            emit(literal.substr(i, next == std::string_view::npos ? std::string_view::npos : next - i));
            if (next == std::string_view::npos) break;
            if (next == open) {
                std::size_t digits = next + kOpen.size();
                std::size_t end = literal.find(kIndexEnd, digits);
                if (end == std::string_view::npos) break;
                std::size_t index = std::stoul(std::string(literal.substr(digits, end - digits)));
                if (index < custom_.size()) open_.push_back(index);
                i = end + kIndexEnd.size();
            } else {
                if (!open_.empty()) open_.pop_back();
                i = next + kClose.size();
            }
        }
    }

    void emit(std::string_view piece) {
        if (piece.empty()) return;
        std::string s(piece);
        replaceAll(s, newline_, "\n");
        replaceAll(s, carriageReturn_, "\r");
        AttributeContainer attrs;
        for (std::size_t index : open_) attrs.merge(custom_[index]);
        if (intent_) attrs.set(kInlinePresentationIntentAttributeName, intent_);
        if (!links_.empty()) attrs.set(kLinkAttributeName, links_.back());
        result_.append(AttributedString(s, std::move(attrs)));
    }

    const std::vector<AttributeContainer>& custom_;
    const std::optional<std::string>& baseURL_;
    std::string newline_;
    std::string carriageReturn_;
    std::int64_t intent_ = 0;
    std::map<std::int64_t, int> depth_;
    std::vector<std::string> links_;
    std::vector<std::size_t> open_;
    AttributedString result_;
};

}  // namespace markdown_detail

AttributedString attributedStringFromMarkdown(std::string_view markdown, const MarkdownParsingOptions& options,
                                              const std::optional<std::string>& baseURL) {
    using namespace markdown_detail;
    // Stray markers would be read as ours; noncharacters carry no text.
    std::string source(markdown);
    for (auto marker : {kOpen, kClose, kIndexEnd}) replaceAll(source, marker, "");

    ExtendedAttributePass pass(options);
    if (options.allowsExtendedAttributes) source = pass.run(source);

    std::string leading, trailing, newline, carriageReturn;
    bool preserve = options.interpretedSyntax == MarkdownParsingOptions::InterpretedSyntax::inlineOnlyPreservingWhitespace;
    if (preserve) {
        std::size_t first = source.find_first_not_of(" \t\r\n");
        if (first == std::string::npos) return AttributedString(source);
        std::size_t last = source.find_last_not_of(" \t\r\n");
        leading = source.substr(0, first);
        trailing = source.substr(last + 1);
        source = source.substr(first, last + 1 - first);
        newline = pickSentinel(source, {});
        carriageReturn = pickSentinel(source, newline);
        if (!newline.empty() && !carriageReturn.empty()) {
            replaceAll(source, "\n", newline);
            replaceAll(source, "\r", carriageReturn);
        }
        source = escapeBlockStart(source);
    }

    cmark_gfm_core_extensions_ensure_registered();
    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
    if (cmark_syntax_extension* strike = cmark_find_syntax_extension("strikethrough"))
        cmark_parser_attach_syntax_extension(parser.get(), strike);
    cmark_parser_feed(parser.get(), source.data(), source.size());
    std::unique_ptr<cmark_node, NodeDeleter> document(cmark_parser_finish(parser.get()));
    if (!document) {
        if (options.failurePolicy == MarkdownParsingOptions::FailurePolicy::throwError) fail("no document");
        return AttributedString(markdown);
    }

    Builder builder(pass.attributes(), baseURL);
    builder.setLineSentinels(newline, carriageReturn);
    builder.walk(document.get());
    AttributedString body = builder.take();
    if (leading.empty() && trailing.empty()) return body;
    AttributedString out(leading);
    out.append(body);
    out.append(AttributedString(trailing));
    return out;
}

}  // namespace nvk
