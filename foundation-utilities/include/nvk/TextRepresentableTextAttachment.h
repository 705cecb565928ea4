#pragma once
// What an attachment class adopts (alongside NSTextAttachment) to offer
// itself as plain text and as an HTML fragment to the rich-text export and
// copy operations. Either may be absent.

#include <optional>
#include <string>

namespace nvk {

class TextRepresentableTextAttachment {
public:
    virtual ~TextRepresentableTextAttachment() = default;
    virtual std::optional<std::string> textRepresentation() const = 0;
    virtual std::optional<std::string> htmlRepresentation() const = 0;
};

}  // namespace nvk
