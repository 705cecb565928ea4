#pragma once
// One typed argument of a printf-style localized format. Text answers "%@"
// and "%s"; 32-bit integers "%d", "%i", "%u", "%x", "%X", "%o"; 64-bit
// integers the same conversions with an "l", "ll", "q", "j", "z" or "t"
// length; doubles "%f", "%F", "%e", "%E", "%g", "%G". "%@" also takes any
// other kind and prints its neutral form (decimal digits, shortest
// round-trip double).

#include <cstdint>
#include <string>
#include <variant>

namespace nvk {

class FormatArgument {
public:
    using Value = std::variant<std::string, std::int32_t, std::int64_t, std::uint32_t, std::uint64_t, double>;

    FormatArgument(std::string text) : value_(std::move(text)) {}
    FormatArgument(const char* text) : value_(std::string(text)) {}
    FormatArgument(std::int32_t value) : value_(value) {}
    FormatArgument(std::int64_t value) : value_(value) {}
    FormatArgument(std::uint32_t value) : value_(value) {}
    FormatArgument(std::uint64_t value) : value_(value) {}
    FormatArgument(double value) : value_(value) {}

    const Value& value() const noexcept { return value_; }

    friend bool operator==(const FormatArgument&, const FormatArgument&) = default;

private:
    Value value_;
};

}  // namespace nvk
