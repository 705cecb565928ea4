/*
 * Implements a text value whose copies share one reference-counted buffer, each holder keeping its
 * own length. Copying raises the count, truncating shortens the holder's length, and appending
 * writes into the shared buffer if the holder can claim the bytes right after its own text;
 * otherwise the text moves to a larger buffer. The `used` mark decides who may claim, so two
 * holders cannot both write the same bytes.
 */
#include "nvk/SharedText.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>

namespace nvk {

// The header, then capacity bytes in the same allocation.
struct SharedText::Storage {
    std::atomic<std::size_t> references{1};
    // The bytes written so far: no holder reads past them, and only the
    // holder that claims bytes past them writes there.
    std::atomic<std::size_t> used{0};
    std::size_t capacity = 0;

    char* bytes() noexcept { return reinterpret_cast<char*>(this + 1); }
};

namespace {

constexpr std::size_t kSmallestGrownCapacity = 32;

std::size_t largestSize() noexcept { return std::numeric_limits<std::size_t>::max() / 4; }

}  // namespace

// The caller owns the one reference the count starts with; `used` is 0 until the caller sets it.
SharedText::Storage* SharedText::allocate(std::size_t capacity) {
    void* memory = ::operator new(sizeof(Storage) + capacity);
    auto* storage = new (memory) Storage();
    storage->capacity = capacity;
    return storage;
}

void SharedText::release(Storage* storage) noexcept {
    // fetch_sub gives the count before the drop, so 1 means this was the last holder.
    if (storage == nullptr || storage->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    storage->~Storage();
    ::operator delete(storage);
}

SharedText::SharedText(std::string_view text) : length_(text.size()) {
    if (text.empty()) return;
    if (text.size() > largestSize()) throw std::length_error("SharedText");
    storage_ = allocate(text.size());
    std::memcpy(storage_->bytes(), text.data(), text.size());
    storage_->used.store(text.size(), std::memory_order_relaxed);
}

SharedText::SharedText(const SharedText& other) noexcept : storage_(other.storage_), length_(other.length_) {
    if (storage_ != nullptr) storage_->references.fetch_add(1, std::memory_order_relaxed);
}

SharedText::SharedText(SharedText&& other) noexcept : storage_(other.storage_), length_(other.length_) {
    other.storage_ = nullptr;
    other.length_ = 0;
}

SharedText& SharedText::operator=(const SharedText& other) noexcept {
    if (this != &other) {
        if (other.storage_ != nullptr) other.storage_->references.fetch_add(1, std::memory_order_relaxed);
        release(storage_);
        storage_ = other.storage_;
        length_ = other.length_;
    }
    return *this;
}

SharedText& SharedText::operator=(SharedText&& other) noexcept {
    if (this != &other) {
        release(storage_);
        storage_ = other.storage_;
        length_ = other.length_;
        other.storage_ = nullptr;
        other.length_ = 0;
    }
    return *this;
}

SharedText::~SharedText() { release(storage_); }

const char* SharedText::data() const noexcept { return storage_ != nullptr ? storage_->bytes() : ""; }

void SharedText::append(std::string_view more) {
    if (more.empty()) return;
    // `length_` stays at or below largestSize(), so neither this subtraction nor `2 * length_`
    // below can wrap.
    if (more.size() > largestSize() - length_) throw std::length_error("SharedText");
    const std::size_t wanted = length_ + more.size();
    if (storage_ != nullptr && wanted <= storage_->capacity) {
        // Alone with the storage, bytes past this text are no one's: a
        // truncated text grows in place again.
        if (storage_->references.load(std::memory_order_acquire) == 1) {
            storage_->used.store(length_, std::memory_order_relaxed);
        }
        std::size_t expected = length_;
        // The claim succeeds only if the used bytes end where this text ends. When two copies of
        // length 10 both append, one moves `used` on from 10; the other then finds a different
        // value and gets its own buffer.
        if (storage_->used.compare_exchange_strong(expected, wanted, std::memory_order_acq_rel)) {
            std::memcpy(storage_->bytes() + length_, more.data(), more.size());
            length_ = wanted;
            return;
        }
    }
    // A 5-byte text gaining 3 gets max(8, 10, 32) = 32 bytes; doubling keeps repeated appends from
    // copying each time. Allocation comes before the text changes, so if it throws the text is as
    // it was.
    Storage* grown = allocate(std::max({wanted, 2 * length_, kSmallestGrownCapacity}));
    if (length_ != 0) std::memcpy(grown->bytes(), storage_->bytes(), length_);
    std::memcpy(grown->bytes() + length_, more.data(), more.size());
    grown->used.store(wanted, std::memory_order_relaxed);
    // Released only after both copies, since `more` may point into the old buffer.
    release(storage_);
    storage_ = grown;
    length_ = wanted;
}

// The bytes and `used` stay, so a shared holder cut from 10 to 4 fails the claim at its next
// append and copies instead of overwriting the others' text.
void SharedText::truncate(std::size_t length) noexcept { length_ = std::min(length_, length); }

std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.view(); }

}  // namespace nvk
