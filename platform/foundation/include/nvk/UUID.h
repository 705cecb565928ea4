#pragma once
// A 128-bit universally unique identifier. UUID() makes a random (version
// 4) one from the kernel's random source; uuidString() is the 36-character
// upper-case form the platform prints.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace nvk {

class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    UUID();
    explicit UUID(const Bytes& bytes) : bytes_(bytes) {}
    // Reads the 8-4-4-4-12 hexadecimal form in either letter case.
    static std::optional<UUID> fromString(std::string_view text);

    std::string uuidString() const;
    const Bytes& bytes() const { return bytes_; }

    friend auto operator<=>(const UUID&, const UUID&) = default;

private:
    Bytes bytes_;
};

}  // namespace nvk

template <>
struct std::hash<nvk::UUID> {
    std::size_t operator()(const nvk::UUID& id) const noexcept {
        std::size_t h = 0;
        for (auto b : id.bytes()) h = h * 131 + b;
        return h;
    }
};
