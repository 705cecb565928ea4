#pragma once
// A random (version 4) 128-bit identifier from the kernel's random source,
// the identity of references and request-state values. Its operations are
// those of the platform UUID (bytes, uuidString, ordering, std::hash), so
// code written against it reads the same with either.
//
// Cost: construction is one getrandom(2) call of 16 bytes (a buffered
// refill every 256 identifiers per thread); comparing and hashing read the
// 16 bytes only. Safe from any thread.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace nvk {

class RandomID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    RandomID();
    explicit RandomID(const Bytes& bytes) : bytes_(bytes) {}

    const Bytes& bytes() const noexcept { return bytes_; }
    // The 36-character upper-case 8-4-4-4-12 form.
    std::string uuidString() const;

    friend bool operator==(const RandomID& a, const RandomID& b) noexcept {
        return std::memcmp(a.bytes_.data(), b.bytes_.data(), 16) == 0;
    }
    friend std::strong_ordering operator<=>(const RandomID&, const RandomID&) = default;

private:
    Bytes bytes_;
};

}  // namespace nvk

template <>
struct std::hash<nvk::RandomID> {
    std::size_t operator()(const nvk::RandomID& id) const noexcept {
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        std::memcpy(&high, id.bytes().data(), 8);
        std::memcpy(&low, id.bytes().data() + 8, 8);
        return static_cast<std::size_t>(high ^ (low * 0x9e3779b97f4a7c15ULL));
    }
};
