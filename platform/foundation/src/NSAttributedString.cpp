/*
 * Holds UTF-16 text beside a list of attribute runs and keeps the two in step while they are read,
 * walked and edited. A run stores its exclusive end offset and its attributes; runs follow text
 * order, the last one ends at the text's length, and empty text has no runs. Lookups binary-search
 * the run ends, and range walks clip runs to the range asked for. Edits split runs at the range's
 * borders, change the whole runs between them, then coalesce so that equal neighbours become one
 * again. Offsets count UTF-16 units, so UTF-8 is converted on the way in and out.
 */
#include "nvk/NSAttributedString.h"

#include "RichTextDocuments.h"

#include <algorithm>
#include <stdexcept>

namespace nvk {

namespace rich_text_documents {

// Picks the sequence length by size and puts six bits in each trailing byte: U+20AC becomes E2 82
// AC. Surrogates and values above U+10FFFF are not checked here, so the caller has to filter them.
void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace rich_text_documents

std::u16string utf16FromUTF8(std::string_view utf8) {
    std::u16string out;
    // The byte count is an upper bound: one to three bytes give one unit, four bytes give two.
    out.reserve(utf8.size());
    std::size_t i = 0;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(utf8[k]); };
    while (i < utf8.size()) {
        const unsigned char b = byte(i);
        // U+FFFD over one byte is the outcome unless a branch below decodes something. It covers
        // stray continuation bytes, C0 and C1 (which could only start overlong forms), and F5 and
        // up.
        char32_t c = 0xFFFD;
        std::size_t n = 1;
        if (b < 0x80) {
            c = b;
        } else if (b >= 0xC2 && b < 0xF5) {
            const std::size_t need = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            char32_t v = b & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
            std::size_t k = 1;
            // k ends as the number of bytes that fit the sequence, lead included, so a cut or
            // broken sequence leaves k below need.
            for (; k < need && i + k < utf8.size() && (byte(i + k) & 0xC0) == 0x80; ++k) v = (v << 6) | (byte(i + k) & 0x3F);
            const bool overlong = (need == 3 && v < 0x800) || (need == 4 && v < 0x10000);
            if (k == need && !overlong && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                c = v;
                n = need;
            } else {
                // Skips only the bytes that belonged together: E2 82 41 gives one U+FFFD for the
                // first two bytes, and the 41 is then read as 'A'.
                n = std::max<std::size_t>(1, k);
            }
        }
        if (c >= 0x10000) {
            // Beyond the 16-bit range a surrogate pair is needed: U+1F600 leaves 0xF600, whose
            // upper bits give D83D and lower ten bits DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += n;
    }
    return out;
}

std::string utf8FromUTF16(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        // Only a high surrogate directly followed by a low one forms a pair. A surrogate on its
        // own, also at the end of the text, becomes U+FFFD, since UTF-8 cannot carry it.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        rich_text_documents::appendUTF8(out, c);
    }
    return out;
}

NSAttributedString::NSAttributedString(std::string_view utf8, Attributes attributes)
    : NSAttributedString(utf16FromUTF8(utf8), std::move(attributes)) {}

NSAttributedString::NSAttributedString(std::u16string text, Attributes attributes) : text_(std::move(text)) {
    // Empty text gets no run, so its attributes are dropped; an empty run would break the rule
    // that each run covers at least one unit.
    if (!text_.empty()) runs_.push_back({text_.size(), std::move(attributes)});
}

NSAttributedString NSAttributedString::withAttachment(std::shared_ptr<NSTextAttachment> attachment,
                                                      Attributes attributes) {
    // Replaces an attachment already present in the attributes, so the argument wins.
    attributes.insert_or_assign(std::string(kAttachmentAttributeName), std::move(attachment));
    return NSAttributedString(std::u16string(1, kAttachmentCharacter), std::move(attributes));
}

NSAttributedString NSAttributedString::fromData(std::string_view data, const DocumentReadingOptions& options) {
    return rich_text_documents::read(data, options);
}

std::string NSAttributedString::string() const { return utf8FromUTF16(text_); }

void NSAttributedString::checkRange(NSRange range) const {
    // Compares by subtraction because location + length could wrap around for a huge length. The
    // first test keeps the subtraction from going below zero. An empty range at the very end is
    // valid.
    if (range.location > text_.size() || range.length > text_.size() - range.location) {
        throw std::out_of_range("NSAttributedString range out of bounds");
    }
}

// Ends are exclusive: with runs ending at 3 and 7, location 2 gives run 0 and location 3 gives run
// 1. A location at or past the text's end gives runs_.size().
std::size_t NSAttributedString::firstRunEndingAfter(std::size_t location) const {
    return static_cast<std::size_t>(
        std::partition_point(runs_.begin(), runs_.end(), [&](const Run& run) { return run.end <= location; }) -
        runs_.begin());
}

std::size_t NSAttributedString::runIndexAt(std::size_t location, std::size_t* runStart) const {
    // Unlike checkRange, the end of the text is refused, because there is no unit there to have
    // attributes; on empty text every location throws.
    if (location >= text_.size()) throw std::out_of_range("NSAttributedString location out of bounds");
    const std::size_t i = firstRunEndingAfter(location);
    *runStart = startOfRun(i);
    return i;
}

// The effective range is the whole run, not clipped to anything. The returned reference points
// into the run list, so it must not be kept across an edit.
const Attributes& NSAttributedString::attributes(std::size_t location, NSRange* effectiveRange) const {
    std::size_t start = 0;
    const std::size_t i = runIndexAt(location, &start);
    if (effectiveRange) *effectiveRange = {start, runs_[i].end - start};
    return runs_[i].attributes;
}

const AttributeValue* NSAttributedString::attribute(std::string_view name, std::size_t location,
                                                    NSRange* effectiveRange) const {
    std::size_t start = 0;
    const std::size_t i = runIndexAt(location, &start);
    const auto find = [&](std::size_t k) -> const AttributeValue* {
        auto it = runs_[k].attributes.find(name);
        return it == runs_[k].attributes.end() ? nullptr : &it->second;
    };
    const AttributeValue* value = find(i);
    if (effectiveRange) {
        // Runs that differ only in other attributes count as the same here, and a missing
        // attribute matches another missing one, so the effective range can span several runs.
        const auto same = [&](std::size_t k) {
            const AttributeValue* other = find(k);
            return value ? (other && *other == *value) : other == nullptr;
        };
        std::size_t lo = i;
        while (lo > 0 && same(lo - 1)) --lo;
        std::size_t hi = i;
        while (hi + 1 < runs_.size() && same(hi + 1)) ++hi;
        *effectiveRange = {startOfRun(lo), runs_[hi].end - startOfRun(lo)};
    }
    return value;
}

template <class F>
void NSAttributedString::forEachRun(NSRange range, F&& visit) const {
    // Without this exit, an empty range inside a run would still visit that run with a piece of
    // length zero.
    if (range.length == 0) return;
    for (std::size_t i = firstRunEndingAfter(range.location); i < runs_.size(); ++i) {
        const std::size_t start = startOfRun(i);
        if (start >= range.end()) break;
        const std::size_t lo = std::max(start, range.location);
        const std::size_t hi = std::min(runs_[i].end, range.end());
        // The visitor returns false to end the walk early.
        if (!visit(runs_[i], NSRange{lo, hi - lo})) break;
    }
}

void NSAttributedString::enumerateAttribute(std::string_view name, NSRange range, EnumerationOptions options,
                                            const AttributeVisitor& visit) const {
    checkRange(range);
    struct Piece {
        const AttributeValue* value;
        NSRange range;
    };
    // Stretches are gathered before the first visit, so that equal values in adjoining runs are
    // reported once and reverse order yields the same stretches as forward order. The pieces point
    // at values inside the runs, so the visitor must not edit this string.
    std::vector<Piece> pieces;
    forEachRun(range, [&](const Run& run, NSRange part) {
        auto it = run.attributes.find(name);
        const AttributeValue* value = it == run.attributes.end() ? nullptr : &it->second;
        if (!pieces.empty()) {
            const AttributeValue* last = pieces.back().value;
            if ((last == nullptr && value == nullptr) || (last && value && *last == *value)) {
                pieces.back().range.length += part.length;
                return true;
            }
        }
        pieces.push_back({value, part});
        return true;
    });
    bool stop = false;
    if (options == EnumerationOptions::reverse) {
        for (auto it = pieces.rbegin(); it != pieces.rend() && !stop; ++it) visit(it->value, it->range, stop);
    } else {
        for (auto it = pieces.begin(); it != pieces.end() && !stop; ++it) visit(it->value, it->range, stop);
    }
}

// Visits run by run, with the first and last piece clipped to the range. The attributes are passed
// by reference from the run list, so the string must stay unedited during the walk.
void NSAttributedString::enumerateAttributes(
    NSRange range, const std::function<void(const Attributes&, NSRange, bool& stop)>& visit) const {
    checkRange(range);
    bool stop = false;
    forEachRun(range, [&](const Run& run, NSRange part) {
        visit(run.attributes, part, stop);
        return !stop;
    });
}

NSAttributedString NSAttributedString::attributedSubstring(NSRange range) const {
    checkRange(range);
    NSAttributedString result;
    result.text_ = text_.substr(range.location, range.length);
    forEachRun(range, [&](const Run& run, NSRange part) {
        // Ends are rebased to the substring: taking {2, 3} from runs ending at 3 and 7 gives ends
        // 1 and 3. Neighbours already differ, so no coalescing is needed.
        result.runs_.push_back({part.end() - range.location, run.attributes});
        return true;
    });
    return result;
}

std::string NSAttributedString::data(NSRange range, DocumentType type) const {
    checkRange(range);
    const NSAttributedString part = range == NSRange{0, length()} ? *this : attributedSubstring(range);
    switch (type) {
        case DocumentType::html: return rich_text_documents::writeHTML(part);
        case DocumentType::rtf: return rich_text_documents::writeRTF(part);
        case DocumentType::plain: break;
    }
    return part.string();
}

// Makes a run begin exactly at location and returns its index, or runs_.size() at the end of the
// text. Splitting a single run ending at 7 at location 3 leaves ends 3 and 7 and returns 1. Equal
// neighbours exist until coalesce is called.
std::size_t NSMutableAttributedString::splitAt(std::size_t location) {
    if (location >= text_.size()) return runs_.size();
    const std::size_t i = firstRunEndingAfter(location);
    if (startOfRun(i) == location) return i;
    runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(i), Run{location, runs_[i].attributes});
    return i + 1;
}

// Merges equal neighbours among the runs [lo, hi) and their two outer
// neighbours, and drops empty runs there; the rest is already coalesced.
void NSMutableAttributedString::coalesce(std::size_t lo, std::size_t hi) {
    const std::size_t begin = lo > 0 ? lo - 1 : 0;
    std::size_t end = std::min(hi + 1, runs_.size());
    std::size_t start = startOfRun(begin);
    // Runs are compacted in place: out is where the next kept run goes, and everything from out up
    // to end is erased last.
    std::size_t out = begin;
    for (std::size_t i = begin; i < end; ++i) {
        const std::size_t runEnd = runs_[i].end;
        const bool empty = runEnd == start;
        // The start is carried in a variable because the slot before i may already have been
        // overwritten or extended.
        start = runEnd;
        if (empty) continue;
        if (out > begin && runs_[out - 1].attributes == runs_[i].attributes) {
            runs_[out - 1].end = runEnd;
        } else {
            if (out != i) runs_[out] = std::move(runs_[i]);
            ++out;
        }
    }
    // The loop stopped short of runs_[end], so the last kept run is compared with it separately.
    if (out > begin && end < runs_.size() && runs_[out - 1].attributes == runs_[end].attributes) {
        runs_[out - 1].end = runs_[end].end;
        ++end;
    }
    runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(out), runs_.begin() + static_cast<std::ptrdiff_t>(end));
}

// The shared path of the attribute edits: after both splits, edit sees only runs lying wholly
// inside the range, and coalesce then joins those that became equal.
template <class F>
void NSMutableAttributedString::editRuns(NSRange range, F&& edit) {
    checkRange(range);
    if (range.length == 0) return;
    // The start is split first, since a later split at the end inserts behind it and leaves first
    // valid. In the other order, last could be off by one.
    const std::size_t first = splitAt(range.location);
    const std::size_t last = splitAt(range.end());
    for (std::size_t i = first; i < last; ++i) edit(runs_[i].attributes);
    coalesce(first, last);
}

void NSMutableAttributedString::replaceCharacters(NSRange range, const NSAttributedString& replacement) {
    checkRange(range);
    // The replacement's runs are used below while this string's own runs are being changed, so
    // inserting a string into itself works from a copy.
    if (&replacement == this) {
        const NSAttributedString copy = replacement;
        replaceCharacters(range, copy);
        return;
    }
    const std::vector<Run>& replacementRuns = runsOf(replacement);
    const std::size_t first = splitAt(range.location);
    const std::size_t last = splitAt(range.end());
    runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(first), runs_.begin() + static_cast<std::ptrdiff_t>(last));
    // Runs after the range move by the change in length. Their ends are at least range.end(), so
    // subtracting first cannot go below zero.
    for (std::size_t k = first; k < runs_.size(); ++k) runs_[k].end = runs_[k].end - range.length + replacement.length();
    runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(first), replacementRuns.begin(), replacementRuns.end());
    // The inserted ends still count from the replacement's own start, so they are moved to where
    // it now sits.
    for (std::size_t k = first; k < first + replacementRuns.size(); ++k) runs_[k].end += range.location;
    // The text changes only after the splits, because splitAt compares locations with the old
    // text's length.
    text_.replace(range.location, range.length, replacement.utf16());
    coalesce(first, first + replacementRuns.size());
}

void NSMutableAttributedString::replaceCharacters(NSRange range, std::u16string_view text) {
    checkRange(range);
    Attributes inherited;
    if (!text_.empty()) {
        std::size_t from = range.location;
        // Replaced text passes on the attributes of its first unit; a pure insertion takes those
        // of the unit before it, or of the first unit when inserting at 0. Empty text has none to
        // pass on.
        if (range.length == 0 && from > 0) --from;
        if (from >= text_.size()) from = text_.size() - 1;
        inherited = attributes(from);
        // The attachment belongs to the placeholder character, so plain text put next to it or in
        // its place must not inherit it.
        if (auto it = inherited.find(kAttachmentAttributeName); it != inherited.end()) inherited.erase(it);
    }
    replaceCharacters(range, NSAttributedString(std::u16string(text), std::move(inherited)));
}

void NSMutableAttributedString::replaceCharacters(NSRange range, std::string_view utf8) {
    replaceCharacters(range, std::u16string_view(utf16FromUTF8(utf8)));
}

void NSMutableAttributedString::addAttribute(std::string_view name, AttributeValue value, NSRange range) {
    // The value is copied, not moved, because the range may cover several runs and each needs its
    // own.
    editRuns(range, [&](Attributes& a) { a.insert_or_assign(std::string(name), value); });
}

void NSMutableAttributedString::addAttributes(const Attributes& attributes, NSRange range) {
    editRuns(range, [&](Attributes& a) {
        for (const auto& [name, value] : attributes) a.insert_or_assign(name, value);
    });
}

void NSMutableAttributedString::removeAttribute(std::string_view name, NSRange range) {
    editRuns(range, [&](Attributes& a) {
        if (auto it = a.find(name); it != a.end()) a.erase(it);
    });
}

void NSMutableAttributedString::setAttributes(const Attributes& attributes, NSRange range) {
    // Replaces the whole set, so attributes absent from the new one are lost, an attachment
    // included.
    editRuns(range, [&](Attributes& a) { a = attributes; });
}

}  // namespace nvk
