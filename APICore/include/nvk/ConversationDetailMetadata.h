#pragma once
// What a refused or limited conversation request may carry in its detail
// error body: a banner, the blocked features and until when, per-model
// limits, rate-limit progress, the default model and the conversation.
// Decoded only, always through APICoding::decoder() (snake_case wire keys,
// the API date forms). Optional fields are read only when present and not
// null; a present value of the wrong shape fails the record, and so does
// one failing element of a list (plain lists, not resilient ones). Only
// unknown vocabulary texts are tolerated, kept as unknown values by
// ResilientCodableEnum. Extra keys are ignored. Plain values.

#include "nvk/Codable.h"
#include "nvk/ResilientCodableEnum.h"
#include "nvk/Tagged.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvk {

enum class KnownConversationDetailMetadataCallToAction {
    getPlus,
    getPro,
    upgradeToGo,
    newChat,
    notifyAdminForCredits,
    enableTutorMode,
    addCredits,
    enablePreciseLocation,
    authenticate,
};

// `ConversationDetailMetadataBlockedFeature.KnownName`.
enum class ConversationDetailMetadataBlockedFeatureKnownName {
    send,
    fileUpload,
    bexilTag,
    reason,
    deepResearch,
    imageGen,
    quenaro,
};

// The stream encoding format of the conversation API.
enum class KnownStreamEncodingFormat { v1 };

// Types conversation continuation tokens.
struct ConversationContinuationTokenTag;

}  // namespace nvk

template <>
struct nvk::RawValueTraits<nvk::KnownConversationDetailMetadataCallToAction> {
    using RawValue = std::string;
    static constexpr std::string_view typeName = "KnownConversationDetailMetadataCallToAction";
    static std::optional<KnownConversationDetailMetadataCallToAction> fromRawValue(const std::string& raw);
    static std::string rawValue(KnownConversationDetailMetadataCallToAction value);
};

template <>
struct nvk::RawValueTraits<nvk::ConversationDetailMetadataBlockedFeatureKnownName> {
    using RawValue = std::string;
    static constexpr std::string_view typeName = "KnownName";
    static std::optional<ConversationDetailMetadataBlockedFeatureKnownName> fromRawValue(const std::string& raw);
    static std::string rawValue(ConversationDetailMetadataBlockedFeatureKnownName value);
};

template <>
struct nvk::RawValueTraits<nvk::KnownStreamEncodingFormat> {
    using RawValue = std::string;
    static constexpr std::string_view typeName = "KnownStreamEncodingFormat";
    static std::optional<KnownStreamEncodingFormat> fromRawValue(const std::string& raw);
    static std::string rawValue(KnownStreamEncodingFormat value);
};

namespace nvk {

using ConversationDetailMetadataCallToAction = ResilientCodableEnum<KnownConversationDetailMetadataCallToAction>;

struct ConversationDetailMetadataBannerInfo {
    std::optional<Date> resetsAfter;
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::optional<bool> isDismissible;
    std::optional<std::vector<ConversationDetailMetadataCallToAction>> callToAction;
    std::optional<std::string> name;

    static ConversationDetailMetadataBannerInfo decode(Decoder& decoder);
    friend bool operator==(const ConversationDetailMetadataBannerInfo&,
                           const ConversationDetailMetadataBannerInfo&) = default;
};

struct ConversationDetailMetadataBlockedFeature {
    using KnownName = ConversationDetailMetadataBlockedFeatureKnownName;
    using Name = ResilientCodableEnum<KnownName>;

    Name name;  // required
    std::optional<Date> resetsAfter;
    std::optional<std::int64_t> limit;
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::optional<std::string> blockReason;
    std::optional<std::vector<ConversationDetailMetadataCallToAction>> callToAction;

    static ConversationDetailMetadataBlockedFeature decode(Decoder& decoder);
    friend bool operator==(const ConversationDetailMetadataBlockedFeature&,
                           const ConversationDetailMetadataBlockedFeature&) = default;
};

struct ConversationDetailMetadataModelLimit {
    std::optional<Date> resetsAfter;
    std::optional<std::string> modelSlug;

    static ConversationDetailMetadataModelLimit decode(Decoder& decoder);
    friend bool operator==(const ConversationDetailMetadataModelLimit&,
                           const ConversationDetailMetadataModelLimit&) = default;
};

// Says resetAfter (wire "reset_after") where the other records say
// resetsAfter.
struct ConversationDetailMetadataRateLimitProgress {
    std::optional<ConversationDetailMetadataBlockedFeature::Name> featureName;
    std::optional<std::int64_t> remaining;
    std::optional<Date> resetAfter;

    static ConversationDetailMetadataRateLimitProgress decode(Decoder& decoder);
    friend bool operator==(const ConversationDetailMetadataRateLimitProgress&,
                           const ConversationDetailMetadataRateLimitProgress&) = default;
};

struct ConversationDetailMetadata {
    std::optional<ConversationDetailMetadataBannerInfo> bannerInfo;
    std::optional<std::vector<ConversationDetailMetadataBlockedFeature>> blockedFeatures;
    std::optional<std::vector<ConversationDetailMetadataModelLimit>> modelLimits;
    std::optional<std::vector<ConversationDetailMetadataRateLimitProgress>> limitsProgress;
    std::optional<std::string> defaultModelSlug;
    std::optional<std::string> conversationId;

    static ConversationDetailMetadata decode(Decoder& decoder);
    friend bool operator==(const ConversationDetailMetadata&, const ConversationDetailMetadata&) = default;
};

}  // namespace nvk
