// The chat product's event files as the generated pool describes them: the
// rules every type follows, the numbering gaps each file is allowed, and the
// reviewed one-line-per-field listings that any change to names, numbers,
// types or labels must update. Two groups: the core chat events and the
// feature events (ads, files, health, images, model picker, places,
// products, feed onboarding).

#include "quorrel_ads_files_health_image_home_events.pb.h"
#include "quorrel_chat_events.pb.h"
#include "quorrel_chat_partner_referral_events.pb.h"
#include "quorrel_image_model_picker_places_product_events.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace event_files_descriptor_tests {

namespace v1 = protobuf_analytics_events::v1;
using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::FileOptions;

// The expectations for one set of generated files. The tests below loop over these records, so a
// schema change usually means editing the data here or the listing file, not the test code.
struct EventFileGroup {
    const char* name;
    // The descriptors belong to protobuf's generated pool, which lives as long as the program, so
    // plain pointers are enough.
    std::vector<const FileDescriptor*> files;
    // Parallel to files: entry i is the expected optimisation mode of file i, so both lists must
    // have the same length and order.
    std::vector<FileOptions::OptimizeMode> optimizeFor;
    // Both counts cover top-level types over all files of the group, as enums() and messages()
    // collect them. Map entry types are nested and so are not counted.
    std::size_t enumCount;
    std::size_t messageCount;
    const char* listingPath;
    // Messages whose names do not start with "Quorrel".
    std::set<std::string> unprefixed;
    // The field numbers a message leaves undeclared; every other message
    // numbers its fields 1, 2, 3... without gaps.
    std::map<std::string, std::set<int>> fieldGaps;
    // The numbers of an enumeration in declaration order, where they are not
    // 0, 1, 2... in order.
    std::map<std::string, std::vector<int>> enumNumbers;
};

// The table is built on the first call and then shared. Order matters in one place: the first test
// reads groups()[0].files[1] and expects the file that holds only the partner referral message.
const std::vector<EventFileGroup>& groups() {
    static const std::vector<EventFileGroup> all = {
        {"core chat events",
         // One file, and the one message with a map in a file of its own
         // (generated for speed: see the file).
         {v1::CopyTurnToClipboard::descriptor()->file(), v1::QuorrelPartnerReferralCaptured::descriptor()->file()},
         {FileOptions::CODE_SIZE, FileOptions::SPEED},
         27,
         83,
         NVK_CHAT_EVENTS_LISTING,
         {"CopyTurnToClipboard", "TempIntegrationEvent"},
         {},
         // Two pairs of values declared out of number order.
         {{"GoogleOneTapEventType", {0, 1, 2, 3, 5, 4, 6, 7, 8, 9, 11, 10}}}},
        {"feature events",
         {v1::QuorrelTesselUnitAction::descriptor()->file(), v1::QuorrelPlacesMarkerClicked::descriptor()->file()},
         {FileOptions::CODE_SIZE, FileOptions::CODE_SIZE},
         63,
         126,
         NVK_FEATURE_EVENTS_LISTING,
         {"AdsTransparencyModalAction", "AdsControlsAction", "AdsRateLimitAction"},
         {{"QuorrelFileLibraryFileInteraction", {2}},
          {"QuorrelFileLibraryStartChat", {1}},
          {"QuorrelFileLibraryUploadTapped", {1}},
          {"QuorrelFileLibraryLoad", {1}},
          {"QuorrelHealthViewEvent", {6, 7, 8, 9}},
          {"QuorrelImageHomeGalleryImagesRendered", {2}},
          {"QuorrelImageLightboxMetadata", {2, 5, 6}},
          {"QuorrelModelPickerEvent", {1}},
          {"QuorrelProductOfferClickedEvent", {5}},
          {"QuorrelProductOfferShownEvent", {5}},
          {"QuorrelProductOfferListShownEvent", {5, 13, 14, 15}}},
         {{"QuorrelHealthViewProjectAction", {0, 1, 2, 3, 4, 11, 12}}}},
    };
    return all;
}

// Keeps the order of the group's files and, within each, declaration order. The listing depends on
// both, so reordering the files in groups() changes the listing text.
std::vector<const Descriptor*> messages(const EventFileGroup& group) {
    std::vector<const Descriptor*> types;
    for (const auto* file : group.files) {
        for (int i = 0; i < file->message_type_count(); ++i) types.push_back(file->message_type(i));
    }
    return types;
}

// Only top-level enumerations are collected. None can be missed inside a message, because the
// naming test requires enum_type_count() to be zero for each one.
std::vector<const EnumDescriptor*> enums(const EventFileGroup& group) {
    std::vector<const EnumDescriptor*> types;
    for (const auto* file : group.files) {
        for (int i = 0; i < file->enum_type_count(); ++i) types.push_back(file->enum_type(i));
    }
    return types;
}

// "time_to_first_token_ms" gives "timeToFirstTokenMs".
std::string lowerCamel(const std::string& snake) {
    std::string camel;
    // Remembers that an underscore was just dropped, so the next character is raised: ttfvt_in_ms
    // becomes ttfvtInMs.
    bool upper = false;
    for (const char c : snake) {
        if (c == '_') {
            upper = true;
        } else {
            // The cast to unsigned char is needed because std::toupper is undefined for negative
            // values other than EOF, and plain char may be signed.
            camel += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
            upper = false;
        }
    }
    return camel;
}

// "QuorrelSurface" gives "QUORREL_SURFACE".
std::string upperSnake(const std::string& camel) {
    std::string snake;
    for (std::size_t i = 0; i < camel.size(); ++i) {
        const auto c = static_cast<unsigned char>(camel[i]);
        // An underscore goes only between a lower case letter and a capital, so a run of capitals
        // stays together: "AdsURLKind" would give "ADS_URLKIND". Enumeration names are held to
        // this when their value prefixes are checked.
        if (std::isupper(c) && i > 0 && std::islower(static_cast<unsigned char>(camel[i - 1]))) snake += '_';
        snake += static_cast<char>(std::toupper(c));
    }
    return snake;
}

// Digits are refused along with capitals, and underscores may only stand singly between letters.
// The empty test comes first because front() and back() are undefined on an empty string.
bool isLowerSnake(const std::string& name) {
    if (name.empty() || name.front() == '_' || name.back() == '_' || name.find("__") != std::string::npos) return false;
    for (const char c : name) {
        if (c != '_' && !std::islower(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

std::string typeName(const FieldDescriptor& field) {
    // A map field is also a message field, whose type is a synthetic entry message, so it must be
    // handled before the message_type() test. Otherwise the entry type's name would be returned in
    // place of "map<string, string>".
    if (field.is_map()) {
        return "map<" + typeName(*field.message_type()->map_key()) + ", " +
               typeName(*field.message_type()->map_value()) + ">";
    }
    if (field.message_type() != nullptr) return field.message_type()->name();
    if (field.enum_type() != nullptr) return field.enum_type()->name();
    // What remains is a built-in type, given by its schema keyword, such as "string" or "bool".
    return field.type_name();
}

std::string label(const FieldDescriptor& field) {
    // Maps count as repeated in the descriptor, so they have to be picked out before
    // is_repeated().
    if (field.is_map()) return "map";
    if (field.is_repeated()) return field.is_packed() ? "repeated packed" : "repeated";
    // "singular" marks a proto3 field without presence, where unset and zero look the same. The
    // presence rule below allows no such field, so the word in a listing points to a broken rule.
    return field.has_presence() ? "optional" : "singular";
}

// One line per enumeration value in declaration order, then one line per
// field in declaration order.
std::string listing(const EventFileGroup& group) {
    std::ostringstream out;
    for (const auto* enumType : enums(group)) {
        const auto& type = *enumType;
        for (int v = 0; v < type.value_count(); ++v) {
            // A line reads, for example, "enum GoogleOneTapEventType 4
            // GOOGLE_ONE_TAP_EVENT_TYPE_PROMPT_SHOWN". Declaration order is kept, so 5 is listed
            // before 4 in that type.
            out << "enum " << type.name() << ' ' << type.value(v)->number() << ' ' << type.value(v)->name() << '\n';
        }
    }
    for (const auto* messageType : messages(group)) {
        const auto& type = *messageType;
        for (int f = 0; f < type.field_count(); ++f) {
            const auto& field = *type.field(f);
            // A line begins, for example, "message QuorrelVoiceConnectionSetup 43
            // audio_input_acqusition_end_time (audioInputAcqusitionEndTime)", then gives the label
            // and the type. Spacing and punctuation count, because the whole text is compared with
            // the stored file.
            out << "message " << type.name() << ' ' << field.number() << ' ' << field.name() << " ("
                << field.json_name() << ") " << label(field) << ' ' << typeName(field) << '\n';
        }
    }
    return out.str();
}

TEST(EventFilesDescriptorTests, FilesHoldTheDeclaredTypesAndNothingElse) {
    for (const auto& group : groups()) {
        SCOPED_TRACE(group.name);
        // This has to stop the test on failure, since the loop below uses one index for both
        // lists.
        ASSERT_EQ(group.files.size(), group.optimizeFor.size());
        for (std::size_t i = 0; i < group.files.size(); ++i) {
            const auto* file = group.files[i];
            SCOPED_TRACE(file->name());
            EXPECT_EQ(file->package(), "protobuf_analytics_events.v1");
            EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO3);
            // With no imports, a field can only use types declared in its own file or built-in
            // ones.
            EXPECT_EQ(file->dependency_count(), 0);
            EXPECT_EQ(file->extension_count(), 0);
            EXPECT_EQ(file->service_count(), 0);
            EXPECT_EQ(file->options().optimize_for(), group.optimizeFor[i]);
        }
        EXPECT_EQ(enums(group).size(), group.enumCount);
        EXPECT_EQ(messages(group).size(), group.messageCount);
    }
    EXPECT_EQ(groups()[0].files[1]->message_type_count(), 1);
}

TEST(EventFilesDescriptorTests, EveryMessageFollowsTheNamingNumberingAndPresenceRules) {
    // The set also holds enumerations and messages, so it is the full list of permitted field
    // types. A type left out, such as bytes, uint64 or the fixed-width integers, fails until it is
    // added here.
    const std::set<FieldDescriptor::Type> scalars = {
        FieldDescriptor::TYPE_STRING, FieldDescriptor::TYPE_DOUBLE, FieldDescriptor::TYPE_FLOAT,
        FieldDescriptor::TYPE_INT32,  FieldDescriptor::TYPE_SINT32, FieldDescriptor::TYPE_INT64,
        FieldDescriptor::TYPE_UINT32, FieldDescriptor::TYPE_BOOL,   FieldDescriptor::TYPE_ENUM,
        FieldDescriptor::TYPE_MESSAGE};
    for (const auto& group : groups()) {
        SCOPED_TRACE(group.name);
        const std::set<const FileDescriptor*> files(group.files.begin(), group.files.end());
        // Collects the messages that used a fieldGaps entry. Comparing its size with the table at
        // the end catches an entry whose message was renamed or removed.
        std::set<std::string> gapsSeen;
        for (const auto* messageType : messages(group)) {
            const auto& type = *messageType;
            SCOPED_TRACE(type.name());
            EXPECT_EQ(type.full_name(), "protobuf_analytics_events.v1." + type.name());
            EXPECT_TRUE(type.name().starts_with("Quorrel") || group.unprefixed.contains(type.name()));
            for (int n = 0; n < type.nested_type_count(); ++n) {
                // map_key() is null for an ordinary nested message and set only for the entry type
                // that protobuf generates for a map field.
                EXPECT_NE(type.nested_type(n)->map_key(), nullptr) << "no nested type but map entries";
            }
            EXPECT_EQ(type.enum_type_count(), 0);
            // Proto3 implements each optional scalar with a synthetic oneof. The real count leaves
            // those out, where oneof_decl_count() would include them and fail for ordinary
            // optional fields.
            EXPECT_EQ(type.real_oneof_decl_count(), 0);
            EXPECT_EQ(type.extension_range_count(), 0);
            EXPECT_EQ(type.reserved_range_count(), 0) << "gaps are left undeclared, not reserved";
            EXPECT_EQ(type.reserved_name_count(), 0);
            EXPECT_GT(type.field_count(), 0);

            // Declaration order is number order, and the only missing numbers
            // are the allowed gaps.
            const auto gaps = group.fieldGaps.find(type.name());
            if (gaps != group.fieldGaps.end()) gapsSeen.insert(type.name());
            std::vector<int> expected;
            // Counts upwards, skipping allowed gaps, until there is one number per field.
            // QuorrelHealthViewEvent leaves out 6 to 9, so its numbers must run 1 to 5 and go on
            // at 10; QuorrelFileLibraryLoad leaves out 1 and must start at 2.
            for (int number = 1; static_cast<int>(expected.size()) < type.field_count(); ++number) {
                if (gaps == group.fieldGaps.end() || !gaps->second.contains(number)) expected.push_back(number);
            }
            std::vector<int> numbers;
            for (int f = 0; f < type.field_count(); ++f) numbers.push_back(type.field(f)->number());
            // Comparing the ordered lists checks three things at once: no unexpected gap, no use
            // of a number listed as a gap, and no field declared out of number order.
            EXPECT_EQ(numbers, expected);

            for (int f = 0; f < type.field_count(); ++f) {
                const auto& field = *type.field(f);
                SCOPED_TRACE(field.name());
                EXPECT_TRUE(isLowerSnake(field.name()));
                EXPECT_EQ(field.json_name(), lowerCamel(field.name()));
                // json_name() returns a derived name even when the schema gives none, so the
                // comparison above cannot tell an explicit name that happens to match. This check
                // does.
                EXPECT_FALSE(field.has_json_name()) << "no JSON name of its own choosing";
                EXPECT_NE(field.label(), FieldDescriptor::LABEL_REQUIRED);
                EXPECT_TRUE(scalars.contains(field.type()));
                if (field.is_map()) {
                    EXPECT_EQ(typeName(field), "map<string, string>");
                } else if (field.is_repeated()) {
                    EXPECT_FALSE(field.has_presence());
                    // Enumerations must be packed and every other repeated type must not be.
                    // Strings and messages cannot be packed, but a repeated int32 is packed by
                    // default in proto3 and would fail here, so adding one means changing this
                    // rule.
                    EXPECT_EQ(field.is_packed(), field.type() == FieldDescriptor::TYPE_ENUM);
                } else {
                    EXPECT_TRUE(field.has_presence()) << "every singular field has explicit presence";
                }
                // Map fields are left out because their message type is the generated entry, and
                // their key and value types are already fixed above.
                if (field.message_type() != nullptr && !field.is_map()) {
                    EXPECT_TRUE(files.contains(field.message_type()->file()));
                }
                if (field.enum_type() != nullptr) {
                    EXPECT_TRUE(files.contains(field.enum_type()->file()));
                }
            }
        }
        // Every allowed gap names a message of the group.
        EXPECT_EQ(gapsSeen.size(), group.fieldGaps.size());
    }
}

TEST(EventFilesDescriptorTests, EveryEnumerationHasUnspecifiedZeroAndTheAllowedNumbers) {
    for (const auto& group : groups()) {
        SCOPED_TRACE(group.name);
        std::size_t exceptionsSeen = 0;
        for (const auto* enumType : enums(group)) {
            const auto& type = *enumType;
            SCOPED_TRACE(type.name());
            // The trailing underscore makes the prefix end at a word boundary: QuorrelSurface
            // requires QUORREL_SURFACE_, so a value named QUORREL_SURFACES_X would be refused.
            const auto prefix = upperSnake(type.name()) + "_";
            std::vector<int> order;
            for (int v = 0; v < type.value_count(); ++v) {
                const auto& value = *type.value(v);
                order.push_back(value.number());
                EXPECT_TRUE(value.name().starts_with(prefix)) << value.name();
                // The lookup returns the first value declared with a number. A second name for the
                // same number would get the first one's descriptor back, and the pointers would
                // differ.
                EXPECT_EQ(type.FindValueByNumber(value.number()), &value) << "no aliases";
            }
            std::vector<int> expected(order.size());
            // The default expectation is 0, 1, 2 and so on, one number per declared value. An
            // entry in enumNumbers replaces the whole list, so adding a value to such a type means
            // extending its entry too.
            for (std::size_t n = 0; n < expected.size(); ++n) expected[n] = static_cast<int>(n);
            if (const auto exception = group.enumNumbers.find(type.name()); exception != group.enumNumbers.end()) {
                expected = exception->second;
                ++exceptionsSeen;
            }
            EXPECT_EQ(order, expected);
            // Stops the test before the next line would dereference a null pointer.
            ASSERT_NE(type.FindValueByNumber(0), nullptr);
            EXPECT_EQ(type.FindValueByNumber(0)->name(), prefix + "UNSPECIFIED");
        }
        // Fails when an enumNumbers entry matches no enumeration of the group, so exceptions
        // cannot outlive their types.
        EXPECT_EQ(exceptionsSeen, group.enumNumbers.size());
    }
}

// The listing catches what the general rules let through, such as a renamed field or a changed
// type that is still permitted. The path comes from a macro, and the file must be readable when
// the test runs.
TEST(EventFilesDescriptorTests, ListingsMatchTheReviewedOnes) {
    for (const auto& group : groups()) {
        SCOPED_TRACE(group.name);
        std::ifstream in(group.listingPath);
        ASSERT_TRUE(in) << group.listingPath;
        std::stringstream reviewed;
        // Copies the file whole, line ends included, so a missing final newline is enough to make
        // the comparison fail.
        reviewed << in.rdbuf();
        // Kept in a variable because it is needed twice: for the comparison, and in the failure
        // message as the full replacement text.
        const auto actual = listing(group);
        EXPECT_EQ(actual, reviewed.str()) << "The generated listing differs; if the change is intended, review it "
                                             "and replace "
                                          << group.listingPath << " with:\n"
                                          << actual;
    }
}

}  // namespace event_files_descriptor_tests
