/*
 * Compares multipart form bodies with their expected bytes, written out in full. A field turns
 * itself into a list of parts, the builder joins the lists of several fields into one, and that
 * list is rendered to bytes. Expected bodies are built from the same process-wide boundary that
 * the builder uses, so they hold whatever its value is. The last test checks the boundary itself:
 * its form, and that concurrent callers get the same one.
 */
#include "nvk/MultipartForm.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace nvk;

namespace multipart_form_tests {

std::string text(const MultipartForm::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

MultipartForm::Bytes bytesOf(std::string_view value) { return {value.begin(), value.end()}; }

std::string bodyOf(const std::vector<MultipartForm::Field>& fields) {
    std::vector<std::vector<MultipartForm::Part>> lists;
    for (const auto& field : fields) lists.push_back(field.parts());
    return text(MultipartFormBuilder::body(MultipartFormBuilder::parts(lists)));
}

TEST(MultipartFormTests, BodyOfAParameterAndAFileByteForByte) {
    const std::string b = MultipartForm::boundary();
    // Bytes that are not UTF-8 and hold CR LF pass through unchanged.
    const MultipartForm::Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x00, 0xFF};
    const auto body = MultipartFormBuilder::body(MultipartFormBuilder::parts(
        {MultipartForm::Field::parameter("purpose", "avatar").parts(),
         MultipartForm::Field::file("a.png", png, "image/png").parts()}));

    // Stops after the blank line that ends the file's headers; the content is appended as raw
    // bytes because its zero byte would cut short a C string literal.
    MultipartForm::Bytes expected = bytesOf("--" + b + "\r\n" +
                                            "Content-Disposition: form-data; name=\"purpose\"\r\n"
                                            "\r\n"
                                            "avatar\r\n"
                                            "--" + b + "\r\n" +
                                            "Content-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\n"
                                            "Content-Type: image/png\r\n"
                                            "\r\n");
    expected.insert(expected.end(), png.begin(), png.end());
    const auto tail = bytesOf("\r\n--" + b + "--\r\n");
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(body, expected);
}

TEST(MultipartFormTests, EdgeBodies) {
    const std::string b = MultipartForm::boundary();
    struct Case {
        const char* name;
        std::vector<MultipartForm::Field> fields;
        std::string expected;
    };
    // With an empty value three CR LF follow the header text: the end of its line, the blank line
    // and the end of the value.
    const std::vector<Case> cases = {
        {"no fields", {}, "--" + b + "--\r\n"},
        {"empty value",
         {MultipartForm::Field::parameter("note", "")},
         "--" + b + "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\n\r\n--" + b + "--\r\n"},
        {"file without a content type",
         {MultipartForm::Field::file("blob.bin", bytesOf("xy"))},
         "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"blob.bin\"\r\n"
                    "Content-Type: application/octet-stream\r\n\r\nxy\r\n--" + b + "--\r\n"},
        // Written exactly as passed in, quote and all.
        {"key with a double quote",
         {MultipartForm::Field::parameter("a\"b", "v")},
         "--" + b + "\r\nContent-Disposition: form-data; name=\"a\"b\"\r\n\r\nv\r\n--" + b + "--\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(bodyOf(c.fields), c.expected) << c.name;
}

TEST(MultipartFormTests, PartsAndRendering) {
    const auto parts = MultipartForm::Field::file("f", bytesOf("z"), "text/plain").parts();
    // The count fixes how finely a file field is split, which the rendered bytes alone would not
    // show.
    EXPECT_EQ(parts.size(), 9u);
    EXPECT_EQ(MultipartForm::Field::file("f", {}), MultipartForm::Field::data("file", {}, "f", "application/octet-stream"));
    // render writes only what it is given, so no parts give no bytes, whereas body closes even an
    // empty form.
    EXPECT_TRUE(MultipartFormBuilder::render({}, "x").empty());
    EXPECT_EQ(text(MultipartFormBuilder::render({MultipartForm::Part::openBoundary(), MultipartForm::Part::string("é"),
                                                 MultipartForm::Part::closeBoundary(),
                                                 MultipartForm::Part::linebreak()},
                                                "B")),
              "--Bé--B--\r\n");
}

TEST(MultipartFormTests, OneUpperCaseUUIDBoundaryPerProcess) {
    std::string seen[4];
    std::vector<std::thread> threads;
    // Each thread writes its own slot, so the strings need no lock; the joins come before any is
    // read.
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = MultipartForm::boundary(); });
    for (auto& thread : threads) thread.join();
    const std::string& b = MultipartForm::boundary();
    for (const auto& s : seen) EXPECT_EQ(s, b);
    // Equal addresses show that both functions return a reference to one string, not equal copies.
    EXPECT_EQ(&multipartBoundary(), &b);
    // A UUID has 32 hex digits and 4 hyphens; ASSERT leaves the test here on another length.
    ASSERT_EQ(b.size(), 36u);
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(b[i], '-');
        } else {
            EXPECT_TRUE((b[i] >= '0' && b[i] <= '9') || (b[i] >= 'A' && b[i] <= 'F')) << b;
        }
    }
}

}  // namespace multipart_form_tests
