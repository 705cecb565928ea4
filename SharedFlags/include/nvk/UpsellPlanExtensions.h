#pragma once
// What the upsell screens show of a plan and which accounts already have
// it. Nothing here is stored; offeringID(plus) evaluates the subscription
// plan layer on every call, the rest are constants.

#include "nvk/AccountStatusResponse.h"
#include "nvk/FeatureFlagModels.h"
#include "nvk/UpsellPlan.h"

#include <string>
#include <string_view>

namespace nvk {

// "ios_mobile_subscription_plan" (dynamic); made once.
const StatsigExperimentLayer& mobileSubscriptionPlanExperimentLayer();

// The store offering: "go", "pro", and for plus the layer's
// "plus_offering_id" (default "default").
std::string offeringID(UpsellPlan plan);
// "go", "plus", "pro".
std::string_view identifier(UpsellPlan plan);
// "QuorREL Go", "QuorREL Plus", "QuorREL Pro".
std::string_view displayName(UpsellPlan plan);
// "Go", "Plus", "Pro".
std::string_view shortName(UpsellPlan plan);
// The account layer's localized button title ("Upgrade to Go", "Get Plus",
// "Get Pro"); the user layer adds its own callToActionTitle (Users/), and
// both link into one program.
std::string accountCallToActionTitle(UpsellPlan plan);

// Whether an account of this plan type already has what the plan offers.
bool covers(AccountStatusResponseAccountKnownPlanType planType, UpsellPlan plan);

}  // namespace nvk
