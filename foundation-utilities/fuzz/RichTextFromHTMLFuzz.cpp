// Fuzz target for rich text from pasted HTML, which is outside input, and
// for what is then done with it: the HTML export, the plain and RTF forms.
// Besides memory safety (ASan/UBSan), it checks the promises: text read
// from HTML exports without failing, the export leaves no placeholder
// behind, its style-free form holds no style element, the RTF groups
// balance, and the exported document reads back.

#include "nvk/Error.h"
#include "nvk/HTMLExport.h"
#include "nvk/RichTextConversions.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
    if (plain.find("[[[") == std::string::npos) require(exported.find("[[[") == std::string::npos);
    require(nvk::htmlString(text).find("<style") == std::string::npos);
    require(balancedGroups(nvk::rtfData(text)));

    const nvk::NSAttributedString again = nvk::attributedStringWithHTML(exported);
    require(again.length() > 0 || text.length() == 0 || plain.find_first_not_of(" \n") == std::string::npos);
    return 0;
}
