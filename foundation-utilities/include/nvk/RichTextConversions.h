#pragma once
// Rich-text conversions for copying (plain text, RTF and HTML, the three
// representations the pasteboard copy writes) and rich text from HTML.
// Self-describing attachments become their plain text in the plain and RTF
// forms; the HTML form renders them itself. Synchronous; any thread.

#include "nvk/NSAttributedString.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace nvk {

bool isEmpty(const NSAttributedString& text);

// The attachment character carrying the attachment and the attributes.
NSAttributedString attachmentString(std::shared_ptr<NSTextAttachment> attachment, const Attributes& attributes);

// Rich text read from HTML (pasted HTML is outside input: the reader loads
// nothing from the network and no external entities). Fails with the
// reader's error.
NSAttributedString attributedStringWithHTML(std::string_view html);
NSMutableAttributedString mutableAttributedStringWithHTML(std::string_view html);

// A copy with every self-describing attachment replaced by its plain text,
// and whether any was replaced.
std::pair<NSMutableAttributedString, bool> replacingTextAttachmentsWithText(const NSAttributedString& text);

std::string plainString(const NSAttributedString& text);
// RTF bytes, self-describing attachments as their plain text.
std::string rtfData(const NSAttributedString& text);
// The HTML export without its style blocks.
std::string htmlString(const NSAttributedString& text);

// The text without its "<style" ... "</style>" blocks; an unterminated
// "<style" stays.
std::string removingStyleBlocks(std::string_view html);

}  // namespace nvk
