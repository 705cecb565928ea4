#pragma once
// The network's reachability as request metrics record it. A model only:
// nothing in the process measures the network.

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

namespace nvk {

class NetworkState {
public:
    enum class InterfaceType { wifi, cellular, wiredEthernet, loopback, other, unknown };
    enum class UnavailableReason { notAvailable, cellularDenied, wifiDenied, localNetworkDenied, vpnInactive, unknown };
    enum class Kind { available, maybeAvailable, unavailable, unknown };

    static NetworkState available(std::vector<InterfaceType> interfaces) {
        return NetworkState(Kind::available, std::move(interfaces), UnavailableReason::unknown);
    }
    static NetworkState maybeAvailable(std::vector<InterfaceType> interfaces) {
        return NetworkState(Kind::maybeAvailable, std::move(interfaces), UnavailableReason::unknown);
    }
    static NetworkState unavailable(UnavailableReason reason) { return NetworkState(Kind::unavailable, {}, reason); }
    static NetworkState unknown() { return NetworkState(Kind::unknown, {}, UnavailableReason::unknown); }

    Kind kind() const { return kind_; }
    // The interfaces of available and maybeAvailable; empty otherwise.
    const std::vector<InterfaceType>& interfaceTypes() const { return interfaces_; }
    // The reason of unavailable; none otherwise.
    const UnavailableReason* unavailableReason() const { return kind_ == Kind::unavailable ? &reason_ : nullptr; }

    // "available", "maybe available", "unavailable", "unknown".
    std::string_view textValue() const;

    friend bool operator==(const NetworkState& a, const NetworkState& b) {
        if (a.kind_ != b.kind_) return false;
        if (a.kind_ == Kind::unavailable) return a.reason_ == b.reason_;
        return a.interfaces_ == b.interfaces_;
    }

private:
    NetworkState(Kind kind, std::vector<InterfaceType> interfaces, UnavailableReason reason)
        : kind_(kind), interfaces_(std::move(interfaces)), reason_(reason) {}
    Kind kind_;
    std::vector<InterfaceType> interfaces_;
    UnavailableReason reason_;
};

std::string_view textValue(NetworkState::InterfaceType type);
std::string_view textValue(NetworkState::UnavailableReason reason);

// Read by the API client's request metrics on the main thread; nothing
// implements it yet.
class NetworkStateObserver {
public:
    using Date = std::chrono::system_clock::time_point;
    virtual ~NetworkStateObserver() = default;
    virtual NetworkState state() const = 0;
    virtual NetworkState previousState() const = 0;
    virtual std::optional<Date> lastStateChange() const = 0;
};

}  // namespace nvk
