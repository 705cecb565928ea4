/*
 * Makes random version 4 identifiers and converts between their 16 bytes and the 36-character text
 * form. Random bytes come from the kernel in blocks of 256 identifiers, kept per thread, so taking
 * one needs no lock.
 */
#include "nvk/UUID.h"

#include "HexDigit.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace nvk {
namespace {

bool isHyphenAt(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

// Per-thread buffer, so that making an identifier is rarely a system call.
struct RandomPool {
    static constexpr std::size_t kIdentifiers = 256;
    std::array<std::uint8_t, kIdentifiers * 16> bytes;
    // Starting at the end marks the pool as empty, so the first take() fills it.
    std::size_t next = kIdentifiers;

    void refill() {
        std::size_t filled = 0;
        while (filled < bytes.size()) {
            ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw std::system_error(errno, std::generic_category(), "getrandom");
            }
            // getrandom may return fewer bytes than asked for, so the loop goes on until the block
            // is full. As next is reset only afterwards, a throw leaves the pool marked empty.
            filled += static_cast<std::size_t>(n);
        }
        next = 0;
    }

    void take(std::uint8_t* out) {
        if (next == kIdentifiers) refill();
        std::memcpy(out, bytes.data() + next * 16, 16);
        std::memset(bytes.data() + next * 16, 0, 16);  // an identifier is handed out once
        ++next;
    }
};

}  // namespace

UUID::UUID() {
    thread_local RandomPool pool;
    pool.take(bytes_.data());
    bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40);  // version 4
    bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80);  // RFC 4122 variant
}

std::optional<UUID> UUID::fromString(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Bytes bytes{};
    std::size_t out = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (isHyphenAt(i)) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        // Reading i + 1 stays in range: with the length fixed at 36 and the hyphens stepped over,
        // the last pair starts at 34.
        int hi = detail::hexDigitValue(text[i]), lo = detail::hexDigitValue(text[i + 1]);
        if (hi < 0 || lo < 0 || isHyphenAt(i + 1)) return std::nullopt;
        bytes[out++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    return UUID(bytes);
}

std::string UUID::uuidString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // Two digits a byte plus earlier hyphens put these at text positions 8, 13, 18 and 23,
        // where isHyphenAt() expects them; byte 6, for example, follows 12 digits and one hyphen.
        if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
        s += digits[bytes_[i] >> 4];
        s += digits[bytes_[i] & 0x0F];
    }
    return s;
}

}  // namespace nvk
