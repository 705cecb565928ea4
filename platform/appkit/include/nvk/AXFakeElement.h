#pragma once
// An in-memory accessibility element for tests: attributes answer with a
// stored code and value, "AXStringForRange" answers from a stored text,
// and every call is recorded. Not thread-safe; one test thread.

#include "nvk/AXUIElement.h"

#include <map>
#include <utility>

namespace nvk {

class AXFakeElement final : public AXElementBackend {
public:
    struct Answer {
        AXError error = kAXErrorSuccess;
        std::optional<CFValue> value;
    };

    static std::pair<AXUIElement, std::shared_ptr<AXFakeElement>> make();

    void set(const std::string& attribute, CFValue value) { answers_[attribute] = {kAXErrorSuccess, std::move(value)}; }
    void fail(const std::string& attribute, AXError error) { answers_[attribute] = {error, std::nullopt}; }
    void setParent(const AXUIElement& parent) { set("AXParent", parent); }
    // The text behind "AXValue", "AXNumberOfCharacters" (in characters; the
    // fake's texts are ASCII) and "AXStringForRange".
    void setText(std::string text);
    // What a hit test on this (application) element answers.
    void setHit(AXError error, std::optional<AXUIElement> element) { hit_ = {error, std::move(element)}; }
    void setWindowID(std::optional<std::uint32_t> id) { windowID_ = id; }

    // Attributes read, in order, parameterised ones with their range.
    const std::vector<std::string>& reads() const { return reads_; }
    const std::vector<CFRange>& rangesAsked() const { return ranges_; }
    const std::vector<std::pair<std::string, CFValue>>& writes() const { return writes_; }
    std::vector<std::pair<float, float>> hitsAsked() const { return hits_; }
    void setWriteResult(AXError error) { writeResult_ = error; }

    AXError copyAttributeValue(const std::string& attribute, std::optional<CFValue>& value) const override;
    AXError copyParameterizedAttributeValue(const std::string& attribute, const CFValue& parameter,
                                            std::optional<CFValue>& value) const override;
    AXError setAttributeValue(const std::string& attribute, const CFValue& value) override;
    AXError copyElementAtPosition(float x, float y, std::optional<AXUIElement>& element) const override;
    AXError windowID(std::uint32_t& window) const override;

private:
    std::map<std::string, Answer> answers_;
    std::optional<std::string> text_;
    std::pair<AXError, std::optional<AXUIElement>> hit_{kAXErrorSuccess, std::nullopt};
    std::optional<std::uint32_t> windowID_;
    AXError writeResult_ = kAXErrorSuccess;
    mutable std::vector<std::string> reads_;
    mutable std::vector<CFRange> ranges_;
    mutable std::vector<std::pair<float, float>> hits_;
    std::vector<std::pair<std::string, CFValue>> writes_;
};

}  // namespace nvk
