#include "nvk/UserEndpoint.h"

#include "nvk/BaseAPIRequests.h"
#include "nvk/CustomLocalizedStringKey.h"
#include "nvk/ErrorClassification.h"
#include "nvk/Localized.h"
#include "nvk/Sleep.h"
#include "nvk/URLComponents.h"

namespace nvk {

namespace {

Async<UserResponse> getMe(std::shared_ptr<AccountAgnosticAPI> api, URL url) {
    // Named, not braced temporaries of the awaited call (coroutine rules).
    BaseAPI::RequestOptions options{.retryPolicy = BaseAPI::RetryPolicy::standard};
    options.location = SourceLocation{"Users/AccountAgnosticAPI+User", 0, "me()"};
    co_return co_await api->get<UserResponse>(std::move(url), std::move(options));
}

}  // namespace

URL meURL(const URL& backendRoot) {
    URLComponents components(backendRoot.appendingPathComponent("me"));
    components.setQueryItems(std::vector<URLQueryItem>{URLQueryItem{"include_groups", std::string("true")}});
    return *components.url();
}

Async<UserResponse> me(std::shared_ptr<AccountAgnosticAPI> api) {
    const URL url = meURL(api->backendRoot());
    // Named before the await (coroutine rules: GCC 12 destroys a capturing
    // lambda written inside the co_await twice).
    std::function<Async<UserResponse>()> attempt = [api, url] { return getMe(api, url); };
    co_return co_await meWithRetry(std::move(attempt));
}

Async<UserResponse> meWithRetry(std::function<Async<UserResponse>()> attempt) {
    try {
        co_return co_await attempt();
    } catch (const Error& error) {
        if (!isNetworkConnectionLost(error)) throw;
    }
    // One second on the executor's timer: a sleep for the delay waits what
    // a sleep until the continuous clock's now plus the delay waits.
    try {
        co_await sleep(Duration::seconds(1));
    } catch (const CancellationError&) {
        // The second attempt goes out anyway.
    }
    co_return co_await attempt();
}

std::string callToActionTitle(UpsellPlan plan) {
    switch (plan) {
    case UpsellPlan::go: return Localized::User::upgradeToBasicPlan();
    case UpsellPlan::plus: return CustomLocalizedStringKey("Get Plus to Chat").localizedString();
    case UpsellPlan::pro: return Localized::User::getPremiumPlan();
    }
    return {};
}

std::string_view symbolImageName(UpsellPlan plan) {
    switch (plan) {
    case UpsellPlan::go: return "NorvIK.Symbols.goPlanFilled";
    case UpsellPlan::plus: return "NorvIK.Symbols.twoSparklesFilled";
    case UpsellPlan::pro: return "NorvIK.Symbols.diamond";
    }
    return {};
}

}  // namespace nvk
