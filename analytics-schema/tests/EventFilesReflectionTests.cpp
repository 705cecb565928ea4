// Every message type of the chat product's event files (the core chat
// events and the feature events), through reflection: a new
// message is empty in both forms; each singular field becomes present when
// its default is written and absent when cleared, and reading never makes it
// present; a message with every field set survives both forms.

#include "nvk/AnalyticsEventSchema.h"
#include "nvk/AnalyticsProtobuf.h"

#include "quorrel_ads_files_health_image_home_events.pb.h"
#include "quorrel_chat_events.pb.h"
#include "quorrel_chat_partner_referral_events.pb.h"
#include "quorrel_image_model_picker_places_product_events.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace event_files_reflection_tests {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// Goes from a few known types to the files that declare them and collects the default instance of
// each top-level message there, so a message added to one of these files is tested without a
// change here. The pointers belong to the generated factory and stay valid for the whole run.
// Callers must not delete or modify them and make their own instances with New().
std::vector<const Message*> prototypes() {
    std::vector<const Message*> result;
    namespace v1 = protobuf_analytics_events::v1;
    // Each type named here is only a handle on its file. Another events file would need one of its
    // types added to this list.
    for (const auto* file : {v1::CopyTurnToClipboard::descriptor()->file(),
                             v1::QuorrelPartnerReferralCaptured::descriptor()->file(),
                             v1::QuorrelTesselUnitAction::descriptor()->file(),
                             v1::QuorrelPlacesMarkerClicked::descriptor()->file()}) {
        // message_type_count() covers top-level messages only. Types declared inside another
        // message, such as map entries, are not listed and are reached only through the fields
        // that hold them.
        for (int i = 0; i < file->message_type_count(); ++i) {
            result.push_back(google::protobuf::MessageFactory::generated_factory()->GetPrototype(file->message_type(i)));
        }
    }
    return result;
}

// Writes the type's default (0, false, "", value 0, an empty message).
void writeDefault(Message& message, const FieldDescriptor& field) {
    const auto& reflection = *message.GetReflection();
    switch (field.cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32: reflection.SetInt32(&message, &field, 0); break;
        case FieldDescriptor::CPPTYPE_INT64: reflection.SetInt64(&message, &field, 0); break;
        case FieldDescriptor::CPPTYPE_UINT32: reflection.SetUInt32(&message, &field, 0); break;
        case FieldDescriptor::CPPTYPE_UINT64: reflection.SetUInt64(&message, &field, 0); break;
        case FieldDescriptor::CPPTYPE_DOUBLE: reflection.SetDouble(&message, &field, 0); break;
        case FieldDescriptor::CPPTYPE_FLOAT: reflection.SetFloat(&message, &field, 0); break;
        case FieldDescriptor::CPPTYPE_BOOL: reflection.SetBool(&message, &field, false); break;
        case FieldDescriptor::CPPTYPE_ENUM: reflection.SetEnumValue(&message, &field, 0); break;
        case FieldDescriptor::CPPTYPE_STRING: reflection.SetString(&message, &field, ""); break;
        // Asking for the mutable message is enough to make it present. Nothing inside is set, so
        // it is encoded as a tag and a length of zero.
        case FieldDescriptor::CPPTYPE_MESSAGE: reflection.MutableMessage(&message, &field); break;
    }
}

// A value of the field's kind that differs from its default; n varies it.
void writeValue(Message& message, const FieldDescriptor& field, int n) {
    const auto& reflection = *message.GetReflection();
    const bool repeated = field.is_repeated();
    switch (field.cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32:
            repeated ? reflection.AddInt32(&message, &field, -n) : reflection.SetInt32(&message, &field, -n);
            break;
        case FieldDescriptor::CPPTYPE_INT64:
            // Lies outside the 32-bit range, so a truncation on the way would show: n = 1 gives
            // -1099511627777.
            repeated ? reflection.AddInt64(&message, &field, -(std::int64_t{1} << 40) - n)
                     : reflection.SetInt64(&message, &field, -(std::int64_t{1} << 40) - n);
            break;
        case FieldDescriptor::CPPTYPE_UINT32:
            // Above the largest signed 32-bit value, 2147483647, yet within the unsigned range for
            // small n. A path that treats the number as signed would turn it negative.
            repeated ? reflection.AddUInt32(&message, &field, 4000000000u + static_cast<unsigned>(n))
                     : reflection.SetUInt32(&message, &field, 4000000000u + static_cast<unsigned>(n));
            break;
        case FieldDescriptor::CPPTYPE_DOUBLE:
            // Halves, and the quarters used for float below, are exact in binary for small n. The
            // value read back from JSON text can therefore be compared without a tolerance.
            repeated ? reflection.AddDouble(&message, &field, 0.5 + n) : reflection.SetDouble(&message, &field, 0.5 + n);
            break;
        case FieldDescriptor::CPPTYPE_FLOAT:
            repeated ? reflection.AddFloat(&message, &field, 0.25f + static_cast<float>(n))
                     : reflection.SetFloat(&message, &field, 0.25f + static_cast<float>(n));
            break;
        case FieldDescriptor::CPPTYPE_BOOL:
            repeated ? reflection.AddBool(&message, &field, true) : reflection.SetBool(&message, &field, true);
            break;
        case FieldDescriptor::CPPTYPE_ENUM: {
            // The last known value, then a number without a name.
            const int known = field.enum_type()->value(field.enum_type()->value_count() - 1)->number();
            repeated ? reflection.AddEnumValue(&message, &field, known) : reflection.SetEnumValue(&message, &field, known);
            // A singular field has room for one value only, so the unnamed number is tried just in
            // lists. With n = 2 the list holds the known number and 1002.
            if (repeated) reflection.AddEnumValue(&message, &field, 1000 + n);
            break;
        }
        case FieldDescriptor::CPPTYPE_STRING: {
            // The accented letter takes two bytes in UTF-8, which tests text beyond ASCII in both
            // forms. The number and field name keep neighbours apart: a second field called ad_id
            // gets "café 2 ad_id".
            const std::string text = "caf\xC3\xA9 " + std::to_string(n) + " " + field.name();
            repeated ? reflection.AddString(&message, &field, text) : reflection.SetString(&message, &field, text);
            // List elements have no presence of their own, so an empty string must still be
            // written and counted. Dropping it would shorten the list.
            if (repeated) reflection.AddString(&message, &field, "");
            break;
        }
        case FieldDescriptor::CPPTYPE_MESSAGE: {
            auto* nested = repeated ? reflection.AddMessage(&message, &field) : reflection.MutableMessage(&message, &field);
            // Reflection shows a map as a repeated field of entry messages, which is why
            // AddMessage also served for it. SetString requires both key and value to be strings;
            // a map of other types would abort here.
            if (field.is_map()) {
                const auto* entry = field.message_type();
                // One entry per map keeps the byte comparison in the round trip test meaningful,
                // since protobuf does not fix the order of several map entries.
                nested->GetReflection()->SetString(nested, entry->map_key(), "k" + std::to_string(n));
                nested->GetReflection()->SetString(nested, entry->map_value(), "v");
            } else {
                for (int i = 0; i < nested->GetDescriptor()->field_count(); ++i) {
                    // Adding i gives sibling fields different numbers, so two swapped fields of
                    // the same kind would be noticed.
                    writeValue(*nested, *nested->GetDescriptor()->field(i), n + i);
                }
            }
            break;
        }
        default: break;
    }
}

TEST(EventFilesReflectionTests, NewMessagesAreEmptyInBothForms) {
    for (const auto* prototype : prototypes()) {
        SCOPED_TRACE(prototype->GetDescriptor()->name());
        // New() hands over an instance that the caller owns. The shared prototype stays untouched
        // and serves as the empty message to compare with.
        std::unique_ptr<Message> message(prototype->New());
        EXPECT_TRUE(message->IsInitialized());
        EXPECT_EQ(message->SerializeAsString(), "");
        EXPECT_EQ(nvk::protobufJSONString(*message), "{}");
        EXPECT_TRUE(nvk::analyticsMessagesEqual(*message, *prototype));
        // Equal messages must have equal hashes, so a new instance has to hash like the prototype.
        EXPECT_EQ(nvk::analyticsMessageHash(*message), nvk::analyticsMessageHash(*prototype));
    }
}

// Takes one field at a time through absent, read, written as default, decoded and cleared. A fresh
// message for each field means that the empty and non-empty checks speak about that field alone.
TEST(EventFilesReflectionTests, EverySingularFieldHasPresence) {
    for (const auto* prototype : prototypes()) {
        const auto* type = prototype->GetDescriptor();
        for (int i = 0; i < type->field_count(); ++i) {
            const auto& field = *type->field(i);
            // Repeated fields have a size instead of presence, and HasField aborts on them.
            if (field.is_repeated()) continue;
            SCOPED_TRACE(type->name() + "." + field.name());
            std::unique_ptr<Message> message(prototype->New());
            const auto& reflection = *message->GetReflection();
            if (field.cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
                // Reading an absent message field returns a shared default instance and must not
                // create one in the parent. The presence check has to come after these reads to
                // prove it.
                EXPECT_EQ(reflection.GetMessage(*message, &field).ByteSizeLong(), 0u);
            } else if (field.cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
                EXPECT_EQ(reflection.GetString(*message, &field), "");
            }
            EXPECT_FALSE(reflection.HasField(*message, &field)) << "reading leaves it absent";

            writeDefault(*message, field);
            EXPECT_TRUE(reflection.HasField(*message, &field));
            // Equality looks at presence as well as value: both sides read the same default here,
            // yet they differ.
            EXPECT_FALSE(nvk::analyticsMessagesEqual(*message, *prototype));
            const auto bytes = message->SerializeAsString();
            EXPECT_FALSE(bytes.empty()) << "a present default is written";
            EXPECT_NE(nvk::protobufJSONString(*message), "{}");
            std::unique_ptr<Message> decoded(prototype->New());
            ASSERT_TRUE(decoded->ParseFromString(bytes));
            // Presence has to travel in the bytes. A decoder that sees the field must report it as
            // present even though its value is the default.
            EXPECT_TRUE(decoded->GetReflection()->HasField(*decoded, &field));

            // Clearing must undo everything that the write did, so the message again encodes to
            // nothing and equals the prototype.
            reflection.ClearField(message.get(), &field);
            EXPECT_FALSE(reflection.HasField(*message, &field));
            EXPECT_EQ(message->SerializeAsString(), "");
            EXPECT_TRUE(nvk::analyticsMessagesEqual(*message, *prototype));
        }
    }
}

TEST(EventFilesReflectionTests, EveryFieldSetSurvivesBothForms) {
    for (const auto* prototype : prototypes()) {
        SCOPED_TRACE(prototype->GetDescriptor()->name());
        std::unique_ptr<Message> message(prototype->New());
        const auto* type = message->GetDescriptor();
        // Starting at 1 keeps n away from 0, as writeValue needs. The third field, i = 2, is
        // written with n = 3.
        for (int i = 0; i < type->field_count(); ++i) writeValue(*message, *type->field(i), i + 1);

        std::unique_ptr<Message> fromBinary(prototype->New());
        ASSERT_TRUE(fromBinary->ParseFromString(message->SerializeAsString()));
        EXPECT_TRUE(nvk::analyticsMessagesEqual(*fromBinary, *message));
        // Stricter than the equality above, which may accept values whose bytes differ, such as 0
        // and -0.
        EXPECT_EQ(fromBinary->SerializeAsString(), message->SerializeAsString());

        // The JSON is written with either spelling of the field names, and the reader is not told
        // which one was used, so it has to accept both.
        for (const bool protoFieldNames : {false, true}) {
            std::unique_ptr<Message> fromJSON(prototype->New());
            // The target starts empty, so a field missing from the JSON shows up as a difference
            // and cannot be hidden by an earlier value.
            nvk::mergeProtobufJSON(nvk::protobufJSONString(*message, {.protoFieldNames = protoFieldNames}), *fromJSON);
            EXPECT_TRUE(nvk::analyticsMessagesEqual(*fromJSON, *message)) << protoFieldNames;
        }
        EXPECT_EQ(nvk::analyticsMessageHash(*fromBinary), nvk::analyticsMessageHash(*message));
        // The message is filled at this point, so an exact match on the type name also shows that
        // no field value leaks into the description.
        EXPECT_EQ(nvk::analyticsDebugDescription(*message), "NVKProtobuf.AnalyticsEvents_V1_" + type->name());
    }
}

}  // namespace event_files_reflection_tests
