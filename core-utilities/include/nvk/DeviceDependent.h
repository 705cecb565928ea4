#pragma once
// One value for phones and one for tablets and desktops; value() hands out
// the one that fits the build (BuildInfo::isPadOrMac, true in this desktop
// build, so always padOrMac). Plain value; no synchronisation.

#include "nvk/BuildInfo.h"
#include "nvk/Hashing.h"

#include <concepts>
#include <cstddef>
#include <functional>
#include <utility>

namespace nvk {

template <class T>
struct DeviceDependent {
    T phone;
    T padOrMac;

    DeviceDependent(T phoneValue, T padOrMacValue) : phone(std::move(phoneValue)), padOrMac(std::move(padOrMacValue)) {}
    // The same value for both.
    explicit DeviceDependent(const T& value) : phone(value), padOrMac(value) {}
    // padOrMac is makePadOrMac(makePhoneLike), called once; it may call the
    // first producer or ignore it.
    template <class First, class Second>
        requires std::invocable<Second&, First&> && std::convertible_to<std::invoke_result_t<Second&, First&>, T>
    DeviceDependent(T phoneValue, First makePhoneLike, Second makePadOrMac)
        : phone(std::move(phoneValue)), padOrMac(makePadOrMac(makePhoneLike)) {}

    const T& value() const {
        if constexpr (BuildInfo::isPadOrMac) {
            return padOrMac;
        } else {
            return phone;
        }
    }

    friend bool operator==(const DeviceDependent& a, const DeviceDependent& b)
        requires std::equality_comparable<T>
    {
        return a.phone == b.phone && a.padOrMac == b.padOrMac;
    }
};

}  // namespace nvk

template <nvk::Hashable T>
struct std::hash<nvk::DeviceDependent<T>> {
    std::size_t operator()(const nvk::DeviceDependent<T>& value) const noexcept {
        std::size_t seed = 0;
        nvk::hashCombine(seed, value.phone);
        nvk::hashCombine(seed, value.padOrMac);
        return seed;
    }
};
