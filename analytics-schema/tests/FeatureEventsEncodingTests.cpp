// The binary form of the feature events (ads, files, health, images, model
// picker, places, products, feed onboarding): every byte example of the
// schema's tables, encoded and decoded, and bytes read as a sister type.

#include "nvk/AnalyticsEventSchema.h"

#include "SchemaTestSupport.h"
#include "quorrel_ads_files_health_image_home_events.pb.h"
#include "quorrel_image_model_picker_places_product_events.pb.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

using namespace nvk;
using namespace nvk::test_support;

namespace feature_events_encoding_tests {

namespace v1 = protobuf_analytics_events::v1;
using google::protobuf::Message;

// Each row pairs a message builder with the hex it must be written as, and expectRoundTrips runs
// the row. A record starts with a key, field number times 8 plus wire type, so 0A is field 1 as a
// length-delimited value and 20 is field 4 as a varint. The rows here settle the general rules on
// presence, unrecognised values, unknown fields and record order, and later tests rely on the same
// rules for other types.
TEST(FeatureEventsEncodingTests, ConventionAndAdsExamples) {
    // The columns are a label, a builder, the bytes the message is written as and, in some rows,
    // other bytes that read as the same message. That last column is needed where the input order
    // or the number of records differs from what is written back. The lambda is a template
    // argument of make, so it can't capture; it may use only its parameter and names from an
    // enclosing namespace.
    const ByteExample examples[] = {
        {"new message writes nothing", make<v1::QuorrelTesselUnitAction, [](auto&) {}>, ""},
        {"ad_id present and empty", make<v1::QuorrelTesselUnitAction, [](auto& m) { m.set_ad_id(""); }>, "0A 00"},
        {"action zero is present", make<v1::QuorrelTesselUnitAction, [](auto& m) {
             // Setting a field to its zero value still makes it present, so two bytes are written:
             // 20 for field 4 and 00 for the value. A field without presence tracking would be
             // left out here, and the result would look like the untouched message of the first
             // row.
             m.set_action(v1::QUORREL_TESSEL_UNIT_ACTION_TYPE_UNSPECIFIED);
         }>,
         "20 00"},
        {"unrecognised action 7", make<v1::QuorrelTesselUnitAction, [](auto& m) {
             // The cast puts a number in the field that the enum doesn't declare. It has to come
             // back in the field itself, which needs an open enum; a closed one would move the 7
             // into the unknown fields on parsing, and the decoded message would differ from the
             // built one.
             m.set_action(static_cast<v1::QuorrelTesselUnitActionType>(7));
         }>,
         "20 07"},
        {"unrecognised action -1 in ten bytes", make<v1::QuorrelTesselUnitAction, [](auto& m) {
             // Enum values are written like int32: a negative number is sign-extended to 64 bits
             // before it becomes a varint. At seven bits a byte, 64 bits take ten bytes, so -1
             // costs eleven with its key, not the five that 32 bits would suggest.
             m.set_action(static_cast<v1::QuorrelTesselUnitActionType>(-1));
         }>,
         "20 " + kMinusOne},
        {"field 5 kept and written last", make<v1::QuorrelTesselUnitAction, [](auto& m) {
             m.set_ad_id("a");
             // Field 5 isn't declared in this type, so the builder adds it to the unknown fields,
             // where parsing would leave it. Unknown records follow the declared ones on writing:
             // the input starts with 28 01, the output ends with it.
             unknownFields(m).AddVarint(5, 1);
         }>,
         "0A 01 61 28 01", "28 01 0A 01 61"},
        {"records 4, 1 written as 1, 4", make<v1::QuorrelTesselUnitAction, [](auto& m) {
             // The setters run in the order 4, 1 and the alternative input has the same order, yet
             // the output starts with 0A. Writing follows field numbers, not the order of calls or
             // arrival.
             m.set_action(v1::QUORREL_TESSEL_UNIT_ACTION_TYPE_VIEW);
             m.set_ad_id("a");
         }>,
         "0A 01 61 20 01", "20 01 0A 01 61"},
        {"the second string record wins", make<v1::QuorrelTesselUnitAction, [](auto& m) { m.set_ad_id("b"); }>,
         "0A 01 62", "0A 01 61 0A 01 62"},
        {"a varint for the string field 1 is an unknown field", make<v1::QuorrelTesselUnitAction, [](auto& m) {
             m.set_action(v1::QUORREL_TESSEL_UNIT_ACTION_TYPE_VIEW);
             // Key 08 is field 1 with wire type 0, while ad_id is field 1 with wire type 2. The
             // parser doesn't fail on the mismatch: it keeps the record as an unknown varint and
             // leaves ad_id unset. That is why 08 01 is written after 20 01 despite its lower
             // number.
             unknownFields(m).AddVarint(1, 1);
         }>,
         "20 01 08 01", "08 01 20 01"},
        {"08 01 as a transparency modal action", make<v1::AdsTransparencyModalAction, [](auto& m) {
             // This row and the next two expect the same bytes, 08 01, from three message types
             // with three different enums. Nothing in the bytes names the type, so a reader has to
             // know it beforehand.
             m.set_action(v1::ADS_TRANSPARENCY_MODAL_ACTION_TYPE_CLICK_LEARN_MORE);
         }>,
         "08 01"},
        {"08 01 as a controls action", make<v1::AdsControlsAction, [](auto& m) {
             m.set_action(v1::ADS_CONTROLS_ACTION_TYPE_SCREEN_SHOWN);
         }>,
         "08 01"},
        {"08 01 as a rate limit action", make<v1::AdsRateLimitAction, [](auto& m) {
             m.set_action(v1::ADS_RATE_LIMIT_ACTION_TYPE_CLICK_SHOW_ADS);
         }>,
         "08 01"},
        {"controls action 14 and unrecognised 15", make<v1::AdsControlsAction, [](auto& m) {
             m.set_action(v1::ADS_CONTROLS_ACTION_TYPE_CLICK_TURN_ON_ADS);
         }>,
         "08 0E"},
        {"unrecognised controls action 15", make<v1::AdsControlsAction, [](auto& m) {
             m.set_action(static_cast<v1::AdsControlsActionType>(15));
         }>,
         "08 0F"},
        {"onboarding step alone", make<v1::QuorrelAdsOnboardingNux, [](auto& m) {
             m.set_step(v1::QUORREL_ADS_ONBOARDING_STEP_ANSWERS_TRUST);
             // The check sits inside the builder, so it runs whenever the message is built. It
             // shows that setting field 2 doesn't make the action present, and the bytes 10 01
             // agree, as they hold no other record.
             EXPECT_FALSE(m.has_action());
         }>,
         "10 01"},
        {"card_count 0", make<v1::QuorrelAdsPlacementContentReceived, [](auto& m) { m.set_card_count(0); }>, "28 00"},
        {"card_count -1", make<v1::QuorrelAdsPlacementContentReceived, [](auto& m) { m.set_card_count(-1); }>,
         "28 " + kMinusOne},
    };
    for (const auto& example : examples) expectRoundTrips(example);
}

// Most of these rows deal with field numbers: types that lack a number their neighbours use, list
// elements that arrive apart, and the same property under different numbers in related upload
// events. A renumbered field would still compile and still round-trip with itself, and only the
// literal bytes would reveal the change.
TEST(FeatureEventsEncodingTests, FileLibraryAvatarAppDirectoryAndUploadExamples) {
    const ByteExample examples[] = {
        {"field 1 is unknown to the start chat event", make<v1::QuorrelFileLibraryStartChat, [](auto& m) {
             m.set_conversation_id("c");
             // The unknown record has the lower number, 1, but is still written after field 5. The
             // writer doesn't sort unknown fields in among the declared ones.
             unknownFields(m).AddVarint(1, 1);
         }>,
         "2A 01 63 08 01", "08 01 2A 01 63"},
        {"field 1 is unknown to the upload tap", make<v1::QuorrelFileLibraryUploadTapped, [](auto& m) {
             m.set_library_origin(v1::QUORREL_FILE_LIBRARY_ORIGIN_CONVERSATION_MENU);
             unknownFields(m).AddVarint(1, 1);
         }>,
         "10 01 08 01", "08 01 10 01"},
        {"field 1 is unknown to the load", make<v1::QuorrelFileLibraryLoad, [](auto& m) {
             m.set_success(true);
             unknownFields(m).AddVarint(1, 1);
         }>,
         "18 01 08 01", "08 01 18 01"},
        {"field 2 is unknown to the file interaction", make<v1::QuorrelFileLibraryFileInteraction, [](auto& m) {
             m.set_interaction_type(v1::QUORREL_FILE_LIBRARY_FILE_INTERACTION_TYPE_SELECTED);
             // Here the declared field is 1 and the unknown one 2, so the output happens to be in
             // number order. The alternative input puts the unknown record first to show that
             // reading accepts it ahead of a declared field.
             unknownFields(m).AddVarint(2, 1);
         }>,
         "08 01 10 01", "10 01 08 01"},
        {"artifact_ids in list order", make<v1::QuorrelFileLibraryStartChat, [](auto& m) {
             // Strings in a list are never packed: each element is a full record with its own key
             // and length, here 12 01 61 and 12 01 62. List order is therefore the order of the
             // records, and it has to survive the round trip.
             m.add_artifact_ids("a");
             m.add_artifact_ids("b");
         }>,
         "12 01 61 12 01 62"},
        {"artifact_ids written before field 5", make<v1::QuorrelFileLibraryStartChat, [](auto& m) {
             m.set_conversation_id("c");
             m.add_artifact_ids("a");
         }>,
         "12 01 61 2A 01 63", "2A 01 63 12 01 61"},
        {"artifact_ids records apart join in arrival order", make<v1::QuorrelFileLibraryStartChat, [](auto& m) {
             // In the alternative input the record 18 01 stands between the two list elements. The
             // parser appends each element as it meets it, so the list is still a, b, and writing
             // brings the elements together before field 3.
             m.add_artifact_ids("a");
             m.add_artifact_ids("b");
             m.set_selected_count(1);
         }>,
         "12 01 61 12 01 62 18 01", "12 01 61 18 01 12 01 62"},
        {"an emptied list writes nothing", make<v1::QuorrelFileLibraryStartChat, [](auto& m) {
             m.add_artifact_ids("a");
             // A list has no presence of its own, so once emptied it can't be told from one that
             // was never filled. An optional string differs: set to the empty string, it still
             // writes its key and a zero length.
             m.clear_artifact_ids();
         }>,
         ""},
        {"success false", make<v1::QuorrelFileLibraryLoad, [](auto& m) { m.set_success(false); }>, "18 00"},
        {"selected_count 2^32-1", make<v1::QuorrelFileLibraryStartChat, [](auto& m) { m.set_selected_count(kMaxUInt32); }>,
         "18 FF FF FF FF 0F"},
        {"item_count 2^32-1", make<v1::QuorrelFileLibraryLoad, [](auto& m) { m.set_item_count(kMaxUInt32); }>,
         "28 FF FF FF FF 0F"},
        {"docked, fling, blinky", make<v1::QuorrelAvatarFocusChanged, [](auto& m) {
             // The three enums have the value 2 in common here, so only the keys 08, 10 and 18
             // tell the fields apart.
             m.set_destination(v1::QUORREL_AVATAR_FOCUS_STATE_DOCKED);
             m.set_interaction(v1::QUORREL_AVATAR_FOCUS_CHANGE_INTERACTION_FLING);
             m.set_visualization_style(v1::QUORREL_AVATAR_VISUALIZATION_STYLE_BLINKY);
         }>,
         "08 02 10 02 18 02"},
        {"unrecognised destination 3", make<v1::QuorrelAvatarFocusChanged, [](auto& m) {
             m.set_destination(static_cast<v1::QuorrelAvatarFocusState>(3));
         }>,
         "08 03"},
        {"three zero values are present", make<v1::QuorrelAvatarFocusChanged, [](auto& m) {
             // Three present zeros take six bytes. Dropping any of them as a default would lose
             // the difference between "reported as unspecified" and "not reported".
             m.set_destination(v1::QUORREL_AVATAR_FOCUS_STATE_UNSPECIFIED);
             m.set_interaction(v1::QUORREL_AVATAR_FOCUS_CHANGE_INTERACTION_UNSPECIFIED);
             m.set_visualization_style(v1::QUORREL_AVATAR_VISUALIZATION_STYLE_UNSPECIFIED);
         }>,
         "08 00 10 00 18 00"},
        {"referrer alone", make<v1::QuorrelAppPageView, [](auto& m) {
             m.set_referrer(v1::QUORREL_APP_PAGE_NAME_PLUS_MENU);
             // Name and referrer draw on the same set of page names, so this check guards against
             // a referrer being taken for the page name. The bytes say the same: 10 is field 2,
             // and there is no 08 record.
             EXPECT_FALSE(m.has_name());
         }>,
         "10 06"},
        {"sidebar is 5 as an entry point", make<v1::QuorrelAppDirectoryImpression, [](auto& m) {
             m.set_entrypoint(v1::QUORREL_APP_DIRECTORY_ENTRYPOINT_SIDEBAR);
         }>,
         "08 05"},
        {"unrecognised entry point 6", make<v1::QuorrelAppDirectoryImpression, [](auto& m) {
             m.set_entrypoint(static_cast<v1::QuorrelAppDirectoryEntrypoint>(6));
         }>,
         "08 06"},
        {"unrecognised click target 7", make<v1::QuorrelAppClick, [](auto& m) {
             m.set_name(static_cast<v1::QuorrelAppClickTarget>(7));
         }>,
         "08 07"},
        {"destination and flag are 7 and 9 when initiated", make<v1::QuorrelFileUploadInitiated, [](auto& m) {
             // In the initiated event the destination is field 7, key 3A (7 × 8 + 2), and the flag
             // is field 9, key 48 (9 × 8). The setters run in the opposite order, so the row also
             // depends on writing by number.
             m.set_store_in_library(true);
             m.set_destination("d");
         }>,
         "3A 01 64 48 01"},
        {"destination and flag are 12 and 14 in a step", make<v1::QuorrelFileUploadCreateFileEntry, [](auto& m) {
             // In this step event field 7 is the status, key 38, and the destination and flag move
             // to 12 and 14, keys 62 and 70. Code that carries numbers over from the initiated
             // event would write the destination where a reader expects a status.
             m.set_store_in_library(true);
             m.set_destination("d");
             m.set_status(v1::QUORREL_FILE_UPLOAD_STEP_STATUS_FAILED);
         }>,
         "38 03 62 01 64 70 01"},
        {"error_code -1", make<v1::QuorrelFileUploadBlobUpload, [](auto& m) { m.set_error_code(-1); }>, "50 " + kMinusOne},
        {"file_size_bytes -1", make<v1::QuorrelFileUploadInitiated, [](auto& m) { m.set_file_size_bytes(-1); }>,
         "30 " + kMinusOne},
        {"unrecognised status 4 and -1", make<v1::QuorrelFileUploadProcessUploadStream, [](auto& m) {
             m.set_status(static_cast<v1::QuorrelFileUploadStepStatus>(4));
         }>,
         "38 04"},
        {"unrecognised status -1", make<v1::QuorrelFileUploadPendingAttachmentPreparation, [](auto& m) {
             // The status is field 3 in this type, key 18, while the step events above have it as
             // field 7, key 38. The enum type is shared, the number isn't.
             m.set_status(static_cast<v1::QuorrelFileUploadStepStatus>(-1));
         }>,
         "18 " + kMinusOne},
    };
    for (const auto& example : examples) expectRoundTrips(example);
}

// The view event carries optional sub-events under numbers up to 16, and the sync event is a flat
// type of its own. The rows check where each number lands, when a key grows to two bytes and how
// repeated sub-event records combine.
TEST(FeatureEventsEncodingTests, HealthExamples) {
    const ByteExample examples[] = {
        {"project action 11 is written as 11", make<v1::QuorrelHealthViewProjectEvent, [](auto& m) {
             m.set_action(v1::QUORREL_HEALTH_VIEW_PROJECT_ACTION_CONVERSATION_MOVED_TO_HEALTH_SUCCEEDED);
         }>,
         "08 0B"},
        {"project action 5 is unrecognised", make<v1::QuorrelHealthViewEvent, [](auto& m) {
             // The declared actions include 11, but 5 is a gap in the numbering and has to be kept
             // as it is. The nested message 08 05 is two bytes long, so the parent writes 7A (15 ×
             // 8 + 2), then 02, then those bytes. Field 15 is the highest whose key fits in one
             // byte.
             m.mutable_project()->set_action(static_cast<v1::QuorrelHealthViewProjectAction>(5));
         }>,
         "7A 02 08 05"},
        {"field 6 kept and written after field 16", make<v1::QuorrelHealthViewEvent, [](auto& m) {
             // Calling the mutable accessor is enough to make the sub-event present, even with
             // nothing set in it. The unknown field 6 is then written after field 16, although its
             // number is lower.
             m.mutable_elicitation();
             unknownFields(m).AddVarint(6, 1);
         }>,
         "82 01 00 30 01", "30 01 82 01 00"},
        {"empty lifecycle", make<v1::QuorrelHealthViewEvent, [](auto& m) { m.mutable_lifecycle(); }>, "52 00"},
        {"empty elicitation takes a two-byte key", make<v1::QuorrelHealthViewEvent, [](auto& m) {
             // The key is 16 × 8 + 2 = 130, which doesn't fit in the seven bits of one varint
             // byte, so it is written as 82 01. The final 00 is the length of the empty message.
             m.mutable_elicitation();
         }>,
         "82 01 00"},
        {"sub-events of several kinds in number order", make<v1::QuorrelHealthViewEvent, [](auto& m) {
             // Sub-events of different kinds live side by side; setting one doesn't clear another,
             // as it would in a oneof. Nor does the kind field restrict them: it says chat while
             // lifecycle, files and connector are present. Code that picks a sub-event has to
             // allow for several at once.
             m.mutable_files();
             m.mutable_lifecycle()->set_action(v1::QUORREL_HEALTH_VIEW_LIFECYCLE_ACTION_OPENED);
             m.set_kind(v1::QUORREL_HEALTH_VIEW_EVENT_KIND_CHAT);
             m.mutable_connector();
         }>,
         "20 04 52 02 08 01 5A 00 72 00"},
        {"two onboarding records merge", make<v1::QuorrelHealthViewEvent, [](auto& m) {
             // Both calls return the same nested message, so one record of four bytes is written.
             // The alternative input splits those fields over two records of two bytes each; the
             // parser merges the second into the first instead of replacing it, and both fields
             // survive.
             m.mutable_onboarding()->set_action(v1::QUORREL_HEALTH_VIEW_ONBOARDING_ACTION_CARD_IMPRESSION);
             m.mutable_onboarding()->set_card_type(v1::QUORREL_HEALTH_ONBOARDING_CARD_TYPE_MEDICAL_RECORDS);
         }>,
         "62 04 08 01 10 01", "62 02 08 01 62 02 10 01"},
        {"sync error_code -1", make<v1::QuorrelHealthSyncEvent, [](auto& m) { m.set_error_code(-1); }>, "58 " + kMinusOne},
        {"months_synced 0", make<v1::QuorrelHealthSyncEvent, [](auto& m) { m.set_months_synced(0); }>, "38 00"},
        {"error category UNKNOWN is declared", make<v1::QuorrelHealthSyncEvent, [](auto& m) {
             // The name suggests a fallback, but 7 is an ordinary declared value, and not the zero
             // of the enum. The next row shows that 8, the first number past it, is kept as well
             // and isn't turned into this value.
             m.set_error_category(v1::QUORREL_HEALTH_SYNC_ERROR_CATEGORY_UNKNOWN);
         }>,
         "50 07"},
        {"unrecognised error category 8", make<v1::QuorrelHealthSyncEvent, [](auto& m) {
             m.set_error_category(static_cast<v1::QuorrelHealthSyncErrorCategory>(8));
         }>,
         "50 08"},
        {"sync_session_id is field 1 of the sync event", make<v1::QuorrelHealthSyncEvent, [](auto& m) {
             // The same property is field 1 here and field 5 in the view event of the next row,
             // hence 0A against 2A. Bytes of one event can't be read as the other and keep this
             // id.
             m.set_sync_session_id("s");
         }>,
         "0A 01 73"},
        {"sync_session_id is field 5 of the view event", make<v1::QuorrelHealthViewEvent, [](auto& m) {
             m.set_sync_session_id("s");
         }>,
         "2A 01 73"},
    };
    for (const auto& example : examples) expectRoundTrips(example);
}

// These rows add doubles, which are written as eight fixed bytes under wire type 1, and related
// messages whose numbers are shifted against each other by one.
TEST(FeatureEventsEncodingTests, ImageHomeFeaturedAndTagExamples) {
    const ByteExample examples[] = {
        {"unrecognised kind 3", make<v1::QuorrelImageFeaturedExperienceImpression, [](auto& m) {
             m.set_kind(static_cast<v1::QuorrelImageFeaturedExperienceKindType>(3));
         }>,
         "10 03"},
        {"position -1", make<v1::QuorrelImagePromptImpression, [](auto& m) { m.set_position(-1); }>, "18 " + kMinusOne},
        {"position 1", make<v1::QuorrelImagePromptImpression, [](auto& m) { m.set_position(1); }>, "18 01"},
        {"limit -1", make<v1::QuorrelImageHomeGalleryImagesRendered, [](auto& m) { m.set_limit(-1); }>, "08 " + kMinusOne},
        {"attachment_count -1", make<v1::QuorrelImageHomeComposerTextSent, [](auto& m) { m.set_attachment_count(-1); }>,
         "08 " + kMinusOne},
        {"dummy_field -1", make<v1::QuorrelImageHomeNuxClicked, [](auto& m) { m.set_dummy_field(-1); }>, "08 " + kMinusOne},
        {"dummy_field 0", make<v1::QuorrelImageLirnHolidayPromoImpression, [](auto& m) { m.set_dummy_field(0); }>, "08 00"},
        {"gallery keeps field 2 and writes it last", make<v1::QuorrelImageHomeGalleryImagesRendered, [](auto& m) {
             m.set_limit(5);
             // Key 19 is field 3 with wire type 1, followed by the eight bytes of the double 1.5.
             // The input has the fields in the order 1, 2, 3; field 2 isn't declared, so it is
             // written back after 3. A later use of number 2 in this type would change how such
             // bytes are read.
             m.set_elapsed_time_since_view_appeared_ms(1.5);
             unknownFields(m).AddVarint(2, 7);
         }>,
         "08 05 19 " + kOneAndAHalf + " 10 07", "08 05 10 07 19 " + kOneAndAHalf},
        {"double key of field 1, trending", make<v1::QuorrelImageHomeTrendingStyleAssetsRendered, [](auto& m) {
             // A double of 0 is still present and takes nine bytes, the key and eight zero bytes.
             // The elapsed time is field 1 here, key 09, but field 2 in the first interaction
             // event, key 11, and field 3 in the gallery event, key 19.
             m.set_elapsed_time_since_view_appeared_ms(0);
         }>,
         "09 " + kZeroDouble},
        {"double key of field 1, prompt list", make<v1::QuorrelImageHomePromptListAssetsRendered, [](auto& m) {
             m.set_elapsed_time_since_view_appeared_ms(0);
         }>,
         "09 " + kZeroDouble},
        {"double key of field 2", make<v1::QuorrelImageHomeFirstInteraction, [](auto& m) {
             m.set_elapsed_time_since_view_appeared_ms(0);
         }>,
         "11 " + kZeroDouble},
        {"placeholder empty", make<v1::QuorrelImageHomeEditPhotoEntrypointTapped, [](auto& m) { m.set_placeholder(""); }>,
         "0A 00"},
        {"prompt sent surface photo booth", make<v1::QuorrelImagePromptSent, [](auto& m) {
             m.set_surface(v1::QUORREL_IMAGE_PROMPT_SENT_SURFACE_TYPE_PHOTO_BOOTH);
         }>,
         "38 02"},
        {"unrecognised prompt sent surface 3", make<v1::QuorrelImagePromptSent, [](auto& m) {
             m.set_surface(static_cast<v1::QuorrelImagePromptSentSurfaceType>(3));
         }>,
         "38 03"},
        {"selection source photo booth", make<v1::QuorrelImageSelected, [](auto& m) {
             // Photo booth is 3 in this enum and 2 in the surface enum used a few rows earlier.
             // The numbers belong to their own enums, so casting from one to the other would
             // change the meaning.
             m.set_selection_source(v1::QUORREL_IMAGE_SELECTION_SOURCE_TYPE_PHOTO_BOOTH);
         }>,
         "28 03"},
        {"unrecognised presentation 5", make<v1::QuorrelImageSelected, [](auto& m) {
             m.set_prompt_group_presentation(static_cast<v1::QuorrelImagePromptGroupPresentationType>(5));
         }>,
         "20 05"},
        {"counts are fields 1 and 2 of the unit impression", make<v1::QuorrelImageTagUnitImpression, [](auto& m) {
             // The setters run in reverse, and the two counts differ, so swapped numbers would
             // show: self is field 1 with -1, other is field 2 with 2.
             m.set_other_image_tag_count(2);
             m.set_self_image_tag_count(-1);
         }>,
         "08 " + kMinusOne + " 10 02"},
        {"counts are fields 2 and 3 of the manual entry", make<v1::QuorrelImageTagManualTextEntrySent, [](auto& m) {
             // The prompt group id takes field 1 in this type, which pushes the self count to 2
             // and the other count to 3. Read as a unit impression, key 10 would give the self
             // count to the other count.
             m.set_other_image_tag_count(2);
             m.set_self_image_tag_count(-1);
             m.set_prompt_group_id("g");
         }>,
         "0A 01 67 10 " + kMinusOne + " 18 02"},
        {"ownership self", make<v1::QuorrelImageTagSelected, [](auto& m) {
             m.set_ownership_type(v1::QUORREL_IMAGE_TAG_OWNERSHIP_TYPE_SELF);
         }>,
         "10 01"},
        {"unrecognised ownership 3", make<v1::QuorrelImageTagUploaded, [](auto& m) {
             // Ownership is field 1 in the uploaded event, key 08, but field 2 in the selected
             // event above, key 10.
             m.set_ownership_type(static_cast<v1::QuorrelImageTagOwnershipType>(3));
         }>,
         "08 03"},
    };
    for (const auto& example : examples) expectRoundTrips(example);
}

// The lightbox metadata is a shared sub-message that sits under field 1 or field 2, depending on
// the event around it. This test also covers the one index in this file that is zigzag-coded, next
// to a plain int32 count in the same message.
TEST(FeatureEventsEncodingTests, LightboxPhotoBoothUploadsAndShareSheetExamples) {
    const ByteExample examples[] = {
        {"metadata in the order 1, 3, 4, 7 to 11", make<v1::QuorrelImageLightboxMetadata, [](auto& m) {
             // The letters run from a for the lowest field number to h for the highest, while the
             // setters run backwards. Two properties with swapped numbers would put the letters
             // out of alphabetical order in the bytes. Numbers 2, 5 and 6 are skipped: the keys go
             // 0A, 1A, 22, 3A.
             m.set_message_id("h");
             m.set_conversation_id("g");
             m.set_image_model_version("f");
             m.set_source_operation("e");
             m.set_parent_generation_id("d");
             m.set_file_id("c");
             m.set_generation_id("b");
             m.set_session_id("a");
         }>,
         "0A 01 61 1A 01 62 22 01 63 3A 01 64 42 01 65 4A 01 66 52 01 67 5A 01 68"},
        {"metadata keeps fields 2, 5 and 6 and writes them after 11", make<v1::QuorrelImageLightboxMetadata, [](auto& m) {
             m.set_file_id("f");
             m.set_message_id("m");
             // The three undeclared fields stay in the order they arrived, 2, 5, 6, and follow
             // field 11 as a block. In the input they are spread among the declared fields, so
             // their original positions aren't kept. The builder has to add them in arrival order
             // to match a parsed message.
             unknownFields(m).AddLengthDelimited(2, "x");
             unknownFields(m).AddVarint(5, 1);
             unknownFields(m).AddVarint(6, 1);
         }>,
         "22 01 66 5A 01 6D 12 01 78 28 01 30 01", "12 01 78 28 01 22 01 66 30 01 5A 01 6D"},
        {"suggestion: surface, metadata, count", make<v1::QuorrelImageLightboxImageUploadSuggestionImpression, [](auto& m) {
             // With a surface as field 1, the metadata moves to field 2. It is empty but present,
             // and so gives 12 00 between the surface and the count.
             m.set_uploaded_images_count(2);
             m.mutable_metadata();
             m.set_surface(v1::QUORREL_IMAGE_LIGHTBOX_SUGGESTION_SURFACE_EMPTY_CONVERSATION);
         }>,
         "08 01 12 00 18 02"},
        {"empty metadata as field 1", make<v1::QuorrelImageLightboxCloseButtonTapped, [](auto& m) { m.mutable_metadata(); }>,
         "0A 00"},
        {"empty metadata as field 2", make<v1::QuorrelImageLightboxImageUploadSuggestionEditTapped, [](auto& m) {
             m.mutable_metadata();
         }>,
         "12 00"},
        {"two metadata records merge", make<v1::QuorrelImageLightboxCloseButtonTapped, [](auto& m) {
             // The input has a first record with session a and file f, then a second with only
             // session b. Merging works field by field: the later session replaces the earlier
             // one, and the file id stays because the second record doesn't mention it. Result:
             // session b, file f, six bytes in one record.
             m.mutable_metadata()->set_session_id("b");
             m.mutable_metadata()->set_file_id("f");
         }>,
         "0A 06 0A 01 62 22 01 66", "0A 06 0A 01 61 22 01 66 0A 03 0A 01 62"},
        {"unrecognised button 16", make<v1::QuorrelImageLightboxButtonTapped, [](auto& m) {
             // The two equal bytes mean different things: the first 10 is the key of field 2, the
             // second is the value 16 in hex.
             m.set_button(static_cast<v1::QuorrelImageLightboxButtonType>(16));
         }>,
         "10 10"},
        {"has_text false", make<v1::QuorrelImageLightboxSubmitButtonTapped, [](auto& m) { m.set_has_text(false); }>,
         "10 00"},
        {"make photo tapped", make<v1::QuorrelImagePhotoBoothMakePhotoTapped, [](auto& m) {
             // The photo count is field 1, the prompt id 2, the group id 3 and the entrypoint 4.
             // The entry point events put the entrypoint in field 2, so it is written as 20 02
             // here and as 10 02 there.
             m.set_entrypoint(v1::QUORREL_IMAGE_PHOTO_BOOTH_ENTRYPOINT_TYPE_HERO);
             m.set_prompt_group_id("g");
             m.set_prompt_id("p");
             m.set_photo_count(3);
         }>,
         "08 03 12 01 70 1A 01 67 20 02"},
        {"entrypoint alone is field 4 of the make photo tap", make<v1::QuorrelImagePhotoBoothMakePhotoTapped, [](auto& m) {
             m.set_entrypoint(v1::QUORREL_IMAGE_PHOTO_BOOTH_ENTRYPOINT_TYPE_HERO);
         }>,
         "20 02"},
        {"entrypoint is field 2 of the entry point events", make<v1::QuorrelImagePhotoBoothShown, [](auto& m) {
             m.set_prompt_group_id("g");
             m.set_entrypoint(v1::QUORREL_IMAGE_PHOTO_BOOTH_ENTRYPOINT_TYPE_HERO);
         }>,
         "10 02 1A 01 67"},
        {"placeholder empty", make<v1::QuorrelImagePhotoBoothEntrypointImpression, [](auto& m) { m.set_placeholder(""); }>,
         "0A 00"},
        {"slot_number -1", make<v1::QuorrelImagePhotoBoothPhotoAdded, [](auto& m) { m.set_slot_number(-1); }>,
         "08 " + kMinusOne},
        {"slot_number 0", make<v1::QuorrelImagePhotoBoothPhotoRemoved, [](auto& m) { m.set_slot_number(0); }>, "08 00"},
        {"unrecognised entrypoint 3", make<v1::QuorrelImagePhotoBoothEntrypointTapped, [](auto& m) {
             m.set_entrypoint(static_cast<v1::QuorrelImagePhotoBoothEntrypointType>(3));
         }>,
         "10 03"},
        {"zigzag index -1", make<v1::QuorrelImageReusableUploadsItemSelected, [](auto& m) { m.set_index(-1); }>, "18 01"},
        {"zigzag index 1", make<v1::QuorrelImageReusableUploadsItemSelected, [](auto& m) { m.set_index(1); }>, "18 02"},
        {"zigzag index 0", make<v1::QuorrelImageReusableUploadsItemRemoved, [](auto& m) { m.set_index(0); }>, "18 00"},
        {"zigzag index -2^31", make<v1::QuorrelImageReusableUploadsItemSelected, [](auto& m) {
             // Zigzag maps n to 2n when n is zero or more and to -2n - 1 when it is negative: 0,
             // -1, 1, -2 become 0, 1, 2, 3. The lowest int32 becomes 2^32 - 1 and takes five
             // bytes, the longest an index can get.
             m.set_index(std::numeric_limits<std::int32_t>::min());
         }>,
         "18 FF FF FF FF 0F"},
        {"zigzag 3 is -2", make<v1::QuorrelImageReusableUploadsItemSelected, [](auto& m) { m.set_index(-2); }>, "18 03"},
        {"the count is no zigzag", make<v1::QuorrelImageReusableUploadsItemSelected, [](auto& m) {
             // The count is a plain int32, so -1 takes ten bytes here, while an index of -1 in the
             // same message takes one. Changing either field to the other coding would still parse
             // old bytes but give other numbers.
             m.set_reusable_upload_count(-1);
         }>,
         "10 " + kMinusOne},
        {"source, count and index", make<v1::QuorrelImageReusableUploadsItemSelected, [](auto& m) {
             // Read back by hand, 08 02 is the source, 10 04 the count of 4, and 18 01 the zigzag
             // form of -1. The last byte isn't an index of 1, which would be 02.
             m.set_index(-1);
             m.set_reusable_upload_count(4);
             m.set_source(v1::QUORREL_IMAGE_REUSABLE_UPLOADS_SOURCE_PHOTO_BOOTH);
         }>,
         "08 02 10 04 18 01"},
        {"unrecognised source 3", make<v1::QuorrelImageReusableUploadsAddBlocked, [](auto& m) {
             m.set_source(static_cast<v1::QuorrelImageReusableUploadsSource>(3));
         }>,
         "08 03"},
        {"share action and destination", make<v1::QuorrelImageShareSheetAction, [](auto& m) {
             m.set_destination_id("d");
             m.set_action(v1::QUORREL_IMAGE_SHARE_SHEET_ACTION_TYPE_OPEN_SYSTEM_SHEET_AUTOMATIC);
         }>,
         "08 06 12 01 64"},
        {"share action alone", make<v1::QuorrelImageShareSheetAction, [](auto& m) {
             // An action without a destination writes no field 2 at all. The next row shows the
             // other case, a destination that is set but empty, which writes 12 00; the two have
             // to stay distinct.
             m.set_action(v1::QUORREL_IMAGE_SHARE_SHEET_ACTION_TYPE_OPEN_SYSTEM_SHEET_AUTOMATIC);
         }>,
         "08 06"},
        {"destination empty", make<v1::QuorrelImageShareSheetAction, [](auto& m) { m.set_destination_id(""); }>, "12 00"},
        {"unrecognised share action 7", make<v1::QuorrelImageShareSheetAction, [](auto& m) {
             m.set_action(static_cast<v1::QuorrelImageShareSheetActionType>(7));
         }>,
         "08 07"},
    };
    for (const auto& example : examples) expectRoundTrips(example);
}

// The rows cover nested picker bodies, a float, and groups of places and product events that look
// alike but stop at different field numbers. A record that is data in one of them is an unknown
// field in its neighbour.
TEST(FeatureEventsEncodingTests, ModelPickerPlacesProductAndFeedExamples) {
    const ByteExample examples[] = {
        {"surface and ui_event", make<v1::QuorrelModelPickerEvent, [](auto& m) {
             m.set_surface(v1::QUORREL_MODEL_PICKER_SURFACE_DROPDOWN);
             m.mutable_ui_event()->set_type(v1::QUORREL_MODEL_PICKER_UI_EVENT_TYPE_MODEL_CLICKED);
         }>,
         "10 02 1A 02 08 02"},
        {"all three bodies at once", make<v1::QuorrelModelPickerEvent, [](auto& m) {
             // The bodies aren't a oneof, so all three can be present, and they are written as
             // fields 3, 4 and 5 whatever the order of calls. The changed event shows the nesting:
             // 22 05, then 0A 01 61 (three bytes) and 10 01 (two). Its two setter calls reach the
             // same nested message.
             m.mutable_default_model_changed_event()->set_model_slug("a");
             m.mutable_model_changed_event()->set_save_as_default(true);
             m.mutable_model_changed_event()->set_model_slug("a");
             m.mutable_ui_event()->set_type(v1::QUORREL_MODEL_PICKER_UI_EVENT_TYPE_SAVE_AS_DEFAULT_BUTTON_CLICKED);
             m.set_surface(v1::QUORREL_MODEL_PICKER_SURFACE_FULL_MODAL);
         }>,
         "10 03 1A 02 08 0E 22 05 0A 01 61 10 01 2A 03 0A 01 61"},
        {"an empty ui_event", make<v1::QuorrelModelPickerEvent, [](auto& m) { m.mutable_ui_event(); }>, "1A 00"},
        {"field 1 is unknown to the picker event", make<v1::QuorrelModelPickerEvent, [](auto& m) {
             m.set_surface(v1::QUORREL_MODEL_PICKER_SURFACE_DROPDOWN);
             unknownFields(m).AddVarint(1, 1);
         }>,
         "10 02 08 01", "08 01 10 02"},
        {"an empty second ui_event record changes nothing", make<v1::QuorrelModelPickerEvent, [](auto& m) {
             // The second record, 1A 00, is present but has no fields, so merging it leaves the
             // type as it was. An empty record neither clears nor resets an earlier one.
             m.mutable_ui_event()->set_type(v1::QUORREL_MODEL_PICKER_UI_EVENT_TYPE_SURFACE_OPENED);
         }>,
         "1A 02 08 01", "1A 02 08 01 1A 00"},
        {"save_as_default false", make<v1::QuorrelModelPickerModelChangedEvent, [](auto& m) { m.set_save_as_default(false); }>,
         "10 00"},
        {"model_slug alone", make<v1::QuorrelModelPickerModelChangedEvent, [](auto& m) { m.set_model_slug("b"); }>,
         "0A 01 62"},
        {"ui type 16", make<v1::QuorrelModelPickerUiEvent, [](auto& m) {
             m.set_type(v1::QUORREL_MODEL_PICKER_UI_EVENT_TYPE_SAVE_AS_DEFAULT_CONFIRM_DIALOG_CANCEL_CLICKED);
         }>,
         "08 10"},
        {"unrecognised ui type 17", make<v1::QuorrelModelPickerUiEvent, [](auto& m) {
             m.set_type(static_cast<v1::QuorrelModelPickerUiEventType>(17));
         }>,
         "08 11"},
        {"unrecognised surface 4", make<v1::QuorrelModelPickerEvent, [](auto& m) {
             m.set_surface(static_cast<v1::QuorrelModelPickerSurface>(4));
         }>,
         "10 04"},
        {"filter number 1.5 as a float", make<v1::QuorrelPlacesFilterButtonClicked, [](auto& m) {
             // Key 35 is field 6 with wire type 5, four fixed bytes. As a float, 1.5 is 3FC00000
             // in hex, written lowest byte first as 00 00 C0 3F. In the next row -0 differs from 0
             // only in its sign bit, the final 80, so a writer that skipped values comparing equal
             // to zero would lose it.
             m.set_filter_value_number(1.5f);
         }>,
         "35 00 00 C0 3F"},
        {"filter number -0", make<v1::QuorrelPlacesFilterButtonClicked, [](auto& m) { m.set_filter_value_number(-0.0f); }>,
         "35 00 00 00 80"},
        {"filter bool false", make<v1::QuorrelPlacesFilterButtonClicked, [](auto& m) { m.set_filter_value_bool(false); }>,
         "28 00"},
        {"entity_index -1", make<v1::QuorrelPlacesMarkerClicked, [](auto& m) { m.set_entity_index(-1); }>, "28 " + kMinusOne},
        {"entity_index 0", make<v1::QuorrelPlacesMarkerClicked, [](auto& m) { m.set_entity_index(0); }>, "28 00"},
        {"entry point zero", make<v1::QuorrelPlacesFullscreenOpened, [](auto& m) {
             m.set_entry_point(v1::QUORREL_PLACES_ENTRY_POINT_UNSPECIFIED);
         }>,
         "20 00"},
        {"unrecognised entry point 4", make<v1::QuorrelPlacesFullscreenOpened, [](auto& m) {
             m.set_entry_point(static_cast<v1::QuorrelPlacesEntryPoint>(4));
         }>,
         "20 04"},
        {"unrecognised fullscreen trigger 4", make<v1::QuorrelPlacesFullscreenClosed, [](auto& m) {
             // The number 4 isn't declared for closing the fullscreen view, but it is for closing
             // the entity details, as a row further down shows. The two trigger enums aren't
             // interchangeable.
             m.set_trigger(static_cast<v1::QuorrelPlacesFullscreenClosedTrigger>(4));
         }>,
         "20 04"},
        {"unrecognised details source 4", make<v1::QuorrelPlacesBusinessEntityDetailsShown, [](auto& m) {
             m.set_source(static_cast<v1::QuorrelPlacesEntityDetailsSource>(4));
         }>,
         "38 04"},
        {"details trigger 4 is declared", make<v1::QuorrelPlacesBusinessEntityDetailsClosed, [](auto& m) {
             m.set_trigger(v1::QUORREL_PLACES_ENTITY_DETAILS_CLOSED_TRIGGER_SYSTEM_DISMISS);
         }>,
         "40 04"},
        {"unrecognised details trigger 5", make<v1::QuorrelPlacesBusinessEntityDetailsClosed, [](auto& m) {
             m.set_trigger(static_cast<v1::QuorrelPlacesEntityDetailsClosedTrigger>(5));
         }>,
         "40 05"},
        {"field 4 is unknown to a button message", make<v1::QuorrelPlacesSearchStopButtonClicked, [](auto& m) {
             // Key 20 is the entry point or the trigger in the fullscreen events, but this button
             // message has no field 4, so the same record ends up among its unknown fields.
             m.set_conversation_id("c");
             unknownFields(m).AddVarint(4, 1);
         }>,
         "0A 01 63 20 01", "20 01 0A 01 63"},
        {"field 7 is unknown to an entity message", make<v1::QuorrelPlacesBusinessListItemHovered, [](auto& m) {
             // The details shown event has its source in field 7, key 38. The hover event ends
             // before that number and keeps the record without interpreting it.
             m.set_conversation_id("c");
             unknownFields(m).AddVarint(7, 1);
         }>,
         "0A 01 63 38 01", "38 01 0A 01 63"},
        {"field 8 is unknown to the details shown", make<v1::QuorrelPlacesBusinessEntityDetailsShown, [](auto& m) {
             // Field 8 is the trigger of the details closed event, so 40 01 has a meaning there
             // and none here. It is kept so that passing the event on doesn't lose it.
             m.set_conversation_id("c");
             unknownFields(m).AddVarint(8, 1);
         }>,
         "0A 01 63 40 01", "40 01 0A 01 63"},
        {"field 9 is unknown to the details closed", make<v1::QuorrelPlacesBusinessEntityDetailsClosed, [](auto& m) {
             m.set_conversation_id("c");
             unknownFields(m).AddVarint(9, 1);
         }>,
         "0A 01 63 48 01", "48 01 0A 01 63"},
        {"offer click keeps field 5 after 17", make<v1::QuorrelProductOfferClickedEvent, [](auto& m) {
             // Field 17 has the two-byte key 88 01 (17 × 8 = 136), and the third byte is the value
             // true. The undeclared field 5 comes first in the input and last in the output.
             m.set_has_popular_tag(true);
             unknownFields(m).AddLengthDelimited(5, "x");
         }>,
         "88 01 01 2A 01 78", "2A 01 78 88 01 01"},
        {"offer shown keeps field 5 after 17", make<v1::QuorrelProductOfferShownEvent, [](auto& m) {
             m.set_has_popular_tag(true);
             unknownFields(m).AddLengthDelimited(5, "x");
         }>,
         "88 01 01 2A 01 78", "2A 01 78 88 01 01"},
        {"offer list keeps 5, 13, 14, 15 and 17 after 16", make<v1::QuorrelProductOfferListShownEvent, [](auto& m) {
             // The offer list declares field 16 but not 5, 13, 14, 15 or 17, some of which its
             // sister offer events do use. Those five are written after field 16 in arrival order,
             // so 17 lands behind it and so do the lower numbers.
             m.set_content_reference_type("t");
             unknownFields(m).AddLengthDelimited(5, "x");
             unknownFields(m).AddLengthDelimited(13, "u");
             unknownFields(m).AddLengthDelimited(14, "m");
             unknownFields(m).AddVarint(15, 1);
             unknownFields(m).AddVarint(17, 1);
         }>,
         "82 01 01 74 2A 01 78 6A 01 75 72 01 6D 78 01 88 01 01",
         "2A 01 78 6A 01 75 72 01 6D 78 01 88 01 01 82 01 01 74"},
        {"unrecognised interaction type 3", make<v1::QuorrelProductInteractionEvent, [](auto& m) {
             m.set_type(static_cast<v1::QuorrelProductInteractionEventType>(3));
         }>,
         "08 03"},
        {"unrecognised offer interaction type 4", make<v1::QuorrelProductOfferInteractionEvent, [](auto& m) {
             m.set_type(static_cast<v1::QuorrelProductOfferInteractionEventType>(4));
         }>,
         "08 04"},
        {"popular tag false, field 15", make<v1::QuorrelProductInteractionEvent, [](auto& m) { m.set_has_popular_tag(false); }>,
         "78 00"},
        {"popular tag false, field 14", make<v1::QuorrelProductShownEvent, [](auto& m) { m.set_has_popular_tag(false); }>,
         "70 00"},
        {"popular tag false, field 17", make<v1::QuorrelProductOfferInteractionEvent, [](auto& m) {
             // The popular tag is field 15, 14 or 17 depending on the event, as this row and the
             // two before it show. From number 16 on the key needs two bytes, so false costs three
             // bytes here and two in the others.
             m.set_has_popular_tag(false);
         }>,
         "88 01 00"},
        {"negative indices and counts in ten bytes", make<v1::QuorrelProductOfferInteractionEvent, [](auto& m) {
             // Fields 8, 12 and 15 are int32 and not zigzag, so three values of -1 take 33 bytes
             // in all. The rows accept negative numbers as they are, with no clamping to zero.
             m.set_offer_count(-1);
             m.set_offer_index(-1);
             m.set_turn_index(-1);
         }>,
         "40 " + kMinusOne + " 60 " + kMinusOne + " 78 " + kMinusOne},
        {"negative product_index", make<v1::QuorrelProductInteractionEvent, [](auto& m) { m.set_product_index(-1); }>,
         "68 " + kMinusOne},
        {"the second product_merchants wins", make<v1::QuorrelProductClickedEvent, [](auto& m) {
             m.set_product_merchants("b");
         }>,
         "5A 01 62", "5A 01 61 5A 01 62"},
        {"onboarding event with connector information", make<v1::QuorrelGlintOnboardingEvent, [](auto& m) {
             // The nested length is 8: two ids of three bytes each and the flag of two bytes. The
             // accessor is called three times but returns the same sub-message, so the ids pile up
             // in one record.
             m.set_type(v1::QUORREL_GLINT_ONBOARDING_EVENT_TYPE_CONNECTOR_SCREEN_CONNECT_SUCCESS);
             m.mutable_connector_info()->add_connector_ids("a");
             m.mutable_connector_info()->add_connector_ids("b");
             m.mutable_connector_info()->set_connect_flow(true);
         }>,
         "08 0D 12 08 0A 01 61 0A 01 62 10 01"},
        {"type zero", make<v1::QuorrelGlintOnboardingEvent, [](auto& m) {
             m.set_type(v1::QUORREL_GLINT_ONBOARDING_EVENT_TYPE_UNSPECIFIED);
         }>,
         "08 00"},
        {"empty connector information", make<v1::QuorrelGlintOnboardingEvent, [](auto& m) { m.mutable_connector_info(); }>,
         "12 00"},
        {"connect_flow false", make<v1::QuorrelGlintOnboardingConnectorInfo, [](auto& m) { m.set_connect_flow(false); }>,
         "10 00"},
        {"one empty connector id", make<v1::QuorrelGlintOnboardingConnectorInfo, [](auto& m) { m.add_connector_ids(""); }>,
         "0A 00"},
        {"connector ids written before field 2", make<v1::QuorrelGlintOnboardingConnectorInfo, [](auto& m) {
             m.add_connector_ids("a");
             m.add_connector_ids("b");
             m.set_connect_flow(true);
         }>,
         "0A 01 61 0A 01 62 10 01", "0A 01 61 10 01 0A 01 62"},
        {"two connector_info records merge", make<v1::QuorrelGlintOnboardingEvent, [](auto& m) {
             // The alternative input has two records, one with id a and the flag false, one with
             // id b and the flag true. Merging treats the fields by kind: the lists are joined,
             // giving a, b, while the single flag takes the later value.
             m.mutable_connector_info()->add_connector_ids("a");
             m.mutable_connector_info()->add_connector_ids("b");
             m.mutable_connector_info()->set_connect_flow(true);
         }>,
         "12 08 0A 01 61 0A 01 62 10 01", "12 05 0A 01 61 10 00 12 05 0A 01 62 10 01"},
        {"type 17 is declared", make<v1::QuorrelGlintOnboardingEvent, [](auto& m) {
             // The declared types end at 17 (hex 11), and the next row uses 18 as the first number
             // past them. A newly declared type 18 would make that row's label untrue, though its
             // bytes would stay the same.
             m.set_type(v1::QUORREL_GLINT_ONBOARDING_EVENT_TYPE_LOADING_SCREEN_NOTIFICATION_SETTINGS_CLICKED);
         }>,
         "08 11"},
        {"unrecognised type 18", make<v1::QuorrelGlintOnboardingEvent, [](auto& m) {
             m.set_type(static_cast<v1::QuorrelGlintOnboardingEventType>(18));
         }>,
         "08 12"},
    };
    for (const auto& example : examples) expectRoundTrips(example);
}

// Numbers, not names, travel: bytes of one type decode into a sister type,
// and the two never compare equal.
TEST(FeatureEventsEncodingTests, BytesDecodeAsSisterTypes) {
    // One pairing of types: the message whose bytes are written, and the message those bytes must
    // turn into when read as the other type.
    struct Case {
        const char* name;
        Builder from;
        // Describes the expected result by hand, unknown fields included, and also supplies the
        // type to decode into.
        Builder into;
    };
    const Case cases[] = {
        {"file entry step as blob upload step", make<v1::QuorrelFileUploadCreateFileEntry, [](auto& m) {
             // Upload id, status and error code have the same numbers in both step events, so the
             // values carry over completely and nothing is left unknown.
             m.set_upload_id("u");
             m.set_status(v1::QUORREL_FILE_UPLOAD_STEP_STATUS_FAILED);
             m.set_error_code(-1);
         }>,
         make<v1::QuorrelFileUploadBlobUpload, [](auto& m) {
             m.set_upload_id("u");
             m.set_status(v1::QUORREL_FILE_UPLOAD_STEP_STATUS_FAILED);
             m.set_error_code(-1);
         }>},
        {"featured impression as tap", make<v1::QuorrelImageFeaturedExperienceImpression, [](auto& m) {
             m.set_experience_id("e");
             m.set_theme("t");
         }>,
         make<v1::QuorrelImageFeaturedExperienceTapped, [](auto& m) {
             m.set_experience_id("e");
             m.set_theme("t");
         }>},
        {"featured tap as impression keeps field 4", make<v1::QuorrelImageFeaturedExperienceTapped, [](auto& m) {
             m.set_theme("t");
             m.set_experience_post_tap_model_id("m");
         }>,
         make<v1::QuorrelImageFeaturedExperienceImpression, [](auto& m) {
             m.set_theme("t");
             // The impression has no field 4, so the model id of the tap survives as raw bytes
             // under its number. The theme is declared in both types and stays an ordinary field.
             unknownFields(m).AddLengthDelimited(4, "m");
         }>},
        {"prompt impression as camera opened", make<v1::QuorrelImagePromptImpression, [](auto& m) {
             m.set_prompt_id("p");
             m.set_position(-1);
         }>,
         make<v1::QuorrelImageCameraOpened, [](auto& m) {
             m.set_prompt_id("p");
             m.set_position(-1);
         }>},
        {"tag selected as unselected", make<v1::QuorrelImageTagSelected, [](auto& m) {
             m.set_ownership_type(v1::QUORREL_IMAGE_TAG_OWNERSHIP_TYPE_SELF);
         }>,
         make<v1::QuorrelImageTagUnselected, [](auto& m) {
             m.set_ownership_type(v1::QUORREL_IMAGE_TAG_OWNERSHIP_TYPE_SELF);
         }>},
        {"lightbox close as inpainting", make<v1::QuorrelImageLightboxCloseButtonTapped, [](auto& m) {
             m.mutable_metadata()->set_file_id("f");
         }>,
         make<v1::QuorrelImageLightboxInpaintingConfirmed, [](auto& m) { m.mutable_metadata()->set_file_id("f"); }>},
        {"photo added as removed", make<v1::QuorrelImagePhotoBoothPhotoAdded, [](auto& m) { m.set_slot_number(2); }>,
         make<v1::QuorrelImagePhotoBoothPhotoRemoved, [](auto& m) { m.set_slot_number(2); }>},
        {"item selection as picker shown keeps the index", make<v1::QuorrelImageReusableUploadsItemSelected, [](auto& m) {
             m.set_reusable_upload_count(1);
             m.set_index(-1);
         }>,
         make<v1::QuorrelImageReusableUploadsPickerShown, [](auto& m) {
             m.set_reusable_upload_count(1);
             // The index of -1 was written as zigzag 1. The picker event doesn't declare field 3,
             // so it can't undo the zigzag and holds the raw varint 1. Expecting -1 here would be
             // wrong.
             unknownFields(m).AddVarint(3, 1);
         }>},
        {"picker shown as item selection", make<v1::QuorrelImageReusableUploadsPickerShown, [](auto& m) {
             // Going the other way, the bytes have no field 3, so the index of the selection has
             // to be absent, not present with the value 0.
             m.set_reusable_upload_count(1);
         }>,
         make<v1::QuorrelImageReusableUploadsItemSelected, [](auto& m) { m.set_reusable_upload_count(1); }>},
        {"carousel click as marker hover", make<v1::QuorrelPlacesBusinessCarouselItemClicked, [](auto& m) {
             m.set_entity_id("e");
             m.set_entity_index(3);
         }>,
         make<v1::QuorrelPlacesMarkerHovered, [](auto& m) {
             m.set_entity_id("e");
             m.set_entity_index(3);
         }>},
        {"show more as search here", make<v1::QuorrelPlacesShowMoreButtonClicked, [](auto& m) { m.set_message_id("m"); }>,
         make<v1::QuorrelPlacesSearchHereButtonClicked, [](auto& m) { m.set_message_id("m"); }>},
        {"offer click as offer list", make<v1::QuorrelProductOfferClickedEvent, [](auto& m) {
             // The values are all distinct so that it can be seen where each one ends up after
             // decoding under the other type's numbering.
             m.set_product_id("p");
             m.set_offer_index(2);
             m.set_offer_url("u");
             m.set_offer_merchant_name("n");
             m.set_offer_count(5);
             m.set_content_reference_type("t");
             m.set_has_popular_tag(true);
         }>,
         make<v1::QuorrelProductOfferListShownEvent, [](auto& m) {
             m.set_product_id("p");
             // The offer index of the click and the offer count of the list share a number, so the
             // index 2 turns up as a count of 2. The click's real count of 5 is field 15, which
             // the list doesn't declare, and remains as an unknown varint beside the URL, the
             // merchant name and the popular tag.
             m.set_offer_count(2);
             m.set_content_reference_type("t");
             unknownFields(m).AddLengthDelimited(13, "u");
             unknownFields(m).AddLengthDelimited(14, "n");
             unknownFields(m).AddVarint(15, 5);
             unknownFields(m).AddVarint(17, 1);
         }>},
    };
    for (const auto& c : cases) {
        // Adds the case name to any failure message below; the checks are shared by the whole
        // table and would not otherwise say which pairing failed.
        SCOPED_TRACE(c.name);
        const auto from = c.from();
        const auto expected = c.into();
        const auto bytes = from->SerializeAsString();
        // New creates an empty message of the same concrete type as the expected one, which is how
        // one loop serves many types. The caller owns the result, so it goes straight into a
        // unique_ptr.
        const auto decoded = std::unique_ptr<Message>(expected->New());
        // A failed parse ends the whole test here, since comparing a half-read message would say
        // nothing useful. The cases after it are then not run.
        ASSERT_TRUE(decoded->ParseFromString(bytes));
        EXPECT_TRUE(analyticsMessagesEqual(*decoded, *expected));
        // The two sides have different message types, so the comparison has to answer false even
        // where every field agrees, as with the photo added and removed. It must cope with two
        // descriptors and not assume a common one.
        EXPECT_FALSE(analyticsMessagesEqual(*decoded, *from));
    }
}

TEST(FeatureEventsEncodingTests, MalformedInputGivesNoMessage) {
    // For the onboarding event 12 is the key of the connector information and 0A the key of an id
    // inside it. In the second input the length says 5 but only three bytes follow. In the third
    // the id claims five bytes while its record has none left. A varint may have at most ten
    // bytes, which rules out the fourth.
    const char* inputs[] = {
        "12 03 0A 01 FF",                       // a list element that is not UTF-8
        "12 05 0A 01 61",                       // a nested record cut short
        "12 02 0A 05",                          // a list element longer than its record
        "08 FF FF FF FF FF FF FF FF FF FF 01",  // a varint of eleven bytes
        "12",                                   // a key without its length
    };
    for (const char* bytes : inputs) {
        // A new message for each input keeps a partly read one from reaching the next round. Only
        // the result of the parse is checked; after a failure the content of the message isn't to
        // be relied on.
        v1::QuorrelGlintOnboardingEvent event;
        EXPECT_FALSE(event.ParseFromString(fromHex(bytes))) << bytes;
    }
    // The same UTF-8 rule applied to a single string at the top level, where the first input above
    // has it in a list inside a nested message. The byte FF can't occur anywhere in UTF-8.
    v1::QuorrelTesselUnitAction action;
    EXPECT_FALSE(action.ParseFromString(fromHex("0A 01 FF"))) << "a string that is not UTF-8";
}

}  // namespace feature_events_encoding_tests
