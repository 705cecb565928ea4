// Fuzz target for rich text from pasted HTML, which is outside input, and
// for what is then done with it: the HTML export, the plain and RTF forms.
// Besides memory safety (ASan/UBSan), it checks the promises: text read
// from HTML exports without failing, the export leaves no placeholder
// behind, its style-free form holds no style element, the RTF groups
// balance, and the exported document reads back with text.

#include "nvk/Error.h"
#include "nvk/HTMLExport.h"
#include "nvk/RichTextConversions.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace rich_text_from_html_fuzz {

void require(bool condition) {
    if (!condition) std::abort();
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Whether the text holds an export placeholder: "[[[" KIND ":" digits ":"
// 32 hex digits "]]]".
bool holdsPlaceholder(std::string_view text) {
    for (std::size_t at = text.find("[[["); at != std::string_view::npos; at = text.find("[[[", at + 1)) {
        std::string_view rest = text.substr(at + 3);
        const std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos) return false;
        const std::string_view kind = rest.substr(0, colon);
        if (kind != "LIST" && kind != "HEADING" && kind != "ATTACHMENT") continue;
        rest.remove_prefix(colon + 1);
        std::size_t digits = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
        if (digits == 0 || digits >= rest.size() || rest[digits] != ':') continue;
        rest.remove_prefix(digits + 1);
        std::size_t hex = 0;
        while (hex < rest.size() && isHex(rest[hex])) ++hex;
        if (hex == 32 && rest.substr(hex, 3) == "]]]") return true;
    }
    return false;
}

bool balancedGroups(const std::string& rtf) {
    long depth = 0;
    for (std::size_t i = 0; i < rtf.size(); ++i) {
        if (rtf[i] == '\\') {
            ++i;
        } else if (rtf[i] == '{') {
            ++depth;
        } else if (rtf[i] == '}' && --depth < 0) {
            return false;
        }
    }
    return depth == 0;
}

}  // namespace rich_text_from_html_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace rich_text_from_html_fuzz;
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    nvk::NSAttributedString text;
    try {
        text = nvk::attributedStringWithHTML(html);
    } catch (const nvk::Error&) {
        return 0;
    }
    const std::string plain = text.string();
    require(nvk::plainString(text) == plain);

    const std::string exported = nvk::htmlData(text);
    require(exported.find("<body>") != std::string::npos);
    // A placeholder left in the output must have come from the input itself
    // (written out or through character references).
    if (holdsPlaceholder(exported)) require(holdsPlaceholder(html) || html.find('&') != std::string_view::npos);
    require(nvk::htmlString(text).find("<style") == std::string::npos);
    require(balancedGroups(nvk::rtfData(text)));

    const nvk::NSAttributedString again = nvk::attributedStringWithHTML(exported);
    require(again.length() > 0 || text.length() == 0 || plain.find_first_not_of(" \n") == std::string::npos);
    return 0;
}
