#pragma once
// The document writers and reader behind NSAttributedString::data and
// NSAttributedString::fromData.

#include "nvk/NSAttributedString.h"

#include <string>
#include <string_view>

namespace nvk::rich_text_documents {

void appendUTF8(std::string& out, char32_t c);

std::string writeHTML(const NSAttributedString& text);
std::string writeRTF(const NSAttributedString& text);
NSAttributedString read(std::string_view data, const DocumentReadingOptions& options);

}  // namespace nvk::rich_text_documents
