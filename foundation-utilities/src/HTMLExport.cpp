/*
 * Writes an attributed string as HTML, handling attachments, lists and headings itself and leaving
 * the rest to the string's own HTML writer. Each of those parts is swapped for a unique text
 * placeholder, the remaining text is written, and the prepared fragments are then put in where the
 * placeholders appear. The order is fixed: attachments first, then lists, then headings, each step
 * working on the previous step's text. List items and headings go through the same export again,
 * with their own list or heading intents removed, which is how nesting works and why it ends. All
 * levels share one token, so a placeholder left over by an inner export is filled in by an outer
 * one.
 */
#include "nvk/HTMLExport.h"

#include "nvk/TextRepresentableTextAttachment.h"
#include "nvk/UTF8.h"

#include <algorithm>
#include <deque>
#include <random>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nvk {

namespace html_export_detail {

using Replacements = std::vector<std::pair<std::string, std::string>>;

// One outermost list with its items. Lists nested inside it aren't recorded here; they stay in the
// items' text and are found when that text is exported in turn. The ranges refer to the text that
// was searched.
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

// The smallest range that covers both, including any gap between them: {2, 3} and {7, 1} give {2,
// 6}.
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

// Gathers outermost lists and their items from the runs of equal intent. The section and the item
// being built stay open until a run with another list or item arrives, and the last ones are
// closed after the walk. Runs without a list are skipped and close nothing.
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
            // Tests the whole intent for the open list's identity, so a run in a nested list still
            // extends the outer section.
            if (section && mentions(*intent, section->id)) {
                section->range = unionRange(section->range, range);
            } else {
                // The open item belongs to the section being closed, so it must be added before
                // that section is moved into the result. The reset below then keeps it out of the
                // new section.
                if (item && section) section->items.push_back(*item);
                if (section) result.push_back(std::move(*section));
                section = ListSection{list->identity,
                                      list->kind == Kind::orderedList ? ListSection::Kind::ordered
                                                                      : ListSection::Kind::unordered,
                                      {},
                                      range};
                item.reset();
            }
            // The outermost item again, so the items of a nested list extend the item that
            // contains them.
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

// Works like listSections, with one open heading at a time. Neighbouring runs that share the
// header's identity, for example where the intent differs only in another component, become one
// heading.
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

// Strips the components with the given identities from each run's intent and keeps the others, so
// nested structure survives. A run left with no components loses the attribute altogether.
void removePresentationIntents(NSMutableAttributedString& text, const std::set<std::int64_t>& identities) {
    // Changes are gathered first and applied after the walk, so the attributes aren't edited while
    // they are being enumerated.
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
    // Well-formed bytes are returned as they are; only broken ones pay for the round trip through
    // UTF-16.
    if (isWellFormedUTF8(bytes)) return bytes;
    return utf8FromUTF16(utf16FromUTF8(bytes));
}

// The fragments of the placeholders one export inserted, put in for them
// in one pass over the written HTML. A fragment can hold placeholders of
// its own (a list inside a heading, an attachment inside either), which
// are put in as the fragment is copied. Each placeholder is put in once,
// where it first appears; one the writer did not keep stays as it is.
class PlaceholderFragments {
public:
    explicit PlaceholderFragments(std::string token) : suffix_(":" + std::move(token) + "]]]") {}

    // One placeholder can get several fragments, when two sections carry the same identity. They
    // queue up and are used in the order they were added, which is the order of the text.
    void add(std::string placeholder, std::string fragment) {
        fragments_[std::move(placeholder)].push_back(std::move(fragment));
    }
    bool empty() const { return fragments_.empty(); }

    std::string substituted(std::string_view html) {
        std::string out;
        out.reserve(html.size());
        append(html, out);
        return out;
    }

private:
    // No placeholder is longer: the brackets, a kind, a 64-bit number and
    // the token.
    static constexpr std::size_t kMaxPlaceholder = 96;

    // Copies the text to out, replacing the known placeholders on the way. copied marks the end of
    // what has been written, and text is written only when a placeholder is hit or the end is
    // reached.
    void append(std::string_view text, std::string& out) {
        std::size_t copied = 0;
        for (std::size_t at = text.find("[[["); at != std::string_view::npos; at = text.find("[[[", at + 1)) {
            // The bounded window keeps a stray "[[[" from causing a search through the rest of the
            // document.
            const std::string_view window = text.substr(at, kMaxPlaceholder);
            const std::size_t end = window.find(suffix_);
            // Not a placeholder, so the scan goes on one character later. In "[[[[LIST" the real
            // start is the second bracket.
            if (end == std::string_view::npos) continue;
            const auto it = fragments_.find(std::string(window.substr(0, end + suffix_.size())));
            if (it == fragments_.end() || it->second.empty()) continue;
            // Taken out of the queue before the recursive call, so a fragment that holds its own
            // placeholder can't be expanded without end.
            const std::string fragment = std::move(it->second.front());
            it->second.pop_front();
            out.append(text.substr(copied, at - copied));
            append(fragment, out);
            // Moves to the placeholder's last character; the loop then searches from the one after
            // it, which is also where copying resumes.
            at += end + suffix_.size() - 1;
            copied = at + 1;
        }
        out.append(text.substr(copied));
    }

    std::string suffix_;
    std::unordered_map<std::string, std::deque<std::string>> fragments_;
};

// Every character listed fits in one UTF-16 unit, so the trimming below can test single units and
// never matches half of a surrogate pair.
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
    // With nothing to trim, the input is returned without converting it back.
    if (lo == 0 && hi == units.size()) return std::string(s);
    return utf8FromUTF16(std::u16string_view(units).substr(lo, hi - lo));
}

// The content of the first paragraph element, or the trimmed fragment when
// it has none.
std::string unwrappingParagraph(std::string_view fragment) {
    const std::string s = trimmedWhiteSpaceAndNewlines(fragment);
    const std::size_t open = s.find("<p");
    if (open == std::string::npos) return s;
    // Searches for the end of the tag and not for "<p>", because the tag may carry attributes.
    const std::size_t close = s.find('>', open + 2);
    if (close == std::string::npos) return s;
    const std::size_t end = s.find("</p>", close + 1);
    if (end == std::string::npos) return s;
    return s.substr(close + 1, end - close - 1);
}

// An attachment's own HTML goes in unescaped; its plain text is the second choice and is escaped.
// nullopt leaves the attachment in the text for the HTML writer.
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
        // Four draws of 32 bits, each giving eight hex digits from the lowest bits up, make 32
        // digits. A token that occurs in the source is thrown away and drawn again.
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

    // Exports one text, whether the whole document or the inside of a list item or heading.
    // Fragments for this level are filled in before returning, and placeholders that belong to an
    // outer level pass through untouched.
    std::string exportHTML(const NSAttributedString& text) {
        Replacements attachments;
        const NSMutableAttributedString a1 = replacingAttachments(
            text, true,
            [&](const std::shared_ptr<NSTextAttachment>& attachment, std::size_t location,
                const std::optional<PresentationIntent>& intent) -> std::optional<NSAttributedString> {
                auto html = attachmentHTML(attachment);
                if (!html) return std::nullopt;
                // The location is the placeholder's position in the rewritten text. It grows with
                // every replacement, so no two attachments of one export share a number.
                std::string placeholder = makePlaceholder("ATTACHMENT", location);
                Attributes attributes;
                // The placeholder keeps the attachment's intent; without it, an attachment in a
                // list item or heading would drop out of that section in the next two steps.
                if (intent) attributes.emplace(std::string(kPresentationIntentAttributeName), *intent);
                NSAttributedString replacement(placeholder, std::move(attributes));
                attachments.emplace_back(std::move(placeholder), std::move(*html));
                return replacement;
            });
        PlaceholderFragments fragments(token_);
        for (auto& [placeholder, fragment] : attachments) fragments.add(std::move(placeholder), std::move(fragment));
        const NSMutableAttributedString a2 = replacingLists(a1, fragments);
        const NSMutableAttributedString a3 = replacingHeadings(a2, fragments);
        std::string bytes = a3.data({0, a3.length()}, DocumentType::html);
        // With nothing to put in, the writer's bytes are returned exactly as they came, without
        // decoding.
        if (fragments.empty()) return bytes;
        return fragments.substituted(decoded(std::move(bytes)));
    }

private:
    std::string makePlaceholder(std::string_view kind, std::int64_t number) const {
        // A list with identity 3 gives "[[[LIST:3:" followed by the token and "]]]". The ending
        // must match suffix_ in PlaceholderFragments, or no placeholder is found.
        return "[[[" + std::string(kind) + ":" + std::to_string(number) + ":" + token_ + "]]]";
    }

    std::string bodyFragment(const NSAttributedString& text) { return htmlBodyContent(decoded(exportHTML(text))); }

    // The text with each section's range replaced by its placeholder, built
    // front to back in one pass.
    template <class Section>
    NSMutableAttributedString withPlaceholders(const NSAttributedString& source, const std::vector<Section>& sections,
                                               std::string_view kind) const {
        NSMutableAttributedString rewritten;
        std::size_t at = 0;
        // The sections must be in text order and must not overlap, since each copied piece runs
        // from the end of the previous section to the start of the next.
        for (const auto& section : sections) {
            rewritten.append(source.attributedSubstring({at, section.range.location - at}));
            // The placeholder carries no attributes, so a replaced list isn't picked up again as a
            // list or heading.
            rewritten.append(NSAttributedString(makePlaceholder(kind, section.id)));
            at = section.range.end();
        }
        rewritten.append(source.attributedSubstring({at, source.length() - at}));
        return rewritten;
    }

    NSMutableAttributedString replacingLists(const NSAttributedString& source, PlaceholderFragments& fragments) {
        const auto sections = listSections(source);
        if (sections.empty()) return NSMutableAttributedString(source);
        // Holds the identities of all outermost lists and their items. Once these are removed, the
        // inner export sees only deeper lists, so each level of recursion has less structure left.
        std::set<std::int64_t> identities;
        for (const auto& section : sections) {
            identities.insert(section.id);
            for (const auto& item : section.items) identities.insert(item.id);
        }
        for (const auto& section : sections) {
            const bool ordered = section.kind == ListSection::Kind::ordered;
            std::string fragment;
            if (ordered) {
                // Numbering starts at the first item's own ordinal, so a list that begins at 3
                // gets start="3". A list without items or without an ordinal starts at 1.
                const std::int64_t start = section.items.empty() ? 1 : section.items.front().ordinal.value_or(1);
                fragment = "<ol start=\"" + std::to_string(start) + "\">";
            } else {
                fragment = "<ul>";
            }
            for (const auto& item : section.items) {
                NSMutableAttributedString itemText(source.attributedSubstring(item.range));
                removePresentationIntents(itemText, identities);
                fragment += "<li>" + bodyFragment(itemText) + "</li>";
            }
            fragment += ordered ? "</ol>" : "</ul>";
            fragments.add(makePlaceholder("LIST", section.id), std::move(fragment));
        }
        return withPlaceholders(source, sections, "LIST");
    }

    NSMutableAttributedString replacingHeadings(const NSAttributedString& source, PlaceholderFragments& fragments) {
        const auto headings = headingSections(source);
        if (headings.empty()) return NSMutableAttributedString(source);
        for (const auto& heading : headings) {
            NSMutableAttributedString headingText(source.attributedSubstring(heading.range));
            // The heading's own intent must go before the text is exported again; otherwise the
            // inner export would find the same heading and never end.
            removePresentationIntents(headingText, {heading.id});
            const std::string level = std::to_string(heading.level);
            fragments.add(makePlaceholder("HEADING", heading.id),
                          "<h" + level + ">" + unwrappingParagraph(bodyFragment(headingText)) + "</h" + level + ">");
        }
        return withPlaceholders(source, headings, "HEADING");
    }

    std::string token_;
};

}  // namespace html_export_detail

std::string htmlData(const NSAttributedString& text) {
    // The token is checked against the full source text, once, and serves every nested export.
    return html_export_detail::Exporter(html_export_detail::exportToken(text.string())).exportHTML(text);
}

// Calls transform for each attachment in text order and puts in what it returns. On nullopt the
// attachment stays, and is copied with the text around it. The location passed on is a position in
// the result, not in the source.
NSMutableAttributedString replacingAttachments(const NSAttributedString& text, bool includeIntent,
                                               const AttachmentTransform& transform) {
    // Built front to back: the text up to each replaced attachment, then
    // its replacement.
    NSMutableAttributedString copy;
    std::size_t copied = 0;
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
            // Adds the source text still to be copied to what is already built. If an attachment
            // at 5 was replaced by 60 characters, copy holds 65 and copied is 6, so one at 10 gets
            // 65 + (10 - 6) = 69.
            const std::size_t location = copy.length() + (range.location - copied);
            auto replacement = transform(*attachment, location, intent);
            if (!replacement) return;
            copy.append(text.attributedSubstring({copied, range.location - copied}));
            copy.append(*replacement);
            copied = range.end();
        });
    // A replaced attachment ends at 1 or later, so 0 means that nothing was replaced.
    if (copied == 0) return NSMutableAttributedString(text);
    copy.append(text.attributedSubstring({copied, text.length() - copied}));
    return copy;
}

// Escapes both quote characters too, so the result fits in element text and in quoted attribute
// values. Other bytes, including those of multi-byte characters, pass through.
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
    // The 6 is the length of "<body>". For "<body>hi</body>" the tags are at 0 and 8, so 2
    // characters are taken from 6. A missing tag, or a closing tag before the opening one ends,
    // gives an empty string.
    if (open == std::string_view::npos || close == std::string_view::npos || close < open + 6) return {};
    return std::string(html.substr(open + 6, close - open - 6));
}

}  // namespace nvk
