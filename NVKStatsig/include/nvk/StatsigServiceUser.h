#pragma once
// The person experiments are evaluated for, as this system describes them,
// its persisted form in the experimentation service's suite, and its
// conversion into the client's user (adding the facts of the running
// build). Also the attribute prefix of the experimentation logs.

#include "nvk/Date.h"
#include "nvk/LogAttributes.h"
#include "nvk/StatsigUser.h"
#include "nvk/UserDefaults.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nvk {

struct StatsigServiceUser {
    // `PlanType`: thirteen named plans and `unknown` carrying any other text.
    class PlanType {
    public:
        enum class Case {
            unknown, guest, free, go, plus, pro, freeWorkspace, team, business, enterprise, healthcare,
            education, edu, k12
        };
        PlanType(Case planCase) : case_(planCase) {}  // NOLINT(google-explicit-constructor)
        static PlanType unknown(std::string text) { return PlanType(Case::unknown, std::move(text)); }
        // Never fails: the exact raw values give their cases, any other text `unknown`.
        static PlanType fromRawValue(std::string_view rawValue);

        Case planCase() const noexcept { return case_; }
        std::string rawValue() const;
        bool isPaidUser() const noexcept;

        friend bool operator==(const PlanType&, const PlanType&) = default;

    private:
        PlanType(Case planCase, std::string text) : case_(planCase), unknownText_(std::move(text)) {}
        Case case_;
        std::string unknownText_;
    };

    using Date = nvk::Date;

    std::optional<std::string> id{};
    std::optional<std::string> accountID{};
    std::optional<std::string> organizationID{};
    std::optional<std::map<std::string, std::string>> customIDs{};
    std::optional<std::string> email{};
    std::optional<std::string> emailDomainType{};
    std::optional<PlanType> planType{};
    // Follows planType; a stored user without a plan takes the older stored flag.
    std::optional<bool> isPaidUser{};
    std::optional<bool> hasAnyPaidPlanAccount{};
    std::optional<std::int64_t> totalAccounts{};
    std::optional<std::string> gracePeriodID{};
    std::optional<std::string> storefrontCountryCode{};
    std::optional<Date> userCreatedAt{};

    StatsigServiceUser() = default;
    // Sets isPaidUser from planType.
    StatsigServiceUser(std::optional<std::string> id, std::optional<std::string> accountID,
                       std::optional<std::string> organizationID,
                       std::optional<std::map<std::string, std::string>> customIDs, std::optional<std::string> email,
                       std::optional<std::string> emailDomainType, std::optional<PlanType> planType,
                       std::optional<bool> hasAnyPaidPlanAccount, std::optional<std::int64_t> totalAccounts,
                       std::optional<std::string> gracePeriodID, std::optional<std::string> storefrontCountryCode,
                       std::optional<Date> userCreatedAt);

    friend bool operator==(const StatsigServiceUser&, const StatsigServiceUser&) = default;
};

// The maker's own e-mail domain ("is_norvik_internal").
inline constexpr std::string_view kNorvikEmailDomain = "norvik.com";

// No suite: none. Otherwise always a user (see the persisted keys in the .cpp).
std::optional<StatsigServiceUser> loadStoredServiceUser(const std::shared_ptr<UserDefaults>& suite);
void storeServiceUser(const StatsigServiceUser& user, const std::shared_ptr<UserDefaults>& suite);
void removeStoredServiceUser(const std::shared_ptr<UserDefaults>& suite);

// The client's user: the build's facts, the user's fields, the account
// fields; the e-mail only among the private attributes.
StatsigUser makeStatsigUser(const std::optional<StatsigServiceUser>& user);
StatsigUser makeStatsigUser(const std::optional<StatsigServiceUser>& user, StatsigServiceUser::Date now);
StatsigUser::CustomFields accountCustomFields(const std::optional<StatsigServiceUser>& user);

namespace StatsigLogAttributes {
inline constexpr std::string_view prefix = "ios.statsig";
std::optional<LogAttributes> attributes(const std::optional<std::string>& accountID);
std::optional<LogAttributes> attributes(const std::optional<StatsigServiceUser>& serviceUser);
}  // namespace StatsigLogAttributes

}  // namespace nvk
