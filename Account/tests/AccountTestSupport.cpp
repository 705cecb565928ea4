#include "AccountTestSupport.h"

#include "nvk/APICoding.h"
#include "nvk/MainExecutor.h"
#include "nvk/Sleep.h"
#include "nvk/URLError.h"

#include <nlohmann/json.hpp>

namespace nvk::account_test_support {

std::shared_ptr<test_support::Journal> journal() {
    static const auto made = [] {
        auto value = std::make_shared<test_support::Journal>();
        Log::configure({std::make_shared<test_support::RecordingLoggerType>("recording", value)}, {}, {});
        return value;
    }();
    return made;
}

std::vector<test_support::JournalEvent> takeAccountEvents() {
    static std::size_t seen = 0;
    const auto events = journal()->events();
    std::vector<test_support::JournalEvent> taken;
    for (std::size_t i = seen; i < events.size(); ++i) {
        if (events[i].logName == "account" && (events[i].kind == "log" || events[i].kind == "assertion")) {
            taken.push_back(events[i]);
        }
    }
    seen = events.size();
    return taken;
}

std::vector<std::string> takeAccountRecords() {
    std::vector<std::string> records;
    for (const auto& event : takeAccountEvents()) {
        records.push_back(std::string(event.level == LogLevel::error ? "error" : "info") + ":" + event.message);
    }
    return records;
}

std::string entryJSON(const EntrySpec& spec) {
    nlohmann::json account{{"account_id", spec.id},
                           {"structure", spec.structure},
                           {"account_user_role", spec.role},
                           {"plan_type", spec.planType}};
    if (spec.pictureURL) account["profile_picture_url"] = *spec.pictureURL;
    nlohmann::json entitlement{{"has_active_subscription", spec.hasActiveSubscription},
                               {"subscription_plan", spec.subscriptionPlan}};
    if (spec.expiresAt) entitlement["expires_at"] = *spec.expiresAt;
    nlohmann::json value{{"account", account},
                         {"last_active_subscription",
                          {{"purchase_origin_platform", spec.purchaseOrigin}, {"will_renew", spec.willRenew}}},
                         {"entitlement", entitlement}};
    if (spec.features) value["features"] = *spec.features;
    return value.dump();
}

AccountStatusResponseAccountInfo entry(const EntrySpec& spec) {
    return APICoding::decoder().decode<AccountStatusResponseAccountInfo>(entryJSON(spec));
}

AccountStatusResponse response(const std::vector<EntrySpec>& entries, const std::vector<std::string>& ordering) {
    nlohmann::json accounts = nlohmann::json::object();
    for (const auto& spec : entries) accounts[spec.id] = nlohmann::json::parse(entryJSON(spec));
    // Workspace IDs as map keys pass the API decoder's key conversion:
    // the tests use IDs without underscores.
    const nlohmann::json body{{"accounts", accounts}, {"account_ordering", ordering}};
    return APICoding::decoder().decode<AccountStatusResponse>(body.dump());
}

AnyPublisher<std::optional<APIResponse>, Never> FakeAccountAPI::apiResponsePublisher() const {
    return eraseToAnyPublisher(responses_);
}

void FakeAccountAPI::publish(std::optional<int> status) {
    if (!status) {
        responses_.send(std::nullopt);
        return;
    }
    responses_.send(APIResponse{APIResponse::RequestType::api(*URL::parse("https://api.example/backend-api/x")),
                                *status, std::nullopt});
}

Async<AccountStatusResponse> FakeAccountAPI::answer() {
    co_await MainExecutor::shared().hop();
    ++calls_;
    const Answer scripted = answers_.empty() ? Answer{} : answers_[std::min(next_++, answers_.size() - 1)];
    co_await nvk::sleep(Duration::seconds(scripted.seconds));
    if (!scripted.response) throw URLError(URLError::Code::badServerResponse);
    co_return *scripted.response;
}

Async<AccountStatusResponse> FakeAccountAPI::accountStatus() { return answer(); }

Async<AccountStatusResponse> FakeAccountAPI::refreshAccountStatus(bool) { return answer(); }
Async<void> FakeAccountAPI::refreshAccountStatus(RefreshAccountStatusRequestStripe::CheckoutSessionID, std::string) {
    co_return;
}
Async<void> FakeAccountAPI::exportAccountData() { co_return; }
Async<void> FakeAccountAPI::deleteAccount() { co_return; }

std::shared_ptr<PublishedProperty<std::optional<Account>>> FakeAccountManager::defaultAccountPublisher() const {
    return std::make_shared<PublishedProperty<std::optional<Account>>>(default_);
}
std::shared_ptr<PublishedProperty<std::vector<Account>>> FakeAccountManager::accountsPublisher() const {
    return std::make_shared<PublishedProperty<std::vector<Account>>>(accounts_);
}
std::shared_ptr<PublishedProperty<bool>> FakeAccountManager::isFetchingAccountsPublisher() const {
    return std::make_shared<PublishedProperty<bool>>(fetching_);
}
std::optional<Account> FakeAccountManager::account(const WorkspaceID& workspaceID) const {
    for (const auto& account : accounts_->value()) {
        if (account.workspaceID == workspaceID) return account;
    }
    return std::nullopt;
}
std::shared_ptr<AccountContainer> FakeAccountManager::accountContainer(const WorkspaceID& workspaceID) {
    return std::make_shared<AccountContainer>(workspaceID.rawValue(), "user");
}
Async<AccountManagerAccountInfo> FakeAccountManager::refreshAccountStatus(WorkspaceID, bool) {
    throw URLError(URLError::Code::unsupportedURL);
    co_return AccountManagerAccountInfo{};
}
Async<AccountManagerAccountInfo> FakeAccountManager::refreshAccounts() {
    throw URLError(URLError::Code::unsupportedURL);
    co_return AccountManagerAccountInfo{};
}
Async<void> FakeAccountManager::refreshAccountStatus(WorkspaceID, RefreshAccountStatusRequestStripe::CheckoutSessionID,
                                                     std::string) {
    co_return;
}

}  // namespace nvk::account_test_support
