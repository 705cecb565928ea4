/*
 * Holds a sheet height as a kind with its value and converts it to the toolkit's detent. The way
 * back has no direct inverse, so a selected detent is found by converting each candidate and
 * comparing.
 */
#include "nvk/ReliablePresentationDetent.h"

#include <cstring>

namespace nvk {

ui::PresentationDetent ReliablePresentationDetent::presentationDetent() const {
    switch (kind_) {
        case Kind::large: return ui::PresentationDetent::large();
        case Kind::medium: return ui::PresentationDetent::medium();
        case Kind::height: return ui::PresentationDetent::height(value_);
        case Kind::fraction: return ui::PresentationDetent::fraction(value_);
        case Kind::custom: return ui::PresentationDetent::custom(type_, height_);
    }
    // Reached only if kind_ holds a value outside the enumeration.
    return ui::PresentationDetent::large();
}

std::size_t ReliablePresentationDetent::hashValue() const {
    std::size_t h = std::hash<int>{}(static_cast<int>(kind_));
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    if (kind_ == Kind::height || kind_ == Kind::fraction) {
        // The two zeros compare equal but differ in their bits, and equal values must hash alike.
        const double v = value_ == 0 ? 0.0 : value_;  // -0 hashes as +0
        std::uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        mix(std::hash<std::uint64_t>{}(bits));
    } else if (kind_ == Kind::custom) {
        // The height function stays out of the hash, so custom detents of the same type collide
        // whatever it is.
        mix(std::hash<const void*>{}(type_));
    }
    return h;
}

ReliablePresentationDetent ReliablePresentationDetent::fromSelection(const std::vector<ReliablePresentationDetent>& set,
                                                                     const ReliablePresentationDetent& current,
                                                                     const ui::PresentationDetent& d) {
    // Large and medium are recognised even when the set does not list them. Other detents must
    // match a candidate, the first match wins, and without one the current selection stays.
    if (d == ui::PresentationDetent::large()) return large();
    if (d == ui::PresentationDetent::medium()) return medium();
    for (const auto& candidate : set) {
        if (candidate.presentationDetent() == d) return candidate;
    }
    return current;
}

}  // namespace nvk
