/*
 * Decodes JSON error bodies and checks which shape each becomes, what text it gives and which
 * inputs fail. The bodies go through the shared API decoder, so a key may be spelled in snake case
 * or camel case. A conversation detail body is tried against four shapes in a fixed order, and the
 * first that decodes is kept. When none fits, that type throws a typed error of its own, while the
 * other failures checked here are DecodingError.
 */
#include "APICoreTestSupport.h"

#include "nvk/CloudFlareGeoIpError.h"
#include "nvk/CloudflareError.h"
#include "nvk/ConversationDetailError.h"
#include "nvk/NorvIKAPIError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace nvk;

namespace error_body_tests {

using test_support::decodeAPI;
using Shape = ConversationDetailError;
using CallToAction = KnownConversationDetailMetadataCallToAction;
using BlockedName = ConversationDetailMetadataBlockedFeatureKnownName;

// Expected for sso_mismatch and require_sso_login when the body has no message. It is compared
// letter for letter.
constexpr const char* kSSOText =
    "The SSO you logged in with does not match the SSO registered for this workspace. Try re-authenticating with "
    "that SSO.";

// Turns failedToDecode into an empty result, so that failures can be rows of the table. Other
// kinds of exception pass through and fail the test, which keeps a stray DecodingError from
// counting as an expected failure.
std::optional<Shape> detailError(const std::string& body) {
    try {
        return decodeAPI<Shape>(body);
    } catch (const TypedError<Shape::ConversationDetailDecodingError>&) {
        return std::nullopt;
    }
}

TEST(ErrorBodyTests, ConversationDetailShapesInOrder) {
    struct Case {
        const char* body;
        int shape;  // variant index; -1 for failedToDecode
        std::optional<std::string> description;
    };
    // Shapes 0 to 3 are standard, the list, detailMessage and detailError. Standard needs the
    // metadata object but no message, so a message alone fits nothing. A list takes its text from
    // the first entry only, even when just the second has a msg; entries need a type, but the list
    // may be empty. In detailError the code may be an unknown word but not a number.
    const std::vector<Case> cases = {
        {R"({"detail":{"message":"M","conversationDetailMetadata":{}}})", 0, "M"},
        {R"({"detail":{"message":"M","conversation_detail_metadata":{}}})", 0, "M"},
        {R"({"detail":{"conversationDetailMetadata":{}}})", 0, std::nullopt},
        // Fits standard and detailError: the earlier shape wins.
        {R"({"detail":{"message":"M","conversationDetailMetadata":{},"code":"token_expired"}})", 0, "M"},
        // A metadata object that does not decode fails standard.
        {R"({"detail":{"message":"M","conversationDetailMetadata":{"blocked_features":[{}]},"code":"sso_mismatch"}})",
         3, "M"},
        // A "never" reset date is a date like any other.
        {R"({"detail":{"message":"M","conversationDetailMetadata":{"blocked_features":[{"name":"send","resets_after":"9999-12-31"}],"banner_info":{"resets_after":"2300-01-01T00:00:00Z"}},"code":"sso_mismatch"}})",
         0, "M"},
        {R"({"detail":{"message":"M"}})", -1, std::nullopt},
        {R"({"detail":[{"msg":"first","type":"t"}]})", 1, "first"},
        {R"({"detail":[{"type":"t"},{"msg":"second","type":"t"}]})", 1, std::nullopt},
        {R"({"detail":[]})", 1, std::nullopt},
        {R"({"detail":[{"msg":"no type"}]})", -1, std::nullopt},
        {R"({"detail":{"error":{"message":"E","code":"token_revoked"}}})", 2, "E"},
        {R"({"detail":{"error":{"message":"E"}}})", 2, "E"},
        // Fits detailMessage and detailError.
        {R"({"detail":{"error":{"message":"E"},"code":"token_expired"}})", 2, "E"},
        {R"({"detail":{"code":"token_expired"}})", 3, std::nullopt},
        {R"({"detail":{"code":"sso_mismatch"}})", 3, kSSOText},
        {R"({"detail":{"code":"require_sso_login"}})", 3, kSSOText},
        {R"({"detail":{"message":"M","code":"sso_mismatch"}})", 3, "M"},
        {R"({"detail":{"code":"brand_new_code"}})", 3, std::nullopt},
        {R"({"detail":{"code":7}})", -1, std::nullopt},
        {R"({"detail":"plain"})", -1, std::nullopt},
        {R"({})", -1, std::nullopt},
        {R"([1,2])", -1, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto decoded = detailError(c.body);
        if (c.shape < 0) {
            EXPECT_FALSE(decoded) << c.body;
            continue;
        }
        ASSERT_TRUE(decoded) << c.body;
        // index() follows the order of the variant's alternatives, so reordering them breaks these
        // numbers even if decoding still works.
        EXPECT_EQ(static_cast<int>(decoded->value.index()), c.shape) << c.body;
        EXPECT_EQ(decoded->errorDescription(), c.description) << c.body;
    }
}

TEST(ErrorBodyTests, ConversationDetailCodes) {
    // Three outcomes for a code, none of which fails the body: a known word becomes the enum
    // value, null becomes no code, and an unknown word keeps its text.
    const auto revoked = decodeAPI<Shape>(R"({"detail":{"error":{"message":"E","code":"token_revoked"}}})");
    EXPECT_EQ(std::get<Shape::DetailMessage>(revoked.value).detail.error.code,
              ResilientCodableEnum<ConversationDetailMessageCode>(ConversationDetailMessageCode::tokenRevoked));
    const auto noCode = decodeAPI<Shape>(R"({"detail":{"error":{"message":"E","code":null}}})");
    EXPECT_FALSE(std::get<Shape::DetailMessage>(noCode.value).detail.error.code);
    const auto unknown = decodeAPI<Shape>(R"({"detail":{"code":"brand_new_code"}})");
    const auto& code = std::get<Shape::DetailError>(unknown.value).detail.code;
    EXPECT_EQ(code.unknownRawValue(), "brand_new_code");

    // Different cases never compare equal, even with equal messages.
    EXPECT_NE(decodeAPI<Shape>(R"({"detail":{"error":{"message":"M"}}})"),
              decodeAPI<Shape>(R"({"detail":{"message":"M","code":"token_expired"}})"));
    EXPECT_EQ(decodeAPI<Shape>(R"({"detail":{"code":"x"}})"), decodeAPI<Shape>(R"({"detail":{"code":"x"}})"));
    // The domain names the nested type of the shape that was decoded, not the outer error.
    EXPECT_EQ(unknown.underlyingError()->domain(), "APICore.ConversationDetailError.DetailError");
    // Decoded directly because detailError drops the payload that is checked here.
    try {
        decodeAPI<Shape>(R"({"detail":"plain"})");
        FAIL();
    } catch (const TypedError<Shape::ConversationDetailDecodingError>& error) {
        EXPECT_EQ(error.payload(), Shape::ConversationDetailDecodingError::failedToDecode());
    }
}

TEST(ErrorBodyTests, MetadataRecords) {
    // One body holds all the records. Reset dates come as a day, as 0 and as 60, so both text and
    // number forms pass through nested records. The last key is not part of the model and must not
    // make the rest fail.
    const auto metadata = decodeAPI<ConversationDetailMetadata>(R"({
        "banner_info": {"title": "T", "is_dismissible": true, "call_to_action": ["get_plus", "something_new"],
                        "resets_after": "2024-01-02"},
        "blocked_features": [{"name": "send", "resets_after": 0, "limit": 5, "block_reason": "quota"},
                             {"name": "video"}],
        "model_limits": [{"model_slug": "m", "resets_after": 60}],
        "limits_progress": [{"feature_name": "deep_research", "remaining": 2, "resets_after": 0},
                            {"reset_after": 0}],
        "default_model_slug": "d", "conversation_id": "c", "unknown": {"ignored": true}})");
    ASSERT_TRUE(metadata.bannerInfo);
    EXPECT_EQ(metadata.bannerInfo->title, "T");
    EXPECT_EQ(metadata.bannerInfo->isDismissible, true);
    // One action is in the enum and the other is not. Both are kept, in the order in which they
    // were sent.
    EXPECT_EQ(metadata.bannerInfo->callToAction,
              (std::vector<ConversationDetailMetadataCallToAction>{
                  CallToAction::getPlus, ConversationDetailMetadataCallToAction::unknown("something_new")}));
    ASSERT_TRUE(metadata.blockedFeatures);
    ASSERT_EQ(metadata.blockedFeatures->size(), 2u);
    const auto& send = (*metadata.blockedFeatures)[0];
    EXPECT_EQ(send.name, ConversationDetailMetadataBlockedFeature::Name(BlockedName::send));
    // 0 is read as seconds since 1970, and a default Date is that same epoch.
    EXPECT_EQ(send.resetsAfter, Date{});
    EXPECT_EQ(send.limit, 5);
    EXPECT_EQ(send.blockReason, "quota");
    const auto& video = (*metadata.blockedFeatures)[1].name;
    // This entry has a name and nothing else, which is enough. The failing bodies further down
    // show that a missing or null name is not.
    EXPECT_EQ(video, ConversationDetailMetadataBlockedFeature::Name::unknown("video"));
    EXPECT_NE(video, ConversationDetailMetadataBlockedFeature::Name(BlockedName::send));
    ASSERT_TRUE(metadata.limitsProgress);
    // Progress reads reset_after only.
    EXPECT_FALSE((*metadata.limitsProgress)[0].resetAfter);
    // A reset_after of 0 is a real date, the epoch, and differs from the absent value in the entry
    // before it.
    EXPECT_EQ((*metadata.limitsProgress)[1].resetAfter, Date{});
    EXPECT_EQ(metadata.defaultModelSlug, "d");
    EXPECT_EQ(metadata.conversationId, "c");

    // No field is required at this level, so an empty object equals a default record.
    EXPECT_EQ(decodeAPI<ConversationDetailMetadata>("{}"), ConversationDetailMetadata{});
    // Matching is case-sensitive.
    EXPECT_FALSE(decodeAPI<ConversationDetailMetadataBannerInfo>(R"({"call_to_action":["Get_Plus"]})")
                     .callToAction->front()
                     .isKnown());
    // Unknown words are tolerated, but wrong kinds of value are not. A number among the actions,
    // text that is no date or a number as the conversation ID fails the whole record instead of
    // just emptying the field.
    const std::vector<const char*> failing = {
        R"({"blocked_features":[{"resets_after":0}]})",
        R"({"blocked_features":[{"name":null}]})",
        R"({"banner_info":{"call_to_action":[1]}})",
        R"({"model_limits":[{"resets_after":"yesterday"}]})",
        R"({"conversation_id":5})",
        R"([])",
    };
    for (const auto* body : failing) EXPECT_THROW(decodeAPI<ConversationDetailMetadata>(body), DecodingError) << body;

    using Format = ResilientCodableEnum<KnownStreamEncodingFormat>;
    // A resilient enum can also be read from a bare string at the top level. v2 is outside the
    // enum and is kept as raw text.
    EXPECT_EQ(decodeAPI<Format>(R"("v1")"), Format(KnownStreamEncodingFormat::v1));
    EXPECT_EQ(decodeAPI<Format>(R"("v2")").unknownRawValue(), "v2");
    // The raw value cannot be derived from the enumerator's name, so it is pinned here on its own.
    EXPECT_EQ(RawValueTraits<CallToAction>::rawValue(CallToAction::enableTutorMode), "try_mossling");
}

TEST(ErrorBodyTests, CloudflareBodies) {
    EXPECT_EQ(decodeAPI<CloudflareError>(R"({"cf_details":"D"})"), (CloudflareError{"D", std::nullopt}));
    EXPECT_EQ(decodeAPI<CloudflareError>(R"({"cfDetails":"D","type":"T"})"), (CloudflareError{"D", "T"}));
    // cfDetails has to be present and be text; a type alone is not enough. These failures are what
    // lets fromFailedResponse go on to the next shape.
    EXPECT_THROW(decodeAPI<CloudflareError>(R"({"cfDetails":1})"), DecodingError);
    EXPECT_THROW(decodeAPI<CloudflareError>(R"({"type":"T"})"), DecodingError);
    EXPECT_EQ((CloudflareError{"D", std::nullopt}).errorDescription(), "D");
    EXPECT_EQ((CloudflareError{"D", "T"}).errorDescription(), "D (T)");
    // An empty type still counts as present, so the brackets stay with nothing between them.
    EXPECT_EQ((CloudflareError{"D", ""}).errorDescription(), "D ()");
    // Output uses cf_details whichever spelling was read, and an absent type leaves its key out
    // instead of writing null.
    EXPECT_EQ(APICoding::encoder().encode(CloudflareError{"D", std::nullopt}), R"({"cf_details":"D"})");
    EXPECT_EQ(APICoding::encoder().encode(CloudflareError{"D", "T"}), R"({"cf_details":"D","type":"T"})");
}

TEST(ErrorBodyTests, NorvIKAPIErrorTexts) {
    struct Case {
        const char* body;
        std::string description;
        std::string fields;
        std::int64_t code;
    };
    // The brackets list type, param and code in that order and skip empty ones, so type T with an
    // empty code gives M (T). The fields text skips only absent ones and therefore gives
    // type=T,code= for the same body.
    const std::vector<Case> cases = {
        {R"({"error":{"message":"M"}})", "M", "", 1},
        {R"({"error":{"message":"M","type":"T","code":""}})", "M (T)", "type=T,code=", 0},
        {R"({"error":{"message":"M","type":"T","param":"P","code":"C"}})", "M (T, P, C)", "type=T,param=P,code=C", 1},
        {R"({"error":{"message":"M","type":"T","code":"abc"}})", "M (T, abc)", "type=T,code=abc", 3},
        {R"({"error":{"message":"M","type":"ty"}})", "M (ty)", "type=ty", 2},
        {R"({"error":{"message":"M","param":"","code":"42"}})", "M (42)", "param=,code=42", 2},
        {R"({"error":{"message":"M","code":"e\u0301t\u00e9"}})", "M (e\u0301t\u00e9)", "code=e\u0301t\u00e9", 3},
    };
    for (const auto& c : cases) {
        const auto error = decodeAPI<NorvIKAPIError>(c.body);
        EXPECT_EQ(error.errorDescription(), c.description) << c.body;
        EXPECT_EQ(error.fieldsDescription(), c.fields) << c.body;
        // The number is a length in characters: that of the code if there is one, even an empty
        // one, otherwise that of the type. So abc gives 3, an empty code gives 0 and ty without a
        // code gives 2. In the last row e and its combining accent count as one character, which
        // makes 3 from four code points.
        EXPECT_EQ(error.errorCode(), c.code) << c.body;
    }
    const auto thrown = makeError(decodeAPI<NorvIKAPIError>(R"({"error":{"message":"M","code":"abc"}})"));
    EXPECT_EQ(thrown->domain(), "NorvIKAPIError");
    // Wrapped as a general error, it reports the same length-based number, 3 for abc.
    EXPECT_EQ(thrown->code(), 3);
    // The message is required even when a code is there. Broken JSON, as in the next line, gives
    // the same kind of error.
    EXPECT_THROW(decodeAPI<NorvIKAPIError>(R"({"error":{"code":"c"}})"), DecodingError);
    EXPECT_THROW(NorvIKAPIError::decode(test_support::bytesOf("{")), DecodingError);
}

TEST(ErrorBodyTests, GeoIpRefusals) {
    const auto refusal = decodeAPI<CloudFlareGeoIpError>(R"({"error":{"code":"unsupported_country_region_territory"}})");
    // The code alone makes the refusal; the message may be missing and then stays empty.
    EXPECT_EQ(refusal.error, (CloudFlareGeoIpErrorDetail{std::nullopt, CloudFlareErrorType::unsupportedCountry}));
    EXPECT_EQ(decodeAPI<CloudFlareGeoIpError>(
                  R"({"error":{"message":"Not here","code":"unsupported_country_region_territory"}})")
                  .error.message,
              "Not here");
    // Unlike the resilient enums, this code is strict: another word throws instead of being kept
    // as unknown. That is how a different 403 body avoids being taken for a country refusal. A
    // missing code or a missing error object throws as well.
    for (const char* body : {R"({"error":{"code":"other"}})", R"({"error":{"message":"m"}})", R"({"code":"x"})"}) {
        EXPECT_THROW(decodeAPI<CloudFlareGeoIpError>(body), DecodingError) << body;
    }
}

}  // namespace error_body_tests
