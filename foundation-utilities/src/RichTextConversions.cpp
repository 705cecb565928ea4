/*
 * Converts HTML to rich text and exports rich text as plain text, RTF or HTML. Plain text and RTF
 * first go through a pass that swaps attachments having a text form for that text; the HTML export
 * hands the text over unswapped and then cuts the style blocks from the result. The functions
 * share no state.
 */
#include "nvk/RichTextConversions.h"

#include "nvk/HTMLExport.h"
#include "nvk/StringSearch.h"
#include "nvk/TextRepresentableTextAttachment.h"

namespace nvk {

bool isEmpty(const NSAttributedString& text) { return text.length() == 0; }

NSAttributedString attachmentString(std::shared_ptr<NSTextAttachment> attachment, const Attributes& attributes) {
    // The attributes go on a mutable copy over its whole length, and the full-range substring then
    // yields the immutable type to return.
    NSMutableAttributedString result(NSAttributedString::withAttachment(std::move(attachment)));
    result.addAttributes(attributes, {0, result.length()});
    return result.attributedSubstring({0, result.length()});
}

NSAttributedString attributedStringWithHTML(std::string_view html) {
    return NSAttributedString::fromData(html, {DocumentType::html, 4});
}

NSMutableAttributedString mutableAttributedStringWithHTML(std::string_view html) {
    return NSMutableAttributedString(attributedStringWithHTML(html));
}

std::pair<NSMutableAttributedString, bool> replacingTextAttachmentsWithText(const NSAttributedString& text) {
    NSMutableAttributedString copy(text);
    bool changed = false;
    // The walk reads `text` while the edits go to `copy`, so a range fits only as long as the part
    // before it is unchanged. Going from the end ensures that: with attachments at 2 and 5,
    // putting three characters at 5 leaves the one at 2 where it was.
    text.enumerateAttribute(kAttachmentAttributeName, {0, text.length()},
                            NSAttributedString::EnumerationOptions::reverse,
                            [&](const AttributeValue* value, NSRange range, bool&) {
                                const auto* attachment =
                                    value ? std::get_if<std::shared_ptr<NSTextAttachment>>(value) : nullptr;
                                if (!attachment) return;
                                const auto* representable =
                                    dynamic_cast<const TextRepresentableTextAttachment*>(attachment->get());
                                if (!representable) return;
                                auto plain = representable->textRepresentation();
                                // An attachment without a text form stays in the copy and does not
                                // count as a change.
                                if (!plain) return;
                                copy.replaceCharacters(range, std::string_view(*plain));
                                changed = true;
                            });
    return {std::move(copy), changed};
}

std::string plainString(const NSAttributedString& text) { return replacingTextAttachmentsWithText(text).first.string(); }

std::string rtfData(const NSAttributedString& text) {
    const NSMutableAttributedString plain = replacingTextAttachmentsWithText(text).first;
    return plain.data({0, plain.length()}, DocumentType::rtf);
}

std::string htmlString(const NSAttributedString& text) {
    std::string html = htmlData(text);
    const std::u16string units = utf16FromUTF8(html);
    std::string decoded = utf8FromUTF16(units);
    return removingStyleBlocks(decoded);
}

std::string removingStyleBlocks(std::string_view html) {
    // The text between the blocks is copied once: erasing block by block
    // would move the rest of the text each time.
    std::string result;
    result.reserve(html.size());
    std::size_t kept = 0;
    // Blocks must come in ascending order without overlap, or the subtraction would wrap. For a
    // block [1, 17) in 18 bytes, byte 0 is appended, `kept` becomes 17 and the last append adds
    // byte 17.
    for (const auto& block : delimitedRanges(html, "<style", "</style>", true, false, false)) {
        result.append(html.substr(kept, block.lowerBound - kept));
        kept = block.upperBound;
    }
    result.append(html.substr(kept));
    return result;
}

}  // namespace nvk
