/*
 * Collects the account log's records, builds decoded status responses from short field
 * descriptions, and answers account requests without a server. Field descriptions are first turned
 * into JSON and then read by the API decoder, so a test's values pass through the same decoding as
 * a reply's text. The fake API takes its answers from a script and waits on the main executor, so
 * a request finishes only as that executor's clock is advanced. The fake manager serves its
 * lookups and publishers from the properties it holds.
 */
#include "AccountTestSupport.h"

#include "nvk/APICoding.h"
#include "nvk/MainExecutor.h"
#include "nvk/Sleep.h"
#include "nvk/URLError.h"

#include "nvk/JSON.h"

namespace nvk::account_test_support {

// The static initialiser runs on the first call and installs the recording logger then, so a test
// calls this before the code whose records it wants to read. Later calls return the same journal
// and leave the logging setup alone.
std::shared_ptr<test_support::Journal> journal() {
    static const auto made = [] {
        auto value = std::make_shared<test_support::Journal>();
        Log::configure({std::make_shared<test_support::RecordingLoggerType>("recording", value)}, {}, {});
        return value;
    }();
    return made;
}

// Keeps one cursor for the whole process, shared with takeAccountRecords(), so events taken
// through either function are not returned by the other. With 5 events in the journal and the
// cursor at 3, it examines events 3 and 4 and leaves the cursor at 5.
std::vector<test_support::JournalEvent> takeAccountEvents() {
    static std::size_t seen = 0;
    const auto events = journal()->events();
    std::vector<test_support::JournalEvent> taken;
    for (std::size_t i = seen; i < events.size(); ++i) {
        if (events[i].logName == "account" && (events[i].kind == "log" || events[i].kind == "assertion")) {
            taken.push_back(events[i]);
        }
    }
    // The cursor also passes the events that were filtered out, so other logs' records are not
    // examined again.
    seen = events.size();
    return taken;
}

std::vector<std::string> takeAccountRecords() {
    std::vector<std::string> records;
    for (const auto& event : takeAccountEvents()) {
        // Any level other than error is written as "info", so a test that must tell the other
        // levels apart needs takeAccountEvents().
        records.push_back(std::string(event.level == LogLevel::error ? "error" : "info") + ":" + event.message);
    }
    return records;
}

std::string entryJSON(const EntryFields& fields) {
    nlohmann::json account{{"account_id", fields.id},
                           {"structure", fields.structure},
                           {"account_user_role", fields.role},
                           {"plan_type", fields.planType}};
    // An unset optional leaves its key out altogether instead of writing null; the expiry and the
    // features below do the same.
    if (fields.pictureURL) account["profile_picture_url"] = *fields.pictureURL;
    nlohmann::json entitlement{{"has_active_subscription", fields.hasActiveSubscription},
                               {"subscription_plan", fields.subscriptionPlan}};
    if (fields.expiresAt) entitlement["expires_at"] = *fields.expiresAt;
    nlohmann::json value{{"account", account},
                         {"last_active_subscription",
                          {{"purchase_origin_platform", fields.purchaseOrigin}, {"will_renew", fields.willRenew}}},
                         {"entitlement", entitlement}};
    if (fields.features) value["features"] = *fields.features;
    return value.dump();
}

AccountStatusResponseAccountInfo entry(const EntryFields& fields) {
    return APICoding::decoder().decode<AccountStatusResponseAccountInfo>(entryJSON(fields));
}

AccountStatusResponse response(const std::vector<EntryFields>& entries, const std::vector<std::string>& ordering) {
    nlohmann::json accounts = nlohmann::json::object();
    // Entries are keyed by ID, so a repeated ID keeps only the last entry. The ordering is passed
    // on unchecked and may name IDs that have no entry.
    for (const auto& fields : entries) accounts[fields.id] = nlohmann::json::parse(entryJSON(fields));
    // Workspace IDs as map keys pass the API decoder's key conversion:
    // the tests use IDs without underscores.
    const nlohmann::json body{{"accounts", accounts}, {"account_ordering", ordering}};
    return APICoding::decoder().decode<AccountStatusResponse>(body.dump());
}

AnyPublisher<std::optional<APIResponse>, Never> FakeAccountAPI::apiResponsePublisher() const {
    return eraseToAnyPublisher(responses_);
}

// Without a status it sends an empty value, the same as the subject's starting state; otherwise it
// sends a response with that code for one fixed request.
void FakeAccountAPI::publish(std::optional<int> status) {
    if (!status) {
        responses_.send(std::nullopt);
        return;
    }
    responses_.send(APIResponse{APIResponse::RequestType::api(*URL::parse("https://api.example/backend-api/x")),
                                *status, std::nullopt});
}

// Serves both status requests from one script and one position. The hop comes first so that the
// counter and the position change on the main executor. The call is counted before the wait, so
// pending and failing requests are included in calls().
Async<AccountStatusResponse> FakeAccountAPI::answer() {
    co_await MainExecutor::shared().hop();
    ++calls_;
    // With three answers, successive calls use indexes 0, 1, 2, 2 and so on. An empty script gives
    // a default Answer, which has no response and so fails after one second. The copy keeps a
    // waiting request's answer unchanged if script() is called meanwhile.
    const Answer scripted = answers_.empty() ? Answer{} : answers_[std::min(next_++, answers_.size() - 1)];
    co_await nvk::sleep(Duration::seconds(scripted.seconds));
    if (!scripted.response) throw URLError(URLError::Code::badServerResponse);
    // Runs after the wait but before the result is returned, so the hook can change state that the
    // requester will find when it resumes. A failing answer has already thrown above and skips it.
    if (onAnswer_) onAnswer_();
    co_return *scripted.response;
}

Async<AccountStatusResponse> FakeAccountAPI::accountStatus() { return answer(); }

Async<AccountStatusResponse> FakeAccountAPI::refreshAccountStatus(bool) { return answer(); }
Async<void> FakeAccountAPI::refreshAccountStatus(RefreshAccountStatusRequestStripe::CheckoutSessionID, std::string) {
    co_return;
}
Async<void> FakeAccountAPI::exportAccountData() { co_return; }
Async<void> FakeAccountAPI::deleteAccount() { co_return; }

// Each call builds a new wrapper around the same underlying property; the two publishers below
// work alike, which is how setAccounts() reaches them.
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
// Makes a new container on each call, with the fixed user "user", whether or not the workspace is
// in the account list.
std::shared_ptr<AccountContainer> FakeAccountManager::accountContainer(const WorkspaceID& workspaceID) {
    return std::make_shared<AccountContainer>(workspaceID.rawValue(), "user");
}
Async<AccountManagerAccountInfo> FakeAccountManager::refreshAccountStatus(WorkspaceID, bool) {
    throw URLError(URLError::Code::unsupportedURL);
    // Never reached, but it makes the function a coroutine, so the error arrives through the
    // Async; without it the throw would leave the call itself. The same holds for
    // refreshAccounts().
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
