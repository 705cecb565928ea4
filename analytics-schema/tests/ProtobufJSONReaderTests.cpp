// Reading proto3 JSON strictly: text that is not JSON and values whose kind
// does not match their field are refused with the field's name; the forms
// proto3 JSON allows (numeric strings, enumeration numbers, nulls for
// defaults) still read, and what the writer writes reads back.

#include "nvk/AnalyticsProtobuf.h"
#include "nvk/Error.h"

#include "json_writer_test_types.pb.h"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace protobuf_json_reader_tests {

using nvk_json_writer_test::AllKinds;

// Drives nvk::mergeProtobufJSON with accepted text, refused text and text made by the writer.
// Accepted text is judged by writing the message out again, refused text by what the error names,
// and written text by comparing messages. Each read starts from a fresh AllKinds, because merging
// adds to what is already there.
TEST(ProtobufJSONReaderTests, AcceptedFormsRead) {
    struct Case {
        const char* json;
        // Differs from the input where a form is accepted but not written: "12" for i32 comes back
        // as 12, -3 for i64 as "-3", and 1e3 for fl as 1000.
        const char* written;  // the message read, as the writer writes it
    };
    // A null leaves an ordinary field unset, so that row writes {}. For val it is a value of its
    // own and is written back as null. The last row has -0 after an escaped quote inside a string,
    // where it must stay text.
    const Case cases[] = {
        {R"({"flag":true,"rFlag":[false,true]})", R"({"flag":true,"rFlag":[false,true]})"},
        {R"({"i32":"12","i64":-3,"u64":"18446744073709551615","db":"NaN","fl":1e3})",
         R"({"i32":12,"i64":"-3","u64":"18446744073709551615","fl":1000,"db":"NaN"})"},
        {R"({"colour":"COLOUR_RED","rColour":[2,"COLOUR_RED"],"mI64":{"5":1}})",
         R"({"colour":"COLOUR_RED","rColour":["COLOUR_GREEN","COLOUR_RED"],"mI64":{"5":"COLOUR_RED"}})"},
        {R"({"flag":null,"rI64":null,"mText":null,"inner":null,"text":null})", "{}"},
        {R"({"r_i64":[1,"2"],"m_text":{"k":"v"},"inner":{"number":1,"labels":["a"]}})",
         R"({"inner":{"number":1,"labels":["a"]},"rI64":["1","2"],"mText":{"k":"v"}})"},
        {R"({"val":null,"mVal":{"n":null},"lv":[null,1,"x"],"st":{"a":[true]}})",
         R"({"st":{"a":[true]},"val":null,"lv":[null,1,"x"],"mVal":{"n":null}})"},
        {R"({"wFlag":false,"wI64":"7","wText":"t","ts":"2001-01-01T00:00:00Z","fm":"a.b"})",
         R"({"ts":"2001-01-01T00:00:00Z","wI64":"7","wFlag":false,"wText":"t","fm":"a.b"})"},
        {R"({"any":{"@type":"type.googleapis.com/nvk_json_writer_test.AllKinds.Inner","number":4}})",
         R"({"any":{"@type":"type.googleapis.com/nvk_json_writer_test.AllKinds.Inner","number":4}})"},
        {R"({"any":{"@type":"type.googleapis.com/google.protobuf.BoolValue","value":true}})",
         R"({"any":{"@type":"type.googleapis.com/google.protobuf.BoolValue","value":true}})"},
        {R"( {"text":"a \" -0 \\","data":"AAE="} )", R"({"text":"a \" -0 \\","data":"AAE="})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        AllKinds message;
        try {
            nvk::mergeProtobufJSON(c.json, message);
        } catch (const nvk::Error& e) {
            // Catching here lets the remaining rows run, and the message of a refused row is not
            // compared.
            ADD_FAILURE() << e.what();
            continue;
        }
        // The comparison is exact, so the writer is asked for its stable form.
        EXPECT_EQ(nvk::protobufJSONString(message, {.deterministic = true}), c.written);
    }
}

// Covers broken syntax, then values of the wrong kind, then a top level that is not an object.
// Some rows refuse what is allowed elsewhere: a null may stand for a whole field but not for an
// element of rI64 or an entry of mI32, and a quoted number suits i32 but not colour.
TEST(ProtobufJSONReaderTests, TextThatIsNotJSONOrValuesOfTheWrongKindAreRefusedByField) {
    struct Case {
        const char* json;
        // A substring of the error text. Paths use the name as the input spelled it, so r_i64 is
        // reported as "r_i64[1]"; list positions count from zero and map keys are quoted inside
        // the brackets.
        const char* named;  // what the error names
    };
    const Case cases[] = {
        {R"({text:"c"})", "not valid JSON"},
        {R"({'text':'c'})", "not valid JSON"},
        {R"({"text":"c",})", "not valid JSON"},
        {R"({"rI64":[1,]})", "not valid JSON"},
        {R"({"text":"c"} x)", "not valid JSON"},
        {"", "not valid JSON"},
        {R"({"flag":"yes"})", R"("flag")"},
        {R"({"flag":"t"})", R"("flag")"},
        {R"({"flag":"0"})", R"("flag")"},
        {R"({"flag":1})", R"("flag")"},
        {R"({"rFlag":[true,"true"]})", R"("rFlag[1]")"},
        {R"({"rI64":"1"})", R"("rI64")"},
        {R"({"r_i64":[1,null]})", R"("r_i64[1]")"},
        {R"({"colour":"2"})", R"("colour")"},
        {R"({"rColour":["-1"]})", R"("rColour[0]")"},
        {R"({"colour":" COLOUR_RED"})", R"("colour")"},
        {R"({"colour":true})", R"("colour")"},
        {R"({"rColour":[1.5]})", R"("rColour[0]")"},
        {R"({"text":5})", R"("text")"},
        {R"({"text":["a"]})", R"("text")"},
        {R"({"i32":true})", R"("i32")"},
        {R"({"db":[1]})", R"("db")"},
        {R"({"inner":"x"})", R"("inner")"},
        {R"({"inner":{"labels":"a"}})", R"("inner.labels")"},
        {R"({"rInner":[{"child":{"number":false}}]})", R"("rInner[0].child.number")"},
        {R"({"mText":{"k":1}})", R"("mText["k"]")"},
        {R"({"mI32":{"1":null}})", R"("mI32["1"]")"},
        {R"({"mText":["k"]})", R"("mText")"},
        {R"({"ts":0})", R"("ts")"},
        {R"({"wFlag":"true"})", R"("wFlag")"},
        {R"({"lv":{}})", R"("lv")"},
        {R"({"any":{"@type":"type.googleapis.com/nvk_json_writer_test.AllKinds.Inner","number":"x","labels":"a"}})",
         R"("any.labels")"},
        {R"([])", "an object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        AllKinds message;
        try {
            nvk::mergeProtobufJSON(c.json, message);
            // Reached only when the merge returned without throwing.
            ADD_FAILURE() << "accepted";
        } catch (const nvk::Error& e) {
            EXPECT_EQ(e.domain(), "google.protobuf.util.Status");
            // Bad syntax and wrong kinds share one domain and code, so only the text checked below
            // tells them apart.
            EXPECT_EQ(e.code(), 3);
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
    }
}

TEST(ProtobufJSONReaderTests, WrittenJSONReadsBackAndNegativeZeroKeepsItsSign) {
    AllKinds full;
    full.set_i64(-1);
    // All bits set gives 18446744073709551615, which a double cannot hold exactly.
    full.set_u64(~0ull);
    full.set_db(-0.0);
    full.set_fl(1.5f);
    full.set_flag(true);
    full.set_text("t \"é\" \u2028");
    // The length is given because the first byte is zero, where a C string would end.
    full.set_data(std::string("\0\xFF", 2));
    full.set_colour(nvk_json_writer_test::COLOUR_GREEN);
    full.add_r_colour(static_cast<nvk_json_writer_test::Colour>(7));
    full.add_r_db(-0.0);
    full.add_r_db(INFINITY);
    full.mutable_inner()->add_labels("a");
    (*full.mutable_m_bool())[true] = "yes";
    (*full.mutable_m_i32())[-4].set_number(2);
    full.mutable_w_i64()->set_value(-9);
    // The empty braces give the enumeration's zero, NULL_VALUE, so the list holds one null that
    // must survive the round trip.
    full.mutable_val()->mutable_list_value()->add_values()->set_null_value({});
    // Packing serialises inner as it is now, so this has to come after its label is added.
    full.mutable_any()->PackFrom(full.inner());
    for (const bool protoFieldNames : {false, true}) {
        const auto text = nvk::protobufJSONString(full, {.protoFieldNames = protoFieldNames});
        AllKinds read;
        nvk::mergeProtobufJSON(text, read);
        EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(read, full)) << text;
        // Equality treats -0.0 and 0.0 as the same, so the comparison above would not notice a
        // lost sign.
        EXPECT_TRUE(std::signbit(read.db())) << text;
        EXPECT_TRUE(std::signbit(read.r_db(0))) << text;
    }

    // An integer has no negative zero, so a reader that takes -0 as an integer loses the sign. The
    // quoted form takes the same check.
    for (const char* json : {R"({"db":-0})", R"({"db":-0.0})", R"({"db":-0e0})", R"({"db":"-0"})"}) {
        AllKinds read;
        nvk::mergeProtobufJSON(json, read);
        EXPECT_EQ(read.db(), 0.0) << json;
        EXPECT_TRUE(std::signbit(read.db())) << json;
    }
    // For integer fields the sign means nothing: -0 must be accepted and give plain 0.
    AllKinds integer;
    nvk::mergeProtobufJSON(R"({"i32":-0,"rI64":[-0]})", integer);
    EXPECT_EQ(integer.i32(), 0);
    EXPECT_EQ(integer.r_i64(0), 0);
}

}  // namespace protobuf_json_reader_tests
