// The message contract of the feature events beyond the generated code:
// equality and hashing (canonical text, float and double zeros and NaN,
// presence of nested bodies), open enumerations with their declared
// numbers, value copies and the debug description.

#include "nvk/AnalyticsEventSchema.h"

#include "SchemaTestSupport.h"
#include "quorrel_ads_files_health_image_home_events.pb.h"
#include "quorrel_image_model_picker_places_product_events.pb.h"

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace nvk;
using namespace nvk::test_support;

namespace feature_events_contract_tests {

namespace v1 = protobuf_analytics_events::v1;
using google::protobuf::EnumDescriptor;

// The two spellings look alike but differ as bytes: this one has five, the decomposed one six. A
// plain std::string comparison calls them different, so the rows that expect equality need a
// comparison by canonical equivalence.
const std::string kPrecomposed = "caf\xC3\xA9";  // café, é as one code point
const std::string kDecomposed = "cafe\xCC\x81";  // café, e and a combining acute accent
// The lambdas in the table are template arguments and cannot capture. Constants at namespace scope
// can be used in them without a capture.
const float kFloatNaN = std::numeric_limits<float>::quiet_NaN();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// One row of the table: two ways to build a message and whether the results must be equal. Holding
// builders instead of messages lets the loop create each pair inside its own trace.
struct EqualityCase {
    const char* name;
    Builder a;
    Builder b;
    bool equal;
};

// Runs a table of message pairs through equality in both directions and, where they must be equal,
// through the hash. A new rule needs only a new row.
TEST(FeatureEventsContractTests, EqualityAndHashFollowTheSchemaRules) {
    const EqualityCase cases[] = {
        {"new messages", make<v1::QuorrelTesselUnitAction, [](auto&) {}>, make<v1::QuorrelTesselUnitAction, [](auto&) {}>,
         true},
        {"new messages of two types", make<v1::AdsControlsAction, [](auto&) {}>, make<v1::AdsRateLimitAction, [](auto&) {}>,
         false},
        {"absent and present empty ad_id", make<v1::QuorrelTesselUnitAction, [](auto&) {}>,
         make<v1::QuorrelTesselUnitAction, [](auto& m) { m.set_ad_id(""); }>, false},
        {"an undeclared field makes a difference", make<v1::QuorrelTesselUnitAction, [](auto& m) {
             // Puts field number 5 with value 1 among the unknown fields, as parsing data with an
             // undeclared field would. Such data is part of the message's value and must not be
             // ignored.
             unknownFields(m).AddVarint(5, 1);
         }>,
         make<v1::QuorrelTesselUnitAction, [](auto&) {}>, false},
        {"absent and present false", make<v1::QuorrelFileLibraryLoad, [](auto&) {}>,
         make<v1::QuorrelFileLibraryLoad, [](auto& m) { m.set_success(false); }>, false},
        {"float 0 and -0", make<v1::QuorrelPlacesFilterButtonClicked, [](auto& m) { m.set_filter_value_number(0.0f); }>,
         make<v1::QuorrelPlacesFilterButtonClicked, [](auto& m) { m.set_filter_value_number(-0.0f); }>, true},
        {"float NaN and NaN", make<v1::QuorrelPlacesFilterButtonClicked, [](auto& m) {
             // NaN compares unequal even to the same NaN, so two messages built alike differ here.
             // Code that looks for duplicates through equality will not find messages holding NaN.
             m.set_filter_value_number(kFloatNaN);
         }>,
         make<v1::QuorrelPlacesFilterButtonClicked, [](auto& m) { m.set_filter_value_number(kFloatNaN); }>, false},
        {"double 0 and -0", make<v1::QuorrelImageHomeFirstInteraction, [](auto& m) {
             m.set_type(v1::QUORREL_IMAGE_HOME_FIRST_INTERACTION_TYPE_UNSPECIFIED);
             // Both sides set the same type, which leaves the sign of zero as the only difference.
             // The bit patterns differ, so a hash over raw bits would break the rule that equal
             // messages hash alike.
             m.set_elapsed_time_since_view_appeared_ms(0.0);
         }>,
         make<v1::QuorrelImageHomeFirstInteraction, [](auto& m) {
             m.set_type(v1::QUORREL_IMAGE_HOME_FIRST_INTERACTION_TYPE_UNSPECIFIED);
             m.set_elapsed_time_since_view_appeared_ms(-0.0);
         }>,
         true},
        {"double NaN and NaN", make<v1::QuorrelImageHomeFirstInteraction, [](auto& m) {
             m.set_elapsed_time_since_view_appeared_ms(kNaN);
         }>,
         make<v1::QuorrelImageHomeFirstInteraction, [](auto& m) { m.set_elapsed_time_since_view_appeared_ms(kNaN); }>,
         false},
        {"canonically equivalent strings", make<v1::QuorrelPlacesMarkerClicked, [](auto& m) {
             m.set_entity_name(kPrecomposed);
         }>,
         make<v1::QuorrelPlacesMarkerClicked, [](auto& m) { m.set_entity_name(kDecomposed); }>, true},
        {"canonically equivalent list elements", make<v1::QuorrelGlintOnboardingEvent, [](auto& m) {
             // The text rule has to reach through a nested message into the elements of its list,
             // for the hash as well as for equality.
             m.mutable_connector_info()->add_connector_ids(kPrecomposed);
         }>,
         make<v1::QuorrelGlintOnboardingEvent, [](auto& m) { m.mutable_connector_info()->add_connector_ids(kDecomposed); }>,
         true},
        {"canonically equivalent nested strings", make<v1::QuorrelImageLightboxComposerTyped, [](auto& m) {
             m.mutable_metadata()->set_conversation_id(kDecomposed);
         }>,
         make<v1::QuorrelImageLightboxComposerTyped, [](auto& m) { m.mutable_metadata()->set_conversation_id(kPrecomposed); }>,
         true},
        {"list order counts", make<v1::QuorrelFileLibraryStartChat, [](auto& m) {
             // Both lists hold the same two elements, so only their order can make the messages
             // differ.
             m.add_artifact_ids("a");
             m.add_artifact_ids("b");
         }>,
         make<v1::QuorrelFileLibraryStartChat, [](auto& m) {
             m.add_artifact_ids("b");
             m.add_artifact_ids("a");
         }>,
         false},
        {"unrecognised 11 equals the declared 11", make<v1::QuorrelHealthViewProjectEvent, [](auto& m) {
             // The cast produces the same stored number as the named constant. The field keeps no
             // mark of how its value was made, so equality and hash cannot tell the two apart.
             m.set_action(static_cast<v1::QuorrelHealthViewProjectAction>(11));
         }>,
         make<v1::QuorrelHealthViewProjectEvent, [](auto& m) {
             m.set_action(v1::QUORREL_HEALTH_VIEW_PROJECT_ACTION_CONVERSATION_MOVED_TO_HEALTH_SUCCEEDED);
         }>,
         true},
        {"absent and empty body", make<v1::QuorrelModelPickerEvent, [](auto&) {}>,
         make<v1::QuorrelModelPickerEvent, [](auto& m) { m.mutable_ui_event(); }>, false},
        {"unknown fields of a body count", make<v1::QuorrelModelPickerEvent, [](auto& m) {
             // Both sides make the body present, since an absent body would already be a
             // difference. What remains to compare is the unknown field 3 inside it.
             unknownFields(*m.mutable_model_changed_event()).AddVarint(3, 1);
         }>,
         make<v1::QuorrelModelPickerEvent, [](auto& m) { m.mutable_model_changed_event(); }>, false},
        {"sub-events are independent of kind", make<v1::QuorrelHealthViewEvent, [](auto& m) {
             // Setting kind neither creates nor clears a sub-event, so a chat kind can stand
             // beside a lifecycle body. The other side makes the same two calls in reverse order
             // and must give the same message.
             m.set_kind(v1::QUORREL_HEALTH_VIEW_EVENT_KIND_CHAT);
             m.mutable_lifecycle();
         }>,
         make<v1::QuorrelHealthViewEvent, [](auto& m) {
             m.mutable_lifecycle();
             m.set_kind(v1::QUORREL_HEALTH_VIEW_EVENT_KIND_CHAT);
         }>,
         true},
        {"same fields, twin type", make<v1::QuorrelImagePromptImpression, [](auto& m) { m.set_prompt_id("p"); }>,
         make<v1::QuorrelImagePromptSelected, [](auto& m) { m.set_prompt_id("p"); }>, false},
        {"all seventeen fields", make<v1::QuorrelProductOfferInteractionEvent, [](auto& m) {
             m.set_type(v1::QUORREL_PRODUCT_OFFER_INTERACTION_EVENT_TYPE_OFFER_SHOWN);
             m.set_offer_count(3);
             m.set_has_popular_tag(false);
         }>,
         make<v1::QuorrelProductOfferInteractionEvent, [](auto& m) {
             // Same values as the first side, set in reverse order: the result must not depend on
             // the order of the setter calls.
             m.set_has_popular_tag(false);
             m.set_offer_count(3);
             m.set_type(v1::QUORREL_PRODUCT_OFFER_INTERACTION_EVENT_TYPE_OFFER_SHOWN);
         }>,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto a = c.a();
        const auto b = c.b();
        EXPECT_EQ(analyticsMessagesEqual(*a, *b), c.equal);
        // Equality has to be symmetric, so each row is also checked with its sides swapped. This
        // spares the table mirrored rows.
        EXPECT_EQ(analyticsMessagesEqual(*b, *a), c.equal);
        // Hashes are compared only for equal pairs. Unequal messages may share a hash by chance,
        // so demanding different ones would be wrong.
        if (c.equal) {
            EXPECT_EQ(analyticsMessageHash(*a), analyticsMessageHash(*b));
        }
    }
}

// Creation from a number never fails: a declared number names its value,
// any other is held as it is (unrecognised). The known values are listed in
// number order.
TEST(FeatureEventsContractTests, EnumerationsAreOpenWithTheirDeclaredNumbers) {
    struct Case {
        const EnumDescriptor* type;
        int number;
        const char* name;  // nullptr: unrecognised
    };
    // Many rows sit at an edge: a declared number, then the next one, which has no name. Similar
    // enumerations are pinned separately because their numbers differ: PLUS_MENU is 4 as a
    // directory entrypoint but 6 as a page name, so a value must not be cast from one to the
    // other.
    const Case cases[] = {
        {v1::QuorrelTesselUnitActionType_descriptor(), 2, "QUORREL_TESSEL_UNIT_ACTION_TYPE_HOVER"},
        {v1::QuorrelTesselUnitActionType_descriptor(), 4, nullptr},
        {v1::QuorrelTesselUnitActionType_descriptor(), -1, nullptr},
        {v1::QuorrelTesselPlacementActionType_descriptor(), 10, "QUORREL_TESSEL_PLACEMENT_ACTION_TYPE_CLICK_ASK_QUORREL"},
        {v1::QuorrelTesselPlacementActionType_descriptor(), 11, nullptr},
        {v1::AdsControlsActionType_descriptor(), 14, "ADS_CONTROLS_ACTION_TYPE_CLICK_TURN_ON_ADS"},
        {v1::AdsControlsActionType_descriptor(), 15, nullptr},
        {v1::QuorrelAdsPlacementRejectionReason_descriptor(), 2, nullptr},
        {v1::AdsRateLimitActionType_descriptor(), 2, nullptr},
        {v1::QuorrelAppDirectoryEntrypoint_descriptor(), 5, "QUORREL_APP_DIRECTORY_ENTRYPOINT_SIDEBAR"},
        {v1::QuorrelAppPageName_descriptor(), 5, "QUORREL_APP_PAGE_NAME_SIDEBAR"},
        {v1::QuorrelAppDirectoryEntrypoint_descriptor(), 4, "QUORREL_APP_DIRECTORY_ENTRYPOINT_PLUS_MENU"},
        {v1::QuorrelAppPageName_descriptor(), 6, "QUORREL_APP_PAGE_NAME_PLUS_MENU"},
        {v1::QuorrelHealthViewProjectAction_descriptor(), 4, "QUORREL_HEALTH_VIEW_PROJECT_ACTION_INSTRUCTIONS_OPENED"},
        {v1::QuorrelHealthViewProjectAction_descriptor(), 5, nullptr},
        {v1::QuorrelHealthViewProjectAction_descriptor(), 10, nullptr},
        {v1::QuorrelHealthViewProjectAction_descriptor(), 11,
         "QUORREL_HEALTH_VIEW_PROJECT_ACTION_CONVERSATION_MOVED_TO_HEALTH_SUCCEEDED"},
        {v1::QuorrelHealthViewProjectAction_descriptor(), 12,
         "QUORREL_HEALTH_VIEW_PROJECT_ACTION_CONVERSATION_MOVED_TO_HEALTH_FAILED"},
        {v1::QuorrelHealthViewProjectAction_descriptor(), 13, nullptr},
        {v1::QuorrelHealthSyncErrorCategory_descriptor(), 7, "QUORREL_HEALTH_SYNC_ERROR_CATEGORY_UNKNOWN"},
        {v1::QuorrelHealthSyncErrorCategory_descriptor(), 8, nullptr},
        {v1::QuorrelImageHomeFirstInteractionType_descriptor(), 7, nullptr},
        {v1::QuorrelImageTagOwnershipType_descriptor(), 1, "QUORREL_IMAGE_TAG_OWNERSHIP_TYPE_SELF"},
        {v1::QuorrelImageLightboxButtonType_descriptor(), 16, nullptr},
        {v1::QuorrelImageShareSheetActionType_descriptor(), 6,
         "QUORREL_IMAGE_SHARE_SHEET_ACTION_TYPE_OPEN_SYSTEM_SHEET_AUTOMATIC"},
        {v1::QuorrelModelPickerUiEventType_descriptor(), 17, nullptr},
        {v1::QuorrelPlacesEntityDetailsClosedTrigger_descriptor(), 4,
         "QUORREL_PLACES_ENTITY_DETAILS_CLOSED_TRIGGER_SYSTEM_DISMISS"},
        {v1::QuorrelPlacesEntityDetailsSource_descriptor(), 4, nullptr},
        {v1::QuorrelProductInteractionEventType_descriptor(), 3, nullptr},
        {v1::QuorrelProductOfferInteractionEventType_descriptor(), 3,
         "QUORREL_PRODUCT_OFFER_INTERACTION_EVENT_TYPE_OFFER_LIST_SHOWN"},
        {v1::QuorrelGlintOnboardingEventType_descriptor(), 17,
         "QUORREL_GLINT_ONBOARDING_EVENT_TYPE_LOADING_SCREEN_NOTIFICATION_SETTINGS_CLICKED"},
        {v1::QuorrelGlintOnboardingEventType_descriptor(), 18, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type->name() + " " + std::to_string(c.number));
        // Only looks the number up: an undeclared one gives nullptr, and no placeholder value is
        // created for it.
        const auto* value = c.type->FindValueByNumber(c.number);
        if (c.name == nullptr) {
            EXPECT_EQ(value, nullptr);
        } else {
            // Has to be an ASSERT, since the next line dereferences the pointer. A missing value
            // ends the test here instead of crashing it.
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(value->name(), c.name);
        }
    }

    // The complete set of numbers of one enumeration. The single lookups above would not notice a
    // value added in a place that they do not probe.
    struct Values {
        const EnumDescriptor* type;
        std::vector<int> numbers;
    };
    const Values lists[] = {
        {v1::QuorrelTesselUnitActionType_descriptor(), {0, 1, 2, 3}},
        {v1::QuorrelAdsPlacementRejectionReason_descriptor(), {0, 1}},
        {v1::AdsRateLimitActionType_descriptor(), {0, 1}},
        {v1::QuorrelHealthViewProjectAction_descriptor(), {0, 1, 2, 3, 4, 11, 12}},
        {v1::QuorrelImageHomeFirstInteractionType_descriptor(), {0, 1, 2, 3, 4, 5, 6}},
        {v1::QuorrelImageShareSheetActionType_descriptor(), {0, 1, 2, 3, 4, 5, 6}},
        {v1::QuorrelGlintOnboardingEventType_descriptor(),
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
    };
    for (const auto& list : lists) {
        SCOPED_TRACE(list.type->name());
        std::vector<int> numbers;
        // value(i) follows declaration order, so the comparison fails on a missing or extra value
        // and also on a reordered one. For the health project action it yields 0 to 4, then 11 and
        // 12, with the gap kept.
        for (int i = 0; i < list.type->value_count(); ++i) numbers.push_back(list.type->value(i)->number());
        EXPECT_EQ(numbers, list.numbers);
    }

    // The field holds what it is given, declared or not.
    v1::QuorrelHealthViewProjectEvent project;
    // Neither the setter nor the getter checks the range, so even a negative number comes back
    // unchanged. Code that switches on an action needs a branch for numbers without a name.
    project.set_action(static_cast<v1::QuorrelHealthViewProjectAction>(-3));
    EXPECT_EQ(project.action(), -3);
    EXPECT_FALSE(v1::QuorrelHealthViewProjectAction_IsValid(project.action()));
    // A field that was never set reads as the unspecified value. This is distinct from the
    // declared UNKNOWN category, which has number 7.
    EXPECT_EQ(v1::QuorrelHealthSyncEvent().error_category(), v1::QUORREL_HEALTH_SYNC_ERROR_CATEGORY_UNSPECIFIED);
}

// Changes a copy and looks at the original, first for plain fields and then for nested bodies.
TEST(FeatureEventsContractTests, CopiesAreIndependentValues) {
    // The one message of more than 16 fields copies like every other.
    v1::QuorrelProductOfferInteractionEvent original;
    original.set_offer_count(1);
    original.set_product_merchants("m");
    auto copy = original;
    EXPECT_TRUE(analyticsMessagesEqual(copy, original));
    // The original must keep 1 after this write. If the two shared storage, both would read 2 and
    // still compare equal.
    copy.set_offer_count(2);
    EXPECT_EQ(original.offer_count(), 1);
    EXPECT_FALSE(analyticsMessagesEqual(copy, original));
    // Restoring the old value restores equality and hash, so a message carries no trace of having
    // been changed in between.
    copy.set_offer_count(1);
    EXPECT_TRUE(analyticsMessagesEqual(copy, original));
    EXPECT_EQ(analyticsMessageHash(copy), analyticsMessageHash(original));

    // Setting one body of the picker event leaves the others.
    v1::QuorrelModelPickerEvent picker;
    // The bodies are separate fields and not alternatives of a oneof, where setting one would
    // clear the other. The checks below rely on both being present at once.
    picker.mutable_ui_event()->set_type(v1::QUORREL_MODEL_PICKER_UI_EVENT_TYPE_MODEL_CLICKED);
    // Copies the nested body as well, so that adding a second body to the copy leaves picker
    // without one.
    auto changed = picker;
    changed.mutable_model_changed_event()->set_model_slug("a");
    EXPECT_TRUE(changed.has_ui_event());
    EXPECT_EQ(changed.ui_event().type(), v1::QUORREL_MODEL_PICKER_UI_EVENT_TYPE_MODEL_CLICKED);
    EXPECT_FALSE(picker.has_model_changed_event());
    // Removes one body only; the model change set before must still be there.
    changed.clear_ui_event();
    EXPECT_TRUE(changed.has_model_changed_event());
    // The getter falls back to a default instance once the body is absent, so the type set earlier
    // is gone. The presence check comes after this read to show that reading did not bring the
    // body back.
    EXPECT_FALSE(changed.ui_event().has_type()) << "an absent body reads as a new one";
    EXPECT_FALSE(changed.has_ui_event()) << "reading leaves it absent";
}

// Event values may be personal, so a description meant for logs must be limited to the type.
TEST(FeatureEventsContractTests, DebugDescriptionNamesTheTypeAndNoValue) {
    v1::QuorrelTesselUnitAction action;
    // A recognisable value: if the description included it, the exact comparison below would fail.
    action.set_ad_id("secret-ad");
    EXPECT_EQ(analyticsDebugDescription(action), "NVKProtobuf.AnalyticsEvents_V1_QuorrelTesselUnitAction");
    EXPECT_EQ(analyticsDebugDescription(v1::AdsRateLimitAction()), "NVKProtobuf.AnalyticsEvents_V1_AdsRateLimitAction");
    // The protobuf full name separates package and type with dots, while the description uses its
    // own prefix and underscores. Both spellings are pinned, since neither can stand in for the
    // other.
    EXPECT_EQ(v1::QuorrelTesselUnitAction::descriptor()->full_name(),
              "protobuf_analytics_events.v1.QuorrelTesselUnitAction");
    EXPECT_EQ(v1::QuorrelProductOfferListShownEvent::descriptor()->full_name(),
              "protobuf_analytics_events.v1.QuorrelProductOfferListShownEvent");
}

}  // namespace feature_events_contract_tests
