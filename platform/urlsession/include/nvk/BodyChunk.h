#pragma once
// One chunk of a data task's body: read-only bytes, shared by its copies.
// A chunk the session made keeps its storage until the last copy goes, then
// hands it back to the session for a later chunk, so a steady body costs no
// allocation and no fresh pages, whichever thread lets the chunk go.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace nvk {

namespace detail {
class BodyChunkPool;
}

class BodyChunk {
public:
    BodyChunk() noexcept = default;
    // Takes the vector's storage as it is (no copy).
    BodyChunk(std::vector<std::uint8_t> bytes);  // NOLINT(google-explicit-constructor)

    const std::uint8_t* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const std::uint8_t* begin() const noexcept { return data_; }
    const std::uint8_t* end() const noexcept { return data_ + size_; }
    std::uint8_t operator[](std::size_t index) const noexcept { return data_[index]; }
    std::span<const std::uint8_t> bytes() const noexcept { return {data_, size_}; }
    std::vector<std::uint8_t> toVector() const { return {begin(), end()}; }

    // Same bytes.
    friend bool operator==(const BodyChunk& lhs, const BodyChunk& rhs) noexcept;

private:
    friend class detail::BodyChunkPool;
    BodyChunk(std::shared_ptr<const void> owner, const std::uint8_t* data, std::size_t size) noexcept
        : owner_(std::move(owner)), data_(data), size_(size) {}

    std::shared_ptr<const void> owner_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace nvk
