/*
 * Checks how a response is sorted and how the API's host and root URLs are worked out. Sorting has
 * two separate results: the request type comes from comparing the URL with a root, the error type
 * from the status and the body. Both run over tables. The host comes from a property list
 * dictionary, with a fixed default when the entry is missing or unusable.
 */
#include "APICoreTestSupport.h"

#include "nvk/APIEndpointRoots.h"
#include "nvk/APIResponse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace nvk;

namespace api_response_tests {

using test_support::bytesOf;
using PublicAPI = APIResponse::RequestType::PublicAPI;

TEST(APIResponseTests, RequestTypes) {
    const URL root = publicAPIURL();
    struct Case {
        std::string url;
        std::optional<PublicAPI> endpoint;
    };
    // The path decides. Another host, scheme or port, a query or a fragment makes no difference,
    // as long as the path is the root's path followed by the endpoint's. A v2 ending or a
    // /backend-api prefix breaks the match.
    const std::vector<Case> cases = {
        {root.absoluteString() + "/mobile/server_status/v1", PublicAPI::failWhale},
        {root.absoluteString() + "/mobile/server_status/v1?platform=mac#top", PublicAPI::failWhale},
        {"https://elsewhere.example/public-api/mobile/server_status/v1", PublicAPI::failWhale},
        {"http://elsewhere.example:8080/public-api/mobile/app_support_status/v1", PublicAPI::sunset},
        {root.absoluteString() + "/mobile/server_status/v2", std::nullopt},
        {"https://mobile.norvik.example/backend-api/mobile/server_status/v1", std::nullopt},
        {"https://mobile.norvik.example/", std::nullopt},
    };
    for (const auto& c : cases) {
        const URL url = *URL::parse(c.url);
        const auto type = classifyRequestType(url, root);
        EXPECT_EQ(type.publicAPIEndpoint(), c.endpoint) << c.url;
        // A URL that matches no endpoint has to come back unchanged as a plain API request.
        if (!c.endpoint) {
            ASSERT_NE(type.apiURL(), nullptr) << c.url;
            EXPECT_EQ(*type.apiURL(), url);
        }
    }
    EXPECT_EQ(APIResponse::RequestType::path(PublicAPI::failWhale), "/mobile/server_status/v1");
    EXPECT_EQ(APIResponse::RequestType::path(PublicAPI::sunset), "/mobile/app_support_status/v1");
}

TEST(APIResponseTests, ErrorTypes) {
    const std::string geo = R"({"error":{"message":"Nope","code":"unsupported_country_region_territory"}})";
    const std::string geoWithoutMessage = R"({"error":{"code":"unsupported_country_region_territory"}})";
    using ErrorType = APIResponse::ErrorType;
    struct Case {
        int status;
        std::optional<std::string> body;
        std::optional<ErrorType> expected;
    };
    // Only the 200 row counts as success; 201 and 204 come out as other. A 500 or 403 without a
    // body has no error type, so an empty errorType does not mean that the request succeeded. The
    // country refusal needs both status 403 and its own code: the same body under 451 is other.
    const std::vector<Case> cases = {
        {200, "{}", std::nullopt},
        {201, "{}", ErrorType::other(bytesOf("{}"))},
        {204, "", ErrorType::other({})},
        {500, std::nullopt, std::nullopt},
        {403, std::nullopt, std::nullopt},
        {403, geo, ErrorType::cloudFlareGeoIp({"Nope", CloudFlareErrorType::unsupportedCountry})},
        {403, geoWithoutMessage, ErrorType::cloudFlareGeoIp({std::nullopt, CloudFlareErrorType::unsupportedCountry})},
        {403, R"({"error":{"code":"other"}})", ErrorType::other(bytesOf(R"({"error":{"code":"other"}})"))},
        {403, "not json", ErrorType::other(bytesOf("not json"))},
        {451, geo, ErrorType::other(bytesOf(geo))},
    };
    test_support::apiLogJournal();
    // Empties the journal first, so that the check after the loop covers only these
    // classifications.
    test_support::takeLogEvents("api");
    for (const auto& c : cases) {
        std::optional<std::vector<std::uint8_t>> body;
        if (c.body) body = bytesOf(*c.body);
        // The body goes in by pointer, with null for none. That keeps a missing body apart from an
        // empty one: the 204 row passes an empty vector and gets other with no bytes.
        const auto response =
            classifyAPIResponse(*URL::parse("https://h.example/x"), c.status, body ? &*body : nullptr);
        EXPECT_EQ(response.statusCode, c.status);
        EXPECT_EQ(response.errorType, c.expected) << c.status << " " << c.body.value_or("(none)");
    }
    // Bodies that merely do not match are not logged.
    EXPECT_TRUE(test_support::takeLogEvents("api").empty());
}

TEST(APIResponseTests, ErrorTypeEquality) {
    using ErrorType = APIResponse::ErrorType;
    EXPECT_EQ(ErrorType::other(bytesOf("a")), ErrorType::other(bytesOf("a")));
    EXPECT_NE(ErrorType::other(bytesOf("a")), ErrorType::other(bytesOf("b")));
    // Both sides hold default contents, so only the case tells them apart.
    EXPECT_NE(ErrorType::other({}), ErrorType::cloudFlareGeoIp({}));
    EXPECT_NE(ErrorType::cloudFlareGeoIp({"a", {}}), ErrorType::cloudFlareGeoIp({std::nullopt, {}}));
}

TEST(APIResponseTests, EndpointRootsFromTheInformationDictionary) {
    EXPECT_EQ(publicAPIURL().lastPathComponent(), "public-api");
    // The root has no slash at its end, so adding a path that begins with one, as the request type
    // cases do, gives no doubled slash.
    EXPECT_FALSE(publicAPIURL().hasDirectoryPath());
    EXPECT_EQ(publicAPIURL().scheme(), "https");
    EXPECT_EQ(publicAPIURL().host(), mobileAPIRootURL().host());

    PropertyList::Dictionary info;
    EXPECT_EQ(mobileAPIHost(&info), "mobile.norvik.example");
    EXPECT_EQ(mobileAPIHost(nullptr), "mobile.norvik.example");
    for (const char* bad : {"", "a b", "host/path", "user@host", "host?q"}) {
        PropertyList::Dictionary wrong{{"NVKMobileAPIHost", bad}};
        EXPECT_EQ(mobileAPIHost(&wrong), "mobile.norvik.example") << bad;
    }
    PropertyList::Dictionary set{{"NVKMobileAPIHost", "127.0.0.1:8443"}};
    EXPECT_EQ(mobileAPIHost(&set), "127.0.0.1:8443");
}

}  // namespace api_response_tests
