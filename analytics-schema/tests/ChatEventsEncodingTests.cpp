// The binary form of the core chat events: every byte example of the
// schema's tables, encoded and decoded, and bytes read as a sister type.

#include "nvk/AnalyticsEventSchema.h"

#include "SchemaTestSupport.h"
#include "quorrel_chat_events.pb.h"
#include "quorrel_chat_partner_referral_events.pb.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

using namespace nvk;
using namespace nvk::test_support;

namespace chat_events_encoding_tests {

namespace v1 = protobuf_analytics_events::v1;
using google::protobuf::Message;

// Each row gives a name, a builder and the expected bytes in hex; a fourth string is another
// encoding of the same message. A key is the field number times 8 plus the wire type: 0 for a
// varint, 1 for eight bytes, 2 for a length and its content. Field 2 as a varint is thus 10, and
// field 1 as a string is 0A.
TEST(ChatEventsEncodingTests, ContractExamples) {
    const ByteExample examples[] = {
        {"new message writes nothing", make<v1::QuorrelTurnFinish, [](auto&) {}>, ""},
        {"is_temporary false is present", make<v1::QuorrelConversationMetadata, [](auto& m) { m.set_is_temporary(false); }>,
         "10 00"},
        {"id and is_temporary", make<v1::QuorrelConversationMetadata, [](auto& m) {
             // The setters run in reverse on purpose of the example: output follows field numbers,
             // not the order of calls. So 0A 02 63 31 (id "c1") precedes 10 01 (is_temporary
             // true).
             m.set_is_temporary(true);
             m.set_id("c1");
         }>,
         "0A 02 63 31 10 01"},
        {"reading conversation leaves it absent", make<v1::QuorrelUserMessageMetadata, [](auto& m) {
             // The getter of an absent submessage returns a default instance and creates nothing,
             // so reading inside the builder must leave the output empty.
             EXPECT_FALSE(m.conversation().has_id());
         }>,
         ""},
        {"empty conversation is present", make<v1::QuorrelUserMessageMetadata, [](auto& m) { m.mutable_conversation(); }>,
         "32 00"},
        {"conversation made present through a field", make<v1::QuorrelUserMessageMetadata, [](auto& m) {
             // mutable_conversation() creates the submessage, and the field set through it is
             // written inside: key 32 (field 6), length 2, then 10 01.
             m.mutable_conversation()->set_is_temporary(true);
         }>,
         "32 02 10 01"},
        {"two records of field 6 merge", make<v1::QuorrelUserMessageMetadata, [](auto& m) {
             // Both calls return the same submessage, written as one record of 3 + 2 = 5 bytes.
             // The other encoding spreads it over two records of field 6, which a parser merges
             // field by field instead of keeping just the last.
             m.mutable_conversation()->set_id("a");
             m.mutable_conversation()->set_is_temporary(true);
         }>,
         "32 05 0A 01 61 10 01", "32 03 0A 01 61 32 02 10 01"},
        {"tools_used between id and the counts", make<v1::QuorrelUserMessageMetadata, [](auto& m) {
             // Set out of order, written as field 1 (0A), field 3 (1A) and field 4 (20). The
             // repeated field takes its place by number like any other.
             m.set_num_files_attached(2);
             m.add_tools_used("web");
             m.set_id("u");
         }>,
         "0A 01 75 1A 03 77 65 62 20 02"},
        {"tools_used with one empty name", make<v1::QuorrelUserMessageMetadata, [](auto& m) { m.add_tools_used(""); }>,
         "1A 00"},
        {"num_images_attached -1", make<v1::QuorrelUserMessageMetadata, [](auto& m) { m.set_num_images_attached(-1); }>,
         "28 " + kMinusOne},
        {"merged_model_limit_slugs are not packed", make<v1::QuorrelConversationDetailsMerge, [](auto& m) {
             // Strings cannot be packed, so every element repeats the key 32 with its own length.
             m.add_merged_model_limit_slugs("a");
             m.add_merged_model_limit_slugs("b");
         }>,
         "32 01 61 32 01 62"},
        {"emptied lists write nothing", make<v1::QuorrelConversationDetailsMerge, [](auto& m) {
             // A repeated field has no presence: once emptied it cannot be told from one that was
             // never filled.
             m.add_existing_blocked_feature_names("x");
             m.clear_existing_blocked_feature_names();
         }>,
         ""},
        {"source 0 is present", make<v1::QuorrelConversationDetailsMerge, [](auto& m) {
             // The field has explicit presence, so a value of 0 that was set is still written, as
             // key 50 (field 10) and 00. Without presence, proto3 would leave it out.
             m.set_source(v1::QUORREL_CONVERSATION_DETAILS_MERGE_SOURCE_UNSPECIFIED);
         }>,
         "50 00"},
        {"unnamed source 7", make<v1::QuorrelConversationDetailsMerge, [](auto& m) {
             // Proto3 enumerations are open: a number without a name stays in the field and is
             // written back unchanged. The cast is how the builder gets such a value.
             m.set_source(static_cast<v1::QuorrelConversationDetailsMergeSource>(7));
         }>,
         "50 07"},
        {"incomplete message with four empty strings", make<v1::QuorrelIncompleteMessages, [](auto& m) {
             // An empty string that was set differs from an absent one and costs two bytes, its
             // key and a length of 0.
             m.set_id("");
             m.set_status("");
             m.set_role("");
             m.set_type("");
         }>,
         "0A 00 12 00 1A 00 22 00"},
        {"field 99 kept and written last", make<v1::QuorrelTurnStart, [](auto& m) {
             // Field 99 is not declared here, so it is added through the unknown fields. Its key
             // is 99 * 8 = 792, which as a varint is 98 06. The other encoding has it first, but
             // known fields are written before unknown ones, so it moves to the end.
             m.set_turn_session_id("s");
             unknownFields(m).AddVarint(99, 1);
         }>,
         "22 01 73 98 06 01", "98 06 01 22 01 73"},
        {"unnamed message_status 42", make<v1::QuorrelMessageReceived, [](auto& m) {
             // 42 fits in one varint byte, 2A, after the key 18 of field 3.
             m.set_message_status(static_cast<v1::QuorrelMessageStatus>(42));
         }>,
         "18 2A"},
    };
    for (const auto& example : examples) expectRoundTrips(example);
}

// These rows look mostly at values easily lost: zeros, false, empty strings and numbers without a
// name. A metric_value of -1 takes ten bytes because a negative integer is extended to 64 bits
// before it is written as a varint, seven bits to a byte.
TEST(ChatEventsEncodingTests, CopyWritingAndCodeBlockExamples) {
    const ByteExample examples[] = {
        {"metric_value 0", make<v1::QuorrelWritingBlockChecklistItemToggled, [](auto& m) { m.set_metric_value(0); }>,
         "38 00"},
        {"metric_value -1 in ten bytes",
         make<v1::QuorrelWritingBlockChecklistItemToggled, [](auto& m) { m.set_metric_value(-1); }>, "38 " + kMinusOne},
        {"model_previewable false", make<v1::QuorrelCodeBlockFullScreenButtonClicked, [](auto& m) {
             // false is a value here, not absence: the key 20 of field 4 is followed by 00.
             m.set_model_previewable(false);
         }>,
         "20 00"},
        {"language empty", make<v1::QuorrelCodeBlockFullScreenButtonClicked, [](auto& m) { m.set_language(""); }>,
         "1A 00"},
        {"available_tabs keep order and the empty string", make<v1::QuorrelSubscriptionUpsellTabSelected, [](auto& m) {
             // The empty element in the middle is written as 1A 00. Dropping it would shift "b"
             // from position 2 to position 1.
             m.add_available_tabs("a");
             m.add_available_tabs("");
             m.add_available_tabs("b");
         }>,
         "1A 01 61 1A 00 1A 01 62"},
        {"text_format UNSPECIFIED", make<v1::CopyTurnToClipboard, [](auto& m) {
             // Choosing UNSPECIFIED explicitly is not the same as leaving the field unset, which
             // would write nothing.
             m.set_text_format(v1::MESSAGE_TEXT_FORMAT_UNSPECIFIED);
         }>,
         "18 00"},
        {"unnamed text_format 7", make<v1::CopyTurnToClipboard, [](auto& m) {
             m.set_text_format(static_cast<v1::MessageTextFormat>(7));
         }>,
         "18 07"},
        {"segment end index 2^32-1", make<v1::QuorrelWritingBlockMagicEditAccepted, [](auto& m) {
             // 32 set bits need five varint bytes: four carry 28 bits as FF, and the last carries
             // the remaining four as 0F. Being unsigned, the value is not stretched to ten bytes
             // as -1 is.
             m.set_magic_edit_segment_end_index(kMaxUInt32);
         }>,
         "38 FF FF FF FF 0F"},
        {"ttfvt_in_ms 0", make<v1::QuorrelTurnComplete, [](auto& m) { m.set_ttfvt_in_ms(0); }>, "11 " + kZeroDouble},
        {"the long-named twin alone", make<v1::QuorrelTurnComplete, [](auto& m) {
             // ttfvt_in_ms is field 2 (key 11) and time_to_first_visible_token_ms is field 7 (key
             // 39). They are independent: setting one must not make the other present.
             m.set_time_to_first_visible_token_ms(0);
             EXPECT_FALSE(m.has_ttfvt_in_ms());
         }>,
         "39 " + kZeroDouble},
        {"every field, set last to first, written by number", make<v1::QuorrelTurnComplete, [](auto& m) {
             // All eight fields are set from the highest number to the lowest. The bytes must
             // still run through the keys 0A, 11, 19, 20, 2A, 32, 39 and 41, with the doubles at
             // wire type 1 and SUCCESS written as 2.
             m.set_time_to_last_token_ms(0);
             m.set_time_to_first_visible_token_ms(0);
             m.set_conversation_id("c");
             m.set_last_message_id("m");
             m.set_client_status(v1::TURN_CLIENT_STATUS_SUCCESS);
             m.set_ttlt_in_ms(0);
             m.set_ttfvt_in_ms(0);
             m.set_request_id("r");
         }>,
         "0A 01 72 11 " + kZeroDouble + " 19 " + kZeroDouble + " 20 02 2A 01 6D 32 01 63 39 " + kZeroDouble + " 41 " +
             kZeroDouble},
        {"client_status UNSPECIFIED", make<v1::QuorrelTurnComplete, [](auto& m) {
             m.set_client_status(v1::TURN_CLIENT_STATUS_UNSPECIFIED);
         }>,
         "20 00"},
        {"unnamed client_status 9", make<v1::QuorrelTurnComplete, [](auto& m) {
             // As with every open enumeration, the 9 is kept in the field itself, not among the
             // unknown fields.
             m.set_client_status(static_cast<v1::TurnClientStatus>(9));
         }>,
         "20 09"},
        {"protocol empty", make<v1::QuorrelDisclaimerLinkClicked, [](auto& m) { m.set_protocol(""); }>, "0A 00"},
    };
    for (const auto& example : examples) expectRoundTrips(example);
}

// QuorrelVoiceConnectionSetup and QuorrelVoiceConnectionSetupData share field numbers, but their
// times are uint32 in one and double in the other. The keys therefore differ in the wire type:
// field 1 is 08 against 09. From field 16 on, a key no longer fits in seven bits and takes two
// bytes. Further down, http_status 404 is 3 * 128 + 20, which gives 94 03.
TEST(ChatEventsEncodingTests, VoiceAndDictationExamples) {
    const ByteExample examples[] = {
        {"uint32 time 0", make<v1::QuorrelVoiceConnectionSetup, [](auto& m) { m.set_session_create_time(0); }>, "08 00"},
        {"double time 0", make<v1::QuorrelVoiceConnectionSetupData, [](auto& m) { m.set_session_create_time(0); }>,
         "09 " + kZeroDouble},
        {"surface 0", make<v1::QuorrelVoiceConnectionSetup, [](auto& m) { m.set_surface(v1::QUORREL_SURFACE_UNSPECIFIED); }>,
         "18 00"},
        {"two-byte key of field 16", make<v1::QuorrelVoiceConnectionSetup, [](auto& m) { m.set_create_offer_end_time(0); }>,
         "80 01 00"},
        {"two-byte key of field 16, double", make<v1::QuorrelVoiceConnectionSetupData, [](auto& m) {
             // 16 * 8 + 1 = 129. The low seven bits with the continuation bit give 81, and the
             // rest gives 01.
             m.set_create_offer_end_time(0);
         }>,
         "81 01 " + kZeroDouble},
        {"field 43 spelt acqusition", make<v1::QuorrelVoiceConnectionSetup, [](auto& m) {
             // The setter names of the two messages differ by a letter, but both fields have
             // number 43. The key is 43 * 8 = 344, written D8 02, or D9 02 for the double.
             // Correcting the spelling would change the JSON name and the listing, not these
             // bytes.
             m.set_audio_input_acqusition_end_time(0);
         }>,
         "D8 02 00"},
        {"field 43 spelt acquisition", make<v1::QuorrelVoiceConnectionSetupData, [](auto& m) {
             m.set_audio_input_acquisition_end_time(0);
         }>,
         "D9 02 " + kZeroDouble},
        {"field 54", make<v1::QuorrelVoiceConnectionSetup, [](auto& m) { m.set_session_connected_time(0); }>, "B0 03 00"},
        {"field 54, double", make<v1::QuorrelVoiceConnectionSetupData, [](auto& m) { m.set_session_connected_time(0); }>,
         "B1 03 " + kZeroDouble},
        {"largest uint32", make<v1::QuorrelVoiceConnectionSetup, [](auto& m) { m.set_session_create_time(kMaxUInt32); }>,
         "08 FF FF FF FF 0F"},
        {"get_status_is_prefetch empty", make<v1::QuorrelVoiceConnectionSetup, [](auto& m) {
             // This field is a string in spite of its name, so the key C2 01 (24 * 8 + 2 = 194) is
             // followed by a length, not by a boolean.
             m.set_get_status_is_prefetch("");
         }>,
         "C2 01 00"},
        {"client_flags in order", make<v1::QuorrelVoiceConnectionSetupData, [](auto& m) {
             // Field 55 gives the key 55 * 8 + 2 = 442, written BA 03 before each element.
             m.add_client_flags("a");
             m.add_client_flags("b");
         }>,
         "BA 03 01 61 BA 03 01 62"},
        {"unnamed surface and permission state", make<v1::QuorrelVoiceConnectionSetup, [](auto& m) {
             // Two open enumerations side by side: 10 and 4 are written as they are, as 0A and 04.
             m.set_surface(static_cast<v1::QuorrelSurface>(10));
             m.set_microphone_permission_state(static_cast<v1::QuorrelMicrophonePermissionsState>(4));
         }>,
         "18 0A 20 04"},
        {"field 54 set first is written last", make<v1::QuorrelVoiceConnectionSetup, [](auto& m) {
             // The last field is set first, yet the one-byte key 08 comes out before B0 03, the
             // key of field 54.
             m.set_session_connected_time(2);
             m.set_session_create_time(1);
         }>,
         "08 01 B0 03 02"},
        {"field 55 is unknown to the integer message", make<v1::QuorrelVoiceConnectionSetup, [](auto& m) {
             // Field 55 is client_flags in the Data message and undeclared in this one. Its bytes
             // are kept as an unknown field and written after field 1, even where the input has
             // them first.
             m.set_session_create_time(1);
             unknownFields(m).AddLengthDelimited(55, "a");
         }>,
         "08 01 BA 03 01 61", "BA 03 01 61 08 01"},
        {"has_audio_issues false", make<v1::QuorrelVoiceSessionFeedbackDetails, [](auto& m) {
             m.set_has_audio_issues(false);
         }>,
         "10 00"},
        {"session bool, count and double at zero", make<v1::QuorrelVoiceSession, [](auto& m) {
             // Three kinds of zero, set in reverse: a double in field 4 (eight zero bytes), a
             // count in field 9 and a boolean in field 12 (one byte each).
             m.set_was_connected_at_time_of_exit(false);
             m.set_num_of_turns_thinking(0);
             m.set_session_start_ts_ms(0);
         }>,
         "21 " + kZeroDouble + " 48 00 60 00"},
        {"keys of fields 14, 15, 16 and 27", make<v1::QuorrelVoiceSession, [](auto& m) {
             // Field 15 is the last with a one-byte key: 15 * 8 + 1 is 121, or 79, while field 16
             // already needs 81 01. Field 27 gives 217, written D9 01.
             m.set_conversation_start_success_ts_ms(0);
             m.set_time_to_visually_connected_ms(0);
             m.set_visually_connected_ts_ms(0);
             m.set_button_tapped_ts_ms(0);
         }>,
         "71 " + kZeroDouble + " 79 " + kZeroDouble + " 81 01 " + kZeroDouble + " D9 01 " + kZeroDouble},
        {"voice_metadata between 12 and 14", make<v1::QuorrelVoiceSession, [](auto& m) {
             // The empty submessage is field 13, key 6A, and must land between the boolean of
             // field 12 and the double of field 14, although it is created between them in the
             // opposite order.
             m.set_button_tapped_ts_ms(0);
             m.mutable_voice_metadata();
             m.set_was_connected_at_time_of_exit(true);
         }>,
         "60 01 6A 00 71 " + kZeroDouble},
        {"empty voice_metadata in feedback", make<v1::QuorrelVoiceSessionFeedback, [](auto& m) { m.mutable_voice_metadata(); }>,
         "0A 00"},
        {"empty voice_metadata in details", make<v1::QuorrelVoiceSessionFeedbackDetails, [](auto& m) {
             // voice_metadata is field 1 in this message and in the feedback and perceived error
             // messages, but field 13 in the session, so its key depends on the type that holds
             // it.
             m.mutable_voice_metadata();
         }>,
         "0A 00"},
        {"empty voice_metadata in perceived error", make<v1::QuorrelVoiceSessionUserPerceivedError, [](auto& m) {
             m.mutable_voice_metadata();
         }>,
         "0A 00"},
        {"unnamed error_type 10", make<v1::QuorrelVoiceSessionUserPerceivedError, [](auto& m) {
             m.set_error_type(static_cast<v1::QuorrelVoiceSessionUserPerceivedErrorType>(10));
         }>,
         "10 0A"},
        {"http_status 404", make<v1::QuorrelDictationError, [](auto& m) { m.set_http_status(404); }>, "20 94 03"},
        {"http_status 2^32-1", make<v1::QuorrelDictationError, [](auto& m) { m.set_http_status(kMaxUInt32); }>,
         "20 FF FF FF FF 0F"},
        {"unnamed category 10", make<v1::QuorrelDictationError, [](auto& m) {
             m.set_category(static_cast<v1::QuorrelDictationErrorCategory>(10));
         }>,
         "08 0A"},
        {"is_retry false", make<v1::QuorrelDictationSessionSummary, [](auto& m) { m.set_is_retry(false); }>, "18 00"},
        {"empty error", make<v1::QuorrelDictationSessionSummary, [](auto& m) { m.mutable_error(); }>, "3A 00"},
        {"transcript_length 0 and device_type empty", make<v1::QuorrelDictationSessionSummary, [](auto& m) {
             // Fields 17 and 16, set in that order and written by number. 80 01 00 is the count of
             // 0, and 8A 01 00 is the empty string, where the last byte is a length.
             m.set_device_type("");
             m.set_transcript_length(0);
         }>,
         "80 01 00 8A 01 00"},
        {"record_duration_ms 1.5", make<v1::QuorrelDictationSessionSummary, [](auto& m) { m.set_record_duration_ms(1.5); }>,
         "59 " + kOneAndAHalf},
        {"unnamed end_action 9 in the summary", make<v1::QuorrelDictationSessionSummary, [](auto& m) {
             m.set_end_action(static_cast<v1::QuorrelDictationEndAction>(9));
         }>,
         "28 09"},
        {"field 8 before field 9", make<v1::QuorrelDictationPromptResult, [](auto& m) {
             // prompt_end_action is field 9 and message_edited field 8, so the output starts with
             // 40 01. The other encoding has them swapped, which a parser must accept because
             // field order in the input carries no meaning.
             m.set_prompt_end_action(v1::QUORREL_DICTATION_PROMPT_END_ACTION_MANUAL_SEND);
             m.set_message_edited(true);
         }>,
         "40 01 48 02", "48 02 40 01"},
        {"unnamed end_action 9 in the prompt result", make<v1::QuorrelDictationPromptResult, [](auto& m) {
             // The same enumeration as in the summary, and here too in field 5, so both rows give
             // 28 09.
             m.set_end_action(static_cast<v1::QuorrelDictationEndAction>(9));
         }>,
         "28 09"},
    };
    for (const auto& example : examples) expectRoundTrips(example);
}

TEST(ChatEventsEncodingTests, FeedOnboardingAndImageExamples) {
    const ByteExample examples[] = {
        {"menu_items packed", make<v1::QuorrelSidebarMenuItemImpression, [](auto& m) {
             // A repeated enumeration is packed: one key 0A, a length of 2, then the values
             // without keys. The duplicate stays, since a list is not a set.
             m.add_menu_items(v1::QUORREL_SIDEBAR_MENU_ITEM_IMAGE_HOME);
             m.add_menu_items(v1::QUORREL_SIDEBAR_MENU_ITEM_IMAGE_HOME);
         }>,
         "0A 02 01 01"},
        {"menu_items read unpacked", make<v1::QuorrelSidebarMenuItemImpression, [](auto& m) {
             // Parsers must take either form of a packable field. Here each value comes with its
             // own key 08 (wire type 0 instead of 2), and writing the message again gives the
             // packed form.
             m.add_menu_items(v1::QUORREL_SIDEBAR_MENU_ITEM_IMAGE_HOME);
             m.add_menu_items(v1::QUORREL_SIDEBAR_MENU_ITEM_IMAGE_HOME);
         }>,
         "0A 02 01 01", "08 01 08 01"},
        {"unnamed 5 keeps its place", make<v1::QuorrelSidebarMenuItemImpression, [](auto& m) {
             // Because the enumeration is open, 5 stays first in the list. A closed one would move
             // it to the unknown fields, losing its position relative to the named value.
             m.add_menu_items(static_cast<v1::QuorrelSidebarMenuItem>(5));
             m.add_menu_items(v1::QUORREL_SIDEBAR_MENU_ITEM_IMAGE_HOME);
         }>,
         "0A 02 05 01"},
        {"menu_item UNSPECIFIED", make<v1::QuorrelSidebarMenuItemClicked, [](auto& m) {
             m.set_menu_item(v1::QUORREL_SIDEBAR_MENU_ITEM_UNSPECIFIED);
         }>,
         "08 00"},
        {"is_shared false", make<v1::QuorrelProjectViewed, [](auto& m) { m.set_is_shared(false); }>, "10 00"},
        {"placeholder empty", make<v1::QuorrelOnboardingLoadingShown, [](auto& m) { m.set_placeholder(""); }>, "0A 00"},
        {"type NUX_BANNER", make<v1::QuorrelUpsellOrModalShown, [](auto& m) {
             // NUX_BANNER has number 3, and the field happens to be number 3 too: 18 is the key,
             // 03 the value.
             m.set_type(v1::UPSELL_OR_MODAL_TYPE_NUX_BANNER);
         }>,
         "18 03"},
        {"empty segment_metadata", make<v1::QuorrelImageGenClientCheckpoint, [](auto& m) { m.mutable_segment_metadata(); }>,
         "32 00"},
        {"segment_index set through the checkpoint", make<v1::QuorrelImageGenClientCheckpoint, [](auto& m) {
             // Setting a field through mutable_segment_metadata() also makes the submessage
             // present. The outer record 32 02 wraps the inner 08 03.
             m.mutable_segment_metadata()->set_segment_index(3);
         }>,
         "32 02 08 03"},
        {"segment_index -1", make<v1::QuorrelImageGenClientSegmentMetadata, [](auto& m) { m.set_segment_index(-1); }>,
         "08 " + kMinusOne},
        {"user_uploaded_content_count -1", make<v1::QuorrelImageGenClientCheckpoint, [](auto& m) {
             // A count may be negative because the field is a signed type. Field 9 gives the key
             // 48, and -1 follows in ten bytes.
             m.set_user_uploaded_content_count(-1);
         }>,
         "48 " + kMinusOne},
        {"render_complete_percent 100", make<v1::QuorrelImageGenClientSegmentMetadata, [](auto& m) {
             // Doubles are written in little-endian order. 100 is 0x4059000000000000, so the two
             // bytes that are not zero, 59 40, come last.
             m.set_render_complete_percent(100);
         }>,
         "11 00 00 00 00 00 00 59 40"},
        {"did_navigate_away false", make<v1::QuorrelImageGenClientCheckpoint, [](auto& m) { m.set_did_navigate_away(false); }>,
         "58 00"},
        {"unnamed stage_type 9", make<v1::QuorrelImageGenClientCheckpoint, [](auto& m) {
             m.set_stage_type(static_cast<v1::QuorrelImageGenClientStageType>(9));
         }>,
         "20 09"},
    };
    for (const auto& example : examples) expectRoundTrips(example);
}

// Fields of the same name can have different numbers in these messages: turn_session_id is 4 in
// the start and the interruption, 10 in the terminal error and 6 in the finish. The offset is 6 in
// both error messages but 3 in the resume start and finish. The rows pin each number down on its
// own.
TEST(ChatEventsEncodingTests, TurnResumeAndDeliveryExamples) {
    const ByteExample examples[] = {
        {"is_reloaded_stream false", make<v1::QuorrelTurnStart, [](auto& m) { m.set_is_reloaded_stream(false); }>, "10 00"},
        {"start_time_ms -1", make<v1::QuorrelTurnStart, [](auto& m) { m.set_start_time_ms(-1); }>, "18 " + kMinusOne},
        {"terminal error_code -1", make<v1::QuorrelTurnTerminalError, [](auto& m) { m.set_error_code(-1); }>,
         "28 " + kMinusOne},
        {"turn_session_id of the start", make<v1::QuorrelTurnStart, [](auto& m) { m.set_turn_session_id("s"); }>,
         "22 01 73"},
        {"turn_session_id of the interruption", make<v1::QuorrelTurnInterrupted, [](auto& m) { m.set_turn_session_id("s"); }>,
         "22 01 73"},
        {"turn_session_id of the terminal error", make<v1::QuorrelTurnTerminalError, [](auto& m) {
             m.set_turn_session_id("s");
         }>,
         "52 01 73"},
        {"turn_session_id of the finish", make<v1::QuorrelTurnFinish, [](auto& m) { m.set_turn_session_id("s"); }>,
         "32 01 73"},
        {"terminal offset 5", make<v1::QuorrelTurnTerminalError, [](auto& m) { m.set_offset(5); }>, "30 05"},
        {"interruption in field order", make<v1::QuorrelTurnInterrupted, [](auto& m) {
             // All four fields are set from last to first and written as 1, 2, 3 and 4. The two
             // metadata records are empty but present, so each takes its key and a length of 0.
             m.set_turn_session_id("s");
             m.set_interruption_type(v1::QUORREL_TURN_INTERRUPTION_TYPE_ABORTED_BY_USER);
             m.add_incomplete_messages_metadata();
             m.mutable_user_message_metadata();
         }>,
         "0A 00 12 00 18 01 22 01 73"},
        {"one empty incomplete message", make<v1::QuorrelTurnFinish, [](auto& m) { m.add_incomplete_messages_metadata(); }>,
         "2A 00"},
        {"incomplete messages in list order", make<v1::QuorrelTurnFinish, [](auto& m) {
             // Each add_ call appends a new element and returns it. Repeated messages are not
             // merged as singular ones are: two records of field 5 remain two elements.
             m.add_incomplete_messages_metadata()->set_id("a");
             m.add_incomplete_messages_metadata()->set_id("b");
         }>,
         "2A 03 0A 01 61 2A 03 0A 01 62"},
        {"system_hints keep the empty string", make<v1::QuorrelTurnFinish, [](auto& m) {
             // The trailing empty hint is an element like the first and is written as 4A 00.
             m.add_system_hints("a");
             m.add_system_hints("");
         }>,
         "4A 01 61 4A 00"},
        {"time_to_first_token_ms 0", make<v1::QuorrelTurnFinish, [](auto& m) { m.set_time_to_first_token_ms(0); }>,
         "41 " + kZeroDouble},
        {"api_start_delay_ms 1.5", make<v1::QuorrelTurnFinish, [](auto& m) { m.set_api_start_delay_ms(1.5); }>,
         "51 " + kOneAndAHalf},
        {"error_type UNSPECIFIED", make<v1::QuorrelTurnTerminalError, [](auto& m) {
             m.set_error_type(v1::QUORREL_TURN_ERROR_TYPE_UNSPECIFIED);
         }>,
         "40 00"},
        {"unnamed error_type 9", make<v1::QuorrelTurnTerminalError, [](auto& m) {
             m.set_error_type(static_cast<v1::QuorrelTurnErrorType>(9));
         }>,
         "40 09"},
        {"unnamed final status of the terminal error", make<v1::QuorrelTurnTerminalError, [](auto& m) {
             // The final status is field 11 here, key 58, and field 7 in the finish, key 38.
             m.set_final_assistant_message_status(static_cast<v1::QuorrelMessageStatus>(9));
         }>,
         "58 09"},
        {"unnamed final status of the finish", make<v1::QuorrelTurnFinish, [](auto& m) {
             m.set_final_assistant_message_status(static_cast<v1::QuorrelMessageStatus>(9));
         }>,
         "38 09"},
        {"user_message_metadata changed in place", make<v1::QuorrelTurnFinish, [](auto& m) {
             // Just asking for the mutable submessage makes it present, even though the one call
             // on it clears a field. Hence 0A 00 and not an empty output.
             m.mutable_user_message_metadata()->clear_id();
         }>,
         "0A 00"},
        {"empty user_message_metadata", make<v1::QuorrelResumeError, [](auto& m) { m.mutable_user_message_metadata(); }>,
         "0A 00"},
        {"resume start offset", make<v1::QuorrelResumeStart, [](auto& m) { m.set_offset(5); }>, "18 05"},
        {"resume finish offset", make<v1::QuorrelResumeFinish, [](auto& m) { m.set_offset(5); }>, "18 05"},
        {"resume error offset", make<v1::QuorrelResumeError, [](auto& m) { m.set_offset(5); }>, "30 05"},
        {"resume start count", make<v1::QuorrelResumeStart, [](auto& m) { m.set_num_successful_resumes(1); }>, "20 01"},
        {"resume error count", make<v1::QuorrelResumeError, [](auto& m) { m.set_num_successful_resumes(1); }>, "10 01"},
        {"start_time_ms 0", make<v1::QuorrelResumeStart, [](auto& m) { m.set_start_time_ms(0); }>, "10 00"},
        {"an int32 varint beyond 32 bits keeps its low bits", make<v1::QuorrelResumeFinish, [](auto& m) {
             // The varint 85 80 80 80 10 is 5 + 16 * 2^28, or 2^32 + 5. An int32 field keeps the
             // low 32 bits, which leaves 5, and writing the message again gives the short form 10
             // 05.
             m.set_finish_time_ms(5);
         }>,
         "10 05", "10 85 80 80 80 10"},
        {"resume error_code -1", make<v1::QuorrelResumeError, [](auto& m) { m.set_error_code(-1); }>, "28 " + kMinusOne},
        {"unnamed resume_reason of the start", make<v1::QuorrelResumeStart, [](auto& m) {
             // resume_reason is field 7 in the start (key 38) and field 8 in the error (key 40).
             m.set_resume_reason(static_cast<v1::QuorrelResumeReason>(9));
         }>,
         "38 09"},
        {"unnamed resume_reason of the error", make<v1::QuorrelResumeError, [](auto& m) {
             m.set_resume_reason(static_cast<v1::QuorrelResumeReason>(9));
         }>,
         "40 09"},
        {"received message", make<v1::QuorrelMessageReceived, [](auto& m) {
             // WEBSOCKET is 2 and sits in field 4, so it follows message_id (field 2) in the bytes
             // although it is set first.
             m.set_message_transport(v1::QUORREL_MESSAGE_TRANSPORT_WEBSOCKET);
             m.set_message_id("m");
         }>,
         "12 01 6D 20 02"},
        {"unnamed message_status 9", make<v1::QuorrelMessageImpression, [](auto& m) {
             m.set_message_status(static_cast<v1::QuorrelMessageStatus>(9));
         }>,
         "18 09"},
    };
    for (const auto& example : examples) expectRoundTrips(example);
}

// The map rows rest on a map being a repeated entry message with the key in field 1 and the value
// in field 2. An entry lacking either part is read with an empty string for it, and both parts are
// written back, so 5A 03 12 01 76 becomes 5A 05 0A 00 12 01 76. When a key occurs twice, the later
// entry wins.
TEST(ChatEventsEncodingTests, SignInForegroundAndCheckoutExamples) {
    const ByteExample examples[] = {
        {"visa empty", make<v1::QuorrelYougovSurveyLogin, [](auto& m) { m.set_visa(""); }>, "0A 00"},
        {"event_type UNSPECIFIED", make<v1::QuorrelGoogleOneTapEvent, [](auto& m) {
             m.set_event_type(v1::GOOGLE_ONE_TAP_EVENT_TYPE_UNSPECIFIED);
         }>,
         "10 00"},
        {"unnamed event_type 12", make<v1::QuorrelGoogleOneTapEvent, [](auto& m) {
             // The named values of this enumeration run from 0 to 11, so 12 is the first without a
             // name. Adding a value to it would give this number a name.
             m.set_event_type(static_cast<v1::GoogleOneTapEventType>(12));
         }>,
         "10 0C"},
        {"field 7 set first", make<v1::QuorrelGoogleOneTapEvent, [](auto& m) {
             m.set_continue_selected_by("b");
             m.set_auth_session_logging_id("a");
         }>,
         "0A 01 61 3A 01 62"},
        {"empty external_return", make<v1::QuorrelAppForeground, [](auto& m) { m.mutable_external_return(); }>, "1A 00"},
        {"two external_return records merge", make<v1::QuorrelAppForeground, [](auto& m) {
             // Merging works field by field. The first record gives url "a" and duration 5, the
             // second just url "b": the later url replaces the earlier one, and the duration
             // survives.
             m.mutable_external_return()->set_external_url("b");
             m.mutable_external_return()->set_time_since_external_url_open_ms(5);
         }>,
         "1A 05 0A 01 62 18 05", "1A 05 0A 01 61 18 05 1A 03 0A 01 62"},
        {"negative durations", make<v1::QuorrelAppForeground, [](auto& m) { m.set_time_since_background_ms(-1); }>,
         "10 " + kMinusOne},
        {"negative browser duration", make<v1::QuorrelInAppBrowserAction, [](auto& m) { m.set_duration_ms(-1); }>,
         "18 " + kMinusOne},
        {"timestamps keep 64 bits", make<v1::QuorrelAppForeground, [](auto& m) {
             // The braces make the shift 64 bits wide; shifting a 32-bit int by 32 would be
             // undefined. 2^32 needs five varint bytes, the last being 10. The nested record has
             // length 0B: one byte of key and ten for the -1.
             m.set_foregrounded_ts(std::int64_t{1} << 32);
             m.mutable_external_return()->set_external_url_opened_ts(-1);
         }>,
         "08 80 80 80 80 10 1A 0B 10 " + kMinusOne},
        {"field 4 unknown to the browser action", make<v1::QuorrelInAppBrowserAction, [](auto& m) {
             // Field 4 is undeclared in this message, so it is kept as unknown and written after
             // action, whichever came first in the input.
             m.set_action(v1::QUORREL_IN_APP_BROWSER_ACTION_TYPE_OPEN);
             unknownFields(m).AddVarint(4, 7);
         }>,
         "08 01 20 07", "20 07 08 01"},
        {"prefill false, field 4", make<v1::QuorrelCheckoutPaymentMethodInfoCompleted, [](auto& m) {
             // prefill is field 4 here but field 3 in the billing address message, so false is 20
             // 00 in one and 18 00 in the other.
             m.set_prefill(false);
         }>,
         "20 00"},
        {"prefill false, field 3", make<v1::QuorrelCheckoutBillingAddressInfoCompleted, [](auto& m) {
             m.set_prefill(false);
         }>,
         "18 00"},
        {"is_test_mode false", make<v1::QuorrelPartnerReferralCaptured, [](auto& m) { m.set_is_test_mode(false); }>,
         "50 00"},
        {"map after fields 1 to 10, before unknown fields", make<v1::QuorrelPartnerReferralCaptured, [](auto& m) {
             // The unknown field is added first and must still come last. Between it and
             // partner_id (0A) and referral_ts (48) stands the map, field 11, as 5A with an entry
             // of six bytes: 0A 01 6B for the key "k" and 12 01 76 for the value "v". One entry is
             // enough here, as the order of several is not fixed by default.
             unknownFields(m).AddVarint(99, 1);
             (*m.mutable_additional_partner_params())["k"] = "v";
             m.set_referral_ts(1);
             m.set_partner_id("p");
         }>,
         "0A 01 70 48 01 5A 06 0A 01 6B 12 01 76 98 06 01"},
        {"a repeated key keeps the later value", make<v1::QuorrelPartnerReferralCaptured, [](auto& m) {
             (*m.mutable_additional_partner_params())["k"] = "b";
         }>,
         "5A 06 0A 01 6B 12 01 62", "5A 06 0A 01 6B 12 01 61 5A 06 0A 01 6B 12 01 62"},
        {"an entry without its key", make<v1::QuorrelPartnerReferralCaptured, [](auto& m) {
             (*m.mutable_additional_partner_params())[""] = "v";
         }>,
         "5A 05 0A 00 12 01 76", "5A 03 12 01 76"},
        {"an entry without its value", make<v1::QuorrelPartnerReferralCaptured, [](auto& m) {
             (*m.mutable_additional_partner_params())["k"] = "";
         }>,
         "5A 05 0A 01 6B 12 00", "5A 03 0A 01 6B"},
        {"referral_ts -1", make<v1::QuorrelPartnerReferralCaptured, [](auto& m) { m.set_referral_ts(-1); }>,
         "48 " + kMinusOne},
    };
    for (const auto& example : examples) expectRoundTrips(example);
}

// Numbers, not names, travel: bytes of one type decode into a sister type,
// and the two never compare equal.
TEST(ChatEventsEncodingTests, BytesDecodeAsSisterTypes) {
    // from builds the message that is encoded, and into builds what its bytes must mean when they
    // are read as the second type.
    struct Case {
        const char* name;
        Builder from;
        Builder into;
    };
    const Case cases[] = {
        {"accepted as rejected", make<v1::QuorrelWritingBlockMagicEditAccepted, [](auto& m) {
             // Accepted and rejected use the same numbers and types for these two fields, so both
             // are recovered under their own names.
             m.set_magic_edit_id("e");
             m.set_magic_edit_segment_index(2);
         }>,
         make<v1::QuorrelWritingBlockMagicEditRejected, [](auto& m) {
             m.set_magic_edit_id("e");
             m.set_magic_edit_segment_index(2);
         }>},
        {"banner shown as dismissed", make<v1::QuorrelModelDeprecationBannerShown, [](auto& m) { m.set_model_id("x"); }>,
         make<v1::QuorrelModelDeprecationBannerDismissed, [](auto& m) { m.set_model_id("x"); }>},
        {"entry point shown as tapped", make<v1::QuorrelWrappedEntrypointShown, [](auto& m) {
             // has_video is set to false on purpose of the check: presence has to survive the
             // change of type, not just values other than zero.
             m.set_has_video(false);
             m.set_preview_asset_shape(v1::QUORREL_WRAPPED_ENTRYPOINT_PREVIEW_ASSET_SHAPE_CIRCLE);
         }>,
         make<v1::QuorrelWrappedEntrypointTapped, [](auto& m) {
             m.set_has_video(false);
             m.set_preview_asset_shape(v1::QUORREL_WRAPPED_ENTRYPOINT_PREVIEW_ASSET_SHAPE_CIRCLE);
         }>},
        {"resume start as finish", make<v1::QuorrelResumeStart, [](auto& m) { m.set_start_time_ms(7); }>,
         make<v1::QuorrelResumeFinish, [](auto& m) { m.set_finish_time_ms(7); }>},
        {"received as impression", make<v1::QuorrelMessageReceived, [](auto& m) {
             m.set_message_id("m");
             m.set_message_transport(v1::QUORREL_MESSAGE_TRANSPORT_WEBSOCKET);
         }>,
         make<v1::QuorrelMessageImpression, [](auto& m) {
             m.set_message_id("m");
             m.set_message_transport(v1::QUORREL_MESSAGE_TRANSPORT_WEBSOCKET);
         }>},
        {"web skill update as zip creation", make<v1::QuorrelWebSkillUpdateSuccess, [](auto& m) { m.set_brimwick_id("b"); }>,
         make<v1::QuorrelWebSkillCreateZipSuccess, [](auto& m) { m.set_brimwick_id("b"); }>},
        {"page shown as success page", make<v1::QuorrelCheckoutPageShown, [](auto& m) { m.set_checkout_id("c"); }>,
         make<v1::QuorrelCheckoutPaymentSuccessPage, [](auto& m) { m.set_checkout_plan_type("c"); }>},
        {"in-form failure as click attempt", make<v1::QuorrelCheckoutPaymentInFormFailure, [](auto& m) {
             // Field 4 is failure_reason here, but the click attempt does not declare it. The
             // expected message below therefore holds "r" as an unknown field.
             m.set_checkout_id("c");
             m.set_failure_reason("r");
         }>,
         make<v1::QuorrelCheckoutSubscribeClickAttempt, [](auto& m) {
             m.set_checkout_id("c");
             unknownFields(m).AddLengthDelimited(4, "r");
         }>},
        {"sandbox error as download alert", make<v1::QuorrelSandboxUrlNotMarkdownError, [](auto& m) {
             // The same number means something else in the sister type: a conversation id comes
             // out as an error_type. Nothing in the bytes reveals the mix-up, so a reader has to
             // know the type beforehand.
             m.set_conversation_id("c");
         }>,
         make<v1::QuorrelFileDownloadFailedAlertShown, [](auto& m) { m.set_error_type("c"); }>},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto from = c.from();
        const auto expected = c.into();
        const auto bytes = from->SerializeAsString();
        // New() gives an empty message of the same concrete type as expected, which lets one loop
        // serve every pair. The caller owns the result, hence the unique_ptr.
        const auto decoded = std::unique_ptr<Message>(expected->New());
        ASSERT_TRUE(decoded->ParseFromString(bytes));
        EXPECT_TRUE(analyticsMessagesEqual(*decoded, *expected));
        // Writing the decoded message gives the original bytes again, including the failure reason
        // that is held as an unknown field.
        EXPECT_EQ(decoded->SerializeAsString(), bytes);
        // Equal bytes are not enough for equality: the comparison must also tell the two types
        // apart.
        EXPECT_FALSE(analyticsMessagesEqual(*decoded, *from));
    }
    // A failure reason kept as an unknown field still makes a difference.
    v1::QuorrelCheckoutSubscribeClickAttempt withReason;
    // 12 01 63 is checkout_id "c", and 22 01 72 is field 4 with "r", which this type does not
    // declare. Parsing succeeds because unknown fields are kept, not rejected.
    ASSERT_TRUE(withReason.ParseFromString(fromHex("12 01 63 22 01 72")));
    v1::QuorrelCheckoutSubscribeClickAttempt withoutReason;
    withoutReason.set_checkout_id("c");
    // The declared fields are equal, so the difference can come from the unknown field alone.
    EXPECT_FALSE(analyticsMessagesEqual(withReason, withoutReason));
}

// Parsing must report failure for each input. In the nested case the outer length of 3 is right
// and the inner string claims 5 bytes with 1 left, so the error has to travel up from the
// submessage. In 0F the low three bits give wire type 7, which does not exist.
TEST(ChatEventsEncodingTests, MalformedInputGivesNoMessage) {
    const char* inputs[] = {
        "0A 05 61",                          // a string longer than the input
        "10",                                // a key without its value
        "10 FF FF FF FF FF FF FF FF FF FF 01",  // a varint of eleven bytes
        "0A 01 FF",                          // a string that is not UTF-8
        "32 03 0A 05 61",                    // a nested record cut short
        "0F",                                // an invalid wire type
    };
    for (const char* bytes : inputs) {
        // A fresh message for each input keeps the cases apart, since a failed parse can leave
        // fields behind that were read before the error.
        v1::QuorrelUserMessageMetadata message;
        EXPECT_FALSE(message.ParseFromString(fromHex(bytes))) << bytes;
    }
}

}  // namespace chat_events_encoding_tests
