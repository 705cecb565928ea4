/*
 * Turns an account into the user record that is sent to Statsig, and keeps that account in a
 * UserDefaults suite between runs. Plan names are mapped both ways through one table, and the paid
 * flag is worked out from the plan when a user is built or loaded. Loading, storing and removing
 * rely on the same key strings, which have to agree. When a StatsigUser is built, device and app
 * fields are gathered first and the account fields are laid over them, while the email goes only
 * into the private attributes.
 */
#include "nvk/StatsigServiceUser.h"

#include "nvk/BuildInfo.h"

#include <array>
#include <cmath>
#include <utility>

namespace nvk {

namespace {

using PlanCase = StatsigServiceUser::PlanType::Case;

// Both directions of the plan mapping read this table, so a text or a case should appear in one
// row only. The text can differ from the case name: healthcare is "hc". The size has to match the
// rows: too small does not compile, while too large leaves a zeroed row whose empty text would
// match an empty raw value in fromRawValue.
constexpr std::array<std::pair<PlanCase, std::string_view>, 13> kPlanRawValues{{
    {PlanCase::guest, "guest"},
    {PlanCase::free, "free"},
    {PlanCase::go, "go"},
    {PlanCase::plus, "plus"},
    {PlanCase::pro, "pro"},
    {PlanCase::freeWorkspace, "free_workspace"},
    {PlanCase::team, "team"},
    {PlanCase::business, "business"},
    {PlanCase::enterprise, "enterprise"},
    {PlanCase::healthcare, "hc"},
    {PlanCase::education, "education"},
    {PlanCase::edu, "edu"},
    {PlanCase::k12, "k12"},
}};

// An entry that exists but yields no string counts as missing, so callers see one kind of absence.
std::optional<std::string> storedString(const UserDefaults& suite, std::string_view key) {
    auto object = suite.object(key);
    if (object && object->string()) return *object->string();
    return std::nullopt;
}

std::string_view applicationCaseName(BuildInfo::Application application) {
    switch (application) {
        case BuildInfo::Application::quorREL: return "quorREL";
        case BuildInfo::Application::kavel: return "kavel";
        case BuildInfo::Application::unknown: return "unknown";
    }
    // Reached only by a value outside the enumerators, which would otherwise run off the end of
    // the function, and that is undefined behaviour.
    return "unknown";
}

std::string_view platformName(BuildInfo::Platform platform) {
    switch (platform) {
        case BuildInfo::Platform::iOS: return "iOS";
        case BuildInfo::Platform::macOS: return "macOS";
        case BuildInfo::Platform::watchOS: return "watchOS";
        case BuildInfo::Platform::visionOS: return "visionOS";
        // A platform without a case of its own ends up here, so a new one reports as Windows until
        // it gets a case.
        default: return "Windows";
    }
}

}  // namespace

// Does not reject anything: a text the table lacks becomes an unknown plan that carries the text,
// and rawValue gives it back unchanged. The match is exact, so "pro" is a known plan while "Pro"
// is kept as unknown.
StatsigServiceUser::PlanType StatsigServiceUser::PlanType::fromRawValue(std::string_view rawValue) {
    for (const auto& [planCase, text] : kPlanRawValues) {
        if (text == rawValue) return PlanType(planCase);
    }
    return unknown(std::string(rawValue));
}

// The unknown case has no row in the table, so it is answered first from its own text.
// accountCustomFields leaves "plan_type" out when the result is empty.
std::string StatsigServiceUser::PlanType::rawValue() const {
    if (case_ == Case::unknown) return unknownText_;
    for (const auto& [planCase, text] : kPlanRawValues) {
        if (planCase == case_) return std::string(text);
    }
    return {};
}

// Paid plans are listed by name and the rest fall to false: guest, free, freeWorkspace, k12 and
// unknown. A new plan therefore counts as unpaid until it is added here.
bool StatsigServiceUser::PlanType::isPaidUser() const noexcept {
    switch (case_) {
        case Case::go:
        case Case::plus:
        case Case::pro:
        case Case::team:
        case Case::business:
        case Case::enterprise:
        case Case::healthcare:
        case Case::education:
        case Case::edu: return true;
        default: return false;
    }
}

StatsigServiceUser::StatsigServiceUser(std::optional<std::string> id_, std::optional<std::string> accountID_,
                                       std::optional<std::string> organizationID_,
                                       std::optional<std::map<std::string, std::string>> customIDs_,
                                       std::optional<std::string> email_, std::optional<std::string> emailDomainType_,
                                       std::optional<PlanType> planType_, std::optional<bool> hasAnyPaidPlanAccount_,
                                       std::optional<std::int64_t> totalAccounts_,
                                       std::optional<std::string> gracePeriodID_,
                                       std::optional<std::string> storefrontCountryCode_,
                                       std::optional<Date> userCreatedAt_)
    : id(std::move(id_)),
      accountID(std::move(accountID_)),
      organizationID(std::move(organizationID_)),
      customIDs(std::move(customIDs_)),
      email(std::move(email_)),
      emailDomainType(std::move(emailDomainType_)),
      planType(std::move(planType_)),
      hasAnyPaidPlanAccount(hasAnyPaidPlanAccount_),
      totalAccounts(totalAccounts_),
      gracePeriodID(std::move(gracePeriodID_)),
      storefrontCountryCode(std::move(storefrontCountryCode_)),
      userCreatedAt(userCreatedAt_) {
    // Reads the member, because the parameter planType_ has been moved from by now. The flag is
    // worked out once and does not follow a later assignment to planType, which is why
    // loadStoredServiceUser sets both.
    if (planType) isPaidUser = planType->isPaidUser();
}

// Persisted keys: "userID", "accountID", "organizationID", "userEmail",
// "emailDomainType" (read only), "planType", "isPaidUser" (older form,
// read only when "planType" is absent), "hasAnyPaidPlanAccount",
// "totalAccounts", "gracePeriodID" (read only), "storefrontCountryCode",
// "userCreatedAtSeconds" (a date).
std::optional<StatsigServiceUser> loadStoredServiceUser(const std::shared_ptr<UserDefaults>& suite) {
    // No suite gives no user, but an empty suite still gives one, without an ID. Callers have to
    // look at id to tell whether someone is logged in.
    if (!suite) return std::nullopt;
    StatsigServiceUser user;
    if (auto plan = storedString(*suite, "planType")) {
        user.planType = StatsigServiceUser::PlanType::fromRawValue(*plan);
        user.isPaidUser = user.planType->isPaidUser();
    } else {
        user.isPaidUser = suite->boolForKey("isPaidUser");
    }
    user.id = storedString(*suite, "userID");
    user.accountID = storedString(*suite, "accountID");
    user.organizationID = storedString(*suite, "organizationID");
    user.email = storedString(*suite, "userEmail");
    user.emailDomainType = storedString(*suite, "emailDomainType");
    user.gracePeriodID = storedString(*suite, "gracePeriodID");
    user.storefrontCountryCode = storedString(*suite, "storefrontCountryCode");
    user.hasAnyPaidPlanAccount = suite->boolForKey("hasAnyPaidPlanAccount");
    // Stays 0 when the entry is missing or is not an integer, so a loaded user has a value in
    // totalAccounts either way.
    std::int64_t total = 0;
    if (auto object = suite->object("totalAccounts")) {
        if (auto integer = object->integer()) total = *integer;
    }
    user.totalAccounts = total;
    if (auto object = suite->object("userCreatedAtSeconds")) {
        if (auto date = object->date()) {
            user.userCreatedAt = Date(*date);
        }
    }
    return user;
}

void storeServiceUser(const StatsigServiceUser& user, const std::shared_ptr<UserDefaults>& suite) {
    if (!suite) return;
    // An absent value is handed to set as nullopt instead of being skipped, so the call is made
    // for each of these keys whatever the user holds.
    auto setString = [&](const std::optional<std::string>& value, std::string_view key) {
        suite->set(value ? std::optional<PropertyList>(PropertyList(*value)) : std::nullopt, key);
    };
    setString(user.id, "userID");
    setString(user.accountID, "accountID");
    setString(user.organizationID, "organizationID");
    setString(user.email, "userEmail");
    setString(user.planType ? std::optional<std::string>(user.planType->rawValue()) : std::nullopt, "planType");
    // The date is kept in microseconds, rounded to the nearest one. An empty result from the
    // conversion is treated like a missing date: the entry is removed, so an earlier user's date
    // cannot be loaded along with this user.
    const auto createdAt = user.userCreatedAt ? timePointIfRepresentable<std::chrono::microseconds>(
                                                    *user.userCreatedAt, DateRounding::nearest)
                                              : std::nullopt;
    if (createdAt) {
        suite->set(PropertyList(*createdAt), "userCreatedAtSeconds");
    } else {
        suite->removeObject("userCreatedAtSeconds");
    }
    if (user.storefrontCountryCode) suite->set(PropertyList(*user.storefrontCountryCode), "storefrontCountryCode");
    // loadStoredServiceUser falls back to this flag when "planType" is absent, so a leftover one
    // would decide the paid state of a user stored without a plan.
    suite->removeObject("isPaidUser");
}

void removeStoredServiceUser(const std::shared_ptr<UserDefaults>& suite) {
    if (!suite) return;
    // Has to name each key that loadStoredServiceUser reads, the read-only and older ones
    // included. A key left out would outlive the removal and show up in the next user loaded.
    for (const char* key : {"userID", "accountID", "organizationID", "userEmail", "emailDomainType", "isPaidUser",
                            "planType", "hasAnyPaidPlanAccount", "totalAccounts", "gracePeriodID",
                            "storefrontCountryCode", "userCreatedAtSeconds"}) {
        suite->removeObject(key);
    }
}

StatsigUser::CustomFields accountCustomFields(const std::optional<StatsigServiceUser>& user) {
    StatsigUser::CustomFields fields;
    fields["auth_status"] = std::string(user && user->id ? "logged_in" : "logged_out");
    bool internal = false;
    if (user && user->email) {
        const std::string suffix = "@" + std::string(kNorvikEmailDomain);
        const auto& email = *user->email;
        internal = email.size() >= suffix.size() && email.compare(email.size() - suffix.size(), suffix.size(), suffix) == 0;
    }
    fields["is_norvik_internal"] = internal;
    if (!user) return fields;
    if (user->accountID) fields["workspace_id"] = *user->accountID;
    if (user->planType) {
        auto raw = user->planType->rawValue();
        if (!raw.empty()) fields["plan_type"] = std::move(raw);
    }
    if (user->organizationID && !user->organizationID->empty()) fields["organization_id"] = *user->organizationID;
    if (user->emailDomainType && !user->emailDomainType->empty()) fields["email_domain_type"] = *user->emailDomainType;
    return fields;
}

StatsigUser makeStatsigUser(const std::optional<StatsigServiceUser>& user) {
    return makeStatsigUser(user, std::chrono::system_clock::now());
}

StatsigUser makeStatsigUser(const std::optional<StatsigServiceUser>& user, StatsigServiceUser::Date now) {
    StatsigUser::CustomFields custom;
    custom["client_type"] = std::string("ios");
    custom["app_environment"] = std::string("app_store");
    custom["apple_platform"] = std::string(platformName(BuildInfo::platform));
    custom["apple_os_version"] = BuildInfo::osVersion();
    custom["ios.app"] = std::string(applicationCaseName(BuildInfo::application()));
    custom["build_number"] = BuildInfo::buildNumber().value_or("0");
    if (const auto& display = BuildInfo::displayVersion()) custom["ios.display_version"] = *display;
    if (const auto& osBuild = BuildInfo::osBuild()) custom["apple_os_build_number"] = *osBuild;
    if (user) {
        if (user->storefrontCountryCode) custom["app_store_country_code"] = *user->storefrontCountryCode;
        if (user->isPaidUser) custom["has_paid_plan"] = *user->isPaidUser;
        else custom.erase("has_paid_plan");
        if (user->totalAccounts) custom["total_accounts"] = static_cast<double>(*user->totalAccounts);
        else custom.erase("total_accounts");
        if (user->hasAnyPaidPlanAccount) custom["has_any_paid_plan_account"] = *user->hasAnyPaidPlanAccount;
        else custom.erase("has_any_paid_plan_account");
        if (user->gracePeriodID) custom["grace_period_id"] = *user->gracePeriodID;
        else custom.erase("grace_period_id");
        if (user->userCreatedAt) {
            const auto sinceEpoch = std::chrono::duration<double>(user->userCreatedAt->time_since_epoch()).count();
            custom["user_created_at"] = sinceEpoch;
            // Whole seconds and never negative: an age of 90.7 gives 90, and a creation date ahead
            // of now gives 0.
            const auto age = std::chrono::duration<double>(now - *user->userCreatedAt).count();
            custom["seconds_since_user_creation"] = age > 0 ? std::trunc(age) : 0.0;
        }
    }
    // Account fields are written last, so they win over a field of the same name set above. The
    // returned map lives until the loop ends, which allows its values to be moved out.
    for (auto& [key, value] : accountCustomFields(user)) custom[key] = std::move(value);

    StatsigUser statsigUser;
    if (user) {
        statsigUser.userID = user->id;
        if (user->customIDs) {
            for (const auto& [key, value] : *user->customIDs) statsigUser.customIDs[key] = value;
        }
        // Written after the copied customIDs, so the account ID replaces a "workspace_id" entry
        // among them.
        if (user->accountID) statsigUser.customIDs["workspace_id"] = *user->accountID;
        if (user->email) statsigUser.privateAttributes["email"] = *user->email;
    }
    statsigUser.appVersion = BuildInfo::appVersion();
    statsigUser.custom = std::move(custom);
    return statsigUser;
}

namespace StatsigLogAttributes {

std::optional<LogAttributes> attributes(const std::optional<std::string>& accountID) {
    if (!accountID) return std::nullopt;
    return LogAttributes{{"account_id", *accountID}};
}

// No user and a user without an account ID give the same answer: no attributes at all, rather than
// an empty set.
std::optional<LogAttributes> attributes(const std::optional<StatsigServiceUser>& serviceUser) {
    if (!serviceUser) return std::nullopt;
    return attributes(serviceUser->accountID);
}

}  // namespace StatsigLogAttributes

}  // namespace nvk
