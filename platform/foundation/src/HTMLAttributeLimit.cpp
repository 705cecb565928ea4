#include "HTMLAttributeLimit.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace nvk::rich_text_documents {

namespace html_attribute_limit_detail {

// The parser reads at most this many characters as one name.
constexpr std::size_t kNameLength = 100;

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isNameStart(char c) { return isLetter(c) || c == '_' || c == ':' || c == '.'; }
bool isNameCharacter(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsLowered(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() &&
           std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) { return lowered(a) == b; });
}

class Limiter {
public:
    Limiter(std::string_view html, std::size_t maxAttributes, std::span<const std::string_view> kept)
        : in_(html), maxAttributes_(maxAttributes), kept_(kept) {}

    std::optional<std::string> run() {
        while (!stopped_ && at_ < in_.size()) {
            const std::size_t lt = in_.find('<', at_);
            if (lt == std::string_view::npos) break;
            at_ = lt;
            markup();
        }
        if (cuts_.empty()) return std::nullopt;
        std::string out;
        out.reserve(in_.size());
        std::size_t from = 0;
        for (const auto& [begin, end] : cuts_) {
            out.append(in_.substr(from, begin - from));
            from = end;
        }
        out.append(in_.substr(from));
        return out;
    }

private:
    // One attribute of a start tag: its name, and its whole extent (the
    // name with "=" and the value when it has one).
    struct Attribute {
        std::size_t begin;
        std::size_t nameEnd;
        std::size_t end;
    };

    char peek(std::size_t ahead) const { return at_ + ahead < in_.size() ? in_[at_ + ahead] : '\0'; }
    bool startsWith(std::string_view prefix) const { return in_.substr(at_, prefix.size()) == prefix; }
    void skipBlanks() {
        while (at_ < in_.size() && isBlank(in_[at_])) ++at_;
    }
    // Moves to `end` (or the end of the input); a NUL byte before it stops
    // the walk there.
    void passOverTo(std::size_t end) {
        end = std::min(end, in_.size());
        if (std::memchr(in_.data() + at_, '\0', end - at_) != nullptr) stopped_ = true;
        at_ = end;
    }
    void passOverPast(char c) {
        const std::size_t found = in_.find(c, at_);
        passOverTo(found == std::string_view::npos ? in_.size() : found + 1);
    }
    // A name as the parser reads it: at most kNameLength characters.
    std::string_view name() {
        const std::size_t begin = at_;
        while (at_ < in_.size() && at_ - begin < kNameLength && isNameCharacter(in_[at_])) ++at_;
        return in_.substr(begin, at_ - begin);
    }

    void markup() {
        if (startsWith("<!--")) {
            comment();
        } else if (peek(1) == '!' && equalsLowered(in_.substr(at_ + 2, 7), "doctype")) {
            doctype();
        } else if (peek(1) == '?') {
            // A processing instruction, when a name follows; otherwise the
            // parser drops the "<?" and reads on.
            const char c = peek(2);
            if (isLetter(c) || c == '_' || c == ':' || static_cast<unsigned char>(c) >= 0x80) {
                passOverPast('>');
            } else {
                at_ += 2;
            }
        } else if (peek(1) == '/' && isNameStart(peek(2))) {
            passOverPast('>');  // an end tag
        } else if (isLetter(peek(1))) {
            ++at_;
            startTag();
        } else {
            ++at_;  // a "<" that opens nothing is text
        }
    }

    // Up to the first "-->" or "--!>" after "<!--" (so "<!-->" opens one).
    void comment() {
        std::size_t from = at_ + 4;
        while (true) {
            const std::size_t dashes = in_.find("--", from);
            if (dashes == std::string_view::npos) return passOverTo(in_.size());
            if (dashes + 2 < in_.size() && in_[dashes + 2] == '>') return passOverTo(dashes + 3);
            if (in_.substr(dashes + 2, 2) == "!>") return passOverTo(dashes + 4);
            from = dashes + 1;
        }
    }

    // A document type declaration: its name, the quoted literals after
    // "SYSTEM" or "PUBLIC" (which may hold a ">"), then up to a ">".
    void doctype() {
        at_ += 9;
        skipBlanks();
        while (at_ < in_.size() && (isNameCharacter(in_[at_]) || static_cast<unsigned char>(in_[at_]) >= 0x80)) ++at_;
        skipBlanks();
        const std::string_view keyword = in_.substr(at_, 6);
        if (equalsLowered(keyword, "system")) {
            at_ += 6;
            skipBlanks();
            literal(false);
        } else if (equalsLowered(keyword, "public")) {
            at_ += 6;
            skipBlanks();
            literal(true);
            skipBlanks();
            literal(false);
        }
        passOverPast('>');
    }
    // A quoted literal, ended early by a character the parser does not take
    // in it.
    void literal(bool publicIdentifier) {
        if (peek(0) != '"' && peek(0) != '\'') return;
        const char quote = in_[at_++];
        const auto taken = [publicIdentifier](char c) {
            if (!publicIdentifier) return c == '\t' || c == '\n' || c == '\r' || static_cast<unsigned char>(c) >= 0x20;
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   std::string_view(" \r\n-'()+,./:=?;!*#@$_%").find(c) != std::string_view::npos;
        };
        while (at_ < in_.size() && in_[at_] != quote && taken(in_[at_])) ++at_;
        if (at_ < in_.size() && in_[at_] == quote) ++at_;
    }

    void startTag() {
        const std::string_view tag = name();
        std::vector<Attribute> attributes;
        bool opened = false;
        while (true) {
            skipBlanks();
            if (at_ >= in_.size()) break;
            const char c = in_[at_];
            if (c == '\0') {
                stopped_ = true;
                break;
            }
            if (c == '>') {
                ++at_;
                opened = true;
                break;
            }
            if (c == '/' && peek(1) == '>') {
                at_ += 2;
                break;
            }
            if (!isNameStart(c)) {
                // No attribute: the parser skips up to a blank or the tag's end.
                while (at_ < in_.size() && !isBlank(in_[at_]) && in_[at_] != '>' && in_[at_] != '\0' &&
                       !(in_[at_] == '/' && peek(1) == '>')) {
                    ++at_;
                }
                continue;
            }
            Attribute attribute{at_, 0, 0};
            name();
            attribute.nameEnd = at_;
            attribute.end = at_;
            skipBlanks();
            if (peek(0) == '=') {
                ++at_;
                skipBlanks();
                if (peek(0) == '"' || peek(0) == '\'') {
                    const std::size_t close = in_.find(in_[at_], at_ + 1);
                    // A value the input ends in holds the rest of it.
                    if (close == std::string_view::npos) {
                        at_ = in_.size();
                        break;
                    }
                    passOverTo(close + 1);
                    if (stopped_) break;
                } else {
                    while (at_ < in_.size() && !isBlank(in_[at_]) && in_[at_] != '>' && in_[at_] != '\0') ++at_;
                }
                attribute.end = at_;
            }
            attributes.push_back(attribute);
        }
        if (attributes.size() > maxAttributes_) limit(attributes);
        if (opened && !stopped_ && (equalsLowered(tag, "script") || equalsLowered(tag, "style"))) rawText(tag);
    }

    // Cuts every attribute but the first of each kept name.
    void limit(const std::vector<Attribute>& attributes) {
        std::vector<bool> seen(kept_.size(), false);
        for (const Attribute& attribute : attributes) {
            const std::string_view attributeName = in_.substr(attribute.begin, attribute.nameEnd - attribute.begin);
            const auto keptName = std::find_if(kept_.begin(), kept_.end(),
                                               [&](std::string_view k) { return equalsLowered(attributeName, k); });
            if (keptName != kept_.end()) {
                auto&& first = seen[static_cast<std::size_t>(keptName - kept_.begin())];
                if (!first) {
                    first = true;
                    continue;
                }
            }
            cuts_.emplace_back(attribute.begin, attribute.end);
        }
    }

    // The content of "script" or "style", read as text up to an end tag of
    // that very name; an end tag of a longer name beginning with it is
    // passed over, and the text goes on after it.
    void rawText(std::string_view tag) {
        std::string lowerTag(tag);
        for (char& c : lowerTag) c = lowered(c);
        while (!stopped_) {
            const std::size_t end = in_.find("</", at_);
            if (end == std::string_view::npos) {
                at_ = in_.size();
                return;
            }
            at_ = end + 2;
            if (!equalsLowered(in_.substr(at_, lowerTag.size()), lowerTag)) continue;
            const bool closes = equalsLowered(name(), lowerTag);
            passOverPast('>');
            if (closes) return;
        }
    }

    std::string_view in_;
    std::size_t maxAttributes_;
    std::span<const std::string_view> kept_;
    std::size_t at_ = 0;
    bool stopped_ = false;
    // The byte ranges to leave out, in order.
    std::vector<std::pair<std::size_t, std::size_t>> cuts_;
};

}  // namespace html_attribute_limit_detail

std::optional<std::string> withAttributesLimited(std::string_view html, std::size_t maxAttributes,
                                                 std::span<const std::string_view> kept) {
    return html_attribute_limit_detail::Limiter(html, maxAttributes, kept).run();
}

}  // namespace nvk::rich_text_documents
