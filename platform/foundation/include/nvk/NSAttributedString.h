#pragma once
// The object-style rich text of the platform's text system: UTF-16 code
// units with runs of attributes, locations and lengths in code units. Held
// by value here; NSMutableAttributedString adds the editing operations.
//
// Documents: HTML and RTF writers and an HTML reader (libxml2's HTML
// parser, with network access and external entities off). The HTML writer
// puts the body between "<body>" and "</body>" and writes each paragraph
// (text up to a line feed) as "<p>" + content + "</p>"; plain text is
// written in order, with only "&", "<" and ">" escaped.
//
// A range outside the text is a programmer error: std::out_of_range.

#include "nvk/RichTextAttributes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nvk {

struct NSRange {
    std::size_t location = 0;
    std::size_t length = 0;
    std::size_t end() const noexcept { return location + length; }
    friend bool operator==(const NSRange&, const NSRange&) = default;
};

enum class DocumentType { plain, rtf, html };

struct DocumentReadingOptions {
    DocumentType documentType = DocumentType::html;
    // Only UTF-8 (the platform's value 4) is read.
    std::uint64_t characterEncoding = 4;
};

class NSAttributedString {
public:
    enum class EnumerationOptions { none, reverse };
    using AttributeVisitor = std::function<void(const AttributeValue* value, NSRange range, bool& stop)>;

    NSAttributedString() = default;
    explicit NSAttributedString(std::string_view utf8, Attributes attributes = {});
    explicit NSAttributedString(std::u16string text, Attributes attributes = {});
    static NSAttributedString withAttachment(std::shared_ptr<NSTextAttachment> attachment, Attributes attributes = {});

    // Reads a document; fails with ("NSCocoaErrorDomain", 259) when it
    // cannot be read, ("NSCocoaErrorDomain", 261) for an encoding other than
    // UTF-8. An empty document is an empty text.
    static NSAttributedString fromData(std::string_view data, const DocumentReadingOptions& options = {});

    std::size_t length() const noexcept { return text_.size(); }
    const std::u16string& utf16() const noexcept { return text_; }
    // The characters as UTF-8; an unpaired surrogate becomes U+FFFD.
    std::string string() const;

    const AttributeValue* attribute(std::string_view name, std::size_t location, NSRange* effectiveRange = nullptr) const;
    const Attributes& attributes(std::size_t location, NSRange* effectiveRange = nullptr) const;
    // Every run of one attribute within range, absent stretches included
    // (value null); adjacent runs with the same value are one.
    void enumerateAttribute(std::string_view name, NSRange range, EnumerationOptions options,
                            const AttributeVisitor& visit) const;
    void enumerateAttributes(NSRange range,
                             const std::function<void(const Attributes&, NSRange, bool& stop)>& visit) const;
    NSAttributedString attributedSubstring(NSRange range) const;

    // Writes a document of the range. HTML fails with
    // ("NSCocoaErrorDomain", 517) when the text holds an unpaired surrogate,
    // which UTF-8 cannot carry; RTF never fails; plain is the UTF-8 text.
    std::string data(NSRange range, DocumentType type) const;

    friend bool operator==(const NSAttributedString&, const NSAttributedString&) = default;

protected:
    // Runs end at increasing offsets; the last ends at the text's end.
    struct Run {
        std::size_t end;
        Attributes attributes;
        friend bool operator==(const Run&, const Run&) = default;
    };
    static const std::vector<Run>& runsOf(const NSAttributedString& s) noexcept { return s.runs_; }
    std::size_t startOfRun(std::size_t i) const noexcept { return i == 0 ? 0 : runs_[i - 1].end; }
    std::size_t firstRunEndingAfter(std::size_t location) const;
    std::size_t runIndexAt(std::size_t location, std::size_t* runStart) const;
    template <class F>
    void forEachRun(NSRange range, F&& visit) const;
    void checkRange(NSRange range) const;

    std::u16string text_;
    std::vector<Run> runs_;
};

class NSMutableAttributedString : public NSAttributedString {
public:
    NSMutableAttributedString() = default;
    explicit NSMutableAttributedString(const NSAttributedString& other) : NSAttributedString(other) {}
    explicit NSMutableAttributedString(std::string_view utf8, Attributes attributes = {})
        : NSAttributedString(utf8, std::move(attributes)) {}

    // The new characters take the attributes of the first replaced one (of
    // the one before when the range is empty, else the one after), except
    // the attachment attribute: text is not an attachment.
    void replaceCharacters(NSRange range, std::u16string_view text);
    void replaceCharacters(NSRange range, std::string_view utf8);
    void replaceCharacters(NSRange range, const NSAttributedString& replacement);
    void deleteCharacters(NSRange range) { replaceCharacters(range, NSAttributedString()); }
    void insert(const NSAttributedString& text, std::size_t location) { replaceCharacters({location, 0}, text); }
    void append(const NSAttributedString& text) { replaceCharacters({length(), 0}, text); }

    void addAttribute(std::string_view name, AttributeValue value, NSRange range);
    void addAttributes(const Attributes& attributes, NSRange range);
    void removeAttribute(std::string_view name, NSRange range);
    void setAttributes(const Attributes& attributes, NSRange range);

private:
    std::size_t splitAt(std::size_t location);
    void coalesce(std::size_t lo, std::size_t hi);
    template <class F>
    void editRuns(NSRange range, F&& edit);
};

std::u16string utf16FromUTF8(std::string_view utf8);
std::string utf8FromUTF16(std::u16string_view utf16);

}  // namespace nvk
