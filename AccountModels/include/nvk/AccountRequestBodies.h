#pragma once
// Request bodies of the account endpoints.

#include "nvk/Codable.h"
#include "nvk/Tagged.h"

#include <string>

namespace nvk {

// The purchase-verification refresh: no fields, written as {}.
struct RefreshAccountStatusRequest {
    void encode(Encoder& encoder) const;
};

// The checkout-session refresh. "fromWebview" is always "ios" and takes no
// storage; decoding requires all three keys and refuses another source.
struct RefreshAccountStatusRequestStripe {
    using CheckoutSessionID = Tagged<RefreshAccountStatusRequestStripe>;

    CheckoutSessionID stripeCheckoutSessionId{""};
    std::string processorEntity;

    static RefreshAccountStatusRequestStripe decode(Decoder& decoder);
    void encode(Encoder& encoder) const;
    friend bool operator==(const RefreshAccountStatusRequestStripe&, const RefreshAccountStatusRequestStripe&) = default;
};

}  // namespace nvk
