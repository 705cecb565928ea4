/*
 * Checks the API error type: which cases may be retried, what code, text and data each one
 * reports, and which case the body of a failed response leads to. Two builders supply most of the
 * errors, one through fromResponse for a plain status and one by filling in the Cloudflare case
 * directly. Where the body has to pick the case, fromFailedResponse is called instead. The last
 * tests read a request ID from a header and a NorvIKAPIError from the bytes an error has kept.
 */
#include "APICoreTestSupport.h"

#include "nvk/APIError.h"
#include "nvk/NorvIKAPIError.h"
#include "nvk/URLResponse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace nvk;

namespace api_error_tests {

using test_support::bytesOf;

// Built once and shared, so errors from separate calls hold the same URL and the equality tests
// differ only in the field they vary. The dereference relies on the literal being a valid URL.
const URL& requestURL() {
    static const URL url = *URL::parse("https://mobile.norvik.example/backend-api/me");
    return url;
}

// The request ID is abc unless given. Passing nullopt makes an error without one, which the
// localized text shows as an empty place: (404, ).
APIError codeError(int status, std::optional<std::string> requestID = std::string("abc"), std::string body = "") {
    std::optional<APIRequestID> id;
    if (requestID) id = APIRequestID(*requestID);
    return APIError::fromResponse(status, bytesOf(body), id, requestURL(), std::nullopt);
}

// Filled in directly with no body to decode, so a test can pair this case with a status of its
// choice. Unlike codeError, it has no request ID by default.
APIError cloudflareError(int status, std::optional<std::string> requestID = std::nullopt) {
    std::optional<APIRequestID> id;
    if (requestID) id = APIRequestID(*requestID);
    return APIError(APIError::Cloudflare{status, CloudflareError{"Access denied", std::nullopt}, id, requestURL()});
}

TEST(APIErrorTests, RetryAnswersByStatusAndCase) {
    struct Case {
        int status;
        bool retryable;
        bool nonIdempotent;
    };
    // The two answers are independent. 500 and 504 may be retried, but not when repeating the
    // request could apply it twice; 408 is the other way round, and 502 and 503 allow both. 429,
    // 404, 400 and 499 allow neither. 302 and 0 are retryable although they are not server errors.
    const std::vector<Case> codes = {
        {503, true, true}, {502, true, true},   {500, true, false},  {504, true, false}, {408, false, true},
        {429, false, false}, {404, false, false}, {400, false, false}, {499, false, false}, {302, true, false},
        {0, true, false},
    };
    for (const auto& c : codes) {
        const auto error = codeError(c.status);
        EXPECT_EQ(error.isRetryable(), c.retryable) << c.status;
        EXPECT_EQ(error.isRetryableForNonIdempotentRequest(), c.nonIdempotent) << c.status;
    }
    // Two of these carry status 503, which allows both kinds of retry in the table above. It is
    // therefore the case, and not the status, that rules a retry out here.
    const std::vector<APIError> neverRetried = {
        cloudflareError(503),
        APIError(APIError::Failwhale{"busy"}),
        APIError(APIError::NotHTTPResponse{}),
        APIError::fromFailedResponse(503, bytesOf(R"({"detail":{"code":"token_expired"}})"), std::nullopt,
                                     requestURL(), std::nullopt),
    };
    for (const auto& error : neverRetried) {
        EXPECT_FALSE(error.isRetryable()) << error.caseName();
        EXPECT_FALSE(error.isRetryableForNonIdempotentRequest()) << error.caseName();
    }
}

TEST(APIErrorTests, BridgedDomainCodeAndUserInfo) {
    struct Case {
        APIError error;
        std::int64_t code;
        std::optional<int> statusCode;
        std::string type;
        bool hasData;
    };
    // Cases without an HTTP status report a fixed code, 119 for failwhale and 418 for
    // notHTTPResponse, while statusCode stays empty. Code 418 thus does not mean a response with
    // that status. Data is present where the error was made from response bytes, even empty ones
    // as in codeError(404).
    const std::vector<Case> cases = {
        {codeError(404), 404, 404, "code", true},
        {APIError(APIError::Failwhale{std::nullopt}), 119, std::nullopt, "failwhale", false},
        {cloudflareError(403), 403, 403, "cloudflare", false},
        {APIError::fromFailedResponse(401, bytesOf(R"({"detail":{"code":"token_expired"}})"), std::nullopt,
                                      requestURL(), std::nullopt),
         401, 401, "conversationDetail", true},
        {APIError(APIError::NotHTTPResponse{}), 418, std::nullopt, "notHTTPResponse", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.domain(), "APIError");
        EXPECT_EQ(c.error.code(), c.code) << c.type;
        EXPECT_EQ(c.error.statusCode(), c.statusCode) << c.type;
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(c.error.userInfo(), (ErrorUserInfo{{"type", c.type}}));
        EXPECT_EQ(c.error.responseData() != nullptr, c.hasData) << c.type;
        EXPECT_EQ(c.error.description(), c.error.localizedDescription());
    }
}

TEST(APIErrorTests, LocalizedDescriptions) {
    struct Case {
        APIError error;
        std::string text;
    };
    // The status picks the sentence, and the tail holds status and request ID: 503 with abc ends
    // in (503, abc). 429 has a sentence of its own, and 302 shares the one for 404. The failwhale
    // text is fixed, so "hidden" does not appear, whereas the Cloudflare case shows its own
    // details in front of the tail.
    const std::vector<Case> cases = {
        {codeError(503), "The server is having problems. Please try again later. (503, abc)"},
        {codeError(500, std::nullopt), "The server is having problems. Please try again later. (500, )"},
        {codeError(429), "You've made too many requests. Please try again later. (429, abc)"},
        {codeError(404, std::nullopt), "There is a problem with your request. (404, )"},
        {codeError(302), "There is a problem with your request. (302, abc)"},
        {APIError(APIError::Failwhale{"hidden"}), "The server is overloaded. Please try again later."},
        {cloudflareError(403), "Access denied (403, )"},
        {cloudflareError(502, "r1"), "Access denied (502, r1)"},
        {APIError(APIError::NotHTTPResponse{}), "The response is invalid. Please try again."},
        // A detail error with a description of its own, and one without.
        {APIError::fromFailedResponse(400, bytesOf(R"({"detail":{"error":{"message":"Token gone"}}})"),
                                      APIRequestID("x"), requestURL(), std::nullopt),
         "Token gone"},
        {APIError::fromFailedResponse(401, bytesOf(R"({"detail":{"code":"token_expired"}})"), APIRequestID("x"),
                                      requestURL(), std::nullopt),
         "There is a problem with your request. (401, x)"},
        // An empty message is no description: the status text stands in.
        {APIError::fromFailedResponse(400, bytesOf(R"({"detail":{"error":{"message":"","code":""}}})"),
                                      APIRequestID("x"), requestURL(), std::nullopt),
         "There is a problem with your request. (400, x)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.localizedDescription(), c.text) << c.error.caseName();
}

TEST(APIErrorTests, FailedResponsesTryTheBodiesInOrder) {
    struct Case {
        const char* body;
        const char* caseName;
    };
    // The Cloudflare body is tried first, then the detail body, and the plain code case takes the
    // rest. With cfDetails at 42 the first step fails, as it needs text, and the detail body is
    // used. A detail that is only a string fits neither shape, so it ends as code even though it
    // is valid JSON.
    const std::vector<Case> cases = {
        // cfDetails wins even when a detail body is there too.
        {R"({"cfDetails":"blocked","detail":{"code":"token_expired"}})", "cloudflare"},
        {R"({"cf_details":"blocked","type":"waf"})", "cloudflare"},
        {R"({"cfDetails":42,"detail":{"code":"token_expired"}})", "conversationDetail"},
        {R"({"detail":[{"msg":"bad","type":"value_error"}]})", "conversationDetail"},
        {R"({"detail":"plain text"})", "code"},
        {R"({"error":{"message":"nope"}})", "code"},
        {"<html>502 Bad Gateway</html>", "code"},
        {"", "code"},
    };
    for (const auto& c : cases) {
        const auto error = APIError::fromFailedResponse(502, bytesOf(c.body), std::nullopt, requestURL(), "text/html");
        EXPECT_EQ(error.caseName(), c.caseName) << c.body;
        // The Cloudflare case keeps no body bytes, so the comparison runs only where there are
        // some.
        if (const auto* data = error.responseData()) {
            EXPECT_EQ(*data, bytesOf(c.body));
        }
    }
}

TEST(APIErrorTests, FromResponseKeepsBytesAndDecodesTextLossily) {
    // 0xFF cannot occur in UTF-8, and E2 82 starts a three-byte character that '!' cuts short.
    // Each of the two faults becomes one U+FFFD, written EF BF BD, so the two cut-off bytes share
    // a single mark. C3 A9 is complete and stays. The raw bytes are kept beside the text
    // unchanged.
    const std::vector<std::uint8_t> body = {'o', 'k', 0xFF, ' ', 0xE2, 0x82, '!', 0xC3, 0xA9};
    const auto error = APIError::fromResponse(500, body, std::nullopt, requestURL(), "text/plain");
    const auto& code = std::get<APIError::Code>(error.value());
    EXPECT_EQ(code.data, body);
    // A hex escape runs on for as long as hex digits follow, so the literal works because a space
    // and '!' come after the two BD bytes.
    EXPECT_EQ(code.response, "ok\xEF\xBF\xBD \xEF\xBF\xBD!\xC3\xA9");
    EXPECT_EQ(code.mimeType, "text/plain");
    EXPECT_EQ(code.url, requestURL());
    EXPECT_FALSE(code.requestID);
}

TEST(APIErrorTests, EqualityAndTooManyRequests) {
    // The body and the request ID both count towards equality, and a missing ID or message differs
    // from one that is there.
    EXPECT_EQ(codeError(404, "a", "x"), codeError(404, "a", "x"));
    EXPECT_NE(codeError(404, "a", "x"), codeError(404, "a", "y"));
    EXPECT_NE(codeError(404, "a"), codeError(404, std::nullopt));
    EXPECT_NE(APIError(APIError::Failwhale{"a"}), APIError(APIError::Failwhale{std::nullopt}));
    EXPECT_EQ(APIError(APIError::NotHTTPResponse{}), APIError(APIError::NotHTTPResponse{}));

    EXPECT_TRUE(isTooManyRequests(codeError(429)));
    EXPECT_TRUE(isTooManyRequests(cloudflareError(429)));
    EXPECT_FALSE(isTooManyRequests(cloudflareError(503)));
    // The number alone is not enough: an error of another domain with code 429 is refused.
    EXPECT_FALSE(isTooManyRequests(Error("Other", 429)));
    // Thrown and caught as a platform error, it keeps its type.
    const ErrorPtr kept = capture([] { codeError(429).raise(); });
    ASSERT_NE(kept, nullptr);
    // The argument is a plain Error reference, so true here means that the API error's type
    // survived being thrown and captured.
    EXPECT_TRUE(isTooManyRequests(*kept));
}

TEST(APIErrorTests, RequestIDHeaderAndConstants) {
    // The header's capitals differ from the lower-case constant checked below, so the lookup has
    // to ignore case. Without the header the result is empty, not an ID with empty text.
    const HTTPURLResponse with(requestURL(), 500, {{"Content-Type", "text/plain"}, {"X-NVK-Request-Id", "r-1"}});
    const HTTPURLResponse without(requestURL(), 500, {});
    EXPECT_EQ(requestID(with), APIRequestID("r-1"));
    EXPECT_FALSE(requestID(without));
    EXPECT_EQ(APIHTTPHeader::requestID, "x-nvk-request-id");
    EXPECT_EQ(userAlreadyExistsErrorCode, "user_already_exists");
    EXPECT_EQ(tokenInvalidatedErrorCode, "token_invalidated");
    EXPECT_EQ(tokenRevokedErrorCode, "token_revoked");
    EXPECT_EQ(requireSSOLoginErrorCode, "require_sso_login");
}

TEST(APIErrorTests, NorvIKAPIErrorFromAnAPIError) {
    // The error is decoded from the bytes that the code case keeps. A Cloudflare error has no such
    // bytes and "not json" cannot be decoded, so both give an empty result rather than an
    // exception.
    const auto envelope = codeError(401, std::nullopt, R"({"error":{"message":"m","code":"token_revoked"}})");
    const auto decoded = NorvIKAPIError::fromAPIError(envelope);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->error.code, "token_revoked");
    // fromError accepts a general Error and first has to find an API error in it, so one from
    // another domain gives nothing.
    EXPECT_TRUE(NorvIKAPIError::fromError(envelope));
    EXPECT_FALSE(NorvIKAPIError::fromAPIError(cloudflareError(401)));
    EXPECT_FALSE(NorvIKAPIError::fromAPIError(codeError(401, std::nullopt, "not json")));
    EXPECT_FALSE(NorvIKAPIError::fromError(Error("Other", 1)));
}

}  // namespace api_error_tests
