#include "nvk/Decimal.h"
#include "nvk/CodingError.h"
#include "nvk/StringEncodedDecimal.h"

#include <functional>

namespace nvk {

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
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
        std::int64_t value = 0;
        bool any = false;
        for (; j < text.size() && isDigit(text[j]) && value < 100000; ++j) {
            value = value * 10 + (text[j] - '0');
            any = true;
        }
        if (any) exponent += negativeExponent ? -value : value;
    }
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    if (digits.empty()) return Decimal();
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
