#pragma once
// Human-readable sizes for byte counts, in the platform's byte-count style:
// the file and decimal styles count in powers of 1000, memory and binary in
// powers of 1024; the unit is the largest allowed one that the count
// reaches (the smallest allowed one below that), shown with 0 fraction
// digits for bytes and KB, 1 for MB and 2 from GB up, trailing zeros
// dropped, rounded half up, in the current locale's number format:
// "999 bytes", "1 byte", "2 KB", "1.5 MB", "1.23 GB". Zero is "Zero KB"
// with the default units, otherwise "Zero " and the smallest allowed unit.
// Every 64-bit count has a text (INT64_MIN is "-9.22 EB"); a count shown in
// bytes is written exactly.
// Pure (reads the ICU default locale); safe from any thread.

#include <concepts>
#include <cstdint>
#include <ranges>
#include <string>

namespace nvk {

struct ByteCountFormatter {
    enum class CountStyle { file = 0, memory = 1, decimal = 2, binary = 3 };

    // Allowed units, combined with |; 0 is the default (every unit).
    using Units = std::uint32_t;
    static constexpr Units useDefault = 0;
    static constexpr Units useBytes = 1u << 0;
    static constexpr Units useKB = 1u << 1;
    static constexpr Units useMB = 1u << 2;
    static constexpr Units useGB = 1u << 3;
    static constexpr Units useTB = 1u << 4;
    static constexpr Units usePB = 1u << 5;
    static constexpr Units useEB = 1u << 6;
    static constexpr Units useZB = 1u << 7;
    static constexpr Units useYBOrHigher = 0x0FFu << 8;
    static constexpr Units useAll = 0x0FFFFu;

    CountStyle countStyle = CountStyle::file;
    Units allowedUnits = useDefault;

    // The text for byteCount; empty when the locale's number formatting
    // failed.
    std::string string(std::int64_t byteCount) const;
};

// The size of data as text (byte count in decimal digits if the formatter
// gives no text).
std::string formattedByteCount(std::int64_t byteCount, ByteCountFormatter::CountStyle countStyle,
                               ByteCountFormatter::Units allowedUnits);

// Any contiguous block of bytes (std::vector<std::uint8_t>, std::string...).
template <std::ranges::contiguous_range Data>
    requires std::ranges::sized_range<Data> && (sizeof(std::ranges::range_value_t<Data>) == 1)
std::string formattedSize(const Data& data,
                          ByteCountFormatter::CountStyle countStyle = ByteCountFormatter::CountStyle::file,
                          ByteCountFormatter::Units allowedUnits = ByteCountFormatter::useDefault) {
    return formattedByteCount(static_cast<std::int64_t>(std::ranges::size(data)), countStyle, allowedUnits);
}

}  // namespace nvk
