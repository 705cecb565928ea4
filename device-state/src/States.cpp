/*
 * Maps the state, interface and reason enums to fixed text. The returned views point at string
 * literals, so they stay valid after the object is gone.
 */
#include "nvk/ApplicationState.h"
#include "nvk/NetworkState.h"

namespace nvk {

std::string_view ApplicationState::textValue() const {
    switch (kind_) {
    // The flag matters only for inactive; it separates two texts that share one kind.
    case Kind::inactive: return becomingActive_ ? "becoming_active" : "inactive";
    case Kind::active: return "active";
    case Kind::background: return "background";
    // Breaks to the shared return below, which also catches a value outside the enum. Without a
    // default label, compilers can warn when a new enumerator is not handled.
    case Kind::unknown: break;
    }
    return "unknown";
}

std::string_view NetworkState::textValue() const {
    switch (kind_) {
    case Kind::available: return "available";
    // Written with a space, unlike the underscored interface and reason texts.
    case Kind::maybeAvailable: return "maybe available";
    case Kind::unavailable: return "unavailable";
    case Kind::unknown: break;
    }
    return "unknown";
}

std::string_view textValue(NetworkState::InterfaceType type) {
    using T = NetworkState::InterfaceType;
    switch (type) {
    case T::wifi: return "wifi";
    case T::cellular: return "cellular";
    case T::wiredEthernet: return "wired_ethernet";
    case T::loopback: return "loopback";
    case T::other: return "other";
    case T::unknown: break;
    }
    return "unknown";
}

std::string_view textValue(NetworkState::UnavailableReason reason) {
    using R = NetworkState::UnavailableReason;
    switch (reason) {
    case R::notAvailable: return "not_available";
    case R::cellularDenied: return "cellular_denied";
    case R::wifiDenied: return "wifi_denied";
    case R::localNetworkDenied: return "local_network_denied";
    case R::vpnInactive: return "vpn_inactive";
    case R::unknown: break;
    }
    return "unknown";
}

}  // namespace nvk
