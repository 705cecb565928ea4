#pragma once
// Rich text to an HTML document. Lists and headings (presentation intents)
// and attachments that describe themselves are rendered here; the rest is
// the platform writer's. Each such range is replaced by a placeholder, the
// writer writes the document, and the placeholders are then replaced by
// the fragments made here. List items and headings are exported with the
// whole procedure, so nested lists and attachments inside them come out
// the same way.
//
// Every placeholder carries a random token made for the export (and absent
// from its text), so text that happens to look like a placeholder is
// written as text and never replaced.
//
// Fails only with the platform writer's error, also when it fails for one
// list item or heading. Synchronous; the receiver is not changed.

#include "nvk/NSAttributedString.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nvk {

// The HTML document (UTF-8 bytes). Text without lists, headings and
// self-describing attachments gives the platform writer's bytes unchanged.
std::string htmlData(const NSAttributedString& text);

using AttachmentTransform = std::function<std::optional<NSAttributedString>(
    const std::shared_ptr<NSTextAttachment>& attachment, std::size_t location,
    const std::optional<PresentationIntent>& intent)>;

// A copy in which each attachment run is replaced by what the transform
// returns (none keeps it). The transform gets the attachment, the location
// of its replacement in the copy and, when includeIntent is set, the
// presentation intent at the attachment in the source; it is called once
// per attachment run, in document order.
NSMutableAttributedString replacingAttachments(const NSAttributedString& text, bool includeIntent,
                                               const AttachmentTransform& transform);

// "&", "<", ">", the double quote and the apostrophe as entities, the
// ampersand first.
std::string htmlEscaped(std::string_view text);

// The text between the first "<body>" and the first "</body>"; empty when
// either is missing or they are out of order.
std::string htmlBodyContent(std::string_view html);

}  // namespace nvk
