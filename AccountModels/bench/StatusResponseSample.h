/*
 * Builds one large account-status JSON text and keeps it for the life of the process, so the
 * benchmarks measure against identical bytes. Each account is derived from its index, which makes
 * the body the same on every run with the same feature list. The accounts go into an object keyed
 * by ID, and the same IDs go into the ordering array.
 */
#pragma once
// The account-status body of the account benchmarks: 50 accounts with all
// 14 features each, in the server's words.

#include "nvk/AccountStatusResponse.h"

#include "nvk/JSON.h"

#include <string>

namespace nvk::account_bench {

constexpr int kAccounts = 50;

// The text is built on the first call, so a benchmark should call this before its timed loop. The
// returned reference stays valid afterwards.
inline const std::string& statusBody() {
    static const std::string body = [] {
        nlohmann::json accounts = nlohmann::json::object();
        nlohmann::json ordering = nlohmann::json::array();
        nlohmann::json features = nlohmann::json::array();
        // The features come from the model's own list, so the body grows when a feature is added
        // there.
        for (const auto feature : nvk::allKnownAccountStatusResponseFeatures()) {
            features.push_back(std::string(nvk::accountEnumRawValue(feature)));
        }
        for (int i = 0; i < kAccounts; ++i) {
            // The suffix runs from 100000000000 to 100000000049, always twelve digits, so the IDs
            // have equal length.
            const std::string id = "0b6f1c2e-5d4a-4e8b-9c1d-" + std::to_string(100000000000 + i);
            // A braced list becomes a JSON object when each element is a pair starting with a
            // string, hence the doubled braces. Only index 0 is personal. The expiry keeps a
            // fraction: index 3 gives 1767225603.25.
            accounts[id] = {
                {"account",
                 {{"account_id", id},
                  {"account_user_id", "user-Xy7Zq__" + id},
                  {"organization_id", "org-" + std::to_string(i)},
                  {"name", "Workspace " + std::to_string(i)},
                  {"is_deactivated", false},
                  {"structure", i == 0 ? "personal" : "workspace"},
                  {"account_user_role", "account-owner"},
                  {"plan_type", i == 0 ? "plus" : "team"},
                  {"profile_picture_url", "https://cdn.example.com/pictures/" + std::to_string(i) + ".png"},
                  {"account_residency_region", "no_constraint"},
                  {"user_segmentation_info", {{"has_seen_pricing_page30_d", true}}}}},
                {"last_active_subscription", {{"purchase_origin_platform", "quorrel_web"}, {"will_renew", true}}},
                {"entitlement",
                 {{"has_active_subscription", true},
                  {"subscription_plan", "quorrelteamplan"},
                  {"expires_at", 1767225600.25 + i},
                  {"grace_period_id", "grace-" + std::to_string(i)}}},
                {"features", features},
                {"can_access_with_session", true},
                {"sso_connection_name", "okta-" + std::to_string(i)},
                {"eligible_promo_campaigns",
                 {{"spring_sale", {{"id", "camp-1"}, {"metadata", {{"ios_intro_offer_override_config", {{"jwt", "a.b.c"}, {"eligible", true}}}}}}}}},
            };
            // Each entry must also be a key of accounts: the 40,000-feature benchmark finds its
            // account through the first one.
            ordering.push_back(id);
        }
        return nlohmann::json{{"accounts", accounts}, {"account_ordering", ordering}}.dump();
    }();
    return body;
}

}  // namespace nvk::account_bench
