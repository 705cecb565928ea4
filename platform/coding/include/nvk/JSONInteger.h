#pragma once
// The integer that a number of a JSON tree holds, or why it holds none: one
// rule for every reader of integers, whatever the width.
//
// An integer literal within 64 bits is held exactly and checked as it is.
// Any other number (written with a fraction or an exponent, or an integer
// literal beyond 64 bits) is held as the nearest double, and an integral
// double is read as its integer. The one double at a bound of a type that
// also stands for an integer beyond it is -2^63: -9223372036854775809 is
// held as that double too, so a double of -2^63 is refused as out of range
// (the minimum itself arrives as an integer literal). Every other bound is
// either exact or not a double.

#include "nvk/JSON.h"

#include <cmath>
#include <concepts>
#include <cstdint>
#include <optional>
#include <utility>

namespace nvk {

enum class JSONIntegerFailure { notANumber, fraction, outOfRange };

template <std::integral T>
std::optional<T> jsonInteger(const nlohmann::json& json, JSONIntegerFailure& failure) {
    if (json.is_number_unsigned()) {
        const auto value = json.get<std::uint64_t>();
        if (std::in_range<T>(value)) return static_cast<T>(value);
    } else if (json.is_number_integer()) {
        const auto value = json.get<std::int64_t>();
        if (std::in_range<T>(value)) return static_cast<T>(value);
    } else if (json.is_number_float()) {
        const double value = json.get<double>();
        if (std::isfinite(value) && std::trunc(value) != value) {
            failure = JSONIntegerFailure::fraction;
            return std::nullopt;
        }
        if (value > -0x1p63 && value < 0x1p63) {
            const auto exact = static_cast<std::int64_t>(value);
            if (std::in_range<T>(exact)) return static_cast<T>(exact);
        } else if (value >= 0x1p63 && value < 0x1p64) {
            const auto exact = static_cast<std::uint64_t>(value);
            if (std::in_range<T>(exact)) return static_cast<T>(exact);
        }
    } else {
        failure = JSONIntegerFailure::notANumber;
        return std::nullopt;
    }
    failure = JSONIntegerFailure::outOfRange;
    return std::nullopt;
}

}  // namespace nvk
