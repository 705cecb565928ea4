/*
 * Checks how failures become URLError values: curl result codes through the detail mapping
 * functions, and HTTP statuses through URLError::fromResponse. Many expected codes are written as
 * plain numbers, so a renumbered enumerator fails here as well as a wrong mapping. Two further
 * tests cover header lookup on a response and a configuration default that is read from the main
 * bundle. The tests need no server; the bundle test replaces process-wide state and clears it
 * before it ends.
 */
#include "CurlErrorMapping.h"
#include "nvk/Bundle.h"
#include "nvk/PropertyList.h"
#include "nvk/URLError.h"
#include "nvk/URLResponse.h"
#include "nvk/URLSessionConfiguration.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <set>

namespace nvk {
namespace url_error_tests {

using Code = URLError::Code;

// The second argument says whether a network path exists. With true, CURLE_COULDNT_CONNECT keeps
// its own code, -1004; the next test passes false and gets notConnectedToInternet for the same
// curl code.
TEST(CurlErrorMappingTest, MapsTheCodesTheCallersTellApart) {
    struct Case {
        CURLcode curl;
        std::int64_t expected;
    };
    // Several curl codes may share one result: a partial file, a failed send or receive and an
    // empty answer all give -1005. A failed TLS handshake (-1200) stays apart from a certificate
    // that was not accepted (-1202).
    const Case cases[] = {
        {CURLE_ABORTED_BY_CALLBACK, -999},   {CURLE_OPERATION_TIMEDOUT, -1001},
        {CURLE_COULDNT_CONNECT, -1004},      {CURLE_PARTIAL_FILE, -1005},
        {CURLE_RECV_ERROR, -1005},           {CURLE_SEND_ERROR, -1005},
        {CURLE_GOT_NOTHING, -1005},          {CURLE_COULDNT_RESOLVE_HOST, -1003},
        {CURLE_PEER_FAILED_VERIFICATION, -1202}, {CURLE_SSL_CACERT_BADFILE, -1202},
        {CURLE_SSL_PINNEDPUBKEYNOTMATCH, -1202}, {CURLE_SSL_CONNECT_ERROR, -1200},
        {CURLE_TOO_MANY_REDIRECTS, -1007},   {CURLE_UNSUPPORTED_PROTOCOL, -1002},
        {CURLE_URL_MALFORMAT, -1000},        {CURLE_WRITE_ERROR, -3003},
        {CURLE_OUT_OF_MEMORY, -1},           {CURLE_FAILED_INIT, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<std::int64_t>(detail::urlErrorCodeForCurlCode(c.curl, true)), c.expected)
            << curl_easy_strerror(c.curl);
    }
}

TEST(CurlErrorMappingTest, WithoutANetworkPathUnreachableHostsAreOffline) {
    for (CURLcode code : {CURLE_COULDNT_RESOLVE_HOST, CURLE_COULDNT_RESOLVE_PROXY, CURLE_COULDNT_CONNECT}) {
        EXPECT_EQ(detail::urlErrorCodeForCurlCode(code, false), Code::notConnectedToInternet);
    }
    // Failures after the connection was made keep their meaning.
    EXPECT_EQ(detail::urlErrorCodeForCurlCode(CURLE_PARTIAL_FILE, false), Code::networkConnectionLost);
    EXPECT_EQ(detail::urlErrorCodeForCurlCode(CURLE_OPERATION_TIMEDOUT, false), Code::timedOut);
}

TEST(CurlErrorMappingTest, TableHasOneRowPerCurlCode) {
    std::set<int> seen;
    for (const auto& row : detail::curlErrorMappings()) {
        // insert() reports false for a key already in the set, so a second row for the same curl
        // code fails here. A curl code without a row goes unnoticed.
        EXPECT_TRUE(seen.insert(row.curl).second) << curl_easy_strerror(row.curl);
        EXPECT_NE(row.url, Code::unknown);
    }
}

TEST(CurlErrorMappingTest, TaskErrorCarriesDomainFailingURLAndCurlCause) {
    // The text "boom" must end up on the underlying error only; the outer description follows from
    // the mapped code.
    const auto error = detail::makeURLErrorForCurlCode(CURLE_PARTIAL_FILE, "https://example.invalid/a", "boom");
    EXPECT_EQ(error->domain(), "NSURLErrorDomain");
    EXPECT_EQ(error->code(), -1005);
    EXPECT_EQ(error->description(), "The network connection was lost.");
    const auto* urlError = dynamic_cast<const URLError*>(error.get());
    ASSERT_NE(urlError, nullptr);
    EXPECT_EQ(urlError->failingURLString(), "https://example.invalid/a");
    ASSERT_NE(error->underlying(), nullptr);
    EXPECT_EQ(error->underlying()->code(), CURLE_PARTIAL_FILE);
    EXPECT_EQ(error->underlying()->description(), "boom");
    // Rethrown with its type.
    EXPECT_THROW(error->raise(), URLError);
}

TEST(URLErrorFromResponseTest, MapsStatusCodes) {
    const URL url = *URL::parse("https://example.invalid/file");
    struct Case {
        int status;
        std::optional<std::int64_t> code;
    };
    // Only 2xx gives no error, and 199 and 300 pin both edges of that range. 404, 503 and 504 have
    // codes of their own; the other statuses here share -1011.
    const Case cases[] = {{200, std::nullopt}, {204, std::nullopt}, {299, std::nullopt}, {404, -1100},
                          {503, -1008},        {504, -1001},        {500, -1011},        {301, -1011},
                          {199, -1011},        {300, -1011},        {401, -1011}};
    for (const auto& c : cases) {
        const auto error = URLError::fromResponse(HTTPURLResponse(url, c.status, {}));
        // Must be an ASSERT: once both sides agree, an error that is present guarantees that
        // c.code below holds a value.
        ASSERT_EQ(error.has_value(), c.code.has_value()) << c.status;
        if (!error) continue;
        EXPECT_EQ(error->code(), *c.code) << c.status;
        EXPECT_EQ(error->domain(), "NSURLErrorDomain");
        EXPECT_TRUE(error->userInfo().empty());
    }
    // A response that is not HTTP.
    const auto plain = URLError::fromResponse(URLResponse(URL::fileURL("/tmp/x"), 3));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->urlErrorCode(), Code::badServerResponse);
}

TEST(HTTPURLResponseTest, HeaderLookupIgnoresCaseAndJoinsRepeats) {
    const HTTPURLResponse response(*URL::parse("https://example.invalid/"), 200,
                                   {{"Content-Length", "12"}, {"Set-Cookie", "a=1"}, {"set-cookie", "b=2"},
                                    {"Content-Type", "Text/HTML; charset=utf-8"}});
    // Values of repeated fields are joined in the order they arrived, whatever the case of each
    // name.
    EXPECT_EQ(response.value("SET-COOKIE"), "a=1, b=2");
    EXPECT_EQ(response.value("X-Missing"), std::nullopt);
    EXPECT_EQ(response.expectedContentLength(), 12);
    // The type is lower-cased and its parameters are cut off.
    EXPECT_EQ(response.mimeType(), "text/html");
    // A length that is not a number counts as unknown, which is -1.
    EXPECT_EQ(HTTPURLResponse(response.url(), 200, {{"Content-Length", "x1"}}).expectedContentLength(), -1);
}

TEST(URLSessionConfigurationTest, ExtraAuthorityComesFromTheMainBundle) {
    // The process id keeps test processes running at the same time out of each other's directory.
    const auto directory = std::filesystem::temp_directory_path() / ("nvk-bundle-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    PropertyList::Dictionary info;
    info.set("NVKExtraCertificateAuthorityFile", PropertyList("certs/test-ca.pem"));
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Bundle::at() is given the directory.
    std::ofstream(directory / "Info.plist") << PropertyList(info).xmlData();
    Bundle::setMain(Bundle::at(directory));

    // Has to come after setMain(), since the default takes the authority file from the main bundle
    // and resolves its relative path against resourcePath().
    const auto configuration = URLSessionConfiguration::defaultConfiguration();
    ASSERT_TRUE(configuration.extraCertificateAuthorityFile);
    EXPECT_EQ(*configuration.extraCertificateAuthorityFile, Bundle::main()->resourcePath() / "certs/test-ca.pem");
    EXPECT_EQ(configuration.timeoutIntervalForRequest, 60);

    // The main bundle outlives this test, so it is cleared before its directory goes.
    Bundle::setMain(nullptr);
    std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace nvk
