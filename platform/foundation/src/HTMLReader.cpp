// The HTML reader, on libxml2's HTML parser: network access off, no
// external entities or DTDs (the HTML parser never loads them; NONET makes
// sure nothing is fetched), errors recovered. The tree is walked without
// recursion, so nesting depth costs heap, not stack.
//
// Nesting keeps every piece of text, in time linear in the input. The
// parser searches its open elements for every end tag, so its depth limit
// (256) stays: a document within it is read as it is. One the parser
// stopped at that limit (or at its text-node size limit) is read again
// rewritten by flattenedHTML: its tags written again as counted, elements
// nested deeper than kFlattenDepth flattened into their ancestor (they end
// lines, add no formatting, and "br" still breaks), and then the parser's
// limits are lifted, its depth held under that bound by the rewriting.
// Elements the tree still nests deeper than kMaxElementDepth are flattened
// by the walk the same way. A parse that stops before the end of the
// input (memory running out) fails with the reader's error instead of
// handing back the part before it.
//
// Attributes: libxml2 checks each attribute of a start tag against all
// earlier ones of that tag, quadratic in their number. A start tag with
// more than kMaxAttributes attributes is rewritten first by
// withAttributesLimited to hold only the attributes this reader reads
// (the first of each name, as the parser keeps), so what is read is the
// same and the text after the tag stays; the rewritten form of a deep
// document is limited the same way.
//
// Block elements end lines; the line feed that ends a block carries that
// block's attributes, so a list item's range covers its line end. Blocks
// become presentation intents (paragraphs, headers, lists and their items,
// code blocks, block quotes), each with its own identity in document
// order. Inline markup becomes font traits, colours, links, underline and
// strike-through. White space collapses as a browser collapses it, except
// inside "pre" (where, as in a browser, only a line feed right after the
// start tag goes).

#include "HTMLAttributeLimit.h"
#include "HTMLFlattening.h"
#include "RichTextDocuments.h"

#include "nvk/Error.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <tuple>
#include <utility>

namespace nvk::rich_text_documents {

namespace html_reader_detail {

// Deeper block nesting adds no more intent components (each run carries
// all of them, so unbounded nesting would make the text quadratic).
constexpr std::size_t kMaxIntentDepth = 32;

// Elements below this many open ancestors are flattened; every open one
// holds a copy of the formatting context.
constexpr std::size_t kMaxElementDepth = 256;

// The depth a rewritten document is flattened at: under the parser's limit
// with room for the elements it adds itself (html, head, body, p).
constexpr std::size_t kFlattenDepth = 200;

// A start tag with more attributes than this keeps only those in
// kReadAttributes.
constexpr std::size_t kMaxAttributes = 32;

// Every attribute the reader reads (kept in step with the property calls
// below).
constexpr std::string_view kReadAttributes[] = {"href", "color", "style", "start"};

struct DocFree {
    void operator()(xmlDoc* doc) const noexcept { xmlFreeDoc(doc); }
};

struct ParserFree {
    void operator()(htmlParserCtxt* parser) const noexcept { htmlFreeParserCtxt(parser); }
};

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::optional<std::string> property(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value) return std::nullopt;
    std::string out(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "#rgb", "#rrggbb", "rgb(r, g, b)" and a few colour names.
std::optional<Color> parseColor(std::string_view text) {
    const std::string s = lower(trim(text));
    if (!s.empty() && s[0] == '#') {
        std::vector<int> d;
        for (std::size_t i = 1; i < s.size(); ++i) {
            const int v = hexDigit(s[i]);
            if (v < 0) return std::nullopt;
            d.push_back(v);
        }
        if (d.size() == 3) return Color{d[0] * 17 / 255.0, d[1] * 17 / 255.0, d[2] * 17 / 255.0, 1};
        if (d.size() == 6) {
            return Color{(d[0] * 16 + d[1]) / 255.0, (d[2] * 16 + d[3]) / 255.0, (d[4] * 16 + d[5]) / 255.0, 1};
        }
        return std::nullopt;
    }
    if (s.rfind("rgb(", 0) == 0 && s.back() == ')') {
        double channels[3] = {0, 0, 0};
        std::size_t k = 0;
        std::size_t pos = 4;
        while (k < 3 && pos < s.size()) {
            std::size_t end = s.find_first_of(",)", pos);
            if (end == std::string::npos) return std::nullopt;
            const std::string_view part = trim(std::string_view(s).substr(pos, end - pos));
            int v = 0;
            if (part.empty() || part.size() > 3) return std::nullopt;
            for (char c : part) {
                if (c < '0' || c > '9') return std::nullopt;
                v = v * 10 + (c - '0');
            }
            channels[k++] = std::min(v, 255) / 255.0;
            pos = end + 1;
        }
        if (k != 3) return std::nullopt;
        return Color{channels[0], channels[1], channels[2], 1};
    }
    static const std::pair<const char*, Color> kNames[] = {
        {"black", {0, 0, 0, 1}},  {"white", {1, 1, 1, 1}},        {"red", {1, 0, 0, 1}},
        {"green", {0, 0.5, 0, 1}}, {"blue", {0, 0, 1, 1}},         {"gray", {0.5, 0.5, 0.5, 1}},
        {"grey", {0.5, 0.5, 0.5, 1}}, {"yellow", {1, 1, 0, 1}},    {"orange", {1, 165 / 255.0, 0, 1}},
        {"purple", {0.5, 0, 0.5, 1}},
    };
    for (const auto& [name, color] : kNames) {
        if (s == name) return color;
    }
    return std::nullopt;
}

struct Context {
    Attributes attributes;
    std::vector<PresentationIntent::IntentType> blocks;  // outermost first
    bool preformatted = false;
    bool skipped = false;
    // Content of a list outside any item gets an item of its own, as a
    // browser shows it; a list's content outside its items would otherwise
    // be part of the list and of no item.
    bool impliedItem = false;
};

struct ListState {
    bool ordered;
    std::int64_t nextOrdinal;
};

class Reader {
public:
    NSAttributedString read(xmlNode* root) {
        // root is the first top-level node; its siblings are walked too.
        contexts_.push_back({});
        walk(root);
        contexts_.clear();
        return builder_;
    }

private:
    enum class Block { none, plain, intent };

    static bool isBlockElement(const std::string& tag) {
        static const char* const kBlocks[] = {
            "p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li", "pre", "blockquote", "table",
            "tr", "dl", "dt", "dd", "section", "article", "header", "footer", "nav", "aside", "main", "figure",
            "figcaption", "hr", "address", "form", "fieldset", "center", "caption", "details", "summary", "menu"};
        return std::any_of(std::begin(kBlocks), std::end(kBlocks), [&](const char* b) { return tag == b; });
    }

    static bool isSkipped(const std::string& tag) {
        return tag == "head" || tag == "script" || tag == "style" || tag == "title" || tag == "template" ||
               tag == "noscript" || tag == "iframe" || tag == "object" || tag == "svg" || tag == "math";
    }

    Context& current() { return contexts_.back(); }

    Attributes attributesForText() {
        Attributes a = current().attributes;
        if (!current().blocks.empty()) {
            PresentationIntent intent(std::vector<PresentationIntent::IntentType>(current().blocks.rbegin(),
                                                                                 current().blocks.rend()));
            a.insert_or_assign(std::string(kPresentationIntentAttributeName), std::move(intent));
        }
        return a;
    }

    void ensureListItem(Context& context) {
        if (context.blocks.empty() || context.impliedItem) return;
        const auto kind = context.blocks.back().kind;
        if (kind != PresentationIntent::Kind::orderedList && kind != PresentationIntent::Kind::unorderedList) return;
        const std::int64_t ordinal = lists_.empty() ? 1 : lists_.back().nextOrdinal++;
        pushBlock(context, PresentationIntent::IntentType::listItem(ordinal, 0));
        context.impliedItem = true;
    }

    void emit(std::u16string_view text) {
        if (text.empty()) return;
        ensureListItem(current());
        builder_.append(NSAttributedString(std::u16string(text), attributesForText()));
        lastCharacter_ = text.back();
    }

    void endLine() {
        if (builder_.length() > 0 && lastCharacter_ != u'\n') emit(u"\n");
        pendingSpace_ = false;
    }

    void text(std::string_view utf8) {
        const std::u16string units = utf16FromUTF8(utf8);
        if (current().preformatted) {
            std::u16string normalized;
            for (std::size_t i = 0; i < units.size(); ++i) {
                if (units[i] == u'\r') {
                    normalized += u'\n';
                    if (i + 1 < units.size() && units[i + 1] == u'\n') ++i;
                } else {
                    normalized += units[i];
                }
            }
            emit(normalized);
            return;
        }
        std::u16string out;
        for (char16_t c : units) {
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f') {
                pendingSpace_ = true;
                continue;
            }
            const bool atLineStart = out.empty() && (builder_.length() == 0 || lastCharacter_ == u'\n');
            if (pendingSpace_ && !atLineStart) out += u' ';
            pendingSpace_ = false;
            out += c;
        }
        emit(out);
    }

    void applyStyle(Context& context, std::string_view style) {
        std::size_t pos = 0;
        while (pos < style.size()) {
            std::size_t end = style.find(';', pos);
            if (end == std::string_view::npos) end = style.size();
            const std::string_view declaration = style.substr(pos, end - pos);
            pos = end + 1;
            const std::size_t colon = declaration.find(':');
            if (colon == std::string_view::npos) continue;
            const std::string name = lower(trim(declaration.substr(0, colon)));
            const std::string value = lower(trim(declaration.substr(colon + 1)));
            if (name == "color") {
                if (auto c = parseColor(value)) context.attributes.insert_or_assign(std::string(kForegroundColorAttributeName), *c);
            } else if (name == "background-color") {
                if (auto c = parseColor(value)) context.attributes.insert_or_assign(std::string(kBackgroundColorAttributeName), *c);
            } else if (name == "font-weight") {
                if (value == "bold" || value == "bolder" || value == "600" || value == "700" || value == "800" || value == "900") {
                    addTrait(context, RichTextFont::kBoldTrait);
                }
            } else if (name == "font-style") {
                if (value == "italic" || value == "oblique") addTrait(context, RichTextFont::kItalicTrait);
            } else if (name == "text-decoration" || name == "text-decoration-line") {
                if (value.find("underline") != std::string::npos) setFlag(context, kUnderlineStyleAttributeName);
                if (value.find("line-through") != std::string::npos) setFlag(context, kStrikethroughStyleAttributeName);
            }
        }
    }

    static void addTrait(Context& context, std::uint32_t trait) {
        RichTextFont font;
        if (auto it = context.attributes.find(kFontAttributeName); it != context.attributes.end()) {
            if (const auto* f = std::get_if<RichTextFont>(&it->second)) font = *f;
        }
        context.attributes.insert_or_assign(std::string(kFontAttributeName), font.adding(trait));
    }

    static void setFlag(Context& context, std::string_view name) {
        context.attributes.insert_or_assign(std::string(name), std::int64_t{1});
    }

    void pushBlock(Context& context, PresentationIntent::IntentType type) {
        // A list keeps room for the item its content goes into.
        const bool list = type.kind == PresentationIntent::Kind::orderedList ||
                          type.kind == PresentationIntent::Kind::unorderedList;
        if (context.blocks.size() + (list ? 1 : 0) >= kMaxIntentDepth) return;
        type.identity = nextIdentity_++;
        context.blocks.push_back(std::move(type));
    }

    // Entering an element: the new context, and whether it ends lines.
    bool enter(xmlNode* node) {
        const std::string tag = lower(reinterpret_cast<const char*>(node->name));
        if (tag == "li" && current().impliedItem) {
            endLine();
            current().blocks.pop_back();
            current().impliedItem = false;
        } else if (tag != "li" && !current().skipped && !isSkipped(tag)) {
            ensureListItem(current());
        }
        Context context = current();
        context.impliedItem = false;
        if (context.skipped || isSkipped(tag)) {
            context.skipped = true;
            contexts_.push_back(std::move(context));
            return false;
        }
        const bool block = isBlockElement(tag);
        if (block) endLine();
        using IntentType = PresentationIntent::IntentType;
        if (tag == "p") {
            pushBlock(context, IntentType::paragraph(0));
        } else if (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6') {
            pushBlock(context, IntentType::header(tag[1] - '0', 0));
            addTrait(context, RichTextFont::kBoldTrait);
        } else if (tag == "ul" || tag == "ol" || tag == "menu") {
            const bool ordered = tag == "ol";
            std::int64_t start = 1;
            if (ordered) {
                if (auto s = property(node, "start")) {
                    try {
                        start = std::clamp<std::int64_t>(std::stoll(*s), -1'000'000'000, 1'000'000'000);
                    } catch (const std::exception&) {
                    }
                }
            }
            lists_.push_back({ordered, start});
            pushBlock(context, ordered ? IntentType::orderedList(0) : IntentType::unorderedList(0));
        } else if (tag == "li") {
            std::int64_t ordinal = 1;
            if (!lists_.empty()) ordinal = lists_.back().nextOrdinal++;
            pushBlock(context, IntentType::listItem(ordinal, 0));
        } else if (tag == "pre") {
            pushBlock(context, IntentType::codeBlock(std::nullopt, 0));
            addTrait(context, RichTextFont::kMonoSpaceTrait);
            context.preformatted = true;
            // A browser drops a line feed right after the start tag.
            if (node->children && node->children->type == XML_TEXT_NODE) preStartText_ = node->children;
        } else if (tag == "blockquote") {
            pushBlock(context, IntentType::blockQuote(0));
        } else if (tag == "b" || tag == "strong") {
            addTrait(context, RichTextFont::kBoldTrait);
        } else if (tag == "i" || tag == "em" || tag == "cite" || tag == "var" || tag == "dfn") {
            addTrait(context, RichTextFont::kItalicTrait);
        } else if (tag == "u" || tag == "ins") {
            setFlag(context, kUnderlineStyleAttributeName);
        } else if (tag == "s" || tag == "strike" || tag == "del") {
            setFlag(context, kStrikethroughStyleAttributeName);
        } else if (tag == "code" || tag == "tt" || tag == "kbd" || tag == "samp") {
            addTrait(context, RichTextFont::kMonoSpaceTrait);
        } else if (tag == "a") {
            if (auto href = property(node, "href")) context.attributes.insert_or_assign(std::string(kLinkAttributeName), *href);
        } else if (tag == "font") {
            if (auto color = property(node, "color")) {
                if (auto c = parseColor(*color)) context.attributes.insert_or_assign(std::string(kForegroundColorAttributeName), *c);
            }
        } else if (tag == "td" || tag == "th") {
            if (builder_.length() > 0 && lastCharacter_ != u'\n') emit(u"\t");
            pendingSpace_ = false;
            if (tag == "th") addTrait(context, RichTextFont::kBoldTrait);
        } else if (tag == "br") {
            pendingSpace_ = false;
            contexts_.push_back(std::move(context));
            emit(u"\n");
            return false;
        }
        if (auto style = property(node, "style")) applyStyle(context, *style);
        contexts_.push_back(std::move(context));
        return block;
    }

    // Entering an element flattened into its ancestor: whether it ends
    // lines, and whether its content is read at all.
    std::pair<bool, bool> enterFlattened(xmlNode* node) {
        const std::string tag = lower(reinterpret_cast<const char*>(node->name));
        if (current().skipped || isSkipped(tag)) return {false, false};
        if (tag == "br") {
            pendingSpace_ = false;
            emit(u"\n");
            return {false, false};
        }
        const bool block = isBlockElement(tag);
        if (block) endLine();
        return {block, true};
    }

    void leave(xmlNode* node, bool block, bool flattened) {
        if (block) endLine();
        if (flattened) return;
        const std::string tag = lower(reinterpret_cast<const char*>(node->name));
        if ((tag == "ul" || tag == "ol" || tag == "menu") && !current().skipped && !lists_.empty()) lists_.pop_back();
        contexts_.pop_back();
    }

    void walk(xmlNode* first) {
        struct Frame {
            xmlNode* node;
            bool block;
            bool flattened;
        };
        std::vector<Frame> open;
        xmlNode* node = first;
        while (node) {
            if (node->type == XML_ELEMENT_NODE) {
                const bool flattened = open.size() >= kMaxElementDepth;
                bool block = false;
                bool read = true;
                if (flattened) {
                    std::tie(block, read) = enterFlattened(node);
                } else {
                    block = enter(node);
                }
                if (node->children && read) {
                    open.push_back({node, block, flattened});
                    node = node->children;
                    continue;
                }
                leave(node, block, flattened);
            } else if ((node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) && node->content &&
                       !current().skipped) {
                std::string_view content(reinterpret_cast<const char*>(node->content));
                if (node == preStartText_) {
                    if (content.starts_with("\r\n")) content.remove_prefix(2);
                    else if (content.starts_with('\n') || content.starts_with('\r')) content.remove_prefix(1);
                }
                text(content);
            }
            while (!node->next && !open.empty()) {
                node = open.back().node;
                leave(node, open.back().block, open.back().flattened);
                open.pop_back();
            }
            node = node->next;
        }
    }

    NSMutableAttributedString builder_;
    std::vector<Context> contexts_;
    std::vector<ListState> lists_;
    std::int64_t nextIdentity_ = 1;
    bool pendingSpace_ = false;
    char16_t lastCharacter_ = 0;
    // The text that opens the last "pre" entered.
    const xmlNode* preStartText_ = nullptr;
};

void initializeParser() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

}  // namespace html_reader_detail

NSAttributedString read(std::string_view data, const DocumentReadingOptions& options) {
    if (options.characterEncoding != 4) {
        throw Error(std::string(kCocoaErrorDomain), 261, "Only UTF-8 documents can be read.");
    }
    if (options.documentType == DocumentType::plain) return NSAttributedString(data);
    if (options.documentType != DocumentType::html) {
        throw Error(std::string(kCocoaErrorDomain), 259, "Only HTML and plain-text documents can be read.");
    }
    if (data.empty()) return {};
    if (data.size() > static_cast<std::size_t>(INT32_MAX)) {
        throw Error(std::string(kCocoaErrorDomain), 259, "The HTML document is too large.");
    }
    html_reader_detail::initializeParser();
    const auto unreadable = [] { return Error(std::string(kCocoaErrorDomain), 259, "The HTML document could not be read."); };
    const int parseOptions = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;
    using Document = std::unique_ptr<xmlDoc, html_reader_detail::DocFree>;
    // The document, or none when the parser stopped before the end (a
    // halted parser left the rest of the input unread).
    const auto parse = [&](std::string_view html, int parserOptions) -> Document {
        if (html.size() > static_cast<std::size_t>(INT32_MAX)) return nullptr;
        std::unique_ptr<htmlParserCtxt, html_reader_detail::ParserFree> parser(htmlNewParserCtxt());
        if (!parser) throw unreadable();
        Document doc(htmlCtxtReadMemory(parser.get(), html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                        parserOptions));
        if (parser->disableSAX != 0) return nullptr;
        return doc;
    };
    const auto limited = [](std::string_view html) {
        return withAttributesLimited(html, html_reader_detail::kMaxAttributes, html_reader_detail::kReadAttributes);
    };
    const std::optional<std::string> limitedData = limited(data);
    const std::string_view html = limitedData ? std::string_view(*limitedData) : data;
    Document doc = parse(html, parseOptions);
    if (!doc) {
        std::string flattened = flattenedHTML(html, html_reader_detail::kFlattenDepth);
        if (auto limitedFlattened = limited(flattened)) flattened = std::move(*limitedFlattened);
        doc = parse(flattened, parseOptions | XML_PARSE_HUGE);
    }
    if (!doc) throw unreadable();
    return html_reader_detail::Reader().read(doc->children);
}

}  // namespace nvk::rich_text_documents
