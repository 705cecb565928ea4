#include "nvk/HTMLExport.h"

#include "nvk/TextRepresentableTextAttachment.h"
#include "nvk/UTF8.h"

#include <algorithm>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace nvk {

namespace html_export_detail {

using Replacements = std::vector<std::pair<std::string, std::string>>;

struct ListSection {
    enum class Kind { ordered, unordered };
    struct Item {
        std::int64_t id;
        std::optional<std::int64_t> ordinal;
        NSRange range;
    };
    std::int64_t id;
    Kind kind;
    std::vector<Item> items;
    NSRange range;
};

struct HeadingSection {
    std::int64_t id;
    std::int64_t level;
    NSRange range;
};

NSRange unionRange(NSRange a, NSRange b) {
    const std::size_t lo = std::min(a.location, b.location);
    const std::size_t hi = std::max(a.end(), b.end());
    return {lo, hi - lo};
}

const PresentationIntent* intentOf(const AttributeValue* value) {
    return value ? std::get_if<PresentationIntent>(value) : nullptr;
}

bool mentions(const PresentationIntent& intent, std::int64_t identity) {
    return std::any_of(intent.components.begin(), intent.components.end(),
                       [&](const auto& c) { return c.identity == identity; });
}

// The outermost component of one of the kinds (components run innermost
// first).
const PresentationIntent::IntentType* outermost(const PresentationIntent& intent,
                                                std::initializer_list<PresentationIntent::Kind> kinds) {
    for (auto it = intent.components.rbegin(); it != intent.components.rend(); ++it) {
        if (std::find(kinds.begin(), kinds.end(), it->kind) != kinds.end()) return &*it;
    }
    return nullptr;
}

std::vector<ListSection> listSections(const NSAttributedString& text) {
    using Kind = PresentationIntent::Kind;
    std::vector<ListSection> result;
    std::optional<ListSection> section;
    std::optional<ListSection::Item> item;
    text.enumerateAttribute(
        kPresentationIntentAttributeName, {0, text.length()}, NSAttributedString::EnumerationOptions::none,
        [&](const AttributeValue* value, NSRange range, bool&) {
            const PresentationIntent* intent = intentOf(value);
            if (!intent) return;
            const auto* list = outermost(*intent, {Kind::orderedList, Kind::unorderedList});
            if (!list) return;
            if (section && mentions(*intent, section->id)) {
                section->range = unionRange(section->range, range);
            } else {
                if (item && section) section->items.push_back(*item);
                if (section) result.push_back(std::move(*section));
                section = ListSection{list->identity,
                                      list->kind == Kind::orderedList ? ListSection::Kind::ordered
                                                                      : ListSection::Kind::unordered,
                                      {},
                                      range};
                item.reset();
            }
            const auto* listItem = outermost(*intent, {Kind::listItem});
            if (!listItem) return;
            if (item && mentions(*intent, item->id)) {
                item->range = unionRange(item->range, range);
            } else {
                if (item && section) section->items.push_back(*item);
                item = ListSection::Item{listItem->identity, listItem->value, range};
            }
        });
    if (item && section) section->items.push_back(*item);
    if (section) result.push_back(std::move(*section));
    return result;
}

std::vector<HeadingSection> headingSections(const NSAttributedString& text) {
    std::vector<HeadingSection> result;
    std::optional<HeadingSection> heading;
    text.enumerateAttribute(kPresentationIntentAttributeName, {0, text.length()},
                            NSAttributedString::EnumerationOptions::none,
                            [&](const AttributeValue* value, NSRange range, bool&) {
                                const PresentationIntent* intent = intentOf(value);
                                if (!intent) return;
                                const auto* header = outermost(*intent, {PresentationIntent::Kind::header});
                                if (!header) return;
                                if (heading && mentions(*intent, heading->id)) {
                                    heading->range = unionRange(heading->range, range);
                                } else {
                                    if (heading) result.push_back(*heading);
                                    heading = HeadingSection{header->identity, header->value, range};
                                }
                            });
    if (heading) result.push_back(*heading);
    return result;
}

void removePresentationIntents(NSMutableAttributedString& text, const std::set<std::int64_t>& identities) {
    std::vector<std::pair<NSRange, std::optional<PresentationIntent>>> changes;
    text.enumerateAttribute(kPresentationIntentAttributeName, {0, text.length()},
                            NSAttributedString::EnumerationOptions::none,
                            [&](const AttributeValue* value, NSRange range, bool&) {
                                const PresentationIntent* intent = intentOf(value);
                                if (!intent) return;
                                PresentationIntent remaining;
                                for (const auto& c : intent->components) {
                                    if (!identities.contains(c.identity)) remaining.components.push_back(c);
                                }
                                if (remaining.components.empty()) {
                                    changes.emplace_back(range, std::nullopt);
                                } else {
                                    changes.emplace_back(range, std::move(remaining));
                                }
                            });
    for (auto& [range, intent] : changes) {
        if (intent) {
            text.addAttribute(kPresentationIntentAttributeName, std::move(*intent), range);
        } else {
            text.removeAttribute(kPresentationIntentAttributeName, range);
        }
    }
}

// The bytes as text, invalid sequences as U+FFFD.
std::string decoded(std::string bytes) {
    if (isWellFormedUTF8(bytes)) return bytes;
    return utf8FromUTF16(utf16FromUTF8(bytes));
}

void replaceFirst(std::string& text, const std::string& placeholder, const std::string& fragment) {
    const std::size_t at = text.find(placeholder);
    if (at != std::string::npos) text.replace(at, placeholder.size(), fragment);
}

bool isWhiteSpaceOrNewline(char32_t c) {
    return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string trimmedWhiteSpaceAndNewlines(std::string_view s) {
    const std::u16string units = utf16FromUTF8(s);
    std::size_t lo = 0;
    std::size_t hi = units.size();
    while (lo < hi && isWhiteSpaceOrNewline(units[lo])) ++lo;
    while (hi > lo && isWhiteSpaceOrNewline(units[hi - 1])) --hi;
    if (lo == 0 && hi == units.size()) return std::string(s);
    return utf8FromUTF16(std::u16string_view(units).substr(lo, hi - lo));
}

// The content of the first paragraph element, or the trimmed fragment when
// it has none.
std::string unwrappingParagraph(std::string_view fragment) {
    const std::string s = trimmedWhiteSpaceAndNewlines(fragment);
    const std::size_t open = s.find("<p");
    if (open == std::string::npos) return s;
    const std::size_t close = s.find('>', open + 2);
    if (close == std::string::npos) return s;
    const std::size_t end = s.find("</p>", close + 1);
    if (end == std::string::npos) return s;
    return s.substr(close + 1, end - close - 1);
}

std::optional<std::string> attachmentHTML(const std::shared_ptr<NSTextAttachment>& attachment) {
    const auto* representable = dynamic_cast<const TextRepresentableTextAttachment*>(attachment.get());
    if (!representable) return std::nullopt;
    if (auto html = representable->htmlRepresentation()) return html;
    if (auto text = representable->textRepresentation()) return htmlEscaped(*text);
    return std::nullopt;
}

// A token of letters and digits that the source text does not hold, so a
// placeholder made with it can only be one this export inserted.
std::string exportToken(std::string_view sourceText) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::random_device random;
    while (true) {
        std::string token;
        for (int i = 0; i < 4; ++i) {
            std::uint32_t bits = random();
            for (int k = 0; k < 8; ++k, bits >>= 4) token += kDigits[bits & 15];
        }
        if (sourceText.find(token) == std::string_view::npos) return token;
    }
}

class Exporter {
public:
    explicit Exporter(std::string token) : token_(std::move(token)) {}

    std::string exportHTML(const NSAttributedString& text) {
        Replacements attachments;
        const NSMutableAttributedString a1 = replacingAttachments(
            text, true,
            [&](const std::shared_ptr<NSTextAttachment>& attachment, std::size_t location,
                const std::optional<PresentationIntent>& intent) -> std::optional<NSAttributedString> {
                auto html = attachmentHTML(attachment);
                if (!html) return std::nullopt;
                std::string placeholder = makePlaceholder("ATTACHMENT", location);
                Attributes attributes;
                if (intent) attributes.emplace(std::string(kPresentationIntentAttributeName), *intent);
                NSAttributedString replacement(placeholder, std::move(attributes));
                attachments.emplace_back(std::move(placeholder), std::move(*html));
                return replacement;
            });
        auto [a2, lists] = replacingLists(a1);
        auto [a3, headings] = replacingHeadings(a2);
        std::string bytes = a3.data({0, a3.length()}, DocumentType::html);
        if (attachments.empty() && lists.empty() && headings.empty()) return bytes;
        std::string html = decoded(std::move(bytes));
        for (const auto& [placeholder, fragment] : headings) replaceFirst(html, placeholder, fragment);
        for (const auto& [placeholder, fragment] : lists) replaceFirst(html, placeholder, fragment);
        for (const auto& [placeholder, fragment] : attachments) replaceFirst(html, placeholder, fragment);
        return html;
    }

private:
    std::string makePlaceholder(std::string_view kind, std::int64_t number) const {
        return "[[[" + std::string(kind) + ":" + std::to_string(number) + ":" + token_ + "]]]";
    }

    std::string bodyFragment(const NSAttributedString& text) { return htmlBodyContent(decoded(exportHTML(text))); }

    std::pair<NSMutableAttributedString, Replacements> replacingLists(const NSAttributedString& source) {
        const auto sections = listSections(source);
        NSMutableAttributedString rewritten(source);
        Replacements map;
        if (sections.empty()) return {std::move(rewritten), std::move(map)};
        std::set<std::int64_t> identities;
        for (const auto& section : sections) {
            identities.insert(section.id);
            for (const auto& item : section.items) identities.insert(item.id);
        }
        for (auto section = sections.rbegin(); section != sections.rend(); ++section) {
            std::string placeholder = makePlaceholder("LIST", section->id);
            rewritten.replaceCharacters(section->range, NSAttributedString(placeholder));
            const bool ordered = section->kind == ListSection::Kind::ordered;
            std::string fragment;
            if (ordered) {
                const std::int64_t start =
                    section->items.empty() ? 1 : section->items.front().ordinal.value_or(1);
                fragment = "<ol start=\"" + std::to_string(start) + "\">";
            } else {
                fragment = "<ul>";
            }
            for (const auto& item : section->items) {
                NSMutableAttributedString itemText(source.attributedSubstring(item.range));
                removePresentationIntents(itemText, identities);
                fragment += "<li>" + bodyFragment(itemText) + "</li>";
            }
            fragment += ordered ? "</ol>" : "</ul>";
            map.emplace_back(std::move(placeholder), std::move(fragment));
        }
        return {std::move(rewritten), std::move(map)};
    }

    std::pair<NSMutableAttributedString, Replacements> replacingHeadings(const NSAttributedString& source) {
        const auto headings = headingSections(source);
        NSMutableAttributedString rewritten(source);
        Replacements map;
        for (auto heading = headings.rbegin(); heading != headings.rend(); ++heading) {
            std::string placeholder = makePlaceholder("HEADING", heading->id);
            rewritten.replaceCharacters(heading->range, NSAttributedString(placeholder));
            NSMutableAttributedString headingText(source.attributedSubstring(heading->range));
            removePresentationIntents(headingText, {heading->id});
            const std::string level = std::to_string(heading->level);
            map.emplace_back(std::move(placeholder), "<h" + level + ">" +
                                                         unwrappingParagraph(bodyFragment(headingText)) + "</h" +
                                                         level + ">");
        }
        return {std::move(rewritten), std::move(map)};
    }

    std::string token_;
};

}  // namespace html_export_detail

std::string htmlData(const NSAttributedString& text) {
    return html_export_detail::Exporter(html_export_detail::exportToken(text.string())).exportHTML(text);
}

NSMutableAttributedString replacingAttachments(const NSAttributedString& text, bool includeIntent,
                                               const AttachmentTransform& transform) {
    NSMutableAttributedString copy(text);
    std::ptrdiff_t offset = 0;
    text.enumerateAttribute(
        kAttachmentAttributeName, {0, text.length()}, NSAttributedString::EnumerationOptions::none,
        [&](const AttributeValue* value, NSRange range, bool&) {
            const auto* attachment = value ? std::get_if<std::shared_ptr<NSTextAttachment>>(value) : nullptr;
            if (!attachment || !*attachment) return;
            std::optional<PresentationIntent> intent;
            if (includeIntent) {
                if (const auto* found = html_export_detail::intentOf(
                        text.attribute(kPresentationIntentAttributeName, range.location))) {
                    intent = *found;
                }
            }
            const std::size_t location = range.location + static_cast<std::size_t>(offset);
            auto replacement = transform(*attachment, location, intent);
            if (!replacement) return;
            copy.replaceCharacters({location, range.length}, *replacement);
            offset += static_cast<std::ptrdiff_t>(replacement->length()) - static_cast<std::ptrdiff_t>(range.length);
        });
    return copy;
}

std::string htmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string htmlBodyContent(std::string_view html) {
    const std::size_t open = html.find("<body>");
    const std::size_t close = html.find("</body>");
    if (open == std::string_view::npos || close == std::string_view::npos || close < open + 6) return {};
    return std::string(html.substr(open + 6, close - open - 6));
}

}  // namespace nvk
