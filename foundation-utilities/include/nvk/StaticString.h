#pragma once
// StaticString: a text fixed when the program is built, in one of two
// forms: a pointer to NUL-terminated UTF-8 bytes with their count, or a
// single Unicode scalar. Equality: the forms must match; two scalars
// compare their values; two pointers are equal when they are the same
// pointer or their NUL-terminated bytes compare equal (the counts are not
// consulted). Hashing feeds the scalar as a 32-bit value, or the bytes up
// to the first NUL, where equality stops too: texts that compare equal hash
// alike ("ab\0c" and "ab"). Only text fixed at build time can be one (the
// constructor runs at compile time and refuses an array without its NUL),
// so the comparison never reads past an array.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

namespace nvk {

class StaticString {
public:
    template <std::size_t N>
    consteval StaticString(const char (&literal)[N])  // NOLINT(google-explicit-constructor)
        : pointer_(literal), byteCount_(N - 1), textLength_(terminatedLength(literal)) {}
    static constexpr StaticString scalar(char32_t value) noexcept { return StaticString(value); }

    constexpr bool hasPointerRepresentation() const noexcept { return pointer_ != nullptr; }
    constexpr const char* utf8Start() const noexcept { return pointer_; }
    constexpr std::size_t utf8CodeUnitCount() const noexcept { return byteCount_; }
    constexpr char32_t unicodeScalar() const noexcept { return scalar_; }

    bool isEqual(const StaticString& other) const noexcept {
        if (hasPointerRepresentation() != other.hasPointerRepresentation()) return false;
        if (!hasPointerRepresentation()) return scalar_ == other.scalar_;
        return pointer_ == other.pointer_ || std::strcmp(pointer_, other.pointer_) == 0;
    }
    friend bool operator==(const StaticString& a, const StaticString& b) noexcept { return a.isEqual(b); }

    std::size_t hashValue() const noexcept {
        if (!hasPointerRepresentation()) return std::hash<std::uint32_t>{}(static_cast<std::uint32_t>(scalar_));
        return std::hash<std::string_view>{}(std::string_view(pointer_, textLength_));
    }

private:
    constexpr explicit StaticString(char32_t value) noexcept : scalar_(value) {}

    // The bytes before the first NUL; an array without one is no text.
    template <std::size_t N>
    static consteval std::size_t terminatedLength(const char (&literal)[N]) {
        for (std::size_t i = 0; i < N; ++i) {
            if (literal[i] == '\0') return i;
        }
        throw "a static text ends with a NUL byte";
    }

    const char* pointer_ = nullptr;
    std::size_t byteCount_ = 0;
    std::size_t textLength_ = 0;
    char32_t scalar_ = 0;
};

}  // namespace nvk

template <>
struct std::hash<nvk::StaticString> {
    std::size_t operator()(const nvk::StaticString& s) const noexcept { return s.hashValue(); }
};
