/*
 * Appends text as a quoted JSON string, escaping quotes, backslashes, control characters below
 * 0x20 and, if asked, slashes. Other bytes, UTF-8 sequences included, are copied unchecked.
 */
#include "nvk/JSONStringLiteral.h"

namespace nvk {

void appendJSONStringLiteral(std::string& out, std::string_view text, bool escapeSlashes) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    // Runs of characters that need no escape are copied in one go.
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, UTF-8 bytes would be negative and pass for control characters.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && (c != '/' || !escapeSlashes)) continue;
        out.append(text.substr(runStart, i - runStart));
        runStart = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '/': out += "\\/"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xf]);
        }
    }
    out.append(text.substr(runStart));
    out.push_back('"');
}

}  // namespace nvk
