/*
 * Checks the parts of the base client that need no server: the text forms of methods, content
 * types and errors, the progress fraction, the logout latch, the settings and the endpoint URLs.
 * Most checks are tables of inputs and expected values. The logout handler and the settings are
 * static state shared by the whole process, so the tests that change them clear them again at
 * their end. The test that reads the log drains the shared journal before the step it checks.
 */
#include "BaseAPITestSupport.h"
#include "nvk/APIEndpointRoots.h"
#include "nvk/APIError.h"
#include "nvk/Async.h"
#include "nvk/BaseAPI.h"
#include "nvk/SettingKey.h"
#include "nvk/UserDefaults.h"

#include <gtest/gtest.h>

namespace nvk {
namespace base_api_tests {

TEST(BaseAPITests, methodsAreTheirExactUpperCaseRawValues) {
    // A round trip through both conversions, so a method added to one of them alone would fail
    // here.
    for (auto method : {BaseAPI::Method::get, BaseAPI::Method::post, BaseAPI::Method::put, BaseAPI::Method::patch,
                        BaseAPI::Method::delete_}) {
        EXPECT_EQ(BaseAPI::method(BaseAPI::rawValue(method)), method);
    }
    EXPECT_EQ(BaseAPI::rawValue(BaseAPI::Method::delete_), "DELETE");
    // Near misses: the lookup neither folds case nor trims spaces, and a real HTTP method outside
    // the enum gives no value.
    for (const char* other : {"get", "Get", "HEAD", "", "GET "}) {
        EXPECT_EQ(BaseAPI::method(other), std::nullopt) << other;
    }
}

TEST(BaseAPITests, contentTypesDescribeTheirHeaderValue) {
    using CT = BaseAPI::ContentType;
    struct Case {
        CT type;
        const char* description;
    };
    // The boundary parameter appears only when a boundary is given; without one the bare type is
    // left, with no trailing semicolon.
    for (const auto& [type, description] : {Case{CT::multipartFormData("abc"), "multipart/form-data; boundary=abc"},
                                            Case{CT::multipartFormData(std::nullopt), "multipart/form-data"},
                                            Case{CT::json(), "application/json"}, Case{CT::audio(), "audio/mpeg"}}) {
        EXPECT_EQ(type.description(), description);
    }
}

TEST(BaseAPITests, downloadProgressHasAFractionOnlyForAKnownTotal) {
    struct Case {
        std::int64_t written, expected;
        std::optional<double> fraction;
    };
    // A total of 0 or -1 gives no fraction, where a plain division would give infinity or a
    // negative share. 300 of 1000 gives 0.3, and 1 of 1 gives exactly 1.0.
    for (const auto& [written, expected, fraction] :
         {Case{300, 1000, 0.3}, Case{300, 0, std::nullopt}, Case{300, -1, std::nullopt}, Case{1, 1, 1.0}}) {
        // bytesWritten stays 1 in all cases, so a fraction taken from the latest chunk instead of
        // the running total would fail: 1 of 1000 is not 0.3.
        const BaseAPI::DownloadProgress progress{.bytesWritten = 1, .totalBytesWritten = written,
                                                 .totalBytesExpectedToWrite = expected};
        EXPECT_EQ(progress.fractionCompleted(), fraction) << written << " of " << expected;
    }
}

TEST(BaseAPITests, deviceCheckErrorsCarryTheirCodesAndTexts) {
    using E = DeviceCheckError;
    struct Case {
        E error;
        std::int64_t code;
        const char* description;
    };
    // A ValidationFailed without values prints -1 and nil in their place. The code belongs to the
    // kind of error and not to its contents: both validation failures have code 2, whatever the
    // status.
    const Case cases[] = {
        {E{E::ValidationFailed{}}, 2, "Failed with error -1, message: nil"},
        {E{E::ValidationFailed{403, "blocked"}}, 2, "Failed with error 403, message: blocked"},
        {E{E::DeviceUnsupported{}}, 0, "Device check is not supported on this device."},
        {E{E::TokenGenerationFailed{}}, 1, "Token generation failed."},
    };
    for (const auto& c : cases) {
        // The wrapper is what gives the error its domain and numeric code, so the checks go
        // through it.
        const TypedError<DeviceCheckError> bridged(c.error);
        EXPECT_EQ(bridged.domain(), "APIClient.DeviceCheckError");
        EXPECT_EQ(bridged.code(), c.code);
        EXPECT_EQ(bridged.description(), c.description);
    }
}

TEST(BaseAPITests, internalErrorsDescribeOnlyTheUserVisibleCases) {
    using C = BaseAPI::InternalRequestErrorCase;
    EXPECT_EQ(BaseAPI::InternalRequestError{C::noURL}.errorDescription(), "An unknown error occurred (Error code 1)");
    EXPECT_EQ(BaseAPI::InternalRequestError{C::certificatePinningFailed}.errorDescription(),
              "The server certificate could not be verified");
    // The two retry signals steer the request flow and have no text for a user, hence the empty
    // description.
    for (auto retry : {C::retryNeededAfterDeviceCheckRefresh, C::retryNeededAfterCredentialRenewal}) {
        const BaseAPI::InternalRequestError error{retry};
        EXPECT_TRUE(error.isRetryNeeded());
        EXPECT_EQ(error.errorDescription(), "");
    }
    EXPECT_FALSE(BaseAPI::InternalRequestError{C::noURL}.isRetryNeeded());
}

TEST(BaseAPITests, onlyShowingARetrySignalToAUserIsReported) {
    using C = BaseAPI::InternalRequestErrorCase;
    base_api_test_support::setUpProcess();
    // Drops what earlier tests logged, so that the counts below cover this test alone.
    base_api_test_support::takeEvents("api");
    // Every internal retry makes one.
    (void)BaseAPI::makeError(C::retryNeededAfterCredentialRenewal);
    EXPECT_EQ(BaseAPI::InternalRequestError{C::noURL}.userVisibleDescription(),
              "An unknown error occurred (Error code 1)");
    // Neither making a retry error nor showing an ordinary one may log. The call also moves the
    // journal position on, so the next take holds just the entry of the call below.
    EXPECT_TRUE(base_api_test_support::takeEvents("api").empty());
    // The caller gets an empty text and no exception; the misuse shows up only as an assertion
    // entry in the log.
    EXPECT_EQ(BaseAPI::InternalRequestError{C::retryNeededAfterDeviceCheckRefresh}.userVisibleDescription(), "");
    const auto events = base_api_test_support::takeEvents("api");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, "assertion");
    EXPECT_EQ(events[0].message, "This error should never be shown to a user");
}

TEST(BaseAPITests, assigningTheLogoutHandlerClearsTheLatch) {
    // The latch is raised first, as otherwise its being down after the assignment would prove
    // nothing.
    BaseAPI::setHasRequestedLogout(true);
    BaseAPI::setOnLogoutRequired([](const APIError&) -> Async<void> { co_return; });
    EXPECT_FALSE(BaseAPI::hasRequestedLogout());
    EXPECT_TRUE(static_cast<bool>(BaseAPI::onLogoutRequired()));

    BaseAPI::setHasRequestedLogout(true);
    // The explicit reset lowers the latch but keeps the handler, unlike assigning a new one.
    BaseAPI::resetHasRequestedLogout();
    EXPECT_FALSE(BaseAPI::hasRequestedLogout());
    EXPECT_TRUE(static_cast<bool>(BaseAPI::onLogoutRequired()));
    // The handler is static, so it is removed again for the tests that run later in this process.
    BaseAPI::setOnLogoutRequired(nullptr);
}

TEST(BaseAPITests, settingsStartUnsetAndKeepWhatIsStored) {
    // These checks need that nothing earlier in the process has stored a value, since the settings
    // are static.
    EXPECT_FALSE(BaseAPI::isStreamingDebugEnabled());
    EXPECT_FALSE(BaseAPI::isSSOLoginRequiredLogoutEnabled());
    EXPECT_EQ(BaseAPI::storefrontCountryCode(), std::nullopt);
    EXPECT_EQ(BaseAPI::applicationStateObserver(), nullptr);
    EXPECT_EQ(BaseAPI::networkStateObserver(), nullptr);
    BaseAPI::setStorefrontCountryCode("SE");
    EXPECT_EQ(BaseAPI::storefrontCountryCode(), "SE");
    // Storing no value puts the country code back to unset for later tests.
    BaseAPI::setStorefrontCountryCode(std::nullopt);

    EXPECT_TRUE(additionalDeviceCheckCookieURLs().empty());

    const auto token = BaseAPI::punchOutInfoToken();
    EXPECT_EQ(token.key(), "punchOutInfoToken");
    // Compares the store with the standard defaults, so the setting is shared and not private to
    // the client.
    EXPECT_EQ(token.store(), UserDefaults::standard());
    EXPECT_TRUE(token.resetsOnLogout);
}

TEST(BaseAPITests, endpointRootsAppendSingleComponentsWithoutATrailingSlash) {
    struct Case {
        URL url;
        const char* path;
    };
    // The whole path is compared, so a doubled or trailing slash fails as well as a wrong
    // component.
    for (const auto& [url, path] : {Case{BaseAPI::backendAPIURL(), "/backend-api"},
                                    Case{BaseAPI::publicAPIURL(), "/public-api"},
                                    Case{BaseAPI::dashboardAPIURL(), "/dashboard"},
                                    Case{statscFlushURL(), "/ces/statsc/flush"}}) {
        EXPECT_EQ(url.path(), path) << url.absoluteString();
        EXPECT_EQ(url.scheme(), "https");
    }
    // Hosts are compared with the root URLs instead of literals, so these checks hold whichever
    // host the roots name.
    EXPECT_EQ(BaseAPI::backendAPIURL().host(), mobileAPIRootURL().host());
    EXPECT_EQ(statscFlushURL().host(), mobileAPIRootURL().host());
    EXPECT_EQ(BaseAPI::dashboardAPIURL().host(), publicAPIRootURL().host());
    EXPECT_EQ(localDevelopmentServerURL().absoluteString(), "http://localhost:5454");
    EXPECT_EQ(staticWebPageURL().path(), "/index.html");
    EXPECT_EQ(chatWebRootURL().scheme(), "https");
}

}  // namespace base_api_tests
}  // namespace nvk
