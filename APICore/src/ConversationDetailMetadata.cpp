/*
 * Decodes the metadata attached to a conversation error: banner, blocked features, model limits,
 * limit progress and two plain strings. ConversationDetailMetadata::decode is the entry point, and
 * the nested objects and list elements are read through their own types. The only required field
 * is a blocked feature's name, so sparse metadata still decodes. Known values for calls to action,
 * feature names and stream formats are tied to their wire strings by tables, which one pair of
 * helpers searches in both directions.
 */
#include "nvk/ConversationDetailMetadata.h"

#include <array>
#include <utility>

namespace nvk {

namespace {

template <class E, std::size_t N>
std::optional<E> caseFor(const std::array<std::pair<E, std::string_view>, N>& table, const std::string& raw) {
    // The comparison is exact, including case: "get_plus" finds getPlus, "Get_Plus" finds nothing.
    // The first match wins, so a text repeated in a table would never reach its later row.
    for (const auto& [value, text] : table) {
        if (text == raw) return value;
    }
    return std::nullopt;
}

template <class E, std::size_t N>
std::string rawFor(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
    for (const auto& [candidate, text] : table) {
        if (candidate == value) return std::string(text);
    }
    // A value without a row gives an empty string instead of an error, so each new enum case needs
    // a row in its table.
    return {};
}

using CallToAction = KnownConversationDetailMetadataCallToAction;
// The size must equal the number of rows. Too many rows do not compile, but too few leave
// value-initialised entries with an empty text, and an empty raw string would then match one of
// them. The wire text need not resemble the case name: enableTutorMode is "try_mossling".
constexpr std::array<std::pair<CallToAction, std::string_view>, 9> kCallsToAction = {{
    {CallToAction::getPlus, "get_plus"},
    {CallToAction::getPro, "get_pro"},
    {CallToAction::upgradeToGo, "upgrade_to_go"},
    {CallToAction::newChat, "new_chat"},
    {CallToAction::notifyAdminForCredits, "notify_admin_for_credits"},
    {CallToAction::enableTutorMode, "try_mossling"},
    {CallToAction::addCredits, "add_credits"},
    {CallToAction::enablePreciseLocation, "enable_precise_location"},
    {CallToAction::authenticate, "authenticate"},
}};

using BlockedName = ConversationDetailMetadataBlockedFeatureKnownName;
// The same rule on size holds here: a new row means raising the 7 as well.
constexpr std::array<std::pair<BlockedName, std::string_view>, 7> kBlockedNames = {{
    {BlockedName::send, "send"},
    {BlockedName::fileUpload, "file_upload"},
    {BlockedName::bexilTag, "bexil_tag"},
    {BlockedName::reason, "reason"},
    {BlockedName::deepResearch, "deep_research"},
    {BlockedName::imageGen, "image_gen"},
    {BlockedName::quenaro, "quenaro"},
}};

// With this one row, every string but "v1" is an unknown format.
constexpr std::array<std::pair<KnownStreamEncodingFormat, std::string_view>, 1> kStreamFormats = {{
    {KnownStreamEncodingFormat::v1, "v1"},
}};

using CallsToAction = std::vector<ConversationDetailMetadataCallToAction>;

}  // namespace

std::optional<CallToAction> RawValueTraits<CallToAction>::fromRawValue(const std::string& raw) {
    return caseFor(kCallsToAction, raw);
}
std::string RawValueTraits<CallToAction>::rawValue(CallToAction value) { return rawFor(kCallsToAction, value); }

std::optional<BlockedName> RawValueTraits<BlockedName>::fromRawValue(const std::string& raw) {
    return caseFor(kBlockedNames, raw);
}
std::string RawValueTraits<BlockedName>::rawValue(BlockedName value) { return rawFor(kBlockedNames, value); }

std::optional<KnownStreamEncodingFormat> RawValueTraits<KnownStreamEncodingFormat>::fromRawValue(
    const std::string& raw) {
    return caseFor(kStreamFormats, raw);
}
std::string RawValueTraits<KnownStreamEncodingFormat>::rawValue(KnownStreamEncodingFormat value) {
    return rawFor(kStreamFormats, value);
}

ConversationDetailMetadataBannerInfo ConversationDetailMetadataBannerInfo::decode(Decoder& decoder) {
    const auto c = decoder.container();
    ConversationDetailMetadataBannerInfo info;
    // Each field is optional and stays empty when the body lacks it, so users of the banner must
    // test each one before reading it.
    info.resetsAfter = c.decodeIfPresent<Date>("resetsAfter");
    info.title = c.decodeIfPresent<std::string>("title");
    info.description = c.decodeIfPresent<std::string>("description");
    info.isDismissible = c.decodeIfPresent<bool>("isDismissible");
    info.callToAction = c.decodeIfPresent<CallsToAction>("callToAction");
    info.name = c.decodeIfPresent<std::string>("name");
    return info;
}

ConversationDetailMetadataBlockedFeature ConversationDetailMetadataBlockedFeature::decode(Decoder& decoder) {
    const auto c = decoder.container();
    // The name is read with decode, so a feature without one fails before any other field is read.
    // The empty braces start the remaining members as empty, and the lines below fill those the
    // body has.
    ConversationDetailMetadataBlockedFeature feature{c.decode<Name>("name"), {}, {}, {}, {}, {}, {}};
    feature.resetsAfter = c.decodeIfPresent<Date>("resetsAfter");
    feature.limit = c.decodeIfPresent<std::int64_t>("limit");
    feature.title = c.decodeIfPresent<std::string>("title");
    feature.description = c.decodeIfPresent<std::string>("description");
    feature.blockReason = c.decodeIfPresent<std::string>("blockReason");
    feature.callToAction = c.decodeIfPresent<CallsToAction>("callToAction");
    return feature;
}

ConversationDetailMetadataModelLimit ConversationDetailMetadataModelLimit::decode(Decoder& decoder) {
    const auto c = decoder.container();
    // The values are matched to members by position, so their order must follow the declaration in
    // the struct.
    return {c.decodeIfPresent<Date>("resetsAfter"), c.decodeIfPresent<std::string>("modelSlug")};
}

ConversationDetailMetadataRateLimitProgress ConversationDetailMetadataRateLimitProgress::decode(Decoder& decoder) {
    const auto c = decoder.container();
    ConversationDetailMetadataRateLimitProgress progress;
    progress.featureName = c.decodeIfPresent<ConversationDetailMetadataBlockedFeature::Name>("featureName");
    progress.remaining = c.decodeIfPresent<std::int64_t>("remaining");
    // The key is "resetAfter" here, while the banner, blocked feature and model limit use
    // "resetsAfter". The two spellings must be kept apart, because a wrong key would just leave
    // the field empty.
    progress.resetAfter = c.decodeIfPresent<Date>("resetAfter");
    return progress;
}

ConversationDetailMetadata ConversationDetailMetadata::decode(Decoder& decoder) {
    const auto c = decoder.container();
    // An object with none of these fields decodes to metadata that is empty throughout.
    // ConversationDetailError::Standard relies on this decode to recognise its shape, so making a
    // field required here would send some bodies on to the later shapes.
    ConversationDetailMetadata metadata;
    metadata.bannerInfo = c.decodeIfPresent<ConversationDetailMetadataBannerInfo>("bannerInfo");
    metadata.blockedFeatures = c.decodeIfPresent<std::vector<ConversationDetailMetadataBlockedFeature>>("blockedFeatures");
    metadata.modelLimits = c.decodeIfPresent<std::vector<ConversationDetailMetadataModelLimit>>("modelLimits");
    metadata.limitsProgress =
        c.decodeIfPresent<std::vector<ConversationDetailMetadataRateLimitProgress>>("limitsProgress");
    metadata.defaultModelSlug = c.decodeIfPresent<std::string>("defaultModelSlug");
    metadata.conversationId = c.decodeIfPresent<std::string>("conversationId");
    return metadata;
}

}  // namespace nvk
