#pragma once
// Device attestation: a device token from the platform's attestation
// provider is exchanged at the maker's API for attestation cookies, which
// the client's URL session then sends with later requests.
//
// - The device-check refresh (root + "/devicecheck") yields "_devicecheck",
//   which the account-agnostic client requires on every request to the
//   backend host.
// - The pre-auth refresh (root + "/preauth_devicecheck") yields
//   "_preauth_devicecheck" and a verdict (PreauthDeviceCheckFlag).
//
// Each refresh is single-flight for the process: callers that arrive while
// one runs await it and share its outcome. Tokens come from one
// first-in-first-out queue, one generation at a time, each caller its own.
//
// There is no attestation service on this platform: the default provider
// reports unsupported, so every refresh fails with deviceUnsupported (and
// so do the requests that need the cookie). A host application with a
// provider installs it with setDeviceAttestationProvider().

#include "nvk/Async.h"
#include "nvk/BaseAPI.h"
#include "nvk/HTTPCookieStorage.h"
#include "nvk/URL.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvk {

class Decoder;
class Encoder;

enum class PreauthDeviceCheckFlag { flagged, notFlagged, unknown };
std::string_view rawValue(PreauthDeviceCheckFlag flag);

// What the platform's attestation service offers.
class DeviceAttestationProvider {
public:
    virtual ~DeviceAttestationProvider() = default;
    virtual bool isSupported() const = 0;
    // One device token. Throws DeviceAttestationProviderError (or anything
    // else the service fails with).
    virtual Async<std::vector<std::uint8_t>> generateToken() = 0;
};

struct DeviceAttestationProviderError {
    static constexpr std::string_view errorDomain = "DeviceAttestation";
    enum class Code { unknownSystemFailure = 0, featureUnsupported = 1 };
    Code value = Code::unknownSystemFailure;
    std::int64_t errorCode() const { return static_cast<std::int64_t>(value); }
    std::string errorDescription() const;
    bool operator==(const DeviceAttestationProviderError&) const = default;
};

// The provider of this platform: never supported.
class UnsupportedDeviceAttestationProvider final : public DeviceAttestationProvider {
public:
    bool isSupported() const override { return false; }
    Async<std::vector<std::uint8_t>> generateToken() override;
};

// The process-wide provider (UnsupportedDeviceAttestationProvider until
// set). Any thread.
std::shared_ptr<DeviceAttestationProvider> deviceAttestationProvider();
void setDeviceAttestationProvider(std::shared_ptr<DeviceAttestationProvider> provider);

// `generateDeviceCheckToken()`: a token from the process-wide queue, in
// standard base64. Throws DeviceCheckError deviceUnsupported or
// tokenGenerationFailed.
Async<std::string> generateDeviceCheckToken();

// The request and response bodies (camelCase keys; the API coders write
// snake case). Absent optionals are not written.
struct RefreshDeviceCheckRequest {
    std::string deviceToken;
    std::optional<std::string> bundleId;
    std::optional<std::string> deviceId;
    void encode(Encoder& encoder) const;
};
struct RefreshPreauthDeviceCheckRequest {
    std::string deviceToken;
    std::optional<std::string> bundleId;
    std::string deviceId;
    bool requestFlag = true;
    void encode(Encoder& encoder) const;
};
struct RefreshDeviceCheckResponse {
    bool isOk = false;
    std::optional<std::int64_t> statusCode;
    std::optional<std::string> description;
    static RefreshDeviceCheckResponse decode(Decoder& decoder);
};
struct RefreshPreauthDeviceCheckResponse {
    bool isOk = false;
    std::optional<std::int64_t> statusCode;
    std::optional<std::string> description;
    std::optional<bool> flagIsOk;
    std::optional<std::int64_t> flagStatusCode;
    std::optional<bool> flag;
    static RefreshPreauthDeviceCheckResponse decode(Decoder& decoder);
    // The verdict of a response whose isOk is true.
    PreauthDeviceCheckFlag verdict() const;
};

// "com.norvik.chat", "com.norvik.kavel" or none, by BuildInfo's application.
std::optional<std::string> deviceCheckBundleID();

inline constexpr std::string_view deviceCheckCookieName = "_devicecheck";
inline constexpr std::string_view preauthDeviceCheckCookieName = "_preauth_devicecheck";

// The attestation operations of one client of the BaseAPI family: its
// request maker's cookie store and its POST builder. backendRoot is the
// root the refresh URLs hang off and whose host needs the cookie
// (BaseAPI::backendAPIURL() for every client of the application). The
// client must be held by a std::shared_ptr: a refresh keeps it while it
// runs.
class DeviceCheckAPI {
public:
    DeviceCheckAPI(BaseAPI& client, URL backendRoot);

    const URL& backendRoot() const { return backendRoot_; }
    // Made once: every signed request asks for it.
    const URL& refreshURL() const { return refreshURL_; }
    URL preauthRefreshURL() const;

    // Performs or joins the process's device-check refresh (main executor).
    Async<void> refreshDeviceCheck();
    // The first unexpired "_devicecheck" cookie of the refresh URL.
    std::optional<HTTPCookie> validDeviceCheckCookie() const;
    // The URL is on the backend host and is not the refresh URL.
    bool shouldPerformDeviceCheck(const URL& url) const;
    void propagateDeviceCheckCookieToAdditionalDomains() const;
    // A copy of the cookie for the chat web host (path "/", secure, the
    // cookie's expiry or 24 hours from now).
    std::optional<HTTPCookie> createWebViewDeviceCheckCookie() const;
    // "devicecheck.result" (value 1, tag "success") on the "api" log.
    static void logDeviceCheckResult(bool success);

    // Performs or joins the process's pre-auth refresh.
    Async<PreauthDeviceCheckFlag> refreshPreAuthDeviceCheckAndReturnFlag();
    std::optional<std::string> preauthDeviceCheckCookieValue() const;

private:
    std::shared_ptr<HTTPCookieStorage> cookieStorage() const;

    BaseAPI& client_;
    URL backendRoot_;
    URL refreshURL_;
};

// `PreauthCookieFetchingAPI`.
class PreauthCookieFetchingAPI {
public:
    virtual ~PreauthCookieFetchingAPI() = default;
    virtual Async<PreauthDeviceCheckFlag> refreshPreAuthDeviceCheckAndReturnFlag() = 0;
    virtual std::optional<std::string> preauthDeviceCheckCookieValue() = 0;
};

}  // namespace nvk
