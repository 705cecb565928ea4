#pragma once
// A value whose textual forms show only its type: description() is
// "<redacted value of type `Name`>" and debugDescription() "Redacted<Name>",
// and streaming it prints the description. Equality, hashing and JSON
// coding (RedactedJSON.h) see the wrapped value as if the wrapper were not
// there. Shareable between threads whenever the value is.

#include "nvk/Hashing.h"
#include "nvk/UnqualifiedTypeName.h"

#include <concepts>
#include <ostream>
#include <string>
#include <utility>

namespace nvk {

template <class Value>
class Redacted {
public:
    explicit Redacted(Value value) : wrappedValue_(std::move(value)) {}

    const Value& wrappedValue() const noexcept { return wrappedValue_; }

    static std::string description() { return "<redacted value of type `" + unqualifiedTypeName<Value>() + "`>"; }
    static std::string debugDescription() { return "Redacted<" + unqualifiedTypeName<Value>() + ">"; }

    friend bool operator==(const Redacted& a, const Redacted& b) requires std::equality_comparable<Value> {
        return a.wrappedValue_ == b.wrappedValue_;
    }

    friend std::ostream& operator<<(std::ostream& stream, const Redacted&) { return stream << description(); }

private:
    Value wrappedValue_;
};

}  // namespace nvk

template <class Value>
    requires nvk::Hashable<Value>
struct std::hash<nvk::Redacted<Value>> {
    std::size_t operator()(const nvk::Redacted<Value>& redacted) const noexcept {
        return std::hash<Value>{}(redacted.wrappedValue());
    }
};
