/*
 * Creates random version 4 UUIDs and prints them. Kernel random bytes fill a per-thread pool of
 * 256 identifiers, which needs no lock, and each is handed out once. The constructor then
 * overwrites six bits with the version and variant, leaving 122 random ones.
 */
#include "nvk/RandomID.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

namespace nvk {

namespace {

void fillRandom(std::uint8_t* out, std::size_t count) {
    while (count > 0) {
        // getrandom may deliver fewer bytes than asked, so the loop continues with the rest.
        const ssize_t got = ::getrandom(out, count, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            std::abort();  // no kernel random source: identities cannot be made
        }
        out += got;
        count -= static_cast<std::size_t>(got);
    }
}

// Per-thread buffer so that making an identifier is rarely a system call.
struct RandomPool {
    static constexpr std::size_t kIdentifiers = 256;
    std::array<std::uint8_t, kIdentifiers * 16> bytes;
    // Starting at the end marks the pool as used up, so the first take() fills it.
    std::size_t next = kIdentifiers;

    void take(std::uint8_t* out) {
        if (next == kIdentifiers) {
            fillRandom(bytes.data(), bytes.size());
            next = 0;
        }
        std::memcpy(out, bytes.data() + next * 16, 16);
        // Wipes the slot so that a used identifier does not stay in the pool.
        std::memset(bytes.data() + next * 16, 0, 16);
        ++next;
    }
};

}  // namespace

RandomID::RandomID() {
    thread_local RandomPool pool;
    pool.take(bytes_.data());
    // Keeps the low four bits: 0xAB becomes 0x4B.
    bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40);  // version 4
    bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80);  // RFC 4122 variant
}

std::string RandomID::uuidString() const {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHex[bytes_[i] >> 4];
        text += kHex[bytes_[i] & 0x0F];
    }
    return text;
}

}  // namespace nvk
