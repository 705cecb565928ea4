// Our JSON writer against the library's printer, over every message type of
// the event schema, a test message with every kind of field, and the
// well-known types: empty messages, messages with every field set from a
// table of edge values, and random fills under fixed seeds.

#include "nvk/AnalyticsEventSchema.h"
#include "nvk/AnalyticsProtobuf.h"
#include "nvk/Error.h"

#include "json_writer_test_types.pb.h"

#include <google/protobuf/any.pb.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>
#include <google/protobuf/struct.pb.h>
#include <google/protobuf/timestamp.pb.h>
#include <gtest/gtest.h>
#include "nvk/JSON.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace protobuf_json_writer_tests {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// Compares nvk's JSON writer with the library's printer, which serves as the reference. allTypes
// gathers message types, Filler fills a message of each by reflection from the tables below and
// from random draws, and expectSameJSON compares both the text and the parsed value, or requires a
// failure where the printer fails. Hand-made messages then cover failures and special values, and
// a last test checks the nesting limit, partly without the printer. The fills start from fixed
// seeds, so a label with its seed is enough to repeat a failure.
const std::vector<std::string> kStrings = {
    "",
    "plain",
    "quote \" backslash \\ slash /",
    "<tag> & 'apostrophe'",
    std::string("nul \0 and \x01\x1f\x7f", 13),
    "\b\f\n\r\t",
    "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87",
    "\xC2\x85 \xC2\xA0 \xC2\xAD",                            // C1 control, no-break space, soft hyphen
    "\xE2\x80\x8B\xE2\x80\xA8\xE2\x81\xA0\xEF\xBB\xBF",     // zero width, line separator, word joiner, BOM
    "\xD8\x80\xDB\x9D\xDC\x8F\xE1\x9E\xB4",                 // Arabic and Syriac signs, Khmer vowel
    "\xF0\x9F\x98\x80 emoji",
    "\xF3\xA0\x80\x81\xF3\xA0\x81\x81\xF0\x9D\x85\xB3",     // language tag, tag letter, music formatting
    "\xEF\xBF\xB9\xEF\xBF\xBB\xEF\xBF\xBF",
};

// Includes both zeros, the smallest subnormal, NaN and the infinities, and sizes where number
// formatting may turn to an exponent. 9007199254740993 is 2^53 + 1, which a double rounds to
// 9007199254740992.
const std::vector<double> kDoubles = {
    0.0, -0.0, 1.5, -2.25, 0.1, 1.0 / 3.0, 5.0, -7.0, 123456789.0, 1e15, 1e16, 1e21, 1e300, -1e-300,
    5e-324, 9007199254740993.0, std::numeric_limits<double>::max(), std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};

// 2^53 + 1 is the first positive integer a double cannot hold, so a writer that passed through
// double would show it by a changed last digit.
const std::vector<std::int64_t> kInt64s = {0,
                                           1,
                                           -1,
                                           (std::int64_t{1} << 53) + 1,
                                           -(std::int64_t{1} << 53) - 1,
                                           std::numeric_limits<std::int64_t>::max(),
                                           std::numeric_limits<std::int64_t>::min()};

// Field mask paths change from snake case to lower camel in JSON. Some of these, such as FOO_BAR,
// are not plain snake case; whether the printer converts or refuses them, ours must do the same.
const std::vector<std::string> kPaths = {"", "user_id", "user.display_name", "a_b.c_d_e", "fooBar", "FOO_BAR",
                                         "quoted.\"x_y\".z_w", "map(key_one).value_two", "_lead", "ABc_dEf"};

// Fills messages of types it learns only at run time, through descriptors and reflection. One
// generator feeds each choice in turn, so adding a draw or a table entry changes the values that
// later draws give for the same seed.
class Filler {
public:
    // The list of packable types is kept by reference, so it must outlive the filler.
    Filler(std::uint32_t seed, bool everyField, const std::vector<const Descriptor*>& packable)
        : random_(seed), everyField_(everyField), packable_(packable) {}

    // Well-known types with rules of their own are handled first, since free random values would
    // often be invalid and leave only failures to compare. The others, Struct, ListValue and the
    // wrappers among them, go through the field loop. Depth falls by one for each message level.
    void fill(Message& message, int depth) {
        const auto* type = message.GetDescriptor();
        const auto* r = message.GetReflection();
        switch (type->well_known_type()) {
            case Descriptor::WELLKNOWNTYPE_TIMESTAMP:
                // The ends are 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z, the range that JSON
                // timestamps allow.
                r->SetInt64(&message, type->field(0), pickIn(-62135596800, 253402300799));
                r->SetInt32(&message, type->field(1), pickNanos());
                return;
            case Descriptor::WELLKNOWNTYPE_DURATION: {
                // The limit is 10,000 years of 365.25 days, in seconds. Half of the draws are
                // divided down to at most 3155 seconds either way, so short durations turn up too.
                const std::int64_t seconds = pickIn(-315576000000, 315576000000) / (chance(2) ? 1 : 100000000);
                std::int32_t nanos = pickNanos();
                // Seconds and nanos must not differ in sign: -3 seconds with 500000000 nanos
                // becomes -3 and -500000000, or -3.5 seconds. With zero seconds either sign is
                // valid.
                if (seconds < 0 || (seconds == 0 && chance(2))) nanos = -nanos;
                r->SetInt64(&message, type->field(0), seconds);
                r->SetInt32(&message, type->field(1), nanos);
                return;
            }
            case Descriptor::WELLKNOWNTYPE_ANY: fillAny(message, depth); return;
            case Descriptor::WELLKNOWNTYPE_FIELDMASK:
                for (int i = 0, n = count(); i < n; ++i) r->AddString(&message, type->field(0), pick(kPaths));
                return;
            case Descriptor::WELLKNOWNTYPE_VALUE: fillValue(message, depth); return;
            default: break;
        }
        for (int i = 0; i < type->field_count(); ++i) {
            const auto* field = type->field(i);
            if (!everyField_ && chance(2)) continue;
            // Setting a member of a oneof clears the one set before it. Skipping half the time
            // keeps the last declared member from winning every time, even when every field is
            // asked for.
            if (field->containing_oneof() && r->HasOneof(message, field->containing_oneof()) && chance(2)) continue;
            // Stops the recursion for types that contain themselves, as Struct does through Value.
            if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE && depth <= 0) continue;
            if (field->is_repeated()) {
                // The count is drawn once, in the initialiser; drawing it in the condition would
                // change the limit at each step.
                for (int k = 0, n = count(); k < n; ++k) add(message, *field, depth);
            } else {
                set(message, *field, depth);
            }
        }
    }

private:
    // True once in oneIn draws on average, so chance(2) is an even choice and chance(1) would
    // always hold.
    bool chance(int oneIn) { return std::uniform_int_distribution<int>(1, oneIn)(random_) == 1; }
    template <class T>
    const T& pick(const std::vector<T>& values) {
        // The table must not be empty, because size() - 1 would wrap round to a huge upper bound.
        return values[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(random_)];
    }
    std::int64_t pickIn(std::int64_t low, std::int64_t high) {
        // A quarter of the draws go to one of the two ends, which an even draw over a wide range
        // would hardly ever reach.
        if (chance(4)) return chance(2) ? low : high;
        return std::uniform_int_distribution<std::int64_t>(low, high)(random_);
    }
    // Gives whole seconds, the largest value, whole milliseconds, whole microseconds and any
    // nanosecond, because the JSON form writes 0, 3, 6 or 9 decimals as needed. A draw of 5 in the
    // millisecond case gives 5000000, written as .005. The result is never negative; the duration
    // branch flips the sign itself.
    std::int32_t pickNanos() {
        switch (std::uniform_int_distribution<int>(0, 4)(random_)) {
            case 0: return 0;
            case 1: return 999999999;
            case 2: return static_cast<std::int32_t>(pickIn(1, 999)) * 1000000;
            case 3: return static_cast<std::int32_t>(pickIn(1, 999999)) * 1000;
            default: return static_cast<std::int32_t>(pickIn(1, 999999999));
        }
    }
    // A full fill needs at least one element, or the list would count as unset.
    int count() { return std::uniform_int_distribution<int>(everyField_ ? 1 : 0, 3)(random_); }
    // The generator gives 32 bits, so the shift by 2^31 spreads plain draws over the signed 32-bit
    // range. Larger values come from the table.
    std::int64_t int64() { return chance(3) ? pick(kInt64s) : static_cast<std::int64_t>(random_()) - (1ll << 31); }
    // Scaling by 2^-17 gives numbers below 32768 with a binary fraction that a double holds
    // exactly.
    double real() { return chance(4) ? std::ldexp(static_cast<double>(random_()), -17) : pick(kDoubles); }
    std::string text() {
        std::string value = pick(kStrings);
        // Joining two entries puts special characters in the middle of a string as well as at its
        // ends.
        if (chance(3)) value += pick(kStrings);
        return value;
    }
    int enumNumber(const FieldDescriptor& field) {
        if (chance(5)) return chance(2) ? 12345 : -7;  // not a value of the enumeration
        const auto* type = field.enum_type();
        // Draws a position and returns the number declared there, because enumeration numbers may
        // have gaps.
        return type->value(std::uniform_int_distribution<int>(0, type->value_count() - 1)(random_))->number();
    }

    void fillAny(Message& message, int depth) {
        // The cast relies on the message being the generated class; the test below makes its
        // messages with the generated factory.
        auto& any = static_cast<google::protobuf::Any&>(message);
        // At the bottom, and sometimes above it, nothing is packed: the Any stays empty or gets a
        // type URL with no value.
        if (depth <= 0 || chance(6)) {
            if (chance(2)) any.set_type_url(nvk::analyticsTypeURLPrefix(nullptr) + "/protobuf_analytics_events.v1.AccessFlowEntry");
            return;
        }
        // The list includes Any itself, so chains of Anys occur, and the falling depth ends them.
        const auto* type = pick(packable_);
        std::unique_ptr<Message> packed(
            google::protobuf::MessageFactory::generated_factory()->GetPrototype(type)->New());
        fill(*packed, depth - 1);
        // Two URL prefixes are used in turn by chance, so the writer must find the type whatever
        // stands before the slash.
        nvk::packAnalyticsEvent(any, *packed,
                                chance(3) ? std::string("type.googleapis.com") : nvk::analyticsTypeURLPrefix(nullptr));
    }

    void fillValue(Message& message, int depth) {
        auto& value = static_cast<google::protobuf::Value&>(message);
        // With no depth left the draw stops at 4, which puts the struct and list cases out of
        // reach.
        switch (std::uniform_int_distribution<int>(0, depth > 0 ? 6 : 4)(random_)) {
            case 0: return;  // no kind
            case 1: value.set_null_value(google::protobuf::NULL_VALUE); return;
            // The number may be NaN or infinite; expectSameJSON accepts either outcome as long as
            // both writers agree.
            case 2: value.set_number_value(real()); return;
            case 3: value.set_string_value(text()); return;
            case 4: value.set_bool_value(chance(2)); return;
            // At depth 1 the Struct is filled with depth 0, where its entries are skipped as
            // messages, so it is present but empty.
            case 5: fill(*value.mutable_struct_value(), depth - 1); return;
            default: fill(*value.mutable_list_value(), depth - 1); return;
        }
    }

    // Reflection needs the setter that matches the field's C++ type, hence one case for each. Only
    // singular fields come here; add does the same for lists.
    void set(Message& message, const FieldDescriptor& field, int depth) {
        const auto* r = message.GetReflection();
        switch (field.cpp_type()) {
            // Narrowing keeps the low 32 bits, so the 64-bit maximum becomes -1 and 2^53 + 1
            // becomes 1.
            case FieldDescriptor::CPPTYPE_INT32: r->SetInt32(&message, &field, static_cast<std::int32_t>(int64())); break;
            case FieldDescriptor::CPPTYPE_INT64: r->SetInt64(&message, &field, int64()); break;
            case FieldDescriptor::CPPTYPE_UINT32: r->SetUInt32(&message, &field, static_cast<std::uint32_t>(int64())); break;
            case FieldDescriptor::CPPTYPE_UINT64: r->SetUInt64(&message, &field, static_cast<std::uint64_t>(int64())); break;
            case FieldDescriptor::CPPTYPE_DOUBLE: r->SetDouble(&message, &field, real()); break;
            case FieldDescriptor::CPPTYPE_FLOAT: r->SetFloat(&message, &field, static_cast<float>(real())); break;
            case FieldDescriptor::CPPTYPE_BOOL: r->SetBool(&message, &field, chance(2)); break;
            // Takes a plain number, so values the enumeration does not declare can be set; the
            // descriptor form of the setter has nothing to pass for them.
            case FieldDescriptor::CPPTYPE_ENUM: r->SetEnumValue(&message, &field, enumNumber(field)); break;
            // Bytes fields share this C++ type, so they get the same contents and come out as
            // base64.
            case FieldDescriptor::CPPTYPE_STRING: r->SetString(&message, &field, text()); break;
            case FieldDescriptor::CPPTYPE_MESSAGE: fill(*r->MutableMessage(&message, &field), depth - 1); break;
        }
    }

    // Reflection treats a map as a list of entry messages, so map entries are added here too, with
    // key and value filled as ordinary fields. Two entries may draw the same key.
    void add(Message& message, const FieldDescriptor& field, int depth) {
        const auto* r = message.GetReflection();
        switch (field.cpp_type()) {
            case FieldDescriptor::CPPTYPE_INT32: r->AddInt32(&message, &field, static_cast<std::int32_t>(int64())); break;
            case FieldDescriptor::CPPTYPE_INT64: r->AddInt64(&message, &field, int64()); break;
            case FieldDescriptor::CPPTYPE_UINT32: r->AddUInt32(&message, &field, static_cast<std::uint32_t>(int64())); break;
            case FieldDescriptor::CPPTYPE_UINT64: r->AddUInt64(&message, &field, static_cast<std::uint64_t>(int64())); break;
            case FieldDescriptor::CPPTYPE_DOUBLE: r->AddDouble(&message, &field, real()); break;
            case FieldDescriptor::CPPTYPE_FLOAT: r->AddFloat(&message, &field, static_cast<float>(real())); break;
            case FieldDescriptor::CPPTYPE_BOOL: r->AddBool(&message, &field, chance(2)); break;
            case FieldDescriptor::CPPTYPE_ENUM: r->AddEnumValue(&message, &field, enumNumber(field)); break;
            case FieldDescriptor::CPPTYPE_STRING: r->AddString(&message, &field, text()); break;
            case FieldDescriptor::CPPTYPE_MESSAGE: fill(*r->AddMessage(&message, &field), depth - 1); break;
        }
    }

    std::mt19937 random_;
    bool everyField_;
    const std::vector<const Descriptor*>& packable_;
};

void collect(const Descriptor* type, std::vector<const Descriptor*>& types) {
    // An entry type is nested in the message that declares the map, so the recursion meets it; its
    // contents are tested through the map field.
    if (type->map_key() != nullptr) return;  // a map's entry type
    types.push_back(type);
    for (int i = 0; i < type->nested_type_count(); ++i) collect(type->nested_type(i), types);
}

// Every message type of the schema's files, the test message, and the
// well-known types.
std::vector<const Descriptor*> allTypes() {
    std::vector<const Descriptor*> types;
    const auto* pool = google::protobuf::DescriptorPool::generated_pool();
    std::string files = NVK_ANALYTICS_SCHEMA_FILES;
    std::size_t fileCount = 0;
    // A name is taken only when a comma follows it, so the list must end with one:
    // "a.proto,b.proto," gives two names, while without the last comma b.proto would be passed
    // over.
    for (std::size_t start = 0, comma; (comma = files.find(',', start)) != std::string::npos; start = comma + 1) {
        const auto* file = pool->FindFileByName(files.substr(start, comma - start));
        // A fatal assertion cannot be used in a function that returns a value, so the miss is
        // recorded and the null file is skipped by hand.
        EXPECT_NE(file, nullptr) << files.substr(start, comma - start);
        if (file == nullptr) continue;
        ++fileCount;
        for (int i = 0; i < file->message_type_count(); ++i) collect(file->message_type(i), types);
    }
    // Guards against a short or empty list, with which the tests would pass after checking very
    // little.
    EXPECT_GE(fileCount, 8u);
    collect(nvk_json_writer_test::AllKinds::descriptor(), types);
    for (const char* name : {"google.protobuf.Timestamp", "google.protobuf.Duration", "google.protobuf.DoubleValue",
                             "google.protobuf.FloatValue", "google.protobuf.Int64Value", "google.protobuf.UInt64Value",
                             "google.protobuf.Int32Value", "google.protobuf.UInt32Value", "google.protobuf.BoolValue",
                             "google.protobuf.StringValue", "google.protobuf.BytesValue", "google.protobuf.Struct",
                             "google.protobuf.Value", "google.protobuf.ListValue", "google.protobuf.FieldMask",
                             "google.protobuf.Empty", "google.protobuf.Any"}) {
        types.push_back(pool->FindMessageTypeByName(name));
    }
    return types;
}

// Ours against the printer: the same text byte for byte, and the value our
// JSON output gives is the one parsing the printer's text gives. Where the
// printer fails, ours fails too.
void expectSameJSON(const Message& message, const std::string& label) {
    for (const bool protoFieldNames : {true, false}) {
        // Map order is otherwise unspecified, and the texts are compared byte for byte.
        const nvk::ProtobufJSONOptions options{.protoFieldNames = protoFieldNames, .deterministic = true};
        // Left empty when the printer fails. An empty string is a different result: it is what a
        // Value with no kind prints.
        std::optional<std::string> expected;
        try {
            expected = nvk::protobufLibraryJSONString(message, options);
        } catch (const nvk::Error&) {
        }
        if (!expected) {
            // The text and the value come from separate calls, so each must fail by itself.
            EXPECT_THROW(nvk::protobufJSONString(message, options), nvk::Error) << label;
            EXPECT_THROW(nvk::protobufJSONValue(message, options), nvk::Error) << label;
            continue;
        }
        std::string text;
        nlohmann::json value;
        try {
            text = nvk::protobufJSONString(message, options);
            value = nvk::protobufJSONValue(message, options);
        } catch (const nvk::Error& error) {
            // The printer managed this message, so our exception is a mismatch; it is recorded
            // with its label and does not end the test.
            ADD_FAILURE() << label << ": " << error.what();
            continue;
        }
        // A fatal failure leaves only this function, which is why the caller looks at
        // HasFatalFailure.
        ASSERT_EQ(text, *expected) << label << " protoFieldNames=" << protoFieldNames;
        // Empty text cannot be parsed, so a discarded value stands for no JSON at all, as
        // protobufJSONValue also returns it.
        const auto parsed = expected->empty() ? nlohmann::json(nlohmann::json::value_t::discarded)
                                              : nlohmann::json::parse(*expected);
        ASSERT_EQ(value.is_discarded(), parsed.is_discarded()) << label;
        if (parsed.is_discarded()) continue;
        // The dump shows a number's kind too (5 against 5.0).
        EXPECT_EQ(value.dump(), parsed.dump()) << label;
        EXPECT_EQ(value, parsed) << label;
    }
}

// For each type the empty message is checked once and 28 fills follow, each under both naming
// styles.
TEST(ProtobufJSONWriterTests, EveryTypeEmptyFullAndRandomMatchesTheLibraryPrinter) {
    const auto types = allTypes();
    // Any is held back in the loop and added once at the end. The list must be complete before a
    // Filler is made, as the filler only refers to it.
    std::vector<const Descriptor*> packable;
    for (const auto* type : types) {
        if (type->well_known_type() != Descriptor::WELLKNOWNTYPE_ANY) packable.push_back(type);
    }
    packable.push_back(google::protobuf::Any::descriptor());
    struct Fill {
        std::uint32_t seed;
        bool everyField;
        int depth;
    };
    std::vector<Fill> fills;
    // Four full fills go two levels deep and 24 sparse ones go three; full fills grow much faster
    // with depth.
    for (std::uint32_t seed = 1; seed <= 4; ++seed) fills.push_back({seed, true, 2});
    for (std::uint32_t seed = 100; seed < 124; ++seed) fills.push_back({seed, false, 3});
    google::protobuf::DynamicMessageFactory dynamicFactory;
    std::size_t checked = 0;
    for (const auto* type : types) {
        const auto* prototype = google::protobuf::MessageFactory::generated_factory()->GetPrototype(type);
        ASSERT_NE(prototype, nullptr) << type->full_name();
        expectSameJSON(*prototype, type->full_name() + " empty");
        for (const auto& fill : fills) {
            std::unique_ptr<Message> message(prototype->New());
            // A new filler for each message restarts the generator, so a result does not depend on
            // the types or fills that ran before.
            Filler(fill.seed, fill.everyField, packable).fill(*message, fill.depth);
            expectSameJSON(*message, type->full_name() + " seed " + std::to_string(fill.seed));
            ++checked;
        }
        // Stops after the first type with a fatal mismatch, once its remaining fills have run, so
        // that one fault does not flood the output.
        if (HasFatalFailure()) return;
    }
    // With 28 fills for each type, this takes at least four types: three would give only 84.
    EXPECT_GT(checked, 100u);
}

TEST(ProtobufJSONWriterTests, EdgeCasesAndFailuresMatchTheLibraryPrinter) {
    using nvk_json_writer_test::AllKinds;
    std::vector<std::pair<std::string, AllKinds>> cases;
    // Starts each case from an empty message and stores it with its label, so one loop can run
    // them all.
    const auto add = [&](std::string label, auto&& setUp) {
        AllKinds message;
        setUp(message);
        cases.emplace_back(std::move(label), std::move(message));
    };
    add("a Value with no kind is left out everywhere", [](AllKinds& m) {
        // The call makes the Value present without choosing a kind, which JSON has no way to
        // write. Lists, maps and Structs below get the same treatment beside entries that do have
        // a kind.
        m.mutable_val();
        m.add_r_val();
        m.add_r_val()->set_number_value(2);
        (*m.mutable_m_val())["none"];
        (*m.mutable_m_val())["some"].set_bool_value(true);
        (*m.mutable_st()->mutable_fields())["none"];
        m.mutable_lv()->add_values();
    });
    add("an empty ListValue, Struct and Empty", [](AllKinds& m) {
        m.mutable_lv();
        m.mutable_st();
        m.mutable_empty();
        m.mutable_fm();
    });
    add("negative zero, and wrappers holding defaults", [](AllKinds& m) {
        m.set_db(-0.0);
        m.set_fl(-0.0f);
        m.mutable_w_db()->set_value(-0.0);
        // A wrapper's presence is separate from its value, so a wrapper that holds 0 is still
        // written.
        m.mutable_w_i64();
        m.mutable_w_text();
    });
    add("floats formatted at float precision", [](AllKinds& m) {
        // Widened to double this would print as 0.10000000149011612; at float precision it is 0.1.
        m.set_fl(0.1f);
        m.add_r_fl(3.4028235e38f);
        m.add_r_fl(1e-45f);
        // 2^24 + 1 does not fit a float and is stored as 16777216.
        m.add_r_fl(16777217.0f);
    });
    add("strings that are not UTF-8 lose what the decoder read", [](AllKinds& m) {
        // Holds a lead byte without its continuation, a stray continuation byte, an encoded
        // surrogate, a byte that never occurs in UTF-8 and a sequence cut short at the end. The
        // literal is split because a letter such as c would otherwise be read as part of the hex
        // escape.
        m.set_text("a\xC3(b\x80" "c\xED\xA0\x80" "d\xF8" "e\xE4\xB8");
        m.add_r_data("\x00\xFF\xFE", 3);
    });
    // Without a type URL nothing says how to read the value bytes.
    add("an Any without its type but with a value fails", [](AllKinds& m) { m.mutable_any()->set_value("\x08\x01"); });
    add("an Any of an unknown type fails", [](AllKinds& m) {
        m.mutable_any()->set_type_url("type.googleapis.com/no.such.Type");
        m.mutable_any()->set_value("\x08\x01");
    });
    add("an Any of a URL without a slash fails", [](AllKinds& m) {
        // The type name itself is known; only the missing slash makes the URL invalid.
        m.mutable_any()->set_type_url("nvk_json_writer_test.AllKinds");
        m.mutable_any()->set_value("\x08\x01");
    });
    // One second past the last valid one, 253402300799, which is the upper end that Filler uses.
    add("a timestamp past year 9999 fails", [](AllKinds& m) { m.mutable_ts()->set_seconds(253402300800); });
    add("a timestamp with negative nanos fails", [](AllKinds& m) { m.mutable_ts()->set_nanos(-1); });
    add("a duration with mixed signs fails", [](AllKinds& m) {
        m.mutable_dur()->set_seconds(-1);
        m.mutable_dur()->set_nanos(5);
    });
    add("a duration out of range fails", [](AllKinds& m) { m.mutable_dur()->set_seconds(315576000001); });
    add("an Any holding an Any holding a wrapper", [](AllKinds& m) {
        // Packed from the inside out, since PackFrom serialises its argument at the time of the
        // call.
        google::protobuf::Int64Value inner;
        inner.set_value(-5);
        google::protobuf::Any middle;
        middle.PackFrom(inner);
        m.mutable_any()->PackFrom(middle);
    });
    for (const auto& [label, message] : cases) expectSameJSON(message, label);

    google::protobuf::Value noKind;
    expectSameJSON(noKind, "a top-level Value with no kind");
    // The three outputs each have their own sign for no JSON: empty text, a discarded value and
    // nullopt.
    EXPECT_TRUE(nvk::protobufJSONValue(noKind).is_discarded());
    EXPECT_EQ(nvk::toEventPropertiesJSON(noKind), std::nullopt);
}

// An Any holding an Any depth times over, around a wrapper, encoded from the
// inside out in one pass (encoding each level from the one inside it would
// copy the whole chain at every level).
google::protobuf::Any anyChain(int depth) {
    const std::string url = "type.googleapis.com/google.protobuf.Any";
    google::protobuf::Int64Value leaf;
    leaf.set_value(7);
    // This innermost Any holds the wrapper. Each turn of the loop adds one level and the final
    // outer message one more, so anyChain(1) skips the loop and gives an Any holding an Any.
    google::protobuf::Any innermost;
    innermost.PackFrom(leaf);
    // Each level puts a header in front of what is already there. Keeping the bytes reversed turns
    // that into a cheap append.
    std::string reversed = innermost.SerializeAsString();
    std::reverse(reversed.begin(), reversed.end());
    const auto appendReversed = [&](std::string piece) {
        std::reverse(piece.begin(), piece.end());
        reversed += piece;
    };
    for (int i = 1; i < depth; ++i) {
        // 0x0A is field 1 and 0x12 is field 2, both length-delimited: the type URL and the value.
        // The URL has 39 characters, so its length fits in one byte.
        std::string header = "\x0A" + std::string(1, static_cast<char>(url.size())) + url + "\x12";
        // Writes the length of the inner bytes as a varint, seven low bits first, with the top bit
        // set on all but the last byte. A length of 300 becomes 0xAC 0x02.
        for (std::uint64_t length = reversed.size();; length >>= 7) {
            header += static_cast<char>((length & 0x7F) | (length >= 0x80 ? 0x80 : 0));
            if (length < 0x80) break;
        }
        appendReversed(header);
    }
    std::reverse(reversed.begin(), reversed.end());
    google::protobuf::Any outer;
    outer.set_type_url(url);
    outer.set_value(std::move(reversed));
    return outer;
}

TEST(ProtobufJSONWriterTests, NestingIsLimitedAcrossPackedMessages) {
    // Well inside the limit: the library's printer writes the same.
    expectSameJSON(anyChain(20), "twenty Anys");
    // The innermost wrapper's 64-bit value is written as a string, so finding it shows that the
    // writer went all the way down.
    const auto text = nvk::protobufJSONString(anyChain(20));
    EXPECT_NE(text.find("\"value\":\"7\""), std::string::npos) << text;

    // Refused at the limit, before anything of its depth is copied; the
    // events' JSON form gives none.
    for (const int depth : {101, 20'000}) {
        const auto deep = anyChain(depth);
        // Text and value output must each refuse the chain, so neither can be reached without the
        // limit.
        for (const bool asText : {true, false}) {
            try {
                if (asText) {
                    (void)nvk::protobufJSONString(deep);
                } else {
                    (void)nvk::protobufJSONValue(deep);
                }
                // Reached only if the call above returned instead of throwing.
                ADD_FAILURE() << depth << " levels written";
            } catch (const nvk::Error& e) {
                EXPECT_EQ(e.domain(), "google.protobuf.util.Status");
                EXPECT_NE(std::string(e.what()).find("nesting exceeds the limit"), std::string::npos) << e.what();
            }
        }
        // Here the refusal shows as nullopt, not as an exception.
        EXPECT_EQ(nvk::toEventPropertiesJSON(deep), std::nullopt);
    }

    // A damaged Any inside an Any is refused as the parser would refuse it.
    google::protobuf::Any damaged;
    damaged.set_type_url("type.googleapis.com/google.protobuf.Any");
    // The field claims five bytes but only two follow. The literal is split so that a and b are
    // not taken as hex digits.
    damaged.set_value(std::string("\x12\x05" "ab", 4));
    EXPECT_THROW((void)nvk::protobufJSONString(damaged), nvk::Error);
}

}  // namespace protobuf_json_writer_tests
