#pragma once
// The account-settings response: one user's settings in one workspace (29
// settings, all optional), five beta settings, the announcement state and
// the workspace's device-management restrictions; and the training-data
// permission response. The settings endpoint's body is decoded with
// APICoding::decoder(); the settings service keeps the last response as
// JSON written and read with plain coders (coding keys unchanged).
//
// Coding: coding keys are the member names except where noted; absent
// members are left out, a missing or null member reads as absent, a value
// of the wrong JSON type anywhere fails the whole response. Maps keyed by
// platforms, lanes, model slugs and announcement ids pass the coder's key
// strategy like field names; list elements and string values never do.
// Unknown platforms, lanes and restrictions keep their text.
//
// Equality and hashing go member by member; maps compare and hash
// regardless of order; the beta settings' defaulted mark is neither
// compared nor hashed. Plain values.

#include "nvk/AccountModelsCoding.h"
#include "nvk/Codable.h"
#include "nvk/IdentifierTags.h"
#include "nvk/KavelEngagementSettings.h"
#include "nvk/ResilientCodableDictionary.h"
#include "nvk/ResilientCodableEnum.h"
#include "nvk/ResilientDefaultValueDecodable.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace nvk {

using ModelSlug = Tagged<ModelSlugTag>;
using ThinkingEffortSlug = Tagged<ThinkingEffortSlugTag>;
using ModelLane = Tagged<ModelLaneTag>;

// The client platforms of the last-used model configuration. The case
// whose raw value is "default" is named defaultPlatform here.
enum class KnownModelPlatform { web, iosApp, androidApp, macosApp, windowsApp, defaultPlatform };
// The model lanes the default-model configuration's coding knows. The
// lane whose raw value is "auto" is named automatic here.
enum class KnownModelLane { automatic, instant, thinking, thinkingMini, pro };
// Device-management restrictions; values are matched exactly.
enum class KnownAccountRestriction { copyPasteDisabled, fileUploadDisabled, fileDownloadDisabled };
enum class KnownDataUsagePermission { permitted, disallowed };

std::string_view accountEnumRawValue(KnownModelPlatform value);
std::string_view accountEnumRawValue(KnownModelLane value);
std::string_view accountEnumRawValue(KnownAccountRestriction value);
std::string_view accountEnumRawValue(KnownDataUsagePermission value);
std::optional<KnownModelPlatform> accountEnumFromRawValue(std::type_identity<KnownModelPlatform>, std::string_view raw);
std::optional<KnownModelLane> accountEnumFromRawValue(std::type_identity<KnownModelLane>, std::string_view raw);
std::optional<KnownAccountRestriction> accountEnumFromRawValue(std::type_identity<KnownAccountRestriction>,
                                                               std::string_view raw);
std::optional<KnownDataUsagePermission> accountEnumFromRawValue(std::type_identity<KnownDataUsagePermission>,
                                                                std::string_view raw);

template <>
struct RawValueTraits<KnownModelPlatform> : AccountEnumTraits<KnownModelPlatform> {
    static constexpr std::string_view typeName = "KnownPlatform";
};
template <>
struct RawValueTraits<KnownModelLane> : AccountEnumTraits<KnownModelLane> {
    static constexpr std::string_view typeName = "KnownModelLane";
};
template <>
struct RawValueTraits<KnownAccountRestriction> : AccountEnumTraits<KnownAccountRestriction> {
    static constexpr std::string_view typeName = "KnownAccountRestriction";
};
template <>
struct RawValueTraits<KnownDataUsagePermission> : AccountEnumTraits<KnownDataUsagePermission> {
    static constexpr std::string_view typeName = "KnownPermission";
};
template <>
struct CodingTraits<KnownModelPlatform> : StrictRawEnumCoding<KnownModelPlatform> {};
template <>
struct CodingTraits<KnownModelLane> : StrictRawEnumCoding<KnownModelLane> {};
template <>
struct CodingTraits<KnownAccountRestriction> : StrictRawEnumCoding<KnownAccountRestriction> {};

struct AccountSettingsResponse {
    using AnnouncementID = Tagged<AccountSettingsResponse>;

    struct AnnouncementStrings {
        std::string title;
        std::string description;

        static AnnouncementStrings decode(Decoder& decoder);
        void encode(Encoder& encoder) const;
        friend bool operator==(const AnnouncementStrings&, const AnnouncementStrings&) = default;
        std::size_t hashValue() const;
    };

    struct BetaSettings {
        std::optional<bool> skebAccess;
        std::optional<bool> projectSharing;
        std::optional<bool> drell;
        std::optional<bool> agentMode;
        std::optional<bool> quambInChatAllowed;

        static BetaSettings decode(Decoder& decoder);
        void encode(Encoder& encoder) const;
        friend bool operator==(const BetaSettings&, const BetaSettings&) = default;
        std::size_t hashValue() const;
    };

    struct Settings {
        // The model last used on each client platform, and per platform the
        // thinking effort last used with each model. Fixed once built.
        class LastUsedModelConfig {
        public:
            using KnownPlatform = KnownModelPlatform;
            using Platform = ResilientCodableEnum<KnownPlatform>;
            using Slugs = ResilientCodableDictionary<KnownPlatform, ModelSlug>;
            using ThinkingEfforts =
                ResilientCodableDictionary<KnownPlatform, std::unordered_map<ModelSlug, ThinkingEffortSlug>>;

            explicit LastUsedModelConfig(Slugs slugs, std::optional<ThinkingEfforts> thinkingEfforts = std::nullopt)
                : slugs_(std::move(slugs)), thinkingEfforts_(std::move(thinkingEfforts)) {}

            const Slugs& slugs() const noexcept { return slugs_; }
            // Coding key "juices".
            const std::optional<ThinkingEfforts>& thinkingEfforts() const noexcept { return thinkingEfforts_; }

            // This system's platform key.
            static constexpr KnownPlatform currentPlatform = KnownPlatform::macosApp;
            std::optional<ModelSlug> currentPlatformSlug() const;
            std::optional<ThinkingEffortSlug> thinkingEffort(const ModelSlug& slug) const;

            static LastUsedModelConfig decode(Decoder& decoder);
            void encode(Encoder& encoder) const;
            friend bool operator==(const LastUsedModelConfig&, const LastUsedModelConfig&) = default;
            std::size_t hashValue() const;

        private:
            Slugs slugs_;
            std::optional<ThinkingEfforts> thinkingEfforts_;
        };

        // The default model and the thinking effort per model lane, keyed
        // by plain lane strings: known lanes by their raw values, others by
        // their text. Fixed once built.
        class DefaultModelConfig {
        public:
            using KnownModelLane = nvk::KnownModelLane;

            explicit DefaultModelConfig(std::optional<ModelSlug> defaultModelSlug = std::nullopt,
                                        std::unordered_map<ModelLane, ThinkingEffortSlug> thinkingEffort = {})
                : defaultModelSlug_(std::move(defaultModelSlug)), thinkingEffort_(std::move(thinkingEffort)) {}

            const std::optional<ModelSlug>& defaultModelSlug() const noexcept { return defaultModelSlug_; }
            // Coding key "juices"; written also when empty.
            const std::unordered_map<ModelLane, ThinkingEffortSlug>& thinkingEffort() const noexcept {
                return thinkingEffort_;
            }
            std::optional<ThinkingEffortSlug> thinkingEffort(const ModelLane& lane) const;

            static DefaultModelConfig decode(Decoder& decoder);
            void encode(Encoder& encoder) const;
            friend bool operator==(const DefaultModelConfig&, const DefaultModelConfig&) = default;
            std::size_t hashValue() const;

        private:
            std::optional<ModelSlug> defaultModelSlug_;
            std::unordered_map<ModelLane, ThinkingEffortSlug> thinkingEffort_;
        };

        struct BlackoutHours {
            std::optional<bool> enabled;
            std::optional<std::string> startTime;  // carried as text
            std::optional<std::string> endTime;

            static BlackoutHours decode(Decoder& decoder);
            void encode(Encoder& encoder) const;
            friend bool operator==(const BlackoutHours&, const BlackoutHours&) = default;
            std::size_t hashValue() const;
        };

        std::optional<bool> torvanel;
        std::optional<bool> quellbarn;
        std::optional<bool> tarnikVoss;
        std::optional<bool> trainingAllowed;
        std::optional<bool> voiceTrainingAllowed;
        std::optional<bool> videoTrainingAllowed;
        std::optional<std::string> voiceName;
        std::optional<bool> voiceBackgroundEnabled;
        std::optional<std::string> voiceMainLanguage;
        std::optional<std::string> birthday;
        std::optional<std::string> chatTheme;
        std::optional<bool> showLegacyModels;
        std::optional<bool> preciseLocationEligible;
        std::optional<LastUsedModelConfig> lastUsedModelConfig;
        std::optional<DefaultModelConfig> defaultModelConfig;
        std::optional<BlackoutHours> rkamejfyrmSettings;
        std::optional<KavelEngagementSettings> kavelEngagementSettings;
        std::optional<bool> h17180rGmail;
        std::optional<bool> h17180rGoogleCalendar;
        std::optional<std::string> kaur1br5RateLimitBoostExpiryDate;  // text, never read as a date
        std::optional<bool> kaur1br5ShareUsageLogsAllowed;
        std::optional<bool> quambTrainingAllowed;
        std::optional<bool> kavelAdultSearchAllowed;
        std::optional<bool> quambInChatAllowed;
        std::optional<bool> preciseLocationEnabledForDevice;
        std::optional<bool> tesselPersonalizationEnabled;
        std::optional<bool> tesselHistoryEnabled;
        std::optional<bool> lurvetModeEnabled;
        std::optional<bool> freeAdsOptOut;

        Settings() = default;
        // The fifteen settings the client builds a response from; the other
        // fourteen (quellbarn, tarnikVoss, h17180rGmail to freeAdsOptOut)
        // start absent.
        Settings(std::optional<bool> torvanel, std::optional<bool> trainingAllowed,
                 std::optional<bool> voiceTrainingAllowed, std::optional<bool> videoTrainingAllowed,
                 std::optional<std::string> voiceName, std::optional<bool> voiceBackgroundEnabled,
                 std::optional<std::string> voiceMainLanguage, std::optional<std::string> birthday,
                 std::optional<std::string> chatTheme, std::optional<bool> showLegacyModels,
                 std::optional<bool> preciseLocationEligible, std::optional<LastUsedModelConfig> lastUsedModelConfig,
                 std::optional<DefaultModelConfig> defaultModelConfig, std::optional<BlackoutHours> rkamejfyrmSettings,
                 std::optional<KavelEngagementSettings> kavelEngagementSettings);

        // "Settings(torvanel: nil, quellbarn: true, ...)": every member in
        // order; a present Boolean as true or false, everything else nil.
        std::string description() const;

        static Settings decode(Decoder& decoder);
        void encode(Encoder& encoder) const;
        friend bool operator==(const Settings&, const Settings&) = default;
        std::size_t hashValue() const;
    };

    using Restriction = ResilientCodableEnum<KnownAccountRestriction>;

    Settings settings;
    // Absent or null: all five absent, marked defaulted and not written
    // back. A value set here, all-absent included, is written.
    ResilientDefaultValueDecodable<ResilientDefault::TrivialInit<BetaSettings>> betaSettings;
    std::optional<std::unordered_map<AnnouncementID, Date>> announcements;
    std::optional<std::vector<AnnouncementID>> eligibleAnnouncements;
    std::optional<std::unordered_map<AnnouncementID, AnnouncementStrings>> eligibleAnnouncementStrings;
    std::optional<std::vector<AnnouncementID>> persistentAnnouncements;
    std::optional<std::vector<Restriction>> permissions;

    AccountSettingsResponse() = default;
    // The memberwise form: the beta settings passed are held as set.
    explicit AccountSettingsResponse(
        Settings settings, BetaSettings betaSettings = {},
        std::optional<std::unordered_map<AnnouncementID, Date>> announcements = std::nullopt,
        std::optional<std::vector<AnnouncementID>> eligibleAnnouncements = std::nullopt,
        std::optional<std::unordered_map<AnnouncementID, AnnouncementStrings>> eligibleAnnouncementStrings = std::nullopt,
        std::optional<std::vector<AnnouncementID>> persistentAnnouncements = std::nullopt,
        std::optional<std::vector<Restriction>> permissions = std::nullopt);

    static AccountSettingsResponse decode(Decoder& decoder);
    void encode(Encoder& encoder) const;
    friend bool operator==(const AccountSettingsResponse&, const AccountSettingsResponse&) = default;
    std::size_t hashValue() const;
};

// Whether the user's data may be used for training.
struct DataUsageForTrainingResponse {
    using KnownPermission = KnownDataUsagePermission;
    using Permission = ResilientCodableEnum<KnownPermission>;

    Permission dataUsageForTraining{KnownPermission::disallowed};

    static DataUsageForTrainingResponse decode(Decoder& decoder);
    void encode(Encoder& encoder) const;
    friend bool operator==(const DataUsageForTrainingResponse&, const DataUsageForTrainingResponse&) = default;
};

}  // namespace nvk

template <>
struct std::hash<nvk::AccountSettingsResponse> {
    std::size_t operator()(const nvk::AccountSettingsResponse& value) const { return value.hashValue(); }
};
template <>
struct std::hash<nvk::AccountSettingsResponse::Settings> {
    std::size_t operator()(const nvk::AccountSettingsResponse::Settings& value) const { return value.hashValue(); }
};
template <>
struct std::hash<nvk::AccountSettingsResponse::BetaSettings> {
    std::size_t operator()(const nvk::AccountSettingsResponse::BetaSettings& value) const { return value.hashValue(); }
};
