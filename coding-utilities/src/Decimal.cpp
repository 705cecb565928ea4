#include "nvk/Decimal.h"
#include "nvk/CodingError.h"
#include "nvk/StringEncodedDecimal.h"

#include <algorithm>
#include <functional>

namespace nvk {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A written exponent past this is out of range whatever the number's own
// digits add to it (at most one per digit), so the reader stops growing it
// there, far from overflow, but still reads every digit.
constexpr std::int64_t kExponentReadLimit = 1'000'000'000'000'000;

// Reads the digits of an exponent from text[i]; none when there is no
// digit. Leading zeros count for nothing; a value past the limit reads as
// just over it.
std::optional<std::int64_t> readExponent(std::string_view text, std::size_t& i) {
    std::int64_t value = 0;
    bool any = false;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        any = true;
        if (value <= kExponentReadLimit) value = value * 10 + (text[i] - '0');
    }
    if (!any) return std::nullopt;
    return std::min(value, kExponentReadLimit + 1);
}

}  // namespace

std::optional<Decimal> Decimal::parse(std::string_view text) {
    std::size_t i = 0;
    Decimal result;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) result.negative_ = text[i++] == '-';
    std::string digits;
    std::int64_t exponent = 0;
    bool sawDigit = false;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        sawDigit = true;
        if (digits.empty() && text[i] == '0') continue;
        if (digits.size() < kMaxDigits) digits += text[i];
        else ++exponent;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        for (; i < text.size() && isDigit(text[i]); ++i) {
            sawDigit = true;
            if (digits.empty() && text[i] == '0') {
                --exponent;
                continue;
            }
            if (digits.size() < kMaxDigits) {
                digits += text[i];
                --exponent;
            }
        }
    }
    if (!sawDigit) return std::nullopt;
    if (i + 1 < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        bool negativeExponent = false;
        if (text[j] == '-' || text[j] == '+') negativeExponent = text[j++] == '-';
        // Without a digit the "e" is text after the number.
        if (const auto written = readExponent(text, j)) exponent += negativeExponent ? -*written : *written;
    }
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    // Zero is zero whatever its exponent says.
    if (digits.empty()) return Decimal();
    // The last digit stands at 10^exponent; spare significand digits take
    // up the part of a large exponent past kMaxExponent.
    const auto count = static_cast<std::int64_t>(digits.size());
    if (exponent < kMinExponent || exponent > kMaxExponent + (static_cast<std::int64_t>(kMaxDigits) - count)) {
        return std::nullopt;
    }
    result.digits_ = std::move(digits);
    result.exponent_ = exponent;
    return result;
}

std::string Decimal::description() const {
    if (digits_.empty()) return "0";
    std::string text = negative_ ? "-" : "";
    const auto count = static_cast<std::int64_t>(digits_.size());
    if (exponent_ >= 0) {
        text += digits_;
        text.append(static_cast<std::size_t>(exponent_), '0');
    } else if (-exponent_ < count) {
        const auto whole = static_cast<std::size_t>(count + exponent_);
        text += digits_.substr(0, whole);
        text += '.';
        text += digits_.substr(whole);
    } else {
        text += "0.";
        text.append(static_cast<std::size_t>(-exponent_ - count), '0');
        text += digits_;
    }
    return text;
}

std::size_t Decimal::hashValue() const noexcept {
    std::size_t seed = std::hash<std::string>{}(digits_);
    seed ^= std::hash<std::int64_t>{}(exponent_) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed ^ (negative_ ? 1U : 0U);
}

namespace {
Decimal decodeDecimalString(Decoder& decoder) {
    const auto container = decoder.singleValueContainer();
    const std::string text = container.decodeString();
    if (auto decimal = Decimal::parse(text)) return *decimal;
    throw DecodingError::dataCorrupted({container.codingPath(), "Invalid decimal string: " + text, nullptr});
}
}  // namespace

StringEncodedDecimal StringEncodedDecimal::decode(Decoder& decoder) { return {decodeDecimalString(decoder)}; }

void StringEncodedDecimal::encode(Encoder& encoder) const {
    encoder.singleValueContainer().encodeString(wrappedValue.description());
}

StringEncodedOptionalDecimal StringEncodedOptionalDecimal::decode(Decoder& decoder) {
    if (decoder.singleValueContainer().decodeNil()) return {};
    return {decodeDecimalString(decoder)};
}

void StringEncodedOptionalDecimal::encode(Encoder& encoder) const {
    if (wrappedValue) encoder.singleValueContainer().encodeString(wrappedValue->description());
}

}  // namespace nvk
