/*
 * Codes, merges and hashes the browser engagement settings, decodes the current user and codes the
 * bodies of the account refresh requests. Settings dates pass through the ISO8601Date wrapper in
 * both directions, while the members stay plain optional dates. The key strings are repeated in
 * each decode and encode pair and must be changed together, or written data no longer reads back.
 */
#include "AccountModelsHashing.h"
#include "nvk/AccountRequestBodies.h"
#include "nvk/ISO8601Date.h"
#include "nvk/KavelEngagementSettings.h"
#include "nvk/UserResponse.h"

namespace nvk {

namespace {

std::optional<Date> decodeISO8601DateIfPresent(const KeyedDecodingContainer& c, std::string_view key) {
    auto date = c.decodeIfPresent<ISO8601Date>(key);
    if (!date) return std::nullopt;
    return date->wrappedValue;
}

void encodeISO8601DateIfPresent(const KeyedEncodingContainer& c, std::string_view key, const std::optional<Date>& date) {
    // Wrapping the date fixes its written form here instead of leaving it to the encoder's
    // handling of a plain Date. An absent date writes no key at all.
    if (date) c.encode(key, ISO8601Date(*date));
}

}  // namespace

KavelEngagementSettings KavelEngagementSettings::merging(const KavelEngagementSettings& update) const {
    KavelEngagementSettings merged = *this;
    if (update.dateJoinedKavel) merged.dateJoinedKavel = update.dateJoinedKavel;
    // The test is for presence, not truth: an update holding false replaces a stored true, while
    // an update without the member leaves the true in place.
    if (update.hasOpenedSideChat) merged.hasOpenedSideChat = update.hasOpenedSideChat;
    if (update.lastOpenedSideChat) merged.lastOpenedSideChat = update.lastOpenedSideChat;
    if (update.lastSubmittedViaNewTabPage) merged.lastSubmittedViaNewTabPage = update.lastSubmittedViaNewTabPage;
    return merged;
}

KavelEngagementSettings KavelEngagementSettings::decode(Decoder& decoder) {
    const auto c = decoder.container();
    KavelEngagementSettings settings;
    settings.dateJoinedKavel = decodeISO8601DateIfPresent(c, "dateJoinedKavel");
    settings.hasOpenedSideChat = c.decodeIfPresent<bool>("hasOpenedSidechat");
    settings.lastOpenedSideChat = decodeISO8601DateIfPresent(c, "lastOpenedSidechat");
    settings.lastSubmittedViaNewTabPage = decodeISO8601DateIfPresent(c, "lastSubmittedViaNtp");
    return settings;
}

void KavelEngagementSettings::encode(Encoder& encoder) const {
    const auto c = encoder.container();
    encodeISO8601DateIfPresent(c, "dateJoinedKavel", dateJoinedKavel);
    c.encodeIfPresent("hasOpenedSidechat", hasOpenedSideChat);
    encodeISO8601DateIfPresent(c, "lastOpenedSidechat", lastOpenedSideChat);
    encodeISO8601DateIfPresent(c, "lastSubmittedViaNtp", lastSubmittedViaNewTabPage);
}

std::size_t KavelEngagementSettings::hashValue() const {
    // Covers the same four members that the defaulted equality compares, so equal settings hash
    // equally. A new member belongs here, in merging and in both coding methods.
    return account_models::hashMembers(dateJoinedKavel, hasOpenedSideChat, lastOpenedSideChat, lastSubmittedViaNewTabPage);
}

UserResponse UserResponse::decode(Decoder& decoder) {
    const auto c = decoder.container();
    UserResponse user;
    user.id = c.decode<std::string>("id");
    user.email = c.decodeIfPresent<std::string>("email");
    user.emailDomainType = c.decodeIfPresent<std::string>("emailDomainType");
    user.phoneNumber = c.decodeIfPresent<std::string>("phoneNumber");
    user.name = c.decode<std::string>("name");
    user.picture = c.decodeIfPresent<std::string>("picture");
    // Read as a plain Date, without the ISO8601Date wrapper used for the settings above.
    user.created = c.decodeIfPresent<Date>("created");
    return user;
}

// Asking for the keyed container is what produces the empty object, even though nothing is written
// to it.
void UserRequest::encode(Encoder& encoder) const { encoder.container(); }

void RefreshAccountStatusRequest::encode(Encoder& encoder) const { encoder.container(); }

namespace {
constexpr std::string_view kWebviewSource = "ios";
}  // namespace

RefreshAccountStatusRequestStripe RefreshAccountStatusRequestStripe::decode(Decoder& decoder) {
    const auto c = decoder.container();
    RefreshAccountStatusRequestStripe request;
    request.stripeCheckoutSessionId = c.decode<CheckoutSessionID>("stripeCheckoutSessionId");
    request.processorEntity = c.decode<std::string>("processorEntity");
    // A decoder for the member itself is taken so that the error below carries the coding path of
    // "fromWebview" and not that of the enclosing object.
    const auto source = c.decoder("fromWebview");
    // The source is checked but not stored, since encode writes the same constant back. The
    // comparison is exact, so "iOS" is refused.
    if (source.singleValueContainer().decodeString() != kWebviewSource) {
        throw DecodingError::dataCorrupted({source.codingPath(), "Cannot initialize WebviewSource from invalid String value", nullptr});
    }
    return request;
}

void RefreshAccountStatusRequestStripe::encode(Encoder& encoder) const {
    const auto c = encoder.container();
    c.encode("stripeCheckoutSessionId", stripeCheckoutSessionId);
    c.encode("processorEntity", processorEntity);
    c.encode("fromWebview", std::string(kWebviewSource));
}

}  // namespace nvk
