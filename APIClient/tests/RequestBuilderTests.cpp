/*
 * Covers the request-building layer of the client: how a call becomes an HTTP request, how its
 * answer is decoded, and what reaches the caller or the log when either step fails. The calls go
 * to a scripted local server that records what it received, so both ends of an exchange can be
 * compared. Recorded requests add up per path, so cases that share a path compare counts before
 * and after.
 */
#include "BaseAPITestSupport.h"
#include "nvk/BaseAPIRequests.h"
#include "nvk/MultipartForm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace nvk {
namespace request_builder_tests {

using namespace base_api_test_support;
using test::FakeAPIServer;
using test::ScriptedResponse;

// The keys here are camel case while the bodies on the wire are snake case, such as user_name. The
// round trip works only if the client's encoder and decoder convert the names.
struct Greeting {
    std::string userName;
    std::int64_t replyCount = 0;

    static Greeting decode(Decoder& decoder) {
        const auto c = decoder.container();
        return {c.decode<std::string>("userName"), c.decode<std::int64_t>("replyCount")};
    }
    void encode(Encoder& encoder) const {
        const auto c = encoder.container();
        c.encode("userName", userName);
        c.encode("replyCount", replyCount);
    }
};

// Refused by the encoder: not a JSON number.
struct Unencodable {
    void encode(Encoder& encoder) const { encoder.singleValueContainer().encode(std::nan("")); }
};

// The server is declared first, so it is destroyed last and outlives the fixture's own hold on the
// client.
struct BuilderFixture {
    FakeAPIServer server;
    std::shared_ptr<TestClient> client = TestClient::make();

    // The script is stored under the path alone; the query is added only to the URL that is
    // returned.
    URL url(const std::string& path, const std::vector<ScriptedResponse>& script, const std::string& query = "") {
        server.script(path, script);
        return *URL::parse(server.url(path) + query);
    }
};

TEST(RequestBuilderTests, requestsCarryMethodTimeOutAndBody) {
    const auto url = *URL::parse("https://h.example/p");
    const auto plain = BaseAPI::makeRequest(url, BaseAPI::Method::put, {.headers = {{"A", "1"}}}, std::nullopt);
    // No timeout was given in the options, so this is the default, in seconds.
    EXPECT_EQ(plain.timeoutInterval, 60);
    EXPECT_EQ(plain.httpMethod, "PUT");
    EXPECT_EQ(plain.value("A"), "1");
    EXPECT_FALSE(plain.httpBody.has_value());
    const auto timed =
        BaseAPI::makeRequest(url, BaseAPI::Method::delete_, {.timeout = Duration::milliseconds(2500)}, BaseAPI::Bytes{1});
    // The option is a duration and the request counts in seconds, so 2,500 milliseconds become
    // 2.5.
    EXPECT_EQ(timed.timeoutInterval, 2.5);
    EXPECT_EQ(timed.httpMethod, "DELETE");
    EXPECT_EQ(timed.httpBody, BaseAPI::Bytes{1});
}

TEST(RequestBuilderTests, bodiesGoOutAsSnakeCaseJSONAndAnswersAreDecoded) {
    setUpProcess();
    BuilderFixture f;
    const auto reply = R"({"user_name": "ada", "reply_count": 2})";
    struct Case {
        const char* name;
        std::function<Async<Greeting>(BaseAPI&, URL)> call;
        const char* method;
        const char* body;
    };
    const Greeting hello{"bo", 1};
    // Without a body, post still sends an empty JSON object, while patch and delete send nothing
    // at all. The expected bodies have their keys in sorted order, as the comparison is made on
    // the exact text.
    const Case cases[] = {
        {"post", [&](BaseAPI& c, URL u) { return c.post<Greeting>(hello, u, {}); }, "POST",
         R"({"reply_count":1,"user_name":"bo"})"},
        {"post without body", [](BaseAPI& c, URL u) { return c.post<Greeting>(u, {}); }, "POST", "{}"},
        {"put", [&](BaseAPI& c, URL u) { return c.put<Greeting>(hello, u, {}); }, "PUT",
         R"({"reply_count":1,"user_name":"bo"})"},
        {"patch", [](BaseAPI& c, URL u) { return c.patch<Greeting>(u, {}); }, "PATCH", ""},
        {"delete", [](BaseAPI& c, URL u) { return c.delete_<Greeting>(u, {}); }, "DELETE", ""},
        {"get", [](BaseAPI& c, URL u) { return c.get<Greeting>(u, {}); }, "GET", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The two POST cases build the same path, so the second finds the first one's request
        // already recorded. That is why the count is taken before each call.
        const std::string path = std::string("/scripted/builder-") + c.method;
        const auto url = f.url(path, {ScriptedResponse{.body = reply}});
        const auto before = f.server.requests(path).size();
        const auto outcome = run<Greeting>([&] { return c.call(*f.client, url); });
        ASSERT_TRUE(outcome.isSuccess()) << describe(outcome.error());
        EXPECT_EQ(outcome.value()->userName, "ada");
        EXPECT_EQ(outcome.value()->replyCount, 2);
        const auto received = f.server.requests(path);
        ASSERT_EQ(received.size(), before + 1);
        EXPECT_EQ(received.back().method, c.method);
        EXPECT_EQ(received.back().body, c.body);
        // The JSON content type is expected on every call, also on those with an empty body.
        EXPECT_EQ(received.back().header("Content-Type"), "application/json");
    }
}

TEST(RequestBuilderTests, anUndecodableAnswerIsLoggedAndThrownAndAnUnencodableBodySendsNothing) {
    setUpProcess();
    BuilderFixture f;
    // The query holds a value that must not reach the log; the logged address checked below ends
    // at the path.
    const auto url = f.url("/scripted/empty", {ScriptedResponse{.body = ""}}, "?token=secret");
    takeEvents("api");
    const auto outcome = run<Greeting>([&] { return f.client->get<Greeting>(url, {}); });
    EXPECT_EQ(describe(outcome.error()), "NSCocoaErrorDomain 4864");
    const auto events = takeEvents("api");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "Cannot decode object of type Greeting.");
    EXPECT_EQ(*events[0].attributes->at("ios.request_url").stringValue(), f.server.url("/scripted/empty"));

    // Scripted so that a request would be answered if it were sent. The empty list of requests
    // then shows that encoding failed before anything went out.
    const auto unsent = f.url("/scripted/unencodable", {ScriptedResponse{}});
    const auto refused = run<Greeting>([&] { return f.client->post<Greeting>(Unencodable{}, unsent, {}); });
    EXPECT_EQ(describe(refused.error()), "NSCocoaErrorDomain 4866");
    EXPECT_TRUE(f.server.requests("/scripted/unencodable").empty());
    // Unlike the answer that could not be decoded, a body that cannot be encoded is reported to
    // the caller only.
    EXPECT_TRUE(takeEvents("api").empty());
}

// The caller's bound on the answer, its dropping and the deadline reach
// the session through the submission and the request maker.
TEST(RequestBuilderTests, answerOptionsReachTheSession) {
    setUpProcess();
    BuilderFixture f;
    // Twenty pieces 400 milliseconds apart take about 8 seconds. Each gap is shorter than the 500
    // millisecond deadline, so a limit that started again with each piece would never fire; only
    // one on the whole answer does.
    std::vector<test::StreamedPiece> drip(20, test::StreamedPiece{" ", std::chrono::milliseconds(400)});
    URLSession::DataOptions bounded;
    // The bound is inclusive: 100 bytes pass and 101 fail.
    bounded.maxBodyBytes = 100;
    URLSession::DataOptions dropped;
    // A dropped body is still a success, with 0 bytes of data instead of the 1,000 sent.
    dropped.discardBody = true;
    URLSession::DataOptions timed;
    timed.deadline = std::chrono::milliseconds(500);
    using Policy = BaseAPI::RetryPolicy;
    struct Case {
        const char* name;
        ScriptedResponse answer;
        URLSession::DataOptions options;
        const char* expected;
        // Cases do not retry unless they say so, so the single fetch expected below means
        // something mainly for the one with the standard policy.
        Policy policy = Policy::none;
    };
    const Case cases[] = {
        {"within the bound", {.body = std::string(100, 'x')}, bounded, "100 bytes"},
        {"past the bound", {.body = std::string(101, 'x')}, bounded, "NSURLErrorDomain -1103"},
        // Another attempt would be refused the same way: fetched once.
        {"past the bound, standard policy", {.body = std::string(101, 'x')}, bounded, "NSURLErrorDomain -1103",
         Policy::standard},
        {"dropped", {.body = std::string(1000, 'x')}, dropped, "0 bytes"},
        {"trickling past the deadline", {.pieces = drip}, timed, "NSURLErrorDomain -1001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto url = f.url("/scripted/answer-options", {c.answer});
        // The cases share one path, so the fetches are counted as a difference.
        const auto fetchedBefore = f.server.requests("/scripted/answer-options").size();
        VirtualSleep sleep;
        const auto outcome = run<BaseAPI::DataResponse>([&] {
            return f.client->getDataAndResponse(
                url, BaseAPI::ContentType::json(),
                {.retryPolicy = c.policy, .dataOptions = c.options, .sleep = sleep.function()});
        });
        // Puts success and failure into one text, so that a single column of the table can state
        // either.
        EXPECT_EQ(outcome.isSuccess() ? std::to_string(outcome.value()->data.size()) + " bytes" : describe(outcome.error()),
                  c.expected);
        EXPECT_EQ(f.server.requests("/scripted/answer-options").size() - fetchedBefore, 1u);
    }
}

TEST(RequestBuilderTests, multipartBodiesShareTheProcessBoundaryAndAreNotRetriedAfterAServerError) {
    setUpProcess();
    BuilderFixture f;
    const auto url = f.url("/scripted/upload", {ScriptedResponse{.status = 500}});
    // Counts how often the body is produced. Together with the single request received, it shows
    // that the 500 led to no second attempt.
    int made = 0;
    const auto outcome = run<Greeting>([&] {
        return f.client->postMultipart<Greeting>(url, {}, [&made]() -> Async<BaseAPI::Bytes> {
            ++made;
            // Each part opens with two hyphens and the boundary, and the form closes with two more
            // hyphens after it. The boundary must be the one named in the Content-Type header, or
            // the server could not split the form.
            const std::string body = "--" + multipartBoundary() +
                                     "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhello\r\n--" +
                                     multipartBoundary() + "--\r\n";
            co_return BaseAPI::Bytes(body.begin(), body.end());
        });
    });
    EXPECT_EQ(describe(outcome.error()), "APIError code 500");
    EXPECT_EQ(made, 1);
    const auto received = f.server.requests("/scripted/upload");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].header("Content-Type"), "multipart/form-data; boundary=" + multipartBoundary());
    // The server records the form after parsing it, as name=value lines. Seeing the note here
    // proves that the header and the body agreed on the boundary.
    EXPECT_EQ(received[0].body, "note=hello\n");
}

TEST(RequestBuilderTests, aDownloadLandsAtItsDestinationAndReportsProgressOnTheMainExecutor) {
    setUpProcess();
    BuilderFixture f;
    // The process number keeps test processes that run at the same time apart. The folder is
    // removed first in case an earlier run left one behind.
    const auto folder = std::filesystem::temp_directory_path() / ("builder-download-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    // Neither the folder nor "nested" exists at this point, so the download has to create both.
    const auto destination = URL::fileURL((folder / "nested" / "file.bin").string());
    const auto url = *URL::parse(f.server.url("/bytes/100000"));
    std::vector<BaseAPI::DownloadProgress> reports;
    bool offMain = false;
    // Writes to locals by reference and without a lock, which relies on the reports arriving on
    // the main executor. offMain stays true once a single report arrives elsewhere.
    const auto progress = [&](const BaseAPI::DownloadProgress& report) {
        offMain = offMain || !MainExecutor::shared().isCurrent();
        reports.push_back(report);
    };
    // The second round finds the first one's file in place and must replace it; appending would
    // give 200,000 bytes.
    for (int round = 0; round < 2; ++round) {
        const auto outcome = run<BaseAPI::DownloadResponse>([&] {
            return f.client->download(url, destination, BaseAPI::ContentType::json(), {}, progress);
        });
        ASSERT_TRUE(outcome.isSuccess()) << describe(outcome.error());
        EXPECT_EQ(outcome.value()->destination, destination);
        EXPECT_EQ(std::filesystem::file_size(destination.path()), 100000u);
    }
    // Reports may still be queued when a download returns. Running them here makes the checks
    // below see the last one, and does so while the locals they write to still exist.
    MainExecutor::shared().runUntilIdle();
    EXPECT_FALSE(offMain);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().totalBytesWritten, 100000);
    std::filesystem::remove_all(folder);
}

}  // namespace request_builder_tests
}  // namespace nvk
