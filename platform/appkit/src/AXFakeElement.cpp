/*
 * Stands in for a real accessibility element with scripted answers, and records what callers asked
 * of it. Reads look up the stored answers, ranged reads cut from the text given to setText, and
 * successful writes become the next answer. Requests are logged before they are judged, so failed
 * ones can be inspected too.
 */
#include "nvk/AXFakeElement.h"

namespace nvk {

// Both halves share one object, so changes made through the second show up in reads through the
// first.
std::pair<AXUIElement, std::shared_ptr<AXFakeElement>> AXFakeElement::make() {
    auto fake = std::make_shared<AXFakeElement>();
    return {AXUIElement(fake), fake};
}

void AXFakeElement::setText(std::string text) {
    set("AXNumberOfCharacters", CFNumber{static_cast<double>(text.size())});
    set("AXValue", text);
    // Moved last, because the two answers above still need the text.
    text_ = std::move(text);
}

AXError AXFakeElement::copyAttributeValue(const std::string& attribute, std::optional<CFValue>& value) const {
    reads_.push_back(attribute);
    auto it = answers_.find(attribute);
    if (it == answers_.end()) return kAXErrorNoValue;
    value = it->second.value;
    // A stored error is returned along with its stored value, which has already been assigned.
    return it->second.error;
}

AXError AXFakeElement::copyParameterizedAttributeValue(const std::string& attribute, const CFValue& parameter,
                                                       std::optional<CFValue>& value) const {
    reads_.push_back(attribute);
    if (attribute != "AXStringForRange" || !text_) return kAXErrorParameterizedAttributeUnsupported;
    const auto* wrapped = std::get_if<AXValue>(&parameter);
    CFRange range;
    if (!wrapped || !AXValueGetValue(*wrapped, range)) return kAXErrorIllegalArgument;
    ranges_.push_back(range);
    const auto size = static_cast<std::int64_t>(text_->size());
    // For "abc", {1, 2} gives "bc", while {2, 2} ends at 4, past the size 3, and is refused.
    if (range.location < 0 || range.length < 0 || range.location + range.length > size) return kAXErrorIllegalArgument;
    value = text_->substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length));
    return kAXErrorSuccess;
}

AXError AXFakeElement::setAttributeValue(const std::string& attribute, const CFValue& value) {
    writes_.emplace_back(attribute, value);
    // A refused write is logged but leaves the old answer.
    if (writeResult_ == kAXErrorSuccess) answers_[attribute] = {kAXErrorSuccess, value};
    return writeResult_;
}

AXError AXFakeElement::copyElementAtPosition(float x, float y, std::optional<AXUIElement>& element) const {
    hits_.emplace_back(x, y);
    element = hit_.second;
    return hit_.first;
}

AXError AXFakeElement::windowID(std::uint32_t& window) const {
    if (!windowID_) return kAXErrorFailure;
    window = *windowID_;
    return kAXErrorSuccess;
}

}  // namespace nvk
