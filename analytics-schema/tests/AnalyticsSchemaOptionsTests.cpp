/*
 * Pins the custom options that the analytics schema adds to protobuf's own descriptor messages. A
 * table is compared with the descriptors for number, extended message, type and cardinality; then
 * options are set and their exact bytes checked; then bytes are decoded, once with the options
 * known and once by a decoder that knows just the descriptor schema. The same field numbers run
 * through the three tests, so a renumbered option shows up both in the table and in the bytes.
 */
#include "nvk/AnalyticsEventSchema.h"

#include "SchemaTestSupport.h"
#include "analytics_event_options.pb.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>

using namespace nvk;
using namespace nvk::test_support;

namespace analytics_schema_options_tests {

namespace v1 = protobuf_analytics_events::v1;
using google::protobuf::FieldDescriptor;

TEST(AnalyticsSchemaOptionsTests, FourteenOptionsOnTheDescriptorMessages) {
    struct Option {
        const char* name;
        int number;
        const char* extends;
        FieldDescriptor::Type type;
        bool repeated;
    };
    // One row for each declared option. The numbers become wire tags, so changing one makes bytes
    // already written read as a different or unknown field.
    const Option options[] = {
        {"kafka_message", 51001, "google.protobuf.MessageOptions", FieldDescriptor::TYPE_BOOL, false},
        {"owner", 51002, "google.protobuf.MessageOptions", FieldDescriptor::TYPE_STRING, false},
        {"reader_groups", 51003, "google.protobuf.MessageOptions", FieldDescriptor::TYPE_STRING, true},
        {"retention_window_days", 51004, "google.protobuf.MessageOptions", FieldDescriptor::TYPE_INT32, false},
        {"staging_retention_window_days", 51005, "google.protobuf.MessageOptions", FieldDescriptor::TYPE_INT32, false},
        {"should_send_to_statsig", 51006, "google.protobuf.MessageOptions", FieldDescriptor::TYPE_BOOL, false},
        {"dd_metric_tag", 51010, "google.protobuf.FieldOptions", FieldDescriptor::TYPE_BOOL, false},
        {"nested_statsig_field", 51011, "google.protobuf.FieldOptions", FieldDescriptor::TYPE_BOOL, false},
        {"pii_field", 51012, "google.protobuf.FieldOptions", FieldDescriptor::TYPE_ENUM, false},
        {"sub_metric", 51013, "google.protobuf.FieldOptions", FieldDescriptor::TYPE_BOOL, false},
        {"skip_dataclass_generation", 51020, "google.protobuf.FileOptions", FieldDescriptor::TYPE_BOOL, false},
        {"keep_prefix", 51030, "google.protobuf.EnumOptions", FieldDescriptor::TYPE_BOOL, false},
        {"legacy_preserve_uppercase", 51032, "google.protobuf.EnumOptions", FieldDescriptor::TYPE_BOOL, false},
        {"send_counter_to_statsig", 51040, "google.protobuf.EnumValueOptions", FieldDescriptor::TYPE_BOOL, false},
    };
    const auto* file = v1::AnalyticsPIIType_descriptor()->file();
    // Ties the table to the schema: the loop below looks up just the names listed here, so an
    // option added without a row is caught by this count.
    EXPECT_EQ(file->extension_count(), 14);
    auto* factory = google::protobuf::MessageFactory::generated_factory();
    for (const auto& option : options) {
        SCOPED_TRACE(option.name);
        // Extensions are registered under their package, so the bare name from the row needs the
        // prefix.
        const auto* extension =
            file->pool()->FindExtensionByName(std::string("protobuf_analytics_events.v1.") + option.name);
        // Stops the test here, because the lines below dereference the result.
        ASSERT_NE(extension, nullptr);
        EXPECT_EQ(extension->number(), option.number);
        EXPECT_EQ(extension->containing_type()->full_name(), option.extends);
        EXPECT_EQ(extension->type(), option.type);
        EXPECT_EQ(extension->is_repeated(), option.repeated);
        // Never set on a fresh option message: absent, or an empty list.
        const auto* fresh = factory->GetPrototype(extension->containing_type());
        // Reflection has separate questions for the two kinds: HasField is for singular fields and
        // FieldSize for repeated ones, and either one used on the other kind is a fatal error in
        // the library.
        if (option.repeated) {
            EXPECT_EQ(fresh->GetReflection()->FieldSize(*fresh, extension), 0);
        } else {
            EXPECT_FALSE(fresh->GetReflection()->HasField(*fresh, extension));
        }
    }
    EXPECT_EQ(v1::AnalyticsPIIType_descriptor()->value_count(), 8);
    EXPECT_EQ(v1::AnalyticsPIIType_Name(v1::ANALYTICS_PII_TYPE_FILE_NAME), "ANALYTICS_PII_TYPE_FILE_NAME");
}

TEST(AnalyticsSchemaOptionsTests, OptionBytes) {
    google::protobuf::MessageOptions message;
    message.SetExtension(v1::kafka_message, true);
    // The tag is the field number times 8 plus the wire type: 51001 * 8 + 0 = 408008, which as a
    // varint is C8 F3 18. The last byte is the value.
    EXPECT_EQ(hexBytes(message.SerializeAsString()), "C8 F3 18 01");
    message.SetExtension(v1::kafka_message, false);
    // Presence is kept apart from the value, so false is still written as 00; after ClearExtension
    // the getter also returns false, but no bytes are written.
    EXPECT_TRUE(message.HasExtension(v1::kafka_message));
    EXPECT_EQ(hexBytes(message.SerializeAsString()), "C8 F3 18 00");
    message.ClearExtension(v1::kafka_message);
    EXPECT_FALSE(message.GetExtension(v1::kafka_message));
    EXPECT_EQ(message.SerializeAsString(), "");

    message.SetExtension(v1::retention_window_days, 30);
    // 51004 * 8 = 408032 gives E0 F3 18, and 30 is 1E.
    EXPECT_EQ(hexBytes(message.SerializeAsString()), "E0 F3 18 1E");
    message.Clear();
    message.AddExtension(v1::reader_groups, "a");
    message.AddExtension(v1::reader_groups, "b");
    // Strings are length-delimited, wire type 2, so 51003 * 8 + 2 gives DA F3 18. Each element
    // repeats the tag, followed by length 01 and its byte, in the order added.
    EXPECT_EQ(hexBytes(message.SerializeAsString()), "DA F3 18 01 61 DA F3 18 01 62");

    google::protobuf::FieldOptions field;
    field.SetExtension(v1::pii_field, v1::ANALYTICS_PII_TYPE_EMAIL);
    EXPECT_EQ(hexBytes(field.SerializeAsString()), "A0 F4 18 04");
}

TEST(AnalyticsSchemaOptionsTests, DecodingWithAndWithoutTheRegistry) {
    // With the registry: typed values, an unlisted PII kind kept as its number.
    google::protobuf::FieldOptions field;
    // Two records: 51012 with the value 9 and 51013 with the value 1. No PII kind has the number
    // 9, yet it must stay in the option itself, hence the check for zero unknown fields.
    ASSERT_TRUE(decodeWithAnalyticsOptions(field, fromHex("A0 F4 18 09 A8 F4 18 01")));
    EXPECT_TRUE(field.HasExtension(v1::pii_field));
    EXPECT_EQ(field.GetExtension(v1::pii_field), 9);
    EXPECT_TRUE(field.GetExtension(v1::sub_metric));
    EXPECT_EQ(field.unknown_fields().field_count(), 0);
    EXPECT_EQ(hexBytes(field.SerializeAsString()), "A0 F4 18 09 A8 F4 18 01");

    // A singular option read twice keeps the last value read, listed or not.
    struct Twice {
        const char* bytes;
        int value;
    };
    // The pairs cover the orders in which listed and unlisted numbers can follow each other: 9
    // then 4, 4 then 9, 9 then 10, 3 then 4. The last row puts another option between 11 and 1, so
    // the two records are not adjacent.
    for (const auto& c : {Twice{"A0 F4 18 09 A0 F4 18 04", 4}, Twice{"A0 F4 18 04 A0 F4 18 09", 9},
                          Twice{"A0 F4 18 09 A0 F4 18 0A", 10}, Twice{"A0 F4 18 03 A0 F4 18 04", 4},
                          Twice{"A0 F4 18 0B A8 F4 18 01 A0 F4 18 01", 1}}) {
        google::protobuf::FieldOptions twice;
        ASSERT_TRUE(decodeWithAnalyticsOptions(twice, fromHex(c.bytes))) << c.bytes;
        EXPECT_EQ(twice.GetExtension(v1::pii_field), c.value) << c.bytes;
        EXPECT_EQ(twice.unknown_fields().field_count(), 0) << c.bytes;
        // Written back once, with the value read last.
        char expected[16];
        std::snprintf(expected, sizeof expected, "A0 F4 18 %02X", c.value);
        // Four bytes in hexadecimal with spaces take 11 characters. The comparison stops there
        // because the last row also writes sub_metric, whose higher number places it after
        // pii_field.
        EXPECT_EQ(hexBytes(twice.SerializeAsString()).substr(0, 11), expected) << c.bytes;
    }

    // 51031 is no option: unknown even with the registry.
    google::protobuf::EnumOptions enumOptions;
    // B8 F5 18 is the tag of 51031, which lies between the two declared enumeration options 51030
    // and 51032.
    ASSERT_TRUE(decodeWithAnalyticsOptions(enumOptions, fromHex("B8 F5 18 01")));
    ASSERT_EQ(enumOptions.unknown_fields().field_count(), 1);
    EXPECT_EQ(enumOptions.unknown_fields().field(0).number(), 51031);
    EXPECT_EQ(hexBytes(enumOptions.SerializeAsString()), "B8 F5 18 01");
    // Both bytes have the continuation bit set, so the tag never ends and decoding reports
    // failure.
    EXPECT_FALSE(decodeWithAnalyticsOptions(enumOptions, fromHex("A0 F4")));

    // Without it (a decoder that knows only the descriptor schema): unknown
    // fields, written back unchanged.
    google::protobuf::FileDescriptorProto descriptorFile;
    // The descriptor schema is rebuilt in a pool of its own, which holds none of the analytics
    // options. The pool is declared before the factory and the factory before the message, so
    // destruction runs in reverse and each outlives what depends on it.
    google::protobuf::FieldOptions::descriptor()->file()->CopyTo(&descriptorFile);
    google::protobuf::DescriptorPool pool;
    ASSERT_NE(pool.BuildFile(descriptorFile), nullptr);
    google::protobuf::DynamicMessageFactory factory(&pool);
    std::unique_ptr<google::protobuf::Message> bare(
        factory.GetPrototype(pool.FindMessageTypeByName("google.protobuf.FieldOptions"))->New());
    ASSERT_TRUE(bare->ParseFromString(fromHex("A0 F4 18 04")));
    const auto& unknown = bare->GetReflection()->GetUnknownFields(*bare);
    ASSERT_EQ(unknown.field_count(), 1);
    EXPECT_EQ(unknown.field(0).number(), 51012);
    EXPECT_EQ(hexBytes(bare->SerializeAsString()), "A0 F4 18 04");
}

}  // namespace analytics_schema_options_tests
