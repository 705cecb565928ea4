// The RTF writer (RTF 1.9 subset): a font table and a colour table built
// from the runs, then every run in its own group with its character
// formatting. Characters outside ASCII are written as \uN with a "?"
// fallback, one control word per UTF-16 code unit, as the format defines.
// Attachments have no place in plain RTF and are left out.

#include "RichTextDocuments.h"

#include <algorithm>
#include <cmath>

namespace nvk::rich_text_documents {

namespace rtf_writer_detail {

// Null both when the attribute is absent and when it holds another type. The pointer leads into
// the attributes and lives no longer than they do.
template <class T>
const T* valueOf(const Attributes& attributes, std::string_view name) {
    auto it = attributes.find(name);
    return it == attributes.end() ? nullptr : std::get_if<T>(&it->second);
}

// A non-zero integer or a true bool switches the style on; an absent attribute or any other type
// counts as off.
bool isOn(const Attributes& attributes, std::string_view name) {
    auto it = attributes.find(name);
    if (it == attributes.end()) return false;
    if (const auto* n = std::get_if<std::int64_t>(&it->second)) return *n != 0;
    if (const auto* b = std::get_if<bool>(&it->second)) return *b;
    return false;
}

// Text inside a destination or a field instruction: the three RTF
// specials escaped, everything else as \uN.
void appendEscaped(std::string& out, std::u16string_view text, bool inQuotes = false) {
    for (char16_t c : text) {
        if (c == u'\\' || c == u'{' || c == u'}') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (inQuotes && c == u'"') {
            // A bare quote would end the quoted link address early, so it is written as a hex
            // escape.
            out += "\\'22";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += "\\u" + std::to_string(static_cast<std::int16_t>(c)) + "?";
        }
    }
}

// NaN is replaced first because clamp would let it through to lround. 0.5 gives 127.5, which
// rounds to 128.
int channel(double v) { return static_cast<int>(std::lround(std::clamp(std::isnan(v) ? 0.0 : v, 0.0, 1.0) * 255)); }

class Writer {
public:
    explicit Writer(const NSAttributedString& text) : text_(text) {}

    std::string write() {
        // The body must be built before the header: run() adds the fonts and colours it meets to
        // the tables, which are written out afterwards but stand first in the document.
        std::string body;
        text_.enumerateAttributes({0, text_.length()}, [&](const Attributes& attributes, NSRange range, bool&) {
            run(body, attributes, range);
        });
        std::string out = "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0\n{\\fonttbl";
        for (std::size_t i = 0; i < fonts_.size(); ++i) {
            // Index 1 is Courier, seeded in fonts_, hence the fixed-pitch family class for it
            // alone.
            out += "\\f" + std::to_string(i) + (i == 1 ? "\\fmodern " : "\\fswiss ");
            appendEscaped(out, utf16FromUTF8(fonts_[i]));
            out += ";";
        }
        // The lone ";" is entry 0, the reader's default colour, so the colours in use are numbered
        // from 1.
        out += "}\n{\\colortbl;";
        for (const Color& c : colors_) {
            out += "\\red" + std::to_string(channel(c.red)) + "\\green" + std::to_string(channel(c.green)) + "\\blue" +
                   std::to_string(channel(c.blue)) + ";";
        }
        // Sizes are in half points, so \fs24 is 12 points. Runs without a font or size of their
        // own inherit these settings.
        out += "}\n\\pard\\plain\\f0\\fs24 ";
        out += body;
        out += "}\n";
        return out;
    }

private:
    std::size_t fontIndex(const std::string& family) {
        auto it = std::find(fonts_.begin(), fonts_.end(), family);
        if (it != fonts_.end()) return static_cast<std::size_t>(it - fonts_.begin());
        fonts_.push_back(family);
        return fonts_.size() - 1;
    }
    // Returns the number for \cf and \cb, one above the vector index because of the default entry.
    // The first colour added gets 1, which is the size after the push.
    std::size_t colorIndex(const Color& color) {
        auto it = std::find(colors_.begin(), colors_.end(), color);
        if (it != colors_.end()) return static_cast<std::size_t>(it - colors_.begin()) + 1;
        colors_.push_back(color);
        return colors_.size();
    }

    void run(std::string& out, const Attributes& attributes, NSRange range) {
        // The range counts UTF-16 code units, so it is cut from the UTF-16 text.
        std::u16string_view units = std::u16string_view(text_.utf16()).substr(range.location, range.length);
        const auto* link = valueOf<std::string>(attributes, kLinkAttributeName);
        if (link) {
            // Two groups, the field and its result, stay open after this block; the "}}" at the
            // end of the method closes them.
            out += "{\\field{\\*\\fldinst{HYPERLINK \"";
            appendEscaped(out, utf16FromUTF8(*link), true);
            out += "\"}}{\\fldrslt ";
        }
        // The group confines the formatting to this run: at its closing brace the reader returns
        // to the document defaults.
        out += "{";
        if (const RichTextFont* font = valueOf<RichTextFont>(attributes, kFontAttributeName)) {
            // A named family wins over the monospace trait, which falls back to Courier only when
            // there is no name. With neither, \f0 from the header stays in force.
            if (font->has(RichTextFont::kMonoSpaceTrait) && font->familyName.empty()) {
                out += "\\f" + std::to_string(fontIndex("Courier"));
            } else if (!font->familyName.empty()) {
                out += "\\f" + std::to_string(fontIndex(font->familyName));
            }
            // 12.5 points become \fs25. The upper bound keeps the doubled value at 32000 or less,
            // within a signed 16-bit parameter; a size outside the range is left out and the
            // inherited one applies.
            if (font->pointSize > 0 && std::isfinite(font->pointSize) && font->pointSize < 16000) {
                out += "\\fs" + std::to_string(std::lround(font->pointSize * 2));
            }
            if (font->has(RichTextFont::kBoldTrait)) out += "\\b";
            if (font->has(RichTextFont::kItalicTrait)) out += "\\i";
        }
        if (const auto* color = valueOf<Color>(attributes, kForegroundColorAttributeName)) {
            out += "\\cf" + std::to_string(colorIndex(*color));
        }
        if (const auto* color = valueOf<Color>(attributes, kBackgroundColorAttributeName)) {
            out += "\\cb" + std::to_string(colorIndex(*color));
        }
        if (isOn(attributes, kUnderlineStyleAttributeName)) out += "\\ul";
        if (isOn(attributes, kStrikethroughStyleAttributeName)) out += "\\strike";
        out += " ";
        for (char16_t c : units) {
            switch (c) {
                case u'\n':
                case u'\u2029': out += "\\par\n"; break;
                // The space ends the control word and is not part of the text, as with \tab below.
                case u'\u2028': out += "\\line "; break;
                case u'\t': out += "\\tab "; break;
                case kAttachmentCharacter: break;
                default: appendEscaped(out, std::u16string_view(&c, 1));
            }
        }
        out += "}";
        if (link) out += "}}";
    }

    const NSAttributedString& text_;
    std::vector<std::string> fonts_{"Helvetica", "Courier"};
    std::vector<Color> colors_;
};

}  // namespace rtf_writer_detail

std::string writeRTF(const NSAttributedString& text) { return rtf_writer_detail::Writer(text).write(); }

}  // namespace nvk::rich_text_documents
