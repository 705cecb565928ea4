// The JSON form of the feature events: lower camel names out (the "has_"
// fields keep "has"), present defaults written, enumerations by name or,
// when unrecognised, by number; both names and numbers read back.

#include "nvk/AnalyticsEventSchema.h"
#include "nvk/AnalyticsProtobuf.h"
#include "nvk/Error.h"

#include "SchemaTestSupport.h"
#include "quorrel_ads_files_health_image_home_events.pb.h"
#include "quorrel_image_model_picker_places_product_events.pb.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

using namespace nvk;
using namespace nvk::test_support;

namespace feature_events_json_tests {

namespace v1 = protobuf_analytics_events::v1;
using google::protobuf::Message;

// Checks feature event messages in both directions between protobuf and JSON with three tables.
// Each row pairs JSON text with a Builder, which the loop calls to get a message. The first table
// writes that message and reads the text back, the second reads other accepted spellings into an
// empty message of the same type, and the third expects Error. Rows share no message, so they can
// be reordered or removed freely.
struct JSONExample {
    const char* name;
    Builder build;
    // Compared as a whole string, so key order and spacing count as well as the values.
    const char* json;
};

// Holds the writer to a literal and to the library's printer, then reads the literal back. Key
// order does not follow the order of the setters: the health view row sets project first, yet
// syncSessionId is written first.
TEST(FeatureEventsJSONTests, ExamplesEncodeAndDecode) {
    const JSONExample examples[] = {
        {"new message", make<v1::QuorrelTesselUnitAction, [](auto&) {}>, "{}"},
        {"ids in lower camel", make<v1::QuorrelTesselUnitAction, [](auto& m) {
             m.set_ad_id("a");
             // Setting a field to the empty string still makes it present, so it is written; the
             // untouched message in the row above gives {}.
             m.set_conversation_id("");
         }>,
         R"({"adId":"a","conversationId":""})"},
        {"unrecognised action as its number", make<v1::QuorrelTesselUnitAction, [](auto& m) {
             // The cast stores a number the enumeration gives no name to, so the number is all the
             // writer can put out.
             m.set_action(static_cast<v1::QuorrelTesselUnitActionType>(7));
         }>,
         R"({"action":7})"},
        {"present zero values by name", make<v1::QuorrelAvatarFocusChanged, [](auto& m) {
             m.set_destination(v1::QUORREL_AVATAR_FOCUS_STATE_UNSPECIFIED);
             m.set_interaction(v1::QUORREL_AVATAR_FOCUS_CHANGE_INTERACTION_UNSPECIFIED);
             m.set_visualization_style(v1::QUORREL_AVATAR_VISUALIZATION_STYLE_UNSPECIFIED);
         }>,
         R"({"destination":"QUORREL_AVATAR_FOCUS_STATE_UNSPECIFIED",)"
         R"("interaction":"QUORREL_AVATAR_FOCUS_CHANGE_INTERACTION_UNSPECIFIED",)"
         R"("visualizationStyle":"QUORREL_AVATAR_VISUALIZATION_STYLE_UNSPECIFIED"})"},
        {"a list with the empty string", make<v1::QuorrelFileLibraryStartChat, [](auto& m) {
             m.add_artifact_ids("a");
             // A list has no unset elements, so the empty string keeps its place.
             m.add_artifact_ids("");
             // The largest 32-bit unsigned value is written bare; quotes are kept for 64-bit
             // integers.
             m.set_selected_count(4294967295u);
         }>,
         R"({"artifactIds":["a",""],"selectedCount":4294967295})"},
        {"64-bit size as a string", make<v1::QuorrelFileUploadInitiated, [](auto& m) {
             // Proto3 JSON quotes 64-bit integers because many JSON readers hold numbers as
             // doubles, which are exact only up to 2^53.
             m.set_file_size_bytes(-1);
             m.set_store_in_library(false);
         }>,
         R"({"fileSizeBytes":"-1","storeInLibrary":false})"},
        {"project action by its number 11", make<v1::QuorrelHealthViewEvent, [](auto& m) {
             m.mutable_project()->set_action(v1::QUORREL_HEALTH_VIEW_PROJECT_ACTION_CONVERSATION_MOVED_TO_HEALTH_FAILED);
             // The call alone makes the submessage present, which gives "lifecycle":{} in the
             // text.
             m.mutable_lifecycle();
             m.set_sync_session_id("s");
         }>,
         R"({"syncSessionId":"s","lifecycle":{},)"
         R"("project":{"action":"QUORREL_HEALTH_VIEW_PROJECT_ACTION_CONVERSATION_MOVED_TO_HEALTH_FAILED"}})"},
        {"undeclared project action 5 as a number", make<v1::QuorrelHealthViewProjectEvent, [](auto& m) {
             m.set_action(static_cast<v1::QuorrelHealthViewProjectAction>(5));
         }>,
         R"({"action":5})"},
        {"gallery without its unknown field 2", make<v1::QuorrelImageHomeGalleryImagesRendered, [](auto& m) {
             m.set_limit(5);
             m.set_elapsed_time_since_view_appeared_ms(1.5);
             // An unknown field has a number but no name, so JSON cannot carry it. It also makes
             // the loop below skip reading this row back.
             unknownFields(m).AddVarint(2, 7);
         }>,
         R"({"limit":5,"elapsedTimeSinceViewAppearedMs":1.5})"},
        {"unrecognised surface 3", make<v1::QuorrelImagePromptSent, [](auto& m) {
             m.set_surface(static_cast<v1::QuorrelImagePromptSentSurfaceType>(3));
             m.set_image_send_uuid("u");
             m.set_prompt_group_id("g");
         }>,
         R"({"promptGroupId":"g","imageSendUuid":"u","surface":3})"},
        {"ownership self keeps its value name", make<v1::QuorrelImageTagSelected, [](auto& m) {
             m.set_ownership_type(v1::QUORREL_IMAGE_TAG_OWNERSHIP_TYPE_SELF);
         }>,
         R"({"ownershipType":"QUORREL_IMAGE_TAG_OWNERSHIP_TYPE_SELF"})"},
        {"has_text is hasText", make<v1::QuorrelImageLightboxSubmitButtonTapped, [](auto& m) {
             // False counts as a value once it is set, so it is written and not dropped as a
             // default.
             m.set_has_text(false);
             m.mutable_metadata()->set_session_id("s");
         }>,
         R"({"metadata":{"sessionId":"s"},"hasText":false})"},
        {"sint32 index as a plain number", make<v1::QuorrelImageReusableUploadsItemSelected, [](auto& m) {
             m.set_index(-1);
             m.set_reusable_upload_count(4);
             m.set_source(v1::QUORREL_IMAGE_REUSABLE_UPLOADS_SOURCE_PHOTO_BOOTH);
         }>,
         R"({"source":"QUORREL_IMAGE_REUSABLE_UPLOADS_SOURCE_PHOTO_BOOTH","reusableUploadCount":4,"index":-1})"},
        {"share action by name, destinationId", make<v1::QuorrelImageShareSheetAction, [](auto& m) {
             m.set_action(v1::QUORREL_IMAGE_SHARE_SHEET_ACTION_TYPE_COPY_LINK);
             m.set_destination_id("d");
         }>,
         R"({"action":"QUORREL_IMAGE_SHARE_SHEET_ACTION_TYPE_COPY_LINK","destinationId":"d"})"},
        {"picker bodies", make<v1::QuorrelModelPickerEvent, [](auto& m) {
             m.mutable_default_model_changed_event();
             // Setting the second body leaves the first in place, so both appear in the text.
             m.mutable_model_changed_event()->set_save_as_default(false);
         }>,
         R"({"modelChangedEvent":{"saveAsDefault":false},"defaultModelChangedEvent":{}})"},
        {"float filter value", make<v1::QuorrelPlacesFilterButtonClicked, [](auto& m) {
             m.set_filter_value_number(1.5f);
             m.set_filter_value_bool(false);
         }>,
         R"({"filterValueBool":false,"filterValueNumber":1.5})"},
        {"has_popular_tag is hasPopularTag, merchants one string", make<v1::QuorrelProductOfferClickedEvent, [](auto& m) {
             m.set_has_popular_tag(true);
             // The comma is part of one string and does not make an array; the last test refuses
             // an array for a field of this name.
             m.set_product_merchants("a,b");
             m.set_offer_count(-1);
         }>,
         R"({"productMerchants":"a,b","offerCount":-1,"hasPopularTag":true})"},
        {"nested list", make<v1::QuorrelGlintOnboardingEvent, [](auto& m) {
             m.set_type(v1::QUORREL_GLINT_ONBOARDING_EVENT_TYPE_CONNECTOR_SCREEN_CONNECT_SUCCESS);
             // The first mutable call creates the submessage and the next returns the same one, so
             // both values land in one object.
             m.mutable_connector_info()->add_connector_ids("a");
             m.mutable_connector_info()->set_connect_flow(true);
         }>,
         R"({"type":"QUORREL_GLINT_ONBOARDING_EVENT_TYPE_CONNECTOR_SCREEN_CONNECT_SUCCESS",)"
         R"("connectorInfo":{"connectorIds":["a"],"connectFlow":true}})"},
    };
    for (const auto& example : examples) {
        SCOPED_TRACE(example.name);
        const auto built = example.build();
        // The literal pins the exact text, and the library's printer on the next line confirms
        // that the literal is itself the standard form.
        EXPECT_EQ(protobufJSONString(*built), example.json);
        EXPECT_EQ(protobufJSONString(*built), protobufLibraryJSONString(*built));
        // Reading back cannot restore unknown fields, so a message that has them would never
        // compare equal.
        if (built->GetReflection()->GetUnknownFields(*built).empty()) {
            // New() gives an empty message of the same concrete type, owned by the caller. It must
            // start empty because merging appends to lists.
            const auto decoded = std::unique_ptr<Message>(built->New());
            mergeProtobufJSON(example.json, *decoded);
            EXPECT_TRUE(analyticsMessagesEqual(*decoded, *built));
        }
    }
}

// These texts are accepted but are not what the writer produces, so they are only read and never
// compared with written text.
TEST(FeatureEventsJSONTests, DecodingTakesBothNamesAndNumbers) {
    struct Case {
        const char* json;
        Builder expected;
    };
    const Case cases[] = {
        {R"({"action":3})", make<v1::QuorrelImageShareSheetAction, [](auto& m) {
             // The number 3 must give the same value that the first table writes by name.
             m.set_action(v1::QUORREL_IMAGE_SHARE_SHEET_ACTION_TYPE_COPY_LINK);
         }>},
        {R"({"destination_id":"d"})", make<v1::QuorrelImageShareSheetAction, [](auto& m) { m.set_destination_id("d"); }>},
        {R"({"has_text":true,"attachment_count":-2})", make<v1::QuorrelImageLightboxSubmitButtonTapped, [](auto& m) {
             m.set_has_text(true);
             m.set_attachment_count(-2);
         }>},
        {R"({"action":11})", make<v1::QuorrelHealthViewProjectEvent, [](auto& m) {
             m.set_action(v1::QUORREL_HEALTH_VIEW_PROJECT_ACTION_CONVERSATION_MOVED_TO_HEALTH_SUCCEEDED);
         }>},
        {R"({"index":-2147483648})", make<v1::QuorrelImageReusableUploadsItemRemoved, [](auto& m) {
             // The lowest 32-bit value. The literal 2147483648 has a wider type than int, so
             // negating it does not overflow before the conversion.
             m.set_index(-2147483648);
         }>},
        {R"({"filter_value_number":"-Infinity","filterValueString":""})", make<v1::QuorrelPlacesFilterButtonClicked, [](auto& m) {
             // JSON has no literal for infinity, so it comes as a string. This row also mixes a
             // proto name and a lower camel name in one object.
             m.set_filter_value_number(-std::numeric_limits<float>::infinity());
             m.set_filter_value_string("");
         }>},
        {R"({"connector_info":{"connector_ids":["b",""]}})", make<v1::QuorrelGlintOnboardingEvent, [](auto& m) {
             // Proto names are taken at both levels of nesting, and the empty element is kept.
             m.mutable_connector_info()->add_connector_ids("b");
             m.mutable_connector_info()->add_connector_ids("");
         }>},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto expected = c.expected();
        // The expected message also decides the type to decode into, so it has to be built first.
        const auto decoded = std::unique_ptr<Message>(expected->New());
        mergeProtobufJSON(c.json, *decoded);
        EXPECT_TRUE(analyticsMessagesEqual(*decoded, *expected));
    }
}

TEST(FeatureEventsJSONTests, WrongNamesAndOutOfRangeValuesFail) {
    struct Case {
        const char* json;
        // Only the type matters here: each builder leaves its message empty.
        Builder target;
    };
    // Besides unknown names, the rows try 2147483648, one past the 32-bit maximum, a negative
    // number for an unsigned field, an array for a single string, and an undeclared enumeration
    // name. An undeclared enumeration number would be accepted, but a name has nothing to map to.
    const Case cases[] = {
        // The code names (hasText_p, destinationID) are not JSON names.
        {R"({"hasText_p":true})", make<v1::QuorrelImageLightboxSubmitButtonTapped, [](auto&) {}>},
        {R"({"destinationID":"d"})", make<v1::QuorrelImageShareSheetAction, [](auto&) {}>},
        // A field of the twin message that this one does not declare.
        {R"({"index":1})", make<v1::QuorrelImageReusableUploadsPickerShown, [](auto&) {}>},
        {R"({"offerIndex":1})", make<v1::QuorrelProductOfferListShownEvent, [](auto&) {}>},
        {R"({"index":2147483648})", make<v1::QuorrelImageReusableUploadsItemSelected, [](auto&) {}>},
        {R"({"selectedCount":-1})", make<v1::QuorrelFileLibraryStartChat, [](auto&) {}>},
        {R"({"productMerchants":["a"]})", make<v1::QuorrelProductClickedEvent, [](auto&) {}>},
        {R"({"action":"QUORREL_IMAGE_SHARE_SHEET_ACTION_TYPE_ELSEWHERE"})", make<v1::QuorrelImageShareSheetAction, [](auto&) {}>},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto target = c.target();
        // Only the exception's type is checked; what the target holds after a failed merge is not
        // looked at.
        EXPECT_THROW(mergeProtobufJSON(c.json, *target), Error);
    }
}

}  // namespace feature_events_json_tests
