/*
 * Converts the account settings response and its nested parts to and from keyed containers, hashes
 * them, and looks up stored model choices and thinking efforts. Decoding starts at the response,
 * which asks the container for each nested type, and encoding follows the same keys back. The
 * individual settings go through one visitor list shared by decoding, encoding, hashing and
 * description, and the beta flags share a smaller list for decoding and encoding. Keys read with
 * decodeIfPresent may be absent, and their members are then left empty.
 */
#include "AccountModelsHashing.h"
#include "nvk/AccountSettingsResponse.h"

#include <type_traits>

namespace nvk {

using account_models::hashMembers;
using account_models::hashOf;

namespace {

using Settings = AccountSettingsResponse::Settings;

// Every setting with its coding key, in declaration order: the one list
// that decoding, encoding, hashing and the description walk.
template <class S, class Visit>
    requires std::same_as<std::remove_const_t<S>, Settings>
void forEachSetting(S& s, Visit&& visit) {
    // The string is both the coding key and the label in the description, so changing it changes
    // the wire format. A member of Settings left out of this list would be skipped by all four
    // walks without any compile error. The order also matters: it fixes the order in which hashes
    // are combined and the order of the description text.
    visit("torvanel", s.torvanel);
    visit("quellbarn", s.quellbarn);
    visit("tarnikVoss", s.tarnikVoss);
    visit("trainingAllowed", s.trainingAllowed);
    visit("voiceTrainingAllowed", s.voiceTrainingAllowed);
    visit("videoTrainingAllowed", s.videoTrainingAllowed);
    visit("voiceName", s.voiceName);
    visit("voiceBackgroundEnabled", s.voiceBackgroundEnabled);
    visit("voiceMainLanguage", s.voiceMainLanguage);
    visit("birthday", s.birthday);
    visit("chatTheme", s.chatTheme);
    visit("showLegacyModels", s.showLegacyModels);
    visit("preciseLocationEligible", s.preciseLocationEligible);
    visit("lastUsedModelConfig", s.lastUsedModelConfig);
    visit("defaultModelConfig", s.defaultModelConfig);
    visit("rkamejfyrmSettings", s.rkamejfyrmSettings);
    visit("kavelEngagementSettings", s.kavelEngagementSettings);
    visit("h17180rGmail", s.h17180rGmail);
    visit("h17180rGoogleCalendar", s.h17180rGoogleCalendar);
    visit("kaur1br5RateLimitBoostExpiryDate", s.kaur1br5RateLimitBoostExpiryDate);
    visit("kaur1br5ShareUsageLogsAllowed", s.kaur1br5ShareUsageLogsAllowed);
    visit("quambTrainingAllowed", s.quambTrainingAllowed);
    visit("kavelAdultSearchAllowed", s.kavelAdultSearchAllowed);
    visit("quambInChatAllowed", s.quambInChatAllowed);
    visit("preciseLocationEnabledForDevice", s.preciseLocationEnabledForDevice);
    visit("tesselPersonalizationEnabled", s.tesselPersonalizationEnabled);
    visit("tesselHistoryEnabled", s.tesselHistoryEnabled);
    visit("lurvetModeEnabled", s.lurvetModeEnabled);
    visit("freeAdsOptOut", s.freeAdsOptOut);
}

// The callbacks below take std::optional<bool>&, so a beta member of any other type would not
// compile in this walk. Hashing does not use this list and names the members itself.
template <class B, class Visit>
void forEachBetaSetting(B& b, Visit&& visit) {
    visit("skebAccess", b.skebAccess);
    visit("projectSharing", b.projectSharing);
    visit("drell", b.drell);
    visit("agentMode", b.agentMode);
    visit("quambInChatAllowed", b.quambInChatAllowed);
}

using LaneEfforts = ResilientCodableDictionary<KnownModelLane, ThinkingEffortSlug>;

}  // namespace

// Settings

AccountSettingsResponse::Settings::Settings(
    std::optional<bool> torvanelValue, std::optional<bool> trainingAllowedValue,
    std::optional<bool> voiceTrainingAllowedValue, std::optional<bool> videoTrainingAllowedValue,
    std::optional<std::string> voiceNameValue, std::optional<bool> voiceBackgroundEnabledValue,
    std::optional<std::string> voiceMainLanguageValue, std::optional<std::string> birthdayValue,
    std::optional<std::string> chatThemeValue, std::optional<bool> showLegacyModelsValue,
    std::optional<bool> preciseLocationEligibleValue, std::optional<LastUsedModelConfig> lastUsedModelConfigValue,
    std::optional<DefaultModelConfig> defaultModelConfigValue, std::optional<BlackoutHours> rkamejfyrmSettingsValue,
    std::optional<KavelEngagementSettings> kavelEngagementSettingsValue)
    : torvanel(torvanelValue),
      trainingAllowed(trainingAllowedValue),
      voiceTrainingAllowed(voiceTrainingAllowedValue),
      videoTrainingAllowed(videoTrainingAllowedValue),
      voiceName(std::move(voiceNameValue)),
      voiceBackgroundEnabled(voiceBackgroundEnabledValue),
      voiceMainLanguage(std::move(voiceMainLanguageValue)),
      birthday(std::move(birthdayValue)),
      chatTheme(std::move(chatThemeValue)),
      showLegacyModels(showLegacyModelsValue),
      preciseLocationEligible(preciseLocationEligibleValue),
      lastUsedModelConfig(std::move(lastUsedModelConfigValue)),
      defaultModelConfig(std::move(defaultModelConfigValue)),
      rkamejfyrmSettings(std::move(rkamejfyrmSettingsValue)),
      kavelEngagementSettings(std::move(kavelEngagementSettingsValue)) {}

AccountSettingsResponse::Settings AccountSettingsResponse::Settings::decode(Decoder& decoder) {
    const auto c = decoder.container();
    Settings settings;
    // The walk needs a mutable Settings here, while the other three pass a const one; the template
    // accepts both. The value type is taken from each optional, so a new setting needs no decoding
    // code of its own. For trainingAllowed, an optional bool, the call becomes
    // decodeIfPresent<bool>("trainingAllowed").
    forEachSetting(settings, [&c](std::string_view key, auto& field) {
        using Value = typename std::remove_reference_t<decltype(field)>::value_type;
        field = c.decodeIfPresent<Value>(key);
    });
    return settings;
}

void AccountSettingsResponse::Settings::encode(Encoder& encoder) const {
    const auto c = encoder.container();
    // Uses the same keys as decode, because both get them from the visitor list.
    forEachSetting(*this, [&c](std::string_view key, const auto& field) { c.encodeIfPresent(key, field); });
}

std::size_t AccountSettingsResponse::Settings::hashValue() const {
    std::size_t seed = 0;
    // The key is ignored and the values are folded into the seed in list order. Settings without a
    // value are folded in as well, so each field keeps its place in the sequence.
    forEachSetting(*this, [&seed](std::string_view, const auto& field) { account_models::hashCombine(seed, hashOf(field)); });
    return seed;
}

// Lists the settings by name in visitor order. Bool settings show true, false or nil. Settings of
// other types print nil whether or not they hold a value, so text such as a birthday or voice name
// does not reach the output. With torvanel true and voiceName set, the text starts
// "Settings(torvanel: true" and later has "voiceName: nil".
std::string AccountSettingsResponse::Settings::description() const {
    std::string text = "Settings(";
    bool first = true;
    forEachSetting(*this, [&](std::string_view name, const auto& field) {
        using Value = typename std::remove_cvref_t<decltype(field)>::value_type;
        if (!first) text += ", ";
        first = false;
        text += name;
        text += ": ";
        // The choice has to be made at compile time, because the bool branch would not compile for
        // a field that holds a string or a struct.
        if constexpr (std::is_same_v<Value, bool>) {
            text += field ? (*field ? "true" : "false") : "nil";
        } else {
            text += "nil";
        }
    });
    text += ")";
    return text;
}

// LastUsedModelConfig

std::optional<ModelSlug> AccountSettingsResponse::Settings::LastUsedModelConfig::currentPlatformSlug() const {
    // Just the entry for currentPlatform counts. If slugs are stored for web and iosApp and
    // currentPlatform is iosApp, the iosApp slug is returned; with an entry for web alone the
    // result is nullopt, not the web slug.
    const auto found = slugs_.values.find(Platform(currentPlatform));
    if (found == slugs_.values.end()) return std::nullopt;
    return found->second;
}

// Looks up in two levels, first by platform and then by model. The result is nullopt if no efforts
// were stored at all, if this platform has none, or if the platform has none for the given slug.
std::optional<ThinkingEffortSlug> AccountSettingsResponse::Settings::LastUsedModelConfig::thinkingEffort(
    const ModelSlug& slug) const {
    if (!thinkingEfforts_) return std::nullopt;
    const auto platform = thinkingEfforts_->values.find(Platform(currentPlatform));
    if (platform == thinkingEfforts_->values.end()) return std::nullopt;
    // The caller's slug is used here, not the one from currentPlatformSlug, so the effort of any
    // model stored for this platform can be asked for.
    const auto effort = platform->second.find(slug);
    if (effort == platform->second.end()) return std::nullopt;
    return effort->second;
}

AccountSettingsResponse::Settings::LastUsedModelConfig AccountSettingsResponse::Settings::LastUsedModelConfig::decode(
    Decoder& decoder) {
    const auto c = decoder.container();
    auto slugs = c.decode<Slugs>("slugs");
    // The wire key for the efforts is "juices", unlike the member name. The encoder must write the
    // same key or the efforts would not be read back. The slugs are read with decode, so they are
    // expected, while the efforts may be missing.
    auto efforts = c.decodeIfPresent<ThinkingEfforts>("juices");
    return LastUsedModelConfig(std::move(slugs), std::move(efforts));
}

void AccountSettingsResponse::Settings::LastUsedModelConfig::encode(Encoder& encoder) const {
    const auto c = encoder.container();
    c.encode("slugs", slugs_);
    c.encodeIfPresent("juices", thinkingEfforts_);
}

std::size_t AccountSettingsResponse::Settings::LastUsedModelConfig::hashValue() const {
    return hashMembers(slugs_, thinkingEfforts_);
}

// DefaultModelConfig

std::optional<ThinkingEffortSlug> AccountSettingsResponse::Settings::DefaultModelConfig::thinkingEffort(
    const ModelLane& lane) const {
    // Default efforts are keyed by lane alone, with no platform level as in the last used config.
    // The map is not optional, so having no efforts and having none for this lane both give
    // nullopt.
    const auto found = thinkingEffort_.find(lane);
    if (found == thinkingEffort_.end()) return std::nullopt;
    return found->second;
}

AccountSettingsResponse::Settings::DefaultModelConfig AccountSettingsResponse::Settings::DefaultModelConfig::decode(
    Decoder& decoder) {
    const auto c = decoder.container();
    auto slug = c.decodeIfPresent<ModelSlug>("defaultModelSlug");
    // Starts empty and stays so when "juices" is absent, which makes a missing dictionary and an
    // empty one look the same after decoding.
    std::unordered_map<ModelLane, ThinkingEffortSlug> efforts;
    // The dictionary is read with its own key type, then rebuilt with ModelLane keys. The raw
    // string carries the lane from one key type to the other, and the efforts are moved because
    // the decoded dictionary is dropped afterwards.
    if (auto lanes = c.decodeIfPresent<LaneEfforts>("juices")) {
        // Distinct keys have distinct raw values, so every entry survives.
        for (auto& [lane, effort] : lanes->values) efforts.emplace(ModelLane(lane.rawValue()), std::move(effort));
    }
    return DefaultModelConfig(std::move(slug), std::move(efforts));
}

void AccountSettingsResponse::Settings::DefaultModelConfig::encode(Encoder& encoder) const {
    const auto c = encoder.container();
    c.encodeIfPresent("defaultModelSlug", defaultModelSlug_);
    LaneEfforts lanes;
    // Reverses the key conversion done in decode. The efforts are copied here, since encoding must
    // leave the config unchanged.
    for (const auto& [lane, effort] : thinkingEffort_) lanes.values.emplace(LaneEfforts::ResilientKey(lane.rawValue()), effort);
    // The dictionary is handed to encode even when it is empty, unlike the slug above, which is
    // optional.
    c.encode("juices", lanes);
}

std::size_t AccountSettingsResponse::Settings::DefaultModelConfig::hashValue() const {
    return hashMembers(defaultModelSlug_, thinkingEffort_);
}

// BlackoutHours

AccountSettingsResponse::Settings::BlackoutHours AccountSettingsResponse::Settings::BlackoutHours::decode(
    Decoder& decoder) {
    const auto c = decoder.container();
    // The three values are independent: a start time without an end time, or times without the
    // enabled flag, are accepted. The times stay strings and are not parsed or compared here.
    BlackoutHours hours;
    hours.enabled = c.decodeIfPresent<bool>("enabled");
    hours.startTime = c.decodeIfPresent<std::string>("startTime");
    hours.endTime = c.decodeIfPresent<std::string>("endTime");
    return hours;
}

void AccountSettingsResponse::Settings::BlackoutHours::encode(Encoder& encoder) const {
    const auto c = encoder.container();
    c.encodeIfPresent("enabled", enabled);
    c.encodeIfPresent("startTime", startTime);
    c.encodeIfPresent("endTime", endTime);
}

std::size_t AccountSettingsResponse::Settings::BlackoutHours::hashValue() const {
    return hashMembers(enabled, startTime, endTime);
}

// BetaSettings, AnnouncementStrings

AccountSettingsResponse::BetaSettings AccountSettingsResponse::BetaSettings::decode(Decoder& decoder) {
    const auto c = decoder.container();
    BetaSettings beta;
    forEachBetaSetting(beta, [&c](std::string_view key, std::optional<bool>& field) { field = c.decodeIfPresent<bool>(key); });
    return beta;
}

void AccountSettingsResponse::BetaSettings::encode(Encoder& encoder) const {
    const auto c = encoder.container();
    forEachBetaSetting(*this, [&c](std::string_view key, const std::optional<bool>& field) { c.encodeIfPresent(key, field); });
}

std::size_t AccountSettingsResponse::BetaSettings::hashValue() const {
    // This list is separate from forEachBetaSetting, so a new beta flag must be added in both
    // places. Missing here, it would be decoded and encoded but would not affect the hash.
    return hashMembers(skebAccess, projectSharing, drell, agentMode, quambInChatAllowed);
}

AccountSettingsResponse::AnnouncementStrings AccountSettingsResponse::AnnouncementStrings::decode(Decoder& decoder) {
    const auto c = decoder.container();
    AnnouncementStrings strings;
    // Both texts are read with decode, not decodeIfPresent, so an announcement is expected to
    // carry a title and a description.
    strings.title = c.decode<std::string>("title");
    strings.description = c.decode<std::string>("description");
    return strings;
}

void AccountSettingsResponse::AnnouncementStrings::encode(Encoder& encoder) const {
    const auto c = encoder.container();
    c.encode("title", title);
    c.encode("description", description);
}

std::size_t AccountSettingsResponse::AnnouncementStrings::hashValue() const { return hashMembers(title, description); }

// AccountSettingsResponse

AccountSettingsResponse::AccountSettingsResponse(
    Settings settingsValue, BetaSettings beta, std::optional<std::unordered_map<AnnouncementID, Date>> dated,
    std::optional<std::vector<AnnouncementID>> eligible,
    std::optional<std::unordered_map<AnnouncementID, AnnouncementStrings>> eligibleStrings,
    std::optional<std::vector<AnnouncementID>> persistent, std::optional<std::vector<Restriction>> restrictions)
    : settings(std::move(settingsValue)),
      betaSettings(std::move(beta)),
      announcements(std::move(dated)),
      eligibleAnnouncements(std::move(eligible)),
      eligibleAnnouncementStrings(std::move(eligibleStrings)),
      persistentAnnouncements(std::move(persistent)),
      permissions(std::move(restrictions)) {}

AccountSettingsResponse AccountSettingsResponse::decode(Decoder& decoder) {
    const auto c = decoder.container();
    AccountSettingsResponse response;
    response.settings = c.decode<Settings>("settings");
    // Asking for the member's own declared type lets that type decide how the key is handled.
    // Naming BetaSettings here could bypass it, and the encoder below relies on the same type to
    // write nothing for a default.
    response.betaSettings = c.decode<decltype(betaSettings)>("betaSettings");
    // The optional containers keep absent apart from empty: without the key the member is nullopt,
    // while an empty collection gives a member that holds an empty container. Callers must test
    // the optional before looking inside.
    response.announcements = c.decodeIfPresent<std::unordered_map<AnnouncementID, Date>>("announcements");
    response.eligibleAnnouncements = c.decodeIfPresent<std::vector<AnnouncementID>>("eligibleAnnouncements");
    response.eligibleAnnouncementStrings =
        c.decodeIfPresent<std::unordered_map<AnnouncementID, AnnouncementStrings>>("eligibleAnnouncementStrings");
    response.persistentAnnouncements = c.decodeIfPresent<std::vector<AnnouncementID>>("persistentAnnouncements");
    response.permissions = c.decodeIfPresent<std::vector<Restriction>>("permissions");
    return response;
}

void AccountSettingsResponse::encode(Encoder& encoder) const {
    const auto c = encoder.container();
    // The keys here must match those in decode one for one, since nothing ties the two lists
    // together.
    c.encode("settings", settings);
    c.encode("betaSettings", betaSettings);  // nothing while defaulted
    c.encodeIfPresent("announcements", announcements);
    c.encodeIfPresent("eligibleAnnouncements", eligibleAnnouncements);
    c.encodeIfPresent("eligibleAnnouncementStrings", eligibleAnnouncementStrings);
    c.encodeIfPresent("persistentAnnouncements", persistentAnnouncements);
    c.encodeIfPresent("permissions", permissions);
}

// All seven members take part, in this order. A member added to the response must be added here
// too, or two responses that differ in it alone would hash alike.
std::size_t AccountSettingsResponse::hashValue() const {
    return hashMembers(settings, betaSettings, announcements, eligibleAnnouncements, eligibleAnnouncementStrings,
                       persistentAnnouncements, permissions);
}

// DataUsageForTrainingResponse

DataUsageForTrainingResponse DataUsageForTrainingResponse::decode(Decoder& decoder) {
    // The single member is filled by aggregate initialisation, so it must stay the first one in
    // the struct.
    return {decoder.container().decode<Permission>("dataUsageForTraining")};
}

void DataUsageForTrainingResponse::encode(Encoder& encoder) const {
    encoder.container().encode("dataUsageForTraining", dataUsageForTraining);
}

}  // namespace nvk
