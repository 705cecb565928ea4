#pragma once
// The current-user endpoint on the account-agnostic client (`me()`), and
// the call-to-action labels and symbols of the upsell plans.
//
// me(api): GET <backend root>/me?include_groups=true with the client's
// credentials, retry policy standard, the default 60 s time-out, decoded as
// UserResponse. A first attempt that loses its connection (NSURLErrorDomain
// -1005) is followed, one second later on the continuous clock (the
// executor's timer), by exactly one more; a cancellation of that wait only
// ends it early. Every other failure is thrown at once. Runs in the
// caller's task.

#include "nvk/AccountAgnosticAPI.h"
#include "nvk/Async.h"
#include "nvk/UpsellPlan.h"
#include "nvk/UserResponse.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace nvk {

Async<UserResponse> me(std::shared_ptr<AccountAgnosticAPI> api);
// me()'s attempts and its one retry, with the attempt given.
Async<UserResponse> meWithRetry(std::function<Async<UserResponse>()> attempt);

// The endpoint's address under a backend root.
URL meURL(const URL& backendRoot);

// `UpsellPlan.callToActionTitle`, in the device language.
std::string callToActionTitle(UpsellPlan plan);
// `UpsellPlan.symbolImage`: the name of the plan's symbol in the design
// system's asset catalogue ("NorvIK.Symbols.<name>").
std::string_view symbolImageName(UpsellPlan plan);

}  // namespace nvk
