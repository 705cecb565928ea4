/*
 * Keeps UTF-8 text beside a list of attribute runs whose lengths add up to the text's byte size,
 * so a run's place is found by adding up the lengths before it. Indexes and ranges are byte
 * offsets; ICU is asked only where characters begin and end. An edit checks its range, splits runs
 * at both ends, changes the runs between and then merges equal neighbours. Equality and hashing
 * rely on that merged form and compare each run's text in normalized form.
 */
#include "nvk/AttributedString.h"

#include <memory>
#include <stdexcept>

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/ubrk.h>
#include <unicode/utext.h>

namespace nvk {

namespace attributed_string_detail {

// Lets the thread-local pointer close the ICU iterator when its thread ends.
struct BreakIteratorCloser {
    void operator()(UBreakIterator* iterator) const noexcept { ubrk_close(iterator); }
};

// A character break iterator over one UTF-8 text; offsets are byte offsets.
// The ICU iterator is opened once per thread, so only one Graphemes may be
// alive per thread at a time.
class Graphemes {
public:
    explicit Graphemes(std::string_view text) {
        thread_local std::unique_ptr<UBreakIterator, BreakIteratorCloser> cached = [] {
            UErrorCode status = U_ZERO_ERROR;
            return std::unique_ptr<UBreakIterator, BreakIteratorCloser>(
                ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
        }();
        iterator_ = cached.get();
        UErrorCode status = U_ZERO_ERROR;
        // ICU reads the bytes in place, so the text must outlive this object and stay unchanged
        // meanwhile.
        utext_openUTF8(&text_, text.data(), static_cast<int64_t>(text.size()), &status);
        ubrk_setUText(iterator_, &text_, &status);
        if (U_FAILURE(status)) throw std::runtime_error("character break iterator unavailable");
    }
    // Closes only the text view; the iterator belongs to the thread and is used again.
    ~Graphemes() { utext_close(&text_); }
    Graphemes(const Graphemes&) = delete;
    Graphemes& operator=(const Graphemes&) = delete;

    std::int32_t next() { return ubrk_next(iterator_); }
    std::int32_t previous() { return ubrk_previous(iterator_); }
    // Also moves the iterator: on a boundary it rests at offset, which index() uses to choose its
    // starting place.
    bool isBoundary(std::int32_t offset) { return ubrk_isBoundary(iterator_, offset) != 0; }

private:
    UBreakIterator* iterator_;
    UText text_ = UTEXT_INITIALIZER;
};

// The composed form, so that "e" plus a combining acute (3 bytes) and the single letter "é" (2
// bytes) come out alike. When ICU fails, the text is returned as it was.
std::string nfc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    normalizer->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                              status);
    if (U_FAILURE(status)) return std::string(text);
    return out;
}

}  // namespace attributed_string_detail

AttributedString::AttributedString(std::string_view text, AttributeContainer attributes) : text_(text) {
    // Empty text gets no run, so its attributes are dropped; a run of length 0 is never stored
    // here.
    if (!text_.empty()) runs_.push_back({text_.size(), std::move(attributes)});
}

std::size_t AttributedString::characterCount() const {
    if (text_.empty()) return 0;
    attributed_string_detail::Graphemes breaks(text_);
    // Each step ends one character: "e", combining acute, "x" (4 bytes) stops at 3 and 4, giving
    // 2.
    std::size_t count = 0;
    while (breaks.next() != UBRK_DONE) ++count;
    return count;
}

std::vector<AttributedString::Run> AttributedString::runs() const {
    std::vector<Run> result;
    std::size_t start = 0;
    for (const auto& run : runs_) {
        result.push_back({{{start}, {start + run.length}}, run.attributes});
        start += run.length;
    }
    return result;
}

bool AttributedString::isCharacterBoundary(std::size_t offset) const {
    if (offset > text_.size()) return false;
    // Both ends count as boundaries without asking ICU, also in empty text.
    if (offset == 0 || offset == text_.size()) return true;
    attributed_string_detail::Graphemes breaks(text_);
    return breaks.isBoundary(static_cast<std::int32_t>(offset));
}

std::optional<AttributedString::Index> AttributedString::index(Index i, std::ptrdiff_t n) const {
    // The check's own Graphemes is gone when this returns, which frees the thread's one iterator
    // for the walk below.
    if (!isCharacterBoundary(i.offset)) return std::nullopt;
    if (n == 0) return i;
    attributed_string_detail::Graphemes breaks(text_);
    breaks.isBoundary(static_cast<std::int32_t>(i.offset));  // positions the iterator at i
    std::int32_t at = static_cast<std::int32_t>(i.offset);
    for (; n > 0; --n) {
        at = breaks.next();
        // Landing on the end of the text is still a valid index; only a step beyond it, or before
        // the start, gives none.
        if (at == UBRK_DONE) return std::nullopt;
    }
    for (; n < 0; ++n) {
        at = breaks.previous();
        if (at == UBRK_DONE) return std::nullopt;
    }
    return Index{static_cast<std::size_t>(at)};
}

std::optional<AttributedString::Index> AttributedString::index(std::size_t plainPosition) const {
    if (!isCharacterBoundary(plainPosition)) return std::nullopt;
    return Index{plainPosition};
}

void AttributedString::checkRange(Range range) const {
    // Checks order and bounds only; a range that cuts through a character passes.
    if (range.lowerBound > range.upperBound || range.upperBound.offset > text_.size()) {
        throw std::out_of_range("AttributedString range out of bounds");
    }
}

AttributedString AttributedString::slice(Range range) const {
    checkRange(range);
    AttributedString result;
    result.text_ = text_.substr(range.lowerBound.offset, range.upperBound.offset - range.lowerBound.offset);
    std::size_t start = 0;
    for (const auto& run : runs_) {
        const std::size_t end = start + run.length;
        const std::size_t lo = std::max(start, range.lowerBound.offset);
        const std::size_t hi = std::min(end, range.upperBound.offset);
        // Keeps the overlap of run and range: runs of 3 and 2 bytes sliced at 2..4 leave 1 and 1.
        // An empty range leaves no runs.
        if (lo < hi) result.runs_.push_back({hi - lo, run.attributes});
        start = end;
    }
    return result;
}

const AttributeContainer& AttributedString::attributes(Index i) const {
    static const AttributeContainer empty;
    std::size_t start = 0;
    for (const auto& run : runs_) {
        if (i.offset < start + run.length) return run.attributes;
        start += run.length;
    }
    // An offset at or past the end reads the last run. The reference points into the runs, so it
    // must not be kept across an edit.
    return runs_.empty() ? empty : runs_.back().attributes;
}

// Makes a run begin at offset and returns its index, or the run count when offset is the end. Runs
// of 3 and 2 split at 4 become 3, 1, 1 and give 2.
std::size_t AttributedString::splitAt(std::size_t offset) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        if (offset == start) return i;
        if (offset < start + runs_[i].length) {
            // Measured before the head is shortened on the next line, as it needs the old length.
            Storage tail{start + runs_[i].length - offset, runs_[i].attributes};
            runs_[i].length = offset - start;
            runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(tail));
            return i + 1;
        }
        start += runs_[i].length;
    }
    return runs_.size();
}

// Restores the form with no empty runs and no equal neighbours, which undoes splits that changed
// nothing.
void AttributedString::coalesce() {
    std::vector<Storage> merged;
    for (auto& run : runs_) {
        if (run.length == 0) continue;
        if (!merged.empty() && merged.back().attributes == run.attributes) {
            merged.back().length += run.length;
        } else {
            merged.push_back(std::move(run));
        }
    }
    runs_ = std::move(merged);
}

void AttributedString::setAttributes(const AttributeContainer& attributes, std::optional<Range> range) {
    const Range r = range.value_or(Range{startIndex(), endIndex()});
    checkRange(r);
    // The lower end is split first: the later split falls at or after it, so first stays a valid
    // index.
    const std::size_t first = splitAt(r.lowerBound.offset);
    const std::size_t last = splitAt(r.upperBound.offset);
    for (std::size_t i = first; i < last; ++i) runs_[i].attributes = attributes;
    coalesce();
}

AttributedString AttributedString::settingAttributes(const AttributeContainer& attributes) const {
    AttributedString copy = *this;
    copy.setAttributes(attributes);
    return copy;
}

void AttributedString::mergeAttributes(const AttributeContainer& attributes, AttributeContainer::MergePolicy policy,
                                       std::optional<Range> range) {
    const Range r = range.value_or(Range{startIndex(), endIndex()});
    checkRange(r);
    const std::size_t first = splitAt(r.lowerBound.offset);
    const std::size_t last = splitAt(r.upperBound.offset);
    // Unlike setAttributes(), each run keeps its own container and takes the new attributes in by
    // policy.
    for (std::size_t i = first; i < last; ++i) runs_[i].attributes.merge(attributes, policy);
    coalesce();
}

// Runs and text change together to keep their sizes equal. With runs 3 and 2, replacing 2..4 by
// one 4-byte run splits to 2, 1, 1, 1, then gives 2, 4, 1 over 7 bytes of text.
void AttributedString::replaceSubrange(Range range, const AttributedString& replacement) {
    checkRange(range);
    const std::size_t first = splitAt(range.lowerBound.offset);
    const std::size_t last = splitAt(range.upperBound.offset);
    runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(first), runs_.begin() + static_cast<std::ptrdiff_t>(last));
    runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(first), replacement.runs_.begin(), replacement.runs_.end());
    text_.replace(range.lowerBound.offset, range.upperBound.offset - range.lowerBound.offset, replacement.text_);
    coalesce();
}

// An empty range at the end removes nothing; the seam is merged when the attributes match.
void AttributedString::append(const AttributedString& other) { replaceSubrange({endIndex(), endIndex()}, other); }

bool operator==(const AttributedString& a, const AttributedString& b) {
    if (a.runs_.size() != b.runs_.size()) return false;
    std::size_t startA = 0;
    std::size_t startB = 0;
    for (std::size_t i = 0; i < a.runs_.size(); ++i) {
        const auto& ra = a.runs_[i];
        const auto& rb = b.runs_[i];
        if (ra.attributes != rb.attributes) return false;
        const std::string_view ta(a.text_.data() + startA, ra.length);
        const std::string_view tb(b.text_.data() + startB, rb.length);
        // Equal bytes skip the normalizing. Lengths may differ between equal runs, hence the two
        // separate starts.
        if (ta != tb && attributed_string_detail::nfc(ta) != attributed_string_detail::nfc(tb)) return false;
        startA += ra.length;
        startB += rb.length;
    }
    return true;
}

std::size_t AttributedString::hash() const noexcept {
    std::size_t seed = runs_.size();
    std::size_t start = 0;
    for (const auto& run : runs_) {
        // Hashes the normalized text, as equality compares it, so equal strings hash alike
        // whatever their bytes.
        const std::string text = attributed_string_detail::nfc(std::string_view(text_.data() + start, run.length));
        seed ^= std::hash<std::string>{}(text) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        seed ^= hashValue(run.attributes.values()) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        start += run.length;
    }
    return seed;
}

}  // namespace nvk
