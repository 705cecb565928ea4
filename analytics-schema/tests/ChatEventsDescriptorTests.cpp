// The core chat events file as the generated pool describes it: the rules
// every type of the file follows, and the reviewed one-line-per-field
// listing that any change to names, numbers, types or labels must update.

#include "quorrel_chat_events.pb.h"
#include "quorrel_chat_partner_referral_events.pb.h"

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace chat_events_descriptor_tests {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

// The core chat events: one file, and the one message with a map in a file
// of its own (generated for speed: see the file).
std::vector<const FileDescriptor*> chatFiles() {
    // The order matters: the tests index entry 0 as the core file and entry 1 as the file with the
    // map. Each file is found through one message it declares, so moving that message elsewhere
    // would change which file is described.
    return {protobuf_analytics_events::v1::CopyTurnToClipboard::descriptor()->file(),
            protobuf_analytics_events::v1::QuorrelPartnerReferralCaptured::descriptor()->file()};
}

// Collects top-level messages, core file first, each file in declaration order. Nested types such
// as map entries are left out, so they add nothing to the count of 83 or to the listing.
std::vector<const Descriptor*> chatMessages() {
    std::vector<const Descriptor*> types;
    for (const auto* file : chatFiles()) {
        for (int i = 0; i < file->message_type_count(); ++i) types.push_back(file->message_type(i));
    }
    return types;
}

// Collects top-level enumerations alone. One nested in a message would go unseen here, which is
// why the message rules demand an enum_type_count of 0.
std::vector<const EnumDescriptor*> chatEnums() {
    std::vector<const EnumDescriptor*> types;
    for (const auto* file : chatFiles()) {
        for (int i = 0; i < file->enum_type_count(); ++i) types.push_back(file->enum_type(i));
    }
    return types;
}

// "time_to_first_token_ms" gives "timeToFirstTokenMs".
std::string lowerCamel(const std::string& snake) {
    std::string camel;
    bool upper = false;
    for (const char c : snake) {
        // An underscore is dropped and raises the flag for the next letter. In "is_retry" the 'r'
        // becomes 'R', giving "isRetry".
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
        // A break goes in where a capital follows a lower-case letter, so a run of capitals stays
        // whole: "OneTapURL" gives "ONE_TAP_URL", but "URLKind" gives "URLKIND".
        if (std::isupper(c) && i > 0 && std::islower(static_cast<unsigned char>(camel[i - 1]))) snake += '_';
        snake += static_cast<char>(std::toupper(c));
    }
    return snake;
}

bool isLowerSnake(const std::string& name) {
    // The empty check comes first because front() and back() are undefined on an empty string.
    if (name.empty() || name.front() == '_' || name.back() == '_' || name.find("__") != std::string::npos) return false;
    for (const char c : name) {
        // Digits are refused too: "ttfvt_in_ms" passes, while a name like "step_2" does not.
        if (c != '_' && !std::islower(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

std::string typeName(const FieldDescriptor& field) {
    // A map must be handled before the message case, because its field type is a generated entry
    // message whose own name would otherwise be printed. The key and value types come from the
    // same function by recursion.
    if (field.is_map()) {
        return "map<" + typeName(*field.message_type()->map_key()) + ", " +
               typeName(*field.message_type()->map_value()) + ">";
    }
    if (field.message_type() != nullptr) return field.message_type()->name();
    if (field.enum_type() != nullptr) return field.enum_type()->name();
    return field.type_name();
}

std::string label(const FieldDescriptor& field) {
    // A map field also counts as repeated, so this test has to come first. "singular" is left for
    // a field without presence, which the message rules forbid.
    if (field.is_map()) return "map";
    if (field.is_repeated()) return field.is_packed() ? "repeated packed" : "repeated";
    return field.has_presence() ? "optional" : "singular";
}

// One line per enumeration value in declaration order, then one line per
// field in declaration order.
std::string listing() {
    // The text compared with the stored listing. Field lines look like "message
    // CopyTurnToClipboard 3 text_format (textFormat) optional MessageTextFormat". Enumerations of
    // both files come before the first message, and each line ends in a newline, so any change of
    // format here alters the whole stored file.
    std::ostringstream out;
    for (const auto* enumType : chatEnums()) {
        const auto& type = *enumType;
        for (int v = 0; v < type.value_count(); ++v) {
            out << "enum " << type.name() << ' ' << type.value(v)->number() << ' ' << type.value(v)->name() << '\n';
        }
    }
    for (const auto* messageType : chatMessages()) {
        const auto& type = *messageType;
        for (int f = 0; f < type.field_count(); ++f) {
            const auto& field = *type.field(f);
            out << "message " << type.name() << ' ' << field.number() << ' ' << field.name() << " ("
                << field.json_name() << ") " << label(field) << ' ' << typeName(field) << '\n';
        }
    }
    return out.str();
}

TEST(ChatEventsDescriptorTests, FilesHoldTheDeclaredTypesAndNothingElse) {
    for (const auto* file : chatFiles()) {
        SCOPED_TRACE(file->name());
        EXPECT_EQ(file->package(), "protobuf_analytics_events.v1");
        EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO3);
        EXPECT_EQ(file->dependency_count(), 0);
        EXPECT_EQ(file->extension_count(), 0);
        EXPECT_EQ(file->service_count(), 0);
    }
    // Both totals span the two files. The second file holds one message, so the core file accounts
    // for 82 of the 83. Adding or removing a type means changing these numbers as well as the
    // stored listing.
    EXPECT_EQ(chatEnums().size(), 27u);
    EXPECT_EQ(chatMessages().size(), 83u);
    EXPECT_EQ(chatFiles()[0]->options().optimize_for(), google::protobuf::FileOptions::CODE_SIZE);
    EXPECT_EQ(chatFiles()[1]->options().optimize_for(), google::protobuf::FileOptions::SPEED);
    EXPECT_EQ(chatFiles()[1]->message_type_count(), 1);
}

TEST(ChatEventsDescriptorTests, EveryMessageFollowsTheNamingNumberingAndPresenceRules) {
    const std::set<std::string> unprefixed = {"CopyTurnToClipboard", "TempIntegrationEvent"};
    // The field types the schema may use, enumerations and messages included. A bytes, float,
    // uint64, fixed or zigzag field fails until its type is added here.
    const std::set<FieldDescriptor::Type> scalars = {FieldDescriptor::TYPE_STRING, FieldDescriptor::TYPE_DOUBLE,
                                                     FieldDescriptor::TYPE_INT32,  FieldDescriptor::TYPE_INT64,
                                                     FieldDescriptor::TYPE_UINT32, FieldDescriptor::TYPE_BOOL,
                                                     FieldDescriptor::TYPE_ENUM,   FieldDescriptor::TYPE_MESSAGE};
    const auto files = chatFiles();
    // Comparing pointers is enough, since the generated pool holds a single descriptor for each
    // file.
    const auto inSchema = [&](const FileDescriptor* file) { return file == files[0] || file == files[1]; };
    for (const auto* messageType : chatMessages()) {
        const auto& type = *messageType;
        SCOPED_TRACE(type.name());
        EXPECT_EQ(type.full_name(), "protobuf_analytics_events.v1." + type.name());
        EXPECT_TRUE(type.name().starts_with("Quorrel") || unprefixed.contains(type.name()));
        for (int n = 0; n < type.nested_type_count(); ++n) {
            // map_key() is null for any message that is not a map entry, so an ordinary nested
            // message fails here.
            EXPECT_NE(type.nested_type(n)->map_key(), nullptr) << "no nested type but map entries";
        }
        EXPECT_EQ(type.enum_type_count(), 0);
        // A proto3 optional field is held in a synthetic oneof. The real count leaves those out,
        // where oneof_decl_count() would include one for each optional scalar.
        EXPECT_EQ(type.real_oneof_decl_count(), 0);
        EXPECT_EQ(type.extension_range_count(), 0);
        EXPECT_EQ(type.reserved_range_count(), 0);
        EXPECT_GT(type.field_count(), 0);
        for (int f = 0; f < type.field_count(); ++f) {
            const auto& field = *type.field(f);
            SCOPED_TRACE(field.name());
            // The field at index 0 must have number 1, and so on without gaps. A new field
            // therefore goes at the end, and deleting one from the middle breaks the rule for
            // those after it.
            EXPECT_EQ(field.number(), f + 1) << "numbered densely in declaration order";
            EXPECT_TRUE(isLowerSnake(field.name()));
            EXPECT_EQ(field.json_name(), lowerCamel(field.name()));
            // json_name() returns a name whether it was written or derived, so this is what tells
            // an explicit json_name option apart from the default.
            EXPECT_FALSE(field.has_json_name()) << "no JSON name of its own choosing";
            EXPECT_NE(field.label(), FieldDescriptor::LABEL_REQUIRED);
            EXPECT_TRUE(scalars.contains(field.type()));
            if (field.is_map()) {
                EXPECT_EQ(typeName(field), "map<string, string>");
            } else if (field.is_repeated()) {
                EXPECT_FALSE(field.has_presence());
                // Proto3 packs repeated numbers by default, so a plain repeated int32 would fail
                // here, while strings and messages cannot be packed.
                EXPECT_EQ(field.is_packed(), field.type() == FieldDescriptor::TYPE_ENUM);
            } else {
                EXPECT_TRUE(field.has_presence()) << "every singular field has explicit presence";
            }
            if (field.message_type() != nullptr && !field.is_map()) {
                EXPECT_TRUE(inSchema(field.message_type()->file()));
            }
            if (field.enum_type() != nullptr) {
                EXPECT_TRUE(inSchema(field.enum_type()->file()));
            }
        }
    }
}

TEST(ChatEventsDescriptorTests, EveryEnumerationIsDenseWithUnspecifiedZero) {
    for (const auto* enumType : chatEnums()) {
        const auto& type = *enumType;
        SCOPED_TRACE(type.name());
        // "QuorrelSurface" requires names that begin with "QUORREL_SURFACE_".
        const auto prefix = upperSnake(type.name()) + "_";
        std::vector<int> order;
        for (int v = 0; v < type.value_count(); ++v) {
            const auto& value = *type.value(v);
            order.push_back(value.number());
            EXPECT_TRUE(value.name().starts_with(prefix)) << value.name();
            // The lookup returns the first value declared with a number, so a second name for the
            // same number would find a different descriptor and fail.
            EXPECT_EQ(type.FindValueByNumber(value.number()), &value) << "no aliases";
        }
        std::vector<int> expected(order.size());
        // By default the numbers must read 0, 1, 2 and so on in declaration order, which rules out
        // gaps as well as swaps.
        for (std::size_t n = 0; n < expected.size(); ++n) expected[n] = static_cast<int>(n);
        // One enumeration declares two pairs of values out of number order.
        if (type.name() == "GoogleOneTapEventType") expected = {0, 1, 2, 3, 5, 4, 6, 7, 8, 9, 11, 10};
        EXPECT_EQ(order, expected);
        // Guards the dereference below. Being an ASSERT, a failure ends the whole test and leaves
        // the remaining enumerations unchecked.
        ASSERT_NE(type.FindValueByNumber(0), nullptr);
        EXPECT_TRUE(type.FindValueByNumber(0)->name().ends_with("_UNSPECIFIED"));
    }
}

TEST(ChatEventsDescriptorTests, ListingMatchesTheReviewedOne) {
    std::ifstream in(NVK_CHAT_EVENTS_LISTING);
    // Stops when the file cannot be opened, so that a wrong path is not reported as a difference
    // from an empty listing.
    ASSERT_TRUE(in) << NVK_CHAT_EVENTS_LISTING;
    std::stringstream reviewed;
    reviewed << in.rdbuf();
    const auto actual = listing();
    // The comparison is exact, down to line endings and the last newline. On failure the full
    // generated text is printed, ready to be copied into the file.
    EXPECT_EQ(actual, reviewed.str()) << "The generated listing differs; if the change is intended, review it and "
                                         "replace "
                                      << NVK_CHAT_EVENTS_LISTING << " with:\n"
                                      << actual;
}

}  // namespace chat_events_descriptor_tests
