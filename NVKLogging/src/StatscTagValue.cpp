/*
 * Converts typed tag values to the texts sent to the API and to log attributes, and compares and
 * hashes them. A scalar gives one text, while a collection is flattened recursively into a set of
 * texts; rawValue() keeps the nesting instead. Equality and hashing both ignore the order of a
 * collection's elements and have to change together, or equal values would land in different hash
 * buckets. The hashes depend on the library and on byte order, so they are for use in memory, not
 * for storing.
 */
#include "nvk/StatscTagValue.h"

#include "nvk/LogAttributes.h"

#include "nvk/JSON.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace nvk {

namespace {

// Shared by float and double; the limit for plain decimals follows the type, 2^24 or 2^53. As a
// double, 3 gives "3.0", 0.25 gives "0.25" and 0.00001 gives "1e-05".
template <class F>
std::string floatText(F value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Plain decimals while every integer of the magnitude is exact.
    const F plainUpperBound = std::ldexp(F(1), std::numeric_limits<F>::digits);
    const F magnitude = std::fabs(value);
    // Zero needs its own test because it lies below 1e-4; it prints as "0.0".
    const bool plain = magnitude == 0 || (magnitude >= F(1e-4) && magnitude < plainUpperBound);
    char buffer[512];  // the longest fixed form of a double below 2^53 is far shorter
    // Without a precision, to_chars writes the shortest digits that read back as the same F. That
    // is why float is not widened to double first: 0.1f prints as "0.1".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    if (plain && text.find('.') == std::string::npos) text += ".0";
    return text;
}

// Adds up the element hashes because equal sets may iterate in different orders. Unsigned overflow
// wraps, which is harmless here.
std::size_t hashSet(const std::unordered_set<std::string>& values) noexcept {
    std::size_t sum = values.size() * 0x9e3779b97f4a7c15ULL;
    for (const auto& value : values) sum += std::hash<std::string>{}(value) * 0xff51afd7ed558ccdULL + 1;
    return sum;
}

// A text tag value is hashed once per metric recorded, where the library's
// string hash was the largest part of a count's key. Eight bytes at a
// time, mixed by multiplication, with fixed-size loads only.
std::size_t textHash(std::string_view text) noexcept {
    std::uint64_t state = 0x243f6a8885a308d3ULL;
    const auto mix = [&state](std::uint64_t word) {
        state = (state ^ word) * 0x9e3779b97f4a7c15ULL;
        state ^= state >> 29;
    };
    const char* bytes = text.data();
    std::size_t left = text.size();
    for (; left >= 8; bytes += 8, left -= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes, 8);
        mix(word);
    }
    std::uint64_t tail = 0;
    // Two loads cover 4 to 7 bytes by overlapping: with 5 left they read bytes 0-3 and 1-4.
    // Nothing past the end is read.
    if (left >= 4) {
        std::uint32_t first;
        std::uint32_t last;
        std::memcpy(&first, bytes, 4);
        std::memcpy(&last, bytes + left - 4, 4);
        tail = (static_cast<std::uint64_t>(first) << 32) | last;
    } else if (left > 0) {
        const auto byte = [bytes](std::size_t at) {
            return static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at]));
        };
        // Covers 1 to 3 bytes without a loop. For 2 bytes the middle and last index are both 1;
        // for a single byte all three are 0.
        tail = (byte(0) << 16) | (byte(left / 2) << 8) | byte(left - 1);
    }
    // The length tells apart texts whose tails load alike: "a", "aa" and "aaa" all give 0x616161.
    mix(tail ^ (static_cast<std::uint64_t>(text.size()) << 56));
    // The final shifts bring high bits down, since hash tables often pick a bucket from the low
    // ones.
    state ^= state >> 33;
    state *= 0xff51afd7ed558ccdULL;
    state ^= state >> 33;
    return static_cast<std::size_t>(state);
}

// Equality of short texts with fixed-size loads, without a library call.
[[gnu::always_inline]] inline bool sameText(const std::string& a, const std::string& b) noexcept {
    const std::size_t size = a.size();
    if (size != b.size()) return false;
    // Two 8-byte loads cover exactly the lengths 8 to 16; for 10 bytes they read 0-7 and 2-9. A
    // shorter text would be read from before its start, and a longer one would leave a gap in the
    // middle.
    if (size > 16 || size < 8) return a.compare(b) == 0;
    std::uint64_t x0, x1, y0, y1;
    std::memcpy(&x0, a.data(), 8);
    std::memcpy(&x1, a.data() + size - 8, 8);
    std::memcpy(&y0, b.data(), 8);
    std::memcpy(&y1, b.data() + size - 8, 8);
    // The result is zero only if both pairs match, so one test decides.
    return ((x0 ^ y0) | (x1 ^ y1)) == 0;
}

}  // namespace

std::string floatingPointText(double value) { return floatText(value); }
std::string floatingPointText(float value) { return floatText(value); }

std::unordered_set<std::string> StatscAnyAPITagValue::normalizedSet() const {
    if (const auto* single = std::get_if<Single>(&value_)) return {single->value};
    return std::get<Multiple>(value_).values;
}

std::size_t StatscAnyAPITagValue::hashValue() const noexcept {
    // Hashed as a set of one, so single("x") and multiple({"x"}) get the same hash.
    if (const auto* single = std::get_if<Single>(&value_)) return hashSet({single->value});
    return hashSet(std::get<Multiple>(value_).values);
}

void to_json(nlohmann::json& encoder, const StatscAnyAPITagValue& value) {
    const auto set = value.normalizedSet();
    // One text is written as a bare string, even when it comes from multiple. An empty set becomes
    // [], and the order of a longer array is unspecified.
    if (set.size() == 1) {
        encoder = *set.begin();
        return;
    }
    encoder = nlohmann::json::array();
    for (const auto& text : set) encoder.push_back(text);
}

StatscAnyAPITagValue StatscTagValue::apiTagValue() const {
    return std::visit(
        [](const auto& value) -> StatscAnyAPITagValue {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::same_as<T, std::string>) {
                return StatscAnyAPITagValue::single(value);
            } else if constexpr (std::same_as<T, std::int64_t> || std::same_as<T, std::uint64_t>) {
                return StatscAnyAPITagValue::single(std::to_string(value));
            } else if constexpr (std::same_as<T, float> || std::same_as<T, double>) {
                return StatscAnyAPITagValue::single(floatingPointText(value));
            } else if constexpr (std::same_as<T, bool>) {
                return StatscAnyAPITagValue::single(value ? "true" : "false");
            } else {
                // Count texts before removing duplicates: two elements that
                // each yield "x" give multiple({x}).
                std::vector<std::string> texts;
                for (const auto& element : value->elements) {
                    // Recursion flattens nested collections: [1, [true, 2]] gives the texts "1",
                    // "true" and "2".
                    for (auto& text : element.apiTagValue().normalizedSet()) texts.push_back(std::move(text));
                }
                // Decided by the number of texts: [5] becomes single("5"), while an empty
                // collection becomes multiple({}).
                if (texts.size() == 1) return StatscAnyAPITagValue::single(std::move(texts.front()));
                return StatscAnyAPITagValue::multiple({texts.begin(), texts.end()});
            }
        },
        value_);
}

LogAttributeValue StatscTagValue::rawValue() const {
    return std::visit(
        [](const auto& value) -> LogAttributeValue {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::same_as<T, std::shared_ptr<const Collection>>) {
                LogAttributeValue::Array elements;
                elements.reserve(value->elements.size());
                // Nested collections become nested arrays; nothing is flattened or merged here.
                for (const auto& element : value->elements) elements.push_back(element.rawValue());
                return LogAttributeValue(elements);
            } else {
                return LogAttributeValue(value);
            }
        },
        value_);
}

// Keeps the first of equal elements and the insertion order. It compares with each one present, so
// filling a collection takes quadratic time.
void StatscTagValue::insertDistinct(std::vector<StatscTagValue>& elements, StatscTagValue element) {
    for (const auto& existing : elements) {
        if (existing == element) return;
    }
    elements.push_back(std::move(element));
}

bool StatscTagValue::sameStorage(const Storage& a, const Storage& b) {
    // Values of different types are unequal even if they print alike, such as the integer 1 and
    // the text "1". The std::get below also needs the indexes to match.
    if (a.index() != b.index()) return false;
    return std::visit(
        [&](const auto& left) {
            using T = std::decay_t<decltype(left)>;
            const auto& right = std::get<T>(b);
            if constexpr (std::same_as<T, std::shared_ptr<const Collection>>) {
                // With equal sizes, looking up the left elements in the right suffices only if
                // elements are distinct, which insertDistinct() ensures. With duplicates, [1, 1,
                // 2] would pass against [1, 2, 3].
                if (left->elements.size() != right->elements.size()) return false;
                for (const auto& element : left->elements) {
                    bool found = false;
                    for (const auto& other : right->elements) {
                        if (element == other) {
                            found = true;
                            break;
                        }
                    }
                    if (!found) return false;
                }
                return true;
            } else if constexpr (std::same_as<T, std::string>) {
                return sameText(left, right);
            } else {
                return left == right;
            }
        },
        a);
}

std::size_t StatscTagValue::storageHash(const Storage& storage) noexcept {
    // Mixing in the type index separates values of different types whose own hashes agree, such as
    // true and the integer 1.
    const std::size_t kind = storage.index() * 0x9e3779b97f4a7c15ULL;
    return std::visit(
        [&](const auto& value) -> std::size_t {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::same_as<T, std::shared_ptr<const Collection>>) {
                std::size_t sum = kind;
                if (!value) return sum;  // only a moved-from value
                // Uses the hash stored in the element, so nested collections are not walked again.
                // A sum fits an equality that ignores order.
                for (const auto& element : value->elements) sum += element.hash_ * 0xff51afd7ed558ccdULL + 1;
                return sum;
            } else if constexpr (std::same_as<T, std::string>) {
                return kind ^ textHash(value);
            } else {
                return kind ^ std::hash<T>{}(value);
            }
        },
        storage);
}

std::optional<StatscAnyAPITagValue> anyAPITagValue(const std::optional<StatscTagValue>& value) {
    if (!value) return std::nullopt;
    return value->apiTagValue();
}

}  // namespace nvk
