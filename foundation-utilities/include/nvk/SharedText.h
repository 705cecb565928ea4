#pragma once
// An immutable text whose copies share their bytes, and which grows at its
// end without copying what it holds.
//
// A SharedText is a length into a reference-counted storage whose bytes
// only ever grow at the end: the bytes a holder reads (its first size())
// are never written again, whoever appends, so copies may go to other
// threads freely and be read there while another copy appends.
// - append() writes in place when this holder's text ends where the
//   storage's written bytes end and the capacity allows, claiming those
//   bytes atomically (of two copies of one text appending at once, one
//   writes in place and the other copies); otherwise it copies its text
//   into a new storage with room to double. So a text grown by appends
//   costs copying linear in its final size, however many of its earlier
//   states are still held.
// - truncate() only shortens this holder's view.
// A holder keeps its whole storage alive, so a short prefix of a long text
// holds the long text's bytes.
//
// Like std::string, one SharedText object is not changed while another
// thread reads that same object.

#include <atomic>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

namespace nvk {

class SharedText {
public:
    SharedText() noexcept = default;
    explicit SharedText(std::string_view text);
    SharedText(const SharedText& other) noexcept;
    SharedText(SharedText&& other) noexcept;
    SharedText& operator=(const SharedText& other) noexcept;
    SharedText& operator=(SharedText&& other) noexcept;
    ~SharedText();

    std::string_view view() const noexcept { return {data(), length_}; }
    operator std::string_view() const noexcept { return view(); }  // NOLINT(google-explicit-constructor)
    operator std::string() const { return std::string(view()); }   // NOLINT(google-explicit-constructor)
    std::string str() const { return std::string(view()); }

    // Not terminated: read size() bytes.
    const char* data() const noexcept;
    std::size_t size() const noexcept { return length_; }
    std::size_t length() const noexcept { return length_; }
    bool empty() const noexcept { return length_ == 0; }
    const char* begin() const noexcept { return data(); }
    const char* end() const noexcept { return data() + length_; }
    char operator[](std::size_t at) const noexcept { return data()[at]; }
    bool starts_with(std::string_view prefix) const noexcept { return view().starts_with(prefix); }

    // Throws std::length_error past the largest size.
    void append(std::string_view more);
    // Keeps the first length bytes; a longer length changes nothing.
    void truncate(std::size_t length) noexcept;

    friend bool operator==(const SharedText& a, const SharedText& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const SharedText& a, std::string_view b) noexcept { return a.view() == b; }
    friend std::ostream& operator<<(std::ostream& out, const SharedText& text);

private:
    struct Storage;
    static Storage* allocate(std::size_t capacity);
    static void release(Storage* storage) noexcept;

    Storage* storage_ = nullptr;
    std::size_t length_ = 0;
};

}  // namespace nvk
