/*
 * Checks how the account settings response decodes, encodes, compares and describes itself. Most
 * tests turn JSON text into a response, look at its members, then encode it and compare parsed
 * JSON, so key order does not matter. Two codings are used: the API one with snake case keys, and
 * the plain one with the member names, which serves as the cache form. The mark that tells absent
 * beta settings from present ones runs through several tests, since equality ignores it and it has
 * to be checked separately.
 */
#include "AccountModelsTestSupport.h"
#include "nvk/AccountSettingsResponse.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace nvk;

namespace account_settings_response_tests {

using test_support::decodeAPI;
using test_support::encodeAPI;
using test_support::failureKind;
using test_support::parseJSON;
using Settings = AccountSettingsResponse::Settings;
using LastUsed = Settings::LastUsedModelConfig;
using DefaultModel = Settings::DefaultModelConfig;
using Restriction = AccountSettingsResponse::Restriction;

// Goes through one full response member by member, then back to JSON.
TEST(AccountSettingsResponseTest, GoldenResponseDecodesAndEncodesBackToTheSameWireForm) {
    const std::string text = test_support::fixture("settings-response.json");
    const auto response = decodeAPI<AccountSettingsResponse>(text);
    const Settings& s = response.settings;

    // The members are optional, so comparing with a plain value requires both presence and
    // equality; an absent member does not equal false.
    EXPECT_EQ(s.torvanel, true);
    EXPECT_EQ(s.tarnikVoss, false);
    EXPECT_FALSE(s.quellbarn.has_value());
    EXPECT_EQ(s.voiceName, "juniper");
    EXPECT_EQ(s.h17180rGoogleCalendar, true);
    // The expiry is kept as the text received and not parsed as a date, so wording that no date
    // format accepts still decodes.
    EXPECT_EQ(s.kaur1br5RateLimitBoostExpiryDate, "next tuesday");
    EXPECT_EQ(s.rkamejfyrmSettings->startTime, "22:00");
    EXPECT_EQ(s.kavelEngagementSettings->hasOpenedSideChat, true);

    const LastUsed& lastUsed = *s.lastUsedModelConfig;
    // The slug for the current platform is the one stored under macosApp, as the platform map row
    // further down shows.
    EXPECT_EQ(lastUsed.currentPlatformSlug(), ModelSlug("model-a"));
    EXPECT_EQ(lastUsed.slugs().values.at(LastUsed::Platform("visionProApp")), ModelSlug("model-c"));
    EXPECT_FALSE(lastUsed.slugs().values.at(LastUsed::Platform("visionProApp")).rawValue().empty());
    EXPECT_EQ(lastUsed.thinkingEffort(ModelSlug("model-a")), ThinkingEffortSlug("high"));
    // A model without a stored effort gives nullopt, not a default effort.
    EXPECT_EQ(lastUsed.thinkingEffort(ModelSlug("model-b")), std::nullopt);

    const DefaultModel& defaults = *s.defaultModelConfig;
    EXPECT_EQ(defaults.defaultModelSlug(), ModelSlug("model-a"));
    // Lanes are looked up by their camel case names, although the wire form spells this one
    // thinking_mini.
    EXPECT_EQ(defaults.thinkingEffort(ModelLane("thinkingMini")), ThinkingEffortSlug("low"));
    EXPECT_EQ(defaults.thinkingEffort(ModelLane("auto")), ThinkingEffortSlug("medium"));
    EXPECT_EQ(defaults.thinkingEffort(ModelLane("deepResearch")), ThinkingEffortSlug("max"));

    EXPECT_FALSE(response.betaSettings.isDefaultValue());
    EXPECT_EQ(response.betaSettings.wrappedValue().skebAccess, true);
    EXPECT_EQ(response.announcements->size(), 1u);
    // Ids as values are never converted.
    EXPECT_EQ(response.eligibleAnnouncements->back(), AccountSettingsResponse::AnnouncementID("spring_promo"));
    // An empty list is present and stays distinct from a missing one.
    EXPECT_EQ(response.persistentAnnouncements, std::vector<AccountSettingsResponse::AnnouncementID>{});
    // A restriction that is not known keeps its text and its place in the list, so newer rules do
    // not break decoding.
    EXPECT_EQ(response.permissions,
              (std::vector<Restriction>{KnownAccountRestriction::copyPasteDisabled,
                                        Restriction("quorrel.workspace.mdm.future_rule")}));

    // The fixture has to be in the exact form the encoder writes. A null map entry, for example,
    // would be dropped, and an announcement date given as text would come back as a number, so
    // neither would compare equal.
    EXPECT_EQ(encodeAPI(response), parseJSON(text));
}

// The plain coding must keep everything the response holds, including whether the beta settings
// were present.
TEST(AccountSettingsResponseTest, PlainJSONCacheFormRoundTripsWithItsMarks) {
    const auto response = decodeAPI<AccountSettingsResponse>(test_support::fixture("settings-response.json"));
    const std::string cached = test_support::encodePlain(response);
    // Member and lane names appear in camel case here, which tells this form from the API one.
    EXPECT_NE(cached.find("\"lastUsedModelConfig\""), std::string::npos);
    EXPECT_NE(cached.find("\"thinkingMini\""), std::string::npos);
    const auto back = test_support::decodePlain<AccountSettingsResponse>(cached);
    EXPECT_EQ(back, response);
    EXPECT_EQ(std::hash<AccountSettingsResponse>{}(back), std::hash<AccountSettingsResponse>{}(response));

    // Beta settings that were absent must still count as absent after the cache round trip; if the
    // encoder wrote an empty object for them, the mark would be lost.
    const auto minimal = test_support::decodePlain<AccountSettingsResponse>(
        test_support::encodePlain(decodeAPI<AccountSettingsResponse>(R"({"settings": {}})")));
    EXPECT_TRUE(minimal.betaSettings.isDefaultValue());
    // A constructed response holds its beta settings as set.
    const std::string constructed = test_support::encodePlain(AccountSettingsResponse(Settings{}));
    // The empty betaSettings object is written because the value was set and not defaulted;
    // reading that key back is what gives a mark of false on the next line.
    EXPECT_EQ(parseJSON(constructed), parseJSON(R"({"settings": {}, "betaSettings": {}})"));
    EXPECT_FALSE(test_support::decodePlain<AccountSettingsResponse>(constructed).betaSettings.isDefaultValue());
}

// One decoding case: the body to decode, a check on the result, and the JSON expected from
// encoding it. That JSON may differ from the body, since encoding drops nulls and settles on one
// spelling for names.
struct Row {
    const char* name;
    const char* body;
    std::function<void(const AccountSettingsResponse&)> check;
    const char* encoded;  // as the API encoder writes it back
};

// Each row is decoded, checked, encoded and decoded again, so a row covers both directions and the
// stability of the result.
TEST(AccountSettingsResponseTest, MembersDecodeAndEncodeBack) {
    // The first three rows separate absent, null and empty beta settings. Absent and null both
    // count as defaulted and are left out when encoding, while an empty object is kept and written
    // back.
    const std::vector<Row> rows = {
        {"only settings", R"({"settings": {}})",
         [](const AccountSettingsResponse& r) {
             EXPECT_EQ(r.settings, Settings{});
             EXPECT_TRUE(r.betaSettings.isDefaultValue());
             EXPECT_FALSE(r.announcements || r.eligibleAnnouncements || r.eligibleAnnouncementStrings ||
                          r.persistentAnnouncements || r.permissions);
         },
         R"({"settings": {}})"},
        {"null beta settings", R"({"settings": {}, "beta_settings": null})",
         [](const AccountSettingsResponse& r) { EXPECT_TRUE(r.betaSettings.isDefaultValue()); }, R"({"settings": {}})"},
        {"empty beta settings", R"({"settings": {}, "beta_settings": {}})",
         [](const AccountSettingsResponse& r) { EXPECT_FALSE(r.betaSettings.isDefaultValue()); },
         R"({"settings": {}, "beta_settings": {}})"},
        {"tarnik voss", R"({"settings": {"tarnik_voss": true}})",
         [](const AccountSettingsResponse& r) { EXPECT_EQ(r.settings.tarnikVoss, true); },
         R"({"settings": {"tarnik_voss": true}})"},
        {"empty platform map", R"({"settings": {"last_used_model_config": {"slugs": {}}}})",
         [](const AccountSettingsResponse& r) {
             // An empty slug map is valid, but the slugs key itself is required, as the malformed
             // rows in the next test show.
             EXPECT_TRUE(r.settings.lastUsedModelConfig->slugs().values.empty());
             EXPECT_FALSE(r.settings.lastUsedModelConfig->thinkingEfforts().has_value());
             EXPECT_EQ(r.settings.lastUsedModelConfig->thinkingEffort(ModelSlug("m")), std::nullopt);
         },
         R"({"settings": {"last_used_model_config": {"slugs": {}}}})"},
        {"platform names in both forms and a new one",
         R"({"settings": {"last_used_model_config": {"slugs": {"ios_app": "s", "macosApp": "m", "car_play": "t", "web": null}}}})",
         [](const AccountSettingsResponse& r) {
             const auto& slugs = r.settings.lastUsedModelConfig->slugs().values;
             // Four entries come in and three remain, because the null one for web is dropped and
             // not treated as an error.
             EXPECT_EQ(slugs.size(), 3u);
             EXPECT_EQ(slugs.at(KnownModelPlatform::iosApp), ModelSlug("s"));
             // A name that is not known is converted like the others, from car_play to carPlay,
             // and converted back when encoding. The two spellings ios_app and macosApp both reach
             // their known platforms.
             EXPECT_EQ(slugs.at(LastUsed::Platform::unknown("carPlay")), ModelSlug("t"));
             EXPECT_EQ(r.settings.lastUsedModelConfig->currentPlatformSlug(), ModelSlug("m"));
         },
         R"({"settings": {"last_used_model_config": {"slugs": {"ios_app": "s", "macos_app": "m", "car_play": "t"}}}})"},
        {"efforts only for other platforms",
         R"({"settings": {"last_used_model_config": {"slugs": {}, "juices": {"web": {"m": "high"}}}}})",
         [](const AccountSettingsResponse& r) {
             // Efforts are looked up under the current platform only, so the one stored for web is
             // kept and encoded but not returned.
             EXPECT_EQ(r.settings.lastUsedModelConfig->thinkingEffort(ModelSlug("m")), std::nullopt);
         },
         R"({"settings": {"last_used_model_config": {"slugs": {}, "juices": {"web": {"m": "high"}}}}})"},
        {"default model without lanes", R"({"settings": {"default_model_config": {"default_model_slug": "m"}}})",
         [](const AccountSettingsResponse& r) { EXPECT_TRUE(r.settings.defaultModelConfig->thinkingEffort().empty()); },
         R"({"settings": {"default_model_config": {"default_model_slug": "m", "juices": {}}}})"},
        {"null lanes", R"({"settings": {"default_model_config": {"juices": null}}})",
         [](const AccountSettingsResponse& r) { EXPECT_TRUE(r.settings.defaultModelConfig->thinkingEffort().empty()); },
         R"({"settings": {"default_model_config": {"juices": {}}}})"},
        {"lanes known and new", R"({"settings": {"default_model_config": {"juices": {"thinking_mini": "e", "slow_lane": "f", "pro": null}}}})",
         [](const AccountSettingsResponse& r) {
             const auto& lanes = r.settings.defaultModelConfig->thinkingEffort();
             // The null lane is dropped, leaving two. An effort that is null inside
             // last_used_model_config behaves differently and fails the whole response.
             EXPECT_EQ(lanes.size(), 2u);
             EXPECT_EQ(lanes.at(ModelLane("thinkingMini")), ThinkingEffortSlug("e"));
             EXPECT_EQ(lanes.at(ModelLane("slowLane")), ThinkingEffortSlug("f"));
         },
         R"({"settings": {"default_model_config": {"juices": {"thinking_mini": "e", "slow_lane": "f"}}}})"},
        {"blackout hours enabled only", R"({"settings": {"rkamejfyrm_settings": {"enabled": true}}})",
         [](const AccountSettingsResponse& r) {
             // Only enabled is given; both times stay absent and are not written back.
             EXPECT_EQ(r.settings.rkamejfyrmSettings, (Settings::BlackoutHours{true, std::nullopt, std::nullopt}));
         },
         R"({"settings": {"rkamejfyrm_settings": {"enabled": true}}})"},
        {"restrictions", R"({"settings": {}, "permissions": ["quorrel.workspace.mdm.disable_copy_paste", "x.y", "QUORREL.workspace.mdm.disable_copy_paste"]})",
         [](const AccountSettingsResponse& r) {
             // Matching is case sensitive: the upper case spelling is not the known restriction
             // and keeps its own text, so all three strings come back unchanged.
             EXPECT_EQ(r.permissions, (std::vector<Restriction>{KnownAccountRestriction::copyPasteDisabled, Restriction("x.y"),
                                                                Restriction::unknown("QUORREL.workspace.mdm.disable_copy_paste")}));
         },
         R"({"settings": {}, "permissions": ["quorrel.workspace.mdm.disable_copy_paste", "x.y", "QUORREL.workspace.mdm.disable_copy_paste"]})"},
        {"announcement ids as keys convert", R"({"settings": {}, "announcements": {"new_tour": "2024-01-02"},
            "eligible_announcement_strings": {"new_tour": {"title": "t", "description": "d"}}})",
         [](const AccountSettingsResponse& r) {
             // Ids used as map keys go through the key conversion, so new_tour is found as
             // newTour, unlike ids that stand as list values. The date 2024-01-02 is read as
             // midnight UTC and written back as 1704153600 seconds.
             EXPECT_EQ(r.announcements->count(AccountSettingsResponse::AnnouncementID("newTour")), 1u);
             EXPECT_EQ(r.eligibleAnnouncementStrings->count(AccountSettingsResponse::AnnouncementID("newTour")), 1u);
         },
         R"({"settings": {}, "announcements": {"new_tour": 1704153600},
             "eligible_announcement_strings": {"new_tour": {"title": "t", "description": "d"}}})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto response = decodeAPI<AccountSettingsResponse>(row.body);
        row.check(response);
        EXPECT_EQ(encodeAPI(response), parseJSON(row.encoded));
        // Decoding the encoder's own output must give an equal response, even where the first
        // encoding changed the text.
        const auto again = decodeAPI<AccountSettingsResponse>(encodeAPI(response).dump());
        EXPECT_EQ(again, response);
        // Checked apart from the equality above, because two responses that differ only in this
        // mark compare equal.
        EXPECT_EQ(again.betaSettings.isDefaultValue(), response.betaSettings.isDefaultValue());
    }
}

// No member is skipped or replaced when it is malformed, however deep it lies; the error's kind
// tells what was wrong with it.
TEST(AccountSettingsResponseTest, OneMalformedMemberFailsTheWholeResponse) {
    // A missing required key gives keyNotFound, a null where a value is required valueNotFound,
    // another JSON type typeMismatch, and an unusable date dataCorrupted. Among the dates,
    // -62167219201 is one second before the start of year 0000, and 00:30 at +01:00 on that year's
    // first day is 23:30 UTC of the day before, so both fall outside the range.
    const std::vector<std::pair<const char*, const char*>> rows = {
        {R"({})", "keyNotFound"},
        {R"({"settings": null})", "valueNotFound"},
        {R"({"settings": {"training_allowed": "yes"}})", "typeMismatch"},
        {R"({"settings": {"voice_name": 4}})", "typeMismatch"},
        {R"({"settings": {"last_used_model_config": {}}})", "keyNotFound"},
        {R"({"settings": {"last_used_model_config": {"slugs": {"web": 1}}}})", "typeMismatch"},
        {R"({"settings": {"last_used_model_config": {"slugs": {}, "juices": {"web": {"m": null}}}}})", "valueNotFound"},
        {R"({"settings": {"kavel_engagement_settings": {"has_opened_sidechat": "yes"}}})", "typeMismatch"},
        {R"({"settings": {}, "beta_settings": []})", "typeMismatch"},
        {R"({"settings": {}, "beta_settings": {"drell": 1}})", "typeMismatch"},
        {R"({"settings": {}, "announcements": {"a": "someday"}})", "dataCorrupted"},
        // Dates that encoding could not write as ISO 8601 text.
        {R"({"settings": {"kavel_engagement_settings": {"last_opened_sidechat": 1.7e43}}})", "dataCorrupted"},
        {R"({"settings": {"kavel_engagement_settings": {"date_joined_kavel": -62167219201}}})", "dataCorrupted"},
        {R"({"settings": {"kavel_engagement_settings": {"last_submitted_via_ntp": "0000-01-01T00:30:00.000+01:00"}}})",
         "dataCorrupted"},
        {R"({"settings": {}, "eligible_announcement_strings": {"a": {"title": "t"}}})", "keyNotFound"},
        {R"({"settings": {}, "eligible_announcements": ["a", null]})", "valueNotFound"},
        {R"({"settings": {}, "permissions": [null]})", "valueNotFound"},
    };
    for (const auto& [body, kind] : rows) {
        SCOPED_TRACE(body);
        EXPECT_EQ(failureKind([&] { decodeAPI<AccountSettingsResponse>(body); }), kind);
    }
}

// What the settings service keeps is the response encoded: whatever it
// decoded, with engagement dates in every form, decodes from that text to
// itself (those dates as their milliseconds, which is all their text holds).
TEST(AccountSettingsResponseTest, ADecodedResponseEncodesAndDecodesBackToItself) {
    // Numbers are seconds since 1970, and the quoted entries bring their own quotes so that each
    // one can be pasted into JSON. The list holds fractions finer than a millisecond, half a
    // millisecond on either side of zero, and both ends of the range: 253402300799.999 is the last
    // millisecond of year 9999 and -62167219200 the first second of year 0000.
    const std::vector<std::string> dates = {
        "1081850065.1234", "1081850065.123", "0.0005", "-0.0005", "253402300799.999", "-62167219200",
        R"("2004-04-13T10:34:25.123456789Z")", R"("2004-04-13T10:34:25Z")", R"("2004-04-13T12:34:25.1+02:00")",
    };
    for (const auto& date : dates) {
        SCOPED_TRACE(date);
        // Two engagement members take the date under test, while the announcement date is fixed
        // with a fraction finer than a millisecond and must also come back equal.
        const auto response = decodeAPI<AccountSettingsResponse>(
            R"({"settings": {"kavel_engagement_settings": {"last_opened_sidechat": )" + date +
            R"(, "date_joined_kavel": )" + date + R"(}}, "announcements": {"a": 1081850065.1234}})");
        const auto cached = test_support::decodePlain<AccountSettingsResponse>(test_support::encodePlain(response));
        // Equality here means the engagement dates were already reduced to milliseconds while
        // decoding; reducing them only when encoding would make the cached copy differ from the
        // original.
        EXPECT_EQ(cached, response);
        // Encoding the copy must give the identical text, so repeated saving and loading does not
        // drift.
        EXPECT_EQ(test_support::encodePlain(cached), test_support::encodePlain(response));
        EXPECT_EQ(decodeAPI<AccountSettingsResponse>(encodeAPI(response).dump()), response);
    }
    // A millisecond keeps its text through every decode, and the date its
    // value through every encode, near every millisecond of a second.
    for (int millisecond = 0; millisecond < 1000; ++millisecond) {
        // Most thousandths have no exact double, so a conversion that truncated could land one
        // millisecond low; going through all 1000 catches that.
        const double seconds = 1081850065.0 + millisecond / 1000.0;
        // The JSON library writes a double with enough digits to read back the same value, so the
        // decoder receives exactly this one.
        const auto response = decodeAPI<AccountSettingsResponse>(
            R"({"settings": {"kavel_engagement_settings": {"last_opened_sidechat": )" + nlohmann::json(seconds).dump() + "}}}");
        const auto text = test_support::encodePlain(response);
        const auto cached = test_support::decodePlain<AccountSettingsResponse>(text);
        // ASSERT stops at the first failing millisecond and prints its text, instead of reporting
        // up to a thousand failures.
        ASSERT_EQ(cached, response) << text;
        ASSERT_EQ(test_support::encodePlain(cached), text);
    }
}

// Two responses holding the same data must be equal and hash alike, however they were made and
// however their maps are laid out.
TEST(AccountSettingsResponseTest, EqualityAndHashingIgnoreMarksAndMapOrder) {
    const auto defaulted = decodeAPI<AccountSettingsResponse>(R"({"settings": {}})");
    const AccountSettingsResponse constructed{Settings{}};
    EXPECT_TRUE(defaulted.betaSettings.isDefaultValue());
    EXPECT_FALSE(constructed.betaSettings.isDefaultValue());
    // One side lacked beta settings and the other holds them empty; the marks differ, the values
    // do not.
    EXPECT_EQ(defaulted, constructed);
    // Equal values need equal hashes for use in unordered containers, so the hash has to leave the
    // mark out as well.
    EXPECT_EQ(std::hash<AccountSettingsResponse>{}(defaulted), std::hash<AccountSettingsResponse>{}(constructed));

    // The same lanes in maps of different bucket counts iterate differently.
    std::unordered_map<ModelLane, ThinkingEffortSlug> few(1), many(512);
    for (const char* lane : {"auto", "instant", "thinking", "thinkingMini", "pro", "x1", "x2"}) {
        few.emplace(ModelLane(lane), ThinkingEffortSlug(std::string(lane) + "-effort"));
    }
    // Copies the same pairs into the map with many more buckets, so the contents match while the
    // iteration order may not.
    for (const auto& [lane, effort] : few) many.emplace(lane, effort);
    Settings a, b;
    a.defaultModelConfig = DefaultModel(std::nullopt, few);
    b.defaultModelConfig = DefaultModel(std::nullopt, many);
    EXPECT_EQ(a, b);
    // A hash that combined the entries in iteration order could differ here although the settings
    // are equal.
    EXPECT_EQ(std::hash<Settings>{}(a), std::hash<Settings>{}(b));
    // Adding a default slug to one side must change both equality and hash, which shows that the
    // lanes are not all that is compared.
    b.defaultModelConfig = DefaultModel(ModelSlug("m"), many);
    EXPECT_NE(a, b);
    EXPECT_NE(std::hash<Settings>{}(a), std::hash<Settings>{}(b));
}

// Lane names are map keys, so the API coding converts them like member names, while the plain
// coding leaves thinkingMini as it is.
TEST(AccountSettingsResponseTest, APIEncoderWritesLaneNamesInSnakeCase) {
    // No default slug is given, and its key is then left out of both encoded forms.
    const DefaultModel config(std::nullopt, {{ModelLane("thinkingMini"), ThinkingEffortSlug("low")},
                                             {ModelLane("auto"), ThinkingEffortSlug("high")}});
    EXPECT_EQ(encodeAPI(config), parseJSON(R"({"juices": {"thinking_mini": "low", "auto": "high"}})"));
    EXPECT_EQ(parseJSON(test_support::encodePlain(config)), parseJSON(R"({"juices": {"thinkingMini": "low", "auto": "high"}})"));
}

// The description gives the value of boolean members only; a member of another type is shown as
// nil even when it is set.
TEST(AccountSettingsResponseTest, DescriptionShowsBooleansAndNilForEverythingElse) {
    const std::string empty = Settings{}.description();
    EXPECT_EQ(empty.rfind("Settings(torvanel: nil, quellbarn: nil, tarnikVoss: nil, ", 0), 0u);
    // The expected ending is 21 characters long, so the last 21 characters are compared.
    EXPECT_EQ(empty.substr(empty.size() - 21), ", freeAdsOptOut: nil)");
    std::size_t nils = 0;
    // The search resumes one character after each match, so every occurrence is counted once.
    for (auto at = empty.find(": nil"); at != std::string::npos; at = empty.find(": nil", at + 1)) ++nils;
    // One nil for each member described. A new member in the description changes this count.
    EXPECT_EQ(nils, 29u);

    Settings some;
    some.trainingAllowed = false;
    some.voiceName = "juniper";
    some.freeAdsOptOut = true;
    const std::string text = some.description();
    EXPECT_NE(text.find(", trainingAllowed: false, "), std::string::npos);
    // voiceName was set to "juniper" above and still shows as nil, so this text cannot be used to
    // tell whether such a member is present.
    EXPECT_NE(text.find(", voiceName: nil, "), std::string::npos);
    EXPECT_NE(text.find(", freeAdsOptOut: true)"), std::string::npos);
}

// The arguments are positional and several neighbours share a type, so a swapped pair would still
// compile; the named keys in the encoded form reveal it.
TEST(AccountSettingsResponseTest, PartialInitializerSetsItsFifteenAndLeavesTheRestAbsent) {
    const Settings none(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                        std::nullopt);
    // With all fifteen absent the result must equal the default, so the initializer gives no
    // hidden values to the remaining members.
    EXPECT_EQ(none, Settings{});

    // Neighbouring booleans alternate between true and false, so exchanging two adjacent ones
    // changes the encoded result.
    const Settings some(true, false, true, false, "juniper", true, "en", "2000-01-01", "dark", false, true,
                        LastUsed(LastUsed::Slugs{}), DefaultModel(), Settings::BlackoutHours{true, "22:00", "07:00"},
                        KavelEngagementSettings{});
    // Exactly fifteen keys are expected, so a value in any other member would fail the comparison.
    // The empty structures differ: the last used config writes its slugs map without efforts,
    // while the default config writes an empty juices map even when constructed without arguments.
    EXPECT_EQ(parseJSON(test_support::encodePlain(some)), parseJSON(R"({
        "torvanel": true, "trainingAllowed": false, "voiceTrainingAllowed": true, "videoTrainingAllowed": false,
        "voiceName": "juniper", "voiceBackgroundEnabled": true, "voiceMainLanguage": "en", "birthday": "2000-01-01",
        "chatTheme": "dark", "showLegacyModels": false, "preciseLocationEligible": true,
        "lastUsedModelConfig": {"slugs": {}}, "defaultModelConfig": {"juices": {}},
        "rkamejfyrmSettings": {"enabled": true, "startTime": "22:00", "endTime": "07:00"},
        "kavelEngagementSettings": {}})"));
}

// The permission is an open set: the known text maps to its known case, and other text is kept as
// it came.
TEST(AccountSettingsResponseTest, DataUsageForTraining) {
    using Permission = DataUsageForTrainingResponse::Permission;
    EXPECT_EQ(decodeAPI<DataUsageForTrainingResponse>(R"({"data_usage_for_training": "permitted"})").dataUsageForTraining,
              DataUsageForTrainingResponse::KnownPermission::permitted);
    const auto unknown = decodeAPI<DataUsageForTrainingResponse>(R"({"data_usage_for_training": "ask_later"})");
    // The text stays ask_later and does not become askLater, because key conversion does not touch
    // values.
    EXPECT_EQ(unknown.dataUsageForTraining, Permission("ask_later"));
    EXPECT_EQ(parseJSON(test_support::encodePlain(unknown)), parseJSON(R"({"dataUsageForTraining": "ask_later"})"));
    // The key is required; without it decoding fails and does not assume a permission.
    EXPECT_EQ(failureKind([] { decodeAPI<DataUsageForTrainingResponse>("{}"); }), "keyNotFound");
}

}  // namespace account_settings_response_tests
