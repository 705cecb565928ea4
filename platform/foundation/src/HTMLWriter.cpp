// The HTML writer: a complete document with a small style sheet, one "<p>"
// element per paragraph (one "<pre>" per code block) and inline markup per
// run. Tags of one run are
// closed before the next opens, so the markup never crosses runs.

#include "RichTextDocuments.h"

#include "nvk/Error.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace nvk::rich_text_documents {

namespace html_writer_detail {

// Works byte by byte, which is sound for UTF-8: the bytes of a multi-byte character are all 0x80
// or above and match no case. A single quote passes through, so the result belongs only between
// double quotes, as the callers here place it.
void escapeAttribute(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
}

// Alpha is not written, so a translucent colour comes out opaque. The buffer holds exactly
// "#rrggbb" and its terminator, which relies on channel() staying within 0 to 255.
std::string hexColor(const Color& color) {
    const auto channel = [](double v) {
        // NaN is replaced first because clamp would let it through to lround. Clamping comes
        // before scaling: 0.5 gives 127.5, rounded to 128 ("80"), and 1.7 gives 255 ("ff").
        return static_cast<unsigned>(std::lround(std::clamp(std::isnan(v) ? 0.0 : v, 0.0, 1.0) * 255));
    };
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", channel(color.red), channel(color.green), channel(color.blue));
    return buffer;
}

void appendBase64(std::string& out, const std::vector<std::uint8_t>& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t i = 0;
    // Written as i + 2 < size rather than i < size - 2, which would wrap around for fewer than two
    // bytes. Zero, one or two bytes are left afterwards.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One byte left: its 8 bits fill two characters, the last four bits being zero. 0x4D becomes
    // "TQ==".
    if (i + 1 == bytes.size()) {
        const unsigned v = bytes[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        // Two bytes left: 16 bits fill three characters, the last two bits being zero. 0x4D 0x61
        // becomes "TWE=".
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
}

// Null both when the attribute is absent and when it holds another type, so callers treat a
// mistyped value as missing. The pointer refers into the map and lasts only as long as that entry.
template <class T>
const T* valueOf(const Attributes& attributes, std::string_view name) {
    auto it = attributes.find(name);
    return it == attributes.end() ? nullptr : std::get_if<T>(&it->second);
}

// Accepts a non-zero integer (the reader stores 1) or a true bool; a value of another type counts
// as off.
bool isSet(const Attributes& attributes, std::string_view name) {
    auto it = attributes.find(name);
    if (it == attributes.end()) return false;
    if (const auto* n = std::get_if<std::int64_t>(&it->second)) return *n != 0;
    if (const auto* b = std::get_if<bool>(&it->second)) return *b;
    return false;
}

[[noreturn]] void failUnencodable() {
    throw Error(std::string(kCocoaErrorDomain), 517,
                "The text holds a character that cannot be written as UTF-8 (an unpaired surrogate).");
}

// Good for one write(), which moves the output out. It keeps references to the text and its code
// units, so the text must outlive it.
class Writer {
public:
    explicit Writer(const NSAttributedString& text) : text_(text), units_(text.utf16()) {}

    std::string write() {
        out_ += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                "<style type=\"text/css\">\np {margin: 0.0px 0.0px 0.0px 0.0px}\n</style>\n"
                "</head>\n<body>\n";
        std::size_t start = 0;
        // Runs one step past the last unit so that a final line without a terminator is written
        // too: "a\nb" gives the lines [0, 1) and [2, 3).
        for (std::size_t i = 0; i <= units_.size(); ++i) {
            const bool end = i == units_.size();
            if (!end && units_[i] != u'\n' && units_[i] != u'\u2029') continue;
            // A terminator at the very end opens no further line: "a\n" gives one paragraph,
            // "a\n\n" two, and empty text none.
            if (!end || i > start) {
                if (auto block = codeBlock(start, i)) {
                    preformattedLine(*block, start, i);
                } else {
                    closePreformatted();
                    paragraph(start, i);
                }
            }
            start = i + 1;
        }
        // The text may end inside a code block, whose "pre" is still open here.
        closePreformatted();
        out_ += "</body>\n</html>\n";
        return std::move(out_);
    }

private:
    // The identity of the code block the line belongs to, if any (what the
    // reader makes of "pre"; an empty line carries it on its line feed).
    std::optional<std::int64_t> codeBlock(std::size_t start, std::size_t end) const {
        // The first unit decides for the whole line; an empty line is judged by its terminator,
        // which sits at end.
        const std::size_t at = start < end ? start : end;
        if (at >= units_.size()) return std::nullopt;
        const auto* value = text_.attribute(kPresentationIntentAttributeName, at);
        const auto* intent = value ? std::get_if<PresentationIntent>(value) : nullptr;
        if (!intent) return std::nullopt;
        for (const auto& component : intent->components) {
            if (component.kind == PresentationIntent::Kind::codeBlock) return component.identity;
        }
        return std::nullopt;
    }

    // Lines of one code block go into one "pre", so that tabs, runs of
    // spaces and indentation survive a reader that collapses white space.
    void preformattedLine(std::int64_t block, std::size_t start, std::size_t end) {
        // An empty optional equals no identity, so the first line of a block always opens a "pre",
        // and neighbouring blocks with different identities stay apart. Line feeds go between
        // lines only: "a" and "b" become "<pre>\na\nb</pre>".
        if (preformattedBlock_ == block) {
            out_ += '\n';
        } else {
            closePreformatted();
            // A line feed right after the start tag is dropped by readers:
            // this one stands in for it, so a leading empty line survives.
            out_ += "<pre>\n";
            preformattedBlock_ = block;
        }
        if (start == end) return;
        text_.enumerateAttributes({start, end - start}, [&](const Attributes& attributes, NSRange range, bool&) {
            run(attributes, range);
        });
    }

    void closePreformatted() {
        if (!preformattedBlock_) return;
        out_ += "</pre>\n";
        preformattedBlock_.reset();
    }

    void paragraph(std::size_t start, std::size_t end) {
        out_ += "<p>";
        // Without the "br" the reader would lose the empty line, since it adds no line feed when
        // the text already ends in one.
        if (start == end) {
            out_ += "<br>";
        } else {
            text_.enumerateAttributes({start, end - start}, [&](const Attributes& attributes, NSRange range, bool&) {
                run(attributes, range);
            });
        }
        out_ += "</p>\n";
    }

    // Opening tags go straight to the output while each closing tag is put in front of the earlier
    // ones, so they unwind in reverse: a bold italic link ends with "</i></b></a>".
    void run(const Attributes& attributes, NSRange range) {
        std::string closing;
        if (const auto* link = valueOf<std::string>(attributes, kLinkAttributeName)) {
            out_ += "<a href=\"";
            escapeAttribute(out_, *link);
            out_ += "\">";
            closing = "</a>" + closing;
        }
        std::string style;
        const RichTextFont* font = valueOf<RichTextFont>(attributes, kFontAttributeName);
        if (font && !font->familyName.empty()) {
            std::string family;
            // Drops characters that could end the quoted name or the declaration; the reader's
            // applyStyle splits at every semicolon, even inside quotes.
            for (char c : font->familyName) {
                if (c != '\'' && c != '"' && c != '\\' && c != ';' && c != '<' && c != '>') family += c;
            }
            style += "font-family: '" + family + "'; ";
        }
        if (font && font->pointSize > 0 && std::isfinite(font->pointSize)) {
            char size[32];
            std::snprintf(size, sizeof size, "font-size: %.1fpx; ", font->pointSize);
            style += size;
        }
        if (const auto* color = valueOf<Color>(attributes, kForegroundColorAttributeName)) {
            style += "color: " + hexColor(*color) + "; ";
        }
        if (const auto* color = valueOf<Color>(attributes, kBackgroundColorAttributeName)) {
            style += "background-color: " + hexColor(*color) + "; ";
        }
        if (!style.empty()) {
            // Cuts the separator after the last declaration: "color: #ff0000; " becomes "color:
            // #ff0000".
            style.resize(style.size() - 2);
            out_ += "<span style=\"";
            escapeAttribute(out_, style);
            out_ += "\">";
            closing = "</span>" + closing;
        }
        const auto tag = [&](bool on, const char* name) {
            if (!on) return;
            out_ += std::string("<") + name + ">";
            closing = std::string("</") + name + ">" + closing;
        };
        tag(font && font->has(RichTextFont::kBoldTrait), "b");
        tag(font && font->has(RichTextFont::kItalicTrait), "i");
        // Inside "pre" the face is already fixed-width.
        tag(font && font->has(RichTextFont::kMonoSpaceTrait) && !preformattedBlock_, "code");
        tag(isSet(attributes, kUnderlineStyleAttributeName), "u");
        tag(isSet(attributes, kStrikethroughStyleAttributeName), "s");
        characters(attributes, range);
        out_ += closing;
    }

    void characters(const Attributes& attributes, NSRange range) {
        for (std::size_t i = range.location; i < range.end(); ++i) {
            char32_t c = units_[i];
            // Both halves must lie in this run; a half without its partner here makes the whole
            // write fail. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, and the extra step
            // skips the second half.
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < range.end() && units_[i + 1] >= 0xDC00 && units_[i + 1] < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (units_[i + 1] - 0xDC00);
                ++i;
            } else if (c >= 0xD800 && c < 0xE000) {
                failUnencodable();
            }
            switch (c) {
                case '&': out_ += "&amp;"; break;
                case '<': out_ += "&lt;"; break;
                case '>': out_ += "&gt;"; break;
                // A line separator breaks the line without ending the paragraph, unlike U+2029,
                // which write() splits at.
                case 0x2028: out_ += "<br>"; break;
                case kAttachmentCharacter: attachment(attributes); break;
                default: appendUTF8(out_, c);
            }
        }
    }

    // The placeholder character itself is never written, so an attachment without contents or a
    // MIME type leaves nothing in the output. The bytes are embedded in the document; Base64 needs
    // no escaping, but the MIME type does.
    void attachment(const Attributes& attributes) {
        const auto* held = valueOf<std::shared_ptr<NSTextAttachment>>(attributes, kAttachmentAttributeName);
        if (!held || !*held || (*held)->contents.empty() || (*held)->mimeType.empty()) return;
        out_ += "<img src=\"data:";
        escapeAttribute(out_, (*held)->mimeType);
        out_ += ";base64,";
        appendBase64(out_, (*held)->contents);
        out_ += "\" alt=\"\">";
    }

    const NSAttributedString& text_;
    const std::u16string& units_;
    std::string out_;
    std::optional<std::int64_t> preformattedBlock_;
};

}  // namespace html_writer_detail

// Throws, with no partial result, if the text holds an unpaired surrogate.
std::string writeHTML(const NSAttributedString& text) { return html_writer_detail::Writer(text).write(); }

}  // namespace nvk::rich_text_documents
