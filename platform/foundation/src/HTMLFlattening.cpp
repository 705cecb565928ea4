#include "HTMLFlattening.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace nvk::rich_text_documents {

namespace html_flattening_detail {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isNameCharacter(char c) {
    return isLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == ':' || c == '-' || c == '.';
}
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// What the parser reads inside a tag: no NUL and no other control character
// than a blank.
bool isTagCharacter(char c) { return isBlank(c) || static_cast<unsigned char>(c) >= 0x20; }

char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isAnyOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements that never hold content (HTML 4's empty elements).
bool isVoid(std::string_view name) {
    return isAnyOf(name, {"area", "base", "basefont", "br", "col", "frame", "hr", "img", "input", "isindex", "link",
                          "meta", "param"});
}

// Elements whose content the parser reads as text up to their end tag.
bool isRawText(std::string_view name) { return name == "script" || name == "style"; }

// Elements the reader ends lines around, and those whose content it does
// not read (kept in step with the reader).
bool isBlock(std::string_view name) {
    return isAnyOf(name, {"p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li", "pre", "blockquote",
                          "table", "tr", "dl", "dt", "dd", "section", "article", "header", "footer", "nav", "aside",
                          "main", "figure", "figcaption", "hr", "address", "form", "fieldset", "center", "caption",
                          "details", "summary", "menu"});
}
bool isUnread(std::string_view name) {
    return isAnyOf(name, {"head", "script", "style", "title", "template", "noscript", "iframe", "object", "svg",
                          "math"});
}

class Flattener {
public:
    Flattener(std::string_view html, std::size_t maxDepth) : in_(html), maxDepth_(maxDepth) {}

    std::string run() {
        out_.reserve(in_.size());
        while (at_ < in_.size()) {
            const std::size_t lt = in_.find('<', at_);
            const std::size_t textEnd = lt == std::string_view::npos ? in_.size() : lt;
            if (unread_ == 0) text(in_.substr(at_, textEnd - at_));
            at_ = textEnd;
            if (at_ < in_.size()) markup();
        }
        return std::move(out_);
    }

private:
    struct Flattened {
        std::string name;
        bool block;
        bool unread;
    };

    void text(std::string_view text) {
        if (text.find_first_not_of(" \t\n\r\f") != std::string_view::npos) lineEnded_ = false;
        out_.append(text);
    }
    // Ends a line; one line end right after another adds nothing.
    void endLine() {
        if (lineEnded_) return;
        out_ += "<hr>";
        lineEnded_ = true;
    }
    void write(std::string_view markup) {
        out_.append(markup);
        lineEnded_ = false;
    }

    bool startsWith(std::string_view prefix) const { return in_.substr(at_, prefix.size()) == prefix; }
    char peek(std::size_t ahead) const { return at_ + ahead < in_.size() ? in_[at_ + ahead] : '\0'; }

    // Skips past the next occurrence of end, or to the end of the input.
    void skipPast(std::string_view end) {
        const std::size_t found = in_.find(end, at_);
        at_ = found == std::string_view::npos ? in_.size() : found + end.size();
    }

    std::string name() {
        std::string result;
        while (at_ < in_.size() && isNameCharacter(in_[at_])) result += lowered(in_[at_++]);
        return result;
    }

    void markup() {
        if (startsWith("<!--")) {
            at_ += 4;
            skipPast("-->");
        } else if ((peek(1) == '!' || peek(1) == '?') && in_.find('>', at_) != std::string_view::npos) {
            skipPast(">");
        } else if (peek(1) == '/' && isLetter(peek(2))) {
            at_ += 2;
            const std::string tag = name();
            skipPast(">");
            endTag(tag);
        } else if (isLetter(peek(1))) {
            ++at_;
            startTag();
        } else {
            if (unread_ == 0) write("&lt;");
            ++at_;
        }
    }

    void startTag() {
        const std::string tag = name();
        std::string attributes;
        bool selfClosing = false;
        // The attributes, as the parser reads them: a value in quotes runs
        // to its closing quote, one without to a blank or ">".
        while (at_ < in_.size()) {
            while (at_ < in_.size() && isBlank(in_[at_])) ++at_;
            if (at_ >= in_.size()) break;
            if (in_[at_] == '>') {
                ++at_;
                break;
            }
            if (startsWith("/>")) {
                at_ += 2;
                selfClosing = true;
                break;
            }
            if (!isTagCharacter(in_[at_])) break;  // the tag ends here
            if (!isLetter(in_[at_]) && in_[at_] != '_' && in_[at_] != ':') {
                // No attribute: skipped up to a blank or the tag's end.
                while (at_ < in_.size() && !isBlank(in_[at_]) && in_[at_] != '>' && !startsWith("/>") &&
                       isTagCharacter(in_[at_])) {
                    ++at_;
                }
                continue;
            }
            const std::string attribute = name();
            while (at_ < in_.size() && isBlank(in_[at_])) ++at_;
            attributes += ' ' + attribute;
            if (peek(0) != '=') continue;
            ++at_;
            while (at_ < in_.size() && isBlank(in_[at_])) ++at_;
            std::size_t end = at_;
            std::size_t next = at_;
            if (peek(0) == '"' || peek(0) == '\'') {
                const std::size_t close = in_.find(in_[at_], at_ + 1);
                end = close == std::string_view::npos ? in_.size() : close;
                next = close == std::string_view::npos ? in_.size() : close + 1;
                ++at_;
            } else {
                while (end < in_.size() && !isBlank(in_[end]) && in_[end] != '>') ++end;
                next = end;
            }
            attributes += "=\"";
            for (char c : in_.substr(at_, end - at_)) {
                if (c == '"') {
                    attributes += "&quot;";
                } else {
                    attributes += c;
                }
            }
            attributes += '"';
            at_ = next;
        }

        if (unread_ > 0 || !flattened_.empty() || open_.size() >= maxDepth_) {
            flatten(tag);
            return;
        }
        write('<' + tag + attributes + (selfClosing ? "/>" : ">"));
        if (selfClosing || isVoid(tag)) return;
        if (isRawText(tag)) {
            copyRawText(tag, true);
            return;
        }
        open_.push_back(tag);
        ++openCount_[tag];
    }

    // The content of a "script" or "style" up to its end tag, as the parser
    // takes it: kept (with a canonical end tag) or dropped.
    void copyRawText(const std::string& tag, bool keep) {
        std::size_t end = at_;
        for (;; ++end) {
            end = in_.find("</", end);
            if (end == std::string_view::npos) {
                end = in_.size();
                break;
            }
            const std::string_view rest = in_.substr(end + 2, tag.size());
            if (rest.size() == tag.size() &&
                std::equal(rest.begin(), rest.end(), tag.begin(), [](char a, char b) { return lowered(a) == b; })) {
                break;
            }
        }
        if (keep) write(std::string(in_.substr(at_, end - at_)) + "</" + tag + ">");
        at_ = end;
        if (at_ < in_.size()) skipPast(">");
    }

    void flatten(const std::string& tag) {
        const bool reading = unread_ == 0;
        if (isVoid(tag)) {
            if (reading && tag == "br") write("<br>");
            if (reading && tag == "hr") endLine();
            return;
        }
        if (isRawText(tag)) {
            copyRawText(tag, false);
            return;
        }
        const bool block = isBlock(tag);
        if (reading && block) endLine();
        flattened_.push_back({tag, block, isUnread(tag)});
        if (flattened_.back().unread) ++unread_;
    }

    void endTag(const std::string& tag) {
        if (!flattened_.empty()) {
            if (flattened_.back().name == tag) {
                const Flattened closed = std::move(flattened_.back());
                flattened_.pop_back();
                if (closed.unread) --unread_;
                if (closed.block && unread_ == 0) endLine();
                return;
            }
            const auto open = openCount_.find(tag);
            if (open == openCount_.end() || open->second == 0) return;
            // An open element's end tag closes every flattened one.
            flattened_.clear();
            unread_ = 0;
        }
        const auto open = openCount_.find(tag);
        if (open == openCount_.end() || open->second == 0) return;  // closes nothing
        write("</" + tag + ">");
        if (open_.back() == tag) {
            open_.pop_back();
            --open->second;
        }
    }

    std::string_view in_;
    std::size_t maxDepth_;
    std::size_t at_ = 0;
    std::string out_;
    // The elements open in the parser (perhaps fewer), innermost last, and
    // how many of each name.
    std::vector<std::string> open_;
    std::unordered_map<std::string, std::size_t> openCount_;
    // Elements opened beyond the bound, innermost last, and how many of
    // them hold content that is not read.
    std::vector<Flattened> flattened_;
    std::size_t unread_ = 0;
    // Nothing but white space was written since the last line end.
    bool lineEnded_ = false;
};

}  // namespace html_flattening_detail

std::string flattenedHTML(std::string_view html, std::size_t maxDepth) { return html_flattening_detail::Flattener(html, maxDepth).run(); }

}  // namespace nvk::rich_text_documents
