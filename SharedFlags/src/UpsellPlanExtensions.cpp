/*
 * Maps an upsell plan to its store offering, names and button title, and decides whether an
 * account's plan type already includes it. Only the plus offering depends on an experiment layer;
 * the rest follows from the arguments and localized strings.
 */
#include "nvk/UpsellPlanExtensions.h"

#include "nvk/Localized.h"

namespace nvk {

const StatsigExperimentLayer& mobileSubscriptionPlanExperimentLayer() {
    static const auto* made = new StatsigExperimentLayer("ios_mobile_subscription_plan", true, true);
    return *made;
}

std::string offeringID(UpsellPlan plan) {
    switch (plan) {
    case UpsellPlan::go: return "go";
    // A missing value or one that is not a string, such as the number 7, gives "default". The
    // layer is read on every call, so the offering can change between calls.
    case UpsellPlan::plus:
        // Recorded where the account module declares this read.
        return mobileSubscriptionPlanExperimentLayer().current()->value<std::string>(
            "plus_offering_id", "default", SourceLocation("Account/UpsellPlan+Extensions", 10, "offeringID"));
    case UpsellPlan::pro: return "pro";
    }
    // Reached only when the value matches no case above; it is then treated as pro, as in the name
    // and title functions below.
    return "pro";
}

std::string_view identifier(UpsellPlan plan) { return accountEnumRawValue(plan); }

std::string_view displayName(UpsellPlan plan) {
    switch (plan) {
    case UpsellPlan::go: return "QuorREL Go";
    case UpsellPlan::plus: return "QuorREL Plus";
    case UpsellPlan::pro: return "QuorREL Pro";
    }
    return "QuorREL Pro";
}

std::string_view shortName(UpsellPlan plan) {
    switch (plan) {
    case UpsellPlan::go: return "Go";
    case UpsellPlan::plus: return "Plus";
    case UpsellPlan::pro: return "Pro";
    }
    return "Pro";
}

std::string accountCallToActionTitle(UpsellPlan plan) {
    switch (plan) {
    case UpsellPlan::go: return Localized::User::upgradeToBasicPlan();
    case UpsellPlan::plus: return Localized::User::getStandardPlan();
    case UpsellPlan::pro: return Localized::User::getPremiumPlan();
    }
    return Localized::User::getPremiumPlan();
}

// The plans are not a ladder: a plus account covers plus but not go, and a go account covers only
// go. Pro and the organisation and education types cover all three.
bool covers(AccountStatusResponseAccountKnownPlanType planType, UpsellPlan plan) {
    using Type = AccountStatusResponseAccountKnownPlanType;
    switch (planType) {
    case Type::guest:
    case Type::free:
    case Type::freeWorkspace: return false;
    case Type::go: return plan == UpsellPlan::go;
    case Type::plus: return plan == UpsellPlan::plus;
    case Type::pro:
    case Type::team:
    case Type::enterprise:
    case Type::business:
    case Type::healthcare:
    case Type::edu:
    case Type::education:
    case Type::k12: return true;
    }
    // A plan type matching no case counts as covering nothing.
    return false;
}

}  // namespace nvk
