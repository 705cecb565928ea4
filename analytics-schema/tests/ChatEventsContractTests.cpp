// The message contract of the core chat events beyond the generated code:
// equality and hashing, the debug description, open enumerations, value
// copies and libprotobuf's log lines.

#include "nvk/AnalyticsEventSchema.h"

#include "RecordingSink.h"
#include "SchemaTestSupport.h"
#include "analytics_event_envelope.pb.h"
#include "quorrel_chat_events.pb.h"
#include "quorrel_chat_partner_referral_events.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace nvk;
using namespace nvk::test_support;

namespace chat_events_contract_tests {

namespace v1 = protobuf_analytics_events::v1;
using google::protobuf::Message;

// The composed text takes five bytes and the decomposed one six, so a plain byte comparison can
// never find them equal; cases that expect equality depend on canonical comparison.
const std::string kPrecomposed = "caf\xC3\xA9";    // café, é as one code point
const std::string kDecomposed = "cafe\xCC\x81";    // café, e and a combining acute accent
// Differs from the decomposed text in its last byte alone, and no canonical form joins the two, so
// it guards against a comparison that ignores accents altogether.
const std::string kOtherAccent = "cafe\xCC\x80";   // cafè
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A pair of messages given as builders, which the loop calls to create them, and the answer
// expected. Two builders may produce different message types.
struct EqualityCase {
    const char* name;
    Builder a;
    Builder b;
    bool equal;
};

TEST(ChatEventsContractTests, EqualityAndHashFollowTheSchemaRules) {
    // The lambdas are template arguments and therefore capture nothing, so the strings and kNaN
    // they use have to live at namespace scope. The rows cover presence, floating-point values,
    // text, maps, lists, enumerations, unknown fields and types.
    const EqualityCase cases[] = {
        {"new messages", make<v1::QuorrelTurnFinish, [](auto&) {}>, make<v1::QuorrelTurnFinish, [](auto&) {}>, true},
        {"absent and present false", make<v1::QuorrelConversationMetadata, [](auto&) {}>,
         make<v1::QuorrelConversationMetadata, [](auto& m) { m.set_is_temporary(false); }>, false},
        {"set and cleared equals new", make<v1::QuorrelConversationMetadata, [](auto&) {}>,
         make<v1::QuorrelConversationMetadata, [](auto& m) {
             // Clearing removes the presence mark along with the value, so nothing of the earlier
             // set may remain visible to equality or to the hash.
             m.set_is_temporary(false);
             m.clear_is_temporary();
         }>,
         true},
        {"absent and present empty message", make<v1::QuorrelDictationSessionSummary, [](auto&) {}>,
         make<v1::QuorrelDictationSessionSummary, [](auto& m) { m.mutable_error(); }>, false},
        {"absent double and present 0", make<v1::QuorrelTurnFinish, [](auto&) {}>,
         make<v1::QuorrelTurnFinish, [](auto& m) { m.set_api_start_delay_ms(0); }>, false},
        {"0 and -0", make<v1::QuorrelVoiceConnectionSetupData, [](auto& m) { m.set_tc_connect_time(0.0); }>,
         make<v1::QuorrelVoiceConnectionSetupData, [](auto& m) { m.set_tc_connect_time(-0.0); }>, true},
        {"0 and -0 nested", make<v1::QuorrelImageGenClientCheckpoint, [](auto& m) {
             // 0.0 and -0.0 compare equal as numbers though their bits differ. Comparing
             // serialized bytes would separate them, and the rule has to reach nested messages as
             // well.
             m.mutable_segment_metadata()->set_render_complete_percent(0.0);
         }>,
         make<v1::QuorrelImageGenClientCheckpoint, [](auto& m) {
             m.mutable_segment_metadata()->set_render_complete_percent(-0.0);
         }>,
         true},
        {"NaN and NaN", make<v1::QuorrelTurnComplete, [](auto& m) { m.set_ttlt_in_ms(kNaN); }>,
         make<v1::QuorrelTurnComplete, [](auto& m) { m.set_ttlt_in_ms(kNaN); }>, false},
        {"canonically equivalent strings", make<v1::QuorrelVoiceSession, [](auto& m) { m.set_session_end_reason(kPrecomposed); }>,
         make<v1::QuorrelVoiceSession, [](auto& m) { m.set_session_end_reason(kDecomposed); }>, true},
        {"canonically equivalent list elements", make<v1::QuorrelTurnFinish, [](auto& m) {
             m.add_system_hints("a");
             // Elements are compared place by place under the text rule: "a" with "a", then the
             // decomposed with the composed form.
             m.add_system_hints(kDecomposed);
         }>,
         make<v1::QuorrelTurnFinish, [](auto& m) {
             m.add_system_hints("a");
             m.add_system_hints(kPrecomposed);
         }>,
         true},
        {"canonically equivalent nested strings", make<v1::QuorrelTurnStart, [](auto& m) {
             // The string sits two messages deep, so the text rule must be carried down through
             // both levels.
             m.mutable_user_message_metadata()->mutable_conversation()->set_id(kDecomposed);
         }>,
         make<v1::QuorrelTurnStart, [](auto& m) {
             m.mutable_user_message_metadata()->mutable_conversation()->set_id(kPrecomposed);
         }>,
         true},
        {"canonically equivalent map values", make<v1::QuorrelPartnerReferralCaptured, [](auto& m) {
             (*m.mutable_additional_partner_params())["k"] = kDecomposed;
         }>,
         make<v1::QuorrelPartnerReferralCaptured, [](auto& m) {
             (*m.mutable_additional_partner_params())["k"] = kPrecomposed;
         }>,
         true},
        {"map keys compare as bytes", make<v1::QuorrelPartnerReferralCaptured, [](auto& m) {
             (*m.mutable_additional_partner_params())[kDecomposed] = "v";
         }>,
         make<v1::QuorrelPartnerReferralCaptured, [](auto& m) {
             (*m.mutable_additional_partner_params())[kPrecomposed] = "v";
         }>,
         false},
        {"different accents", make<v1::QuorrelVoiceSession, [](auto& m) { m.set_session_end_reason(kOtherAccent); }>,
         make<v1::QuorrelVoiceSession, [](auto& m) { m.set_session_end_reason(kDecomposed); }>, false},
        {"text that is not UTF-8 equals only itself", make<v1::QuorrelVoiceSession, [](auto& m) {
             // Neither byte can occur in UTF-8, so there is no canonical form to compare. Turning
             // each into a replacement character first would make the two equal by mistake.
             m.set_session_end_reason("\xFF");
         }>,
         make<v1::QuorrelVoiceSession, [](auto& m) { m.set_session_end_reason("\xFE"); }>, false},
        {"map order plays no part", make<v1::QuorrelPartnerReferralCaptured, [](auto& m) {
             (*m.mutable_additional_partner_params())["a"] = "1";
             (*m.mutable_additional_partner_params())["b"] = "2";
         }>,
         make<v1::QuorrelPartnerReferralCaptured, [](auto& m) {
             (*m.mutable_additional_partner_params())["b"] = "2";
             (*m.mutable_additional_partner_params())["a"] = "1";
         }>,
         true},
        {"an empty-keyed pair and an empty map", make<v1::QuorrelPartnerReferralCaptured, [](auto& m) {
             (*m.mutable_additional_partner_params())[""] = "";
         }>,
         make<v1::QuorrelPartnerReferralCaptured, [](auto&) {}>, false},
        {"list order counts", make<v1::QuorrelVoiceConnectionSetupData, [](auto& m) {
             // Unlike a map, a list has an order that is part of its value: a, b and b, a hold the
             // same elements and are still unequal.
             m.add_client_flags("a");
             m.add_client_flags("b");
         }>,
         make<v1::QuorrelVoiceConnectionSetupData, [](auto& m) {
             m.add_client_flags("b");
             m.add_client_flags("a");
         }>,
         false},
        {"unrecognised 1 equals the known value 1", make<v1::QuorrelSidebarMenuItemClicked, [](auto& m) {
             // An enumeration field stores its number, so a cast from 1 and the constant whose
             // value is 1 leave the same field behind.
             m.set_menu_item(static_cast<v1::QuorrelSidebarMenuItem>(1));
         }>,
         make<v1::QuorrelSidebarMenuItemClicked, [](auto& m) { m.set_menu_item(v1::QUORREL_SIDEBAR_MENU_ITEM_IMAGE_HOME); }>,
         true},
        {"unknown fields differ", make<v1::QuorrelInAppBrowserAction, [](auto& m) { unknownFields(m).AddVarint(4, 1); }>,
         make<v1::QuorrelInAppBrowserAction, [](auto&) {}>, false},
        {"same fields, another type", make<v1::QuorrelWebSkillUpdateSuccess, [](auto& m) { m.set_brimwick_id("b"); }>,
         make<v1::QuorrelWebSkillCreateZipSuccess, [](auto& m) { m.set_brimwick_id("b"); }>, false},
        // The envelope files keep comparing bytes.
        {"envelope strings compare as bytes", make<v1::AnalyticsEventEnvelope, [](auto& m) {
             // The same two strings are equal in QuorrelVoiceSession above. The text rule
             // therefore depends on the message type and must not be applied to the envelope.
             m.set_event_name(kPrecomposed);
         }>,
         make<v1::AnalyticsEventEnvelope, [](auto& m) { m.set_event_name(kDecomposed); }>, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto a = c.a();
        const auto b = c.b();
        // Asked in both directions, since a comparison that walks just the fields present in its
        // first argument would miss those set in the second alone.
        EXPECT_EQ(analyticsMessagesEqual(*a, *b), c.equal);
        EXPECT_EQ(analyticsMessagesEqual(*b, *a), c.equal);
        if (c.equal) {
            // Equal messages must have equal hashes, or unordered containers would lose them. For
            // the 0 and -0 rows and the canonical text rows this means hashing a common form and
            // not the stored bytes. Unequal pairs are left out, as their hashes may coincide.
            EXPECT_EQ(analyticsMessageHash(*a), analyticsMessageHash(*b));
        }
    }
}

// Text and zeros need a common form for hashing, and that form must not be written back into the
// message being hashed.
TEST(ChatEventsContractTests, HashingLeavesTheMessageAsItWas) {
    v1::QuorrelVoiceSession session;
    session.set_session_end_reason(kDecomposed);
    session.set_session_duration_ms(-0.0);
    analyticsMessageHash(session);
    // Compared as std::string, byte for byte, so a change to the composed form would show here.
    EXPECT_EQ(session.session_end_reason(), kDecomposed);
    // Tested by sign bit, because -0.0 == 0.0 is true and an ordinary comparison would hide a lost
    // sign.
    EXPECT_TRUE(std::signbit(session.session_duration_ms()));
}

TEST(ChatEventsContractTests, DebugDescriptionNamesTheTypeAndNoValue) {
    v1::QuorrelTurnFinish finish;
    finish.set_turn_session_id("secret-session");
    finish.add_system_hints("hint");
    // The whole text is compared, so the session id and the hint set above cannot appear anywhere
    // in it.
    EXPECT_EQ(analyticsDebugDescription(finish), "NVKProtobuf.AnalyticsEvents_V1_QuorrelTurnFinish");
    EXPECT_EQ(analyticsDebugDescription(v1::CopyTurnToClipboard()), "NVKProtobuf.AnalyticsEvents_V1_CopyTurnToClipboard");
    EXPECT_EQ(analyticsDebugDescription(v1::QuorrelPartnerReferralCaptured()),
              "NVKProtobuf.AnalyticsEvents_V1_QuorrelPartnerReferralCaptured");
    // Goes through the top-level messages of the file that declares CopyTurnToClipboard, so a
    // message added there is covered without a new line in this test. The prototypes are default
    // instances shared by the library and are just read.
    for (const auto* file : {v1::CopyTurnToClipboard::descriptor()->file()}) {
        for (int i = 0; i < file->message_type_count(); ++i) {
            const auto* prototype =
                google::protobuf::MessageFactory::generated_factory()->GetPrototype(file->message_type(i));
            EXPECT_EQ(analyticsDebugDescription(*prototype),
                      "NVKProtobuf.AnalyticsEvents_V1_" + file->message_type(i)->name());
        }
    }
}

TEST(ChatEventsContractTests, EnumerationsAreOpenWithKnownValuesInDeclarationOrder) {
    // Any number is a value; the named ones are the known values.
    EXPECT_FALSE(v1::QuorrelSurface_IsValid(10));
    // IsValid says whether a number has a name, not whether a field can hold it: -1 is unnamed
    // here, yet it is stored and read back unchanged below.
    EXPECT_FALSE(v1::QuorrelSurface_IsValid(-1));
    EXPECT_TRUE(v1::QuorrelSurface_IsValid(8));
    EXPECT_EQ(v1::QuorrelSurface_Name(v1::QUORREL_SURFACE_UNKNOWN), "QUORREL_SURFACE_UNKNOWN");
    v1::QuorrelSurface parsed{};
    ASSERT_TRUE(v1::QuorrelSurface_Parse("QUORREL_SURFACE_RETRY", &parsed));
    // Parsing goes from the name to the number, here 9, the value just below the first unnamed
    // number tested above.
    EXPECT_EQ(parsed, 9);
    const auto unrecognised = static_cast<v1::QuorrelSurface>(10);
    EXPECT_EQ(static_cast<int>(unrecognised), 10);
    v1::QuorrelVoiceConnectionSetup setup;
    setup.set_surface(static_cast<v1::QuorrelSurface>(-1));
    EXPECT_EQ(setup.surface(), -1);
    // An unset field reads as its default, so the getter cannot tell unset from set to
    // UNSPECIFIED; the has_ method on the next line can.
    EXPECT_EQ(v1::QuorrelTurnFinish().turn_completion_status(), v1::QUORREL_TURN_COMPLETION_STATUS_UNSPECIFIED);
    EXPECT_FALSE(v1::QuorrelTurnFinish().has_turn_completion_status());

    // Declaration order, which for one enumeration is not the order of numbers.
    const auto* oneTap = v1::GoogleOneTapEventType_descriptor();
    // Stops the test if the count is wrong, because value(4) below is an index that must lie
    // within it.
    ASSERT_EQ(oneTap->value_count(), 12);
    EXPECT_EQ(oneTap->value(4)->name(), "GOOGLE_ONE_TAP_EVENT_TYPE_CLIENT_ID_MISSING");
    // value(4) takes a position and FindValueByNumber(4) takes a number, and they lead to
    // different entries: position 4 holds number 5. Code that lists the values must not use one
    // for the other.
    EXPECT_EQ(oneTap->value(4)->number(), 5);
    EXPECT_EQ(oneTap->FindValueByNumber(4)->name(), "GOOGLE_ONE_TAP_EVENT_TYPE_PROMPT_SHOWN");
    EXPECT_EQ(v1::GoogleOneTapEventType_Name(v1::GOOGLE_ONE_TAP_EVENT_TYPE_LOGIN), "GOOGLE_ONE_TAP_EVENT_TYPE_LOGIN");
    EXPECT_EQ(v1::GOOGLE_ONE_TAP_EVENT_TYPE_LOGIN, 10);
    const auto* unused = v1::QuorrelOnboardingToolsIntroSkippedReason_descriptor();
    // Two values are declared, so 1 is the last valid number and 2 is already outside.
    EXPECT_EQ(unused->value_count(), 2);
    EXPECT_TRUE(v1::QuorrelOnboardingToolsIntroSkippedReason_IsValid(1));
    EXPECT_FALSE(v1::QuorrelOnboardingToolsIntroSkippedReason_IsValid(2));
}

TEST(ChatEventsContractTests, CopiesAreIndependentValues) {
    v1::QuorrelVoiceConnectionSetupData original;
    original.set_surface(v1::QUORREL_SURFACE_COMPOSER);
    original.add_client_flags("a");
    v1::QuorrelVoiceConnectionSetupData copy = original;
    EXPECT_TRUE(analyticsMessagesEqual(copy, original));
    // Three kinds of change are made to the copy: setting an absent field, clearing a present one
    // and growing a list. The original must show none of them.
    copy.set_tc_connect_time(1);
    copy.clear_surface();
    copy.add_client_flags("b");
    EXPECT_FALSE(original.has_tc_connect_time());
    EXPECT_EQ(original.surface(), v1::QUORREL_SURFACE_COMPOSER);
    EXPECT_EQ(original.client_flags_size(), 1);
    // The other direction: a field set on the original after copying must not appear in the copy.
    original.set_session_create_time(2);
    EXPECT_FALSE(copy.has_session_create_time());

    // A NaN makes a message unequal even to its own copy: copies share no
    // storage here.
    v1::QuorrelTurnTerminalError error;
    // Creates the nested message, so the copy below has to duplicate a whole subtree and not just
    // top-level values.
    error.mutable_user_message_metadata()->set_id("u");
    v1::QuorrelTurnFinish finish;
    finish.set_time_to_first_token_ms(kNaN);
    const auto finishCopy = finish;
    // NaN is unequal to itself, and this must hold for a copied message too; a shortcut that
    // treats copies as equal without comparing their fields would give true.
    EXPECT_FALSE(analyticsMessagesEqual(finish, finishCopy));
    auto errorCopy = error;
    EXPECT_TRUE(analyticsMessagesEqual(error, errorCopy));
    errorCopy.set_error_code(1);
    // The change to the copy stays there, and since presence counts, that single field is enough
    // to make the two messages unequal.
    EXPECT_FALSE(error.has_error_code());
    EXPECT_FALSE(analyticsMessagesEqual(error, errorCopy));
}

TEST(ChatEventsContractTests, EqualityAgreesWithTheLibraryOutsideItsOwnRules) {
    // Where the schema's rules and MessageDifferencer's agree (no NaN, no
    // canonical text), the answers agree.
    v1::QuorrelTurnFinish a;
    // Fills a nested message, a list of messages and a double with plain values, so both
    // comparisons have to descend into the same structure.
    a.mutable_user_message_metadata()->add_tools_used("web");
    a.add_incomplete_messages_metadata()->set_status("s");
    a.set_time_to_first_token_ms(1.5);
    v1::QuorrelTurnFinish b = a;
    EXPECT_TRUE(analyticsMessagesEqual(a, b));
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(a, b));
    // Sets role in the list element of b while it is absent in a. Both comparisons look at
    // presence, so both must report a difference.
    b.mutable_incomplete_messages_metadata(0)->set_role("");
    EXPECT_FALSE(analyticsMessagesEqual(a, b));
    EXPECT_FALSE(google::protobuf::util::MessageDifferencer::Equals(a, b));
}

TEST(ChatEventsContractTests, LibraryLogLinesReachTheProtobufLog) {
    // The journal is shared with the logger, which records into it, and is read back here after
    // the parse.
    auto journal = std::make_shared<Journal>();
    Log::configure({std::make_shared<RecordingLoggerType>("A", journal)}, {}, {});
    routeProtobufLogsToLog();
    // If a second call added another route, the single parse error below would be recorded twice
    // and the count of one would fail.
    routeProtobufLogsToLog();  // once is enough; twice changes nothing

    v1::QuorrelUserMessageMetadata message;
    // Field 1, length 1, byte FF: the record is well formed, but its text is not valid UTF-8, so
    // parsing returns false and the library writes a log line about it.
    EXPECT_FALSE(message.ParseFromString(fromHex("0A 01 FF")));  // a string that is not UTF-8

    std::vector<JournalEvent> fromLibrary;
    for (const auto& event : journal->events("log")) {
        // The journal may hold lines from other logs, so the count is made for the one named
        // "protobuf" alone.
        if (event.logName == "protobuf") fromLibrary.push_back(event);
    }
    // Has to stop the test on a mismatch, since the checks below read element 0.
    ASSERT_EQ(fromLibrary.size(), 1u);
    EXPECT_EQ(fromLibrary[0].level, LogLevel::error);
    EXPECT_NE(fromLibrary[0].message.find("invalid UTF-8"), std::string::npos) << fromLibrary[0].message;
    // The location must be the library's own source position, carried through the routing, and not
    // the place where the line was forwarded.
    EXPECT_NE(fromLibrary[0].location.file.find("google/protobuf"), std::string::npos) << fromLibrary[0].location.file;
    EXPECT_GT(fromLibrary[0].location.line, 0u);
}

}  // namespace chat_events_contract_tests
