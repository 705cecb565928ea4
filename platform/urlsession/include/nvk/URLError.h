#pragma once
// The URL-loading error: an nvk::Error in the platform domain
// "NSURLErrorDomain" whose code is one of URLError::Code. The URL session
// fails tasks with it; URLError::fromResponse() turns an unsuccessful HTTP
// response into one.
//
// A plain immutable value; safe to share across threads.

#include "nvk/Error.h"

#include <cstdint>
#include <optional>
#include <string>

namespace nvk {

class URLResponse;

class URLError final : public Error {
public:
    // The platform's numbering, unchanged.
    enum class Code : std::int64_t {
        unknown = -1,
        cancelled = -999,
        badURL = -1000,
        timedOut = -1001,
        unsupportedURL = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        dnsLookupFailed = -1006,
        httpTooManyRedirects = -1007,
        resourceUnavailable = -1008,
        notConnectedToInternet = -1009,
        redirectToNonExistentLocation = -1010,
        badServerResponse = -1011,
        userCancelledAuthentication = -1012,
        userAuthenticationRequired = -1013,
        zeroByteResource = -1014,
        cannotDecodeRawData = -1015,
        cannotDecodeContentData = -1016,
        cannotParseResponse = -1017,
        requestBodyStreamExhausted = -1021,
        fileDoesNotExist = -1100,
        fileIsDirectory = -1101,
        noPermissionsToReadFile = -1102,
        dataLengthExceedsMaximum = -1103,
        secureConnectionFailed = -1200,
        serverCertificateHasBadDate = -1201,
        serverCertificateUntrusted = -1202,
        serverCertificateHasUnknownRoot = -1203,
        serverCertificateNotYetValid = -1204,
        clientCertificateRejected = -1205,
        clientCertificateRequired = -1206,
        cannotLoadFromNetwork = -2000,
        cannotCreateFile = -3000,
        cannotOpenFile = -3001,
        cannotCloseFile = -3002,
        cannotWriteToFile = -3003,
        cannotRemoveFile = -3004,
        cannotMoveFile = -3005,
    };

    // The user-info key under which a task's error carries its URL.
    static constexpr const char* kFailingURLStringKey = "NSErrorFailingURLStringKey";

    explicit URLError(Code code, std::string description = {}, ErrorUserInfo userInfo = {},
                      ErrorPtr underlying = nullptr);

    Code urlErrorCode() const noexcept { return static_cast<Code>(code()); }
    // The URL the failed task was loading, when the error names one.
    std::optional<std::string> failingURLString() const;

    // The error for an unsuccessful response, with empty user info: none
    // for an HTTP status from 200 to 299; 404 gives fileDoesNotExist, 503
    // resourceUnavailable, 504 timedOut, any other status (and a response
    // that is not HTTP) badServerResponse.
    static std::optional<URLError> fromResponse(const URLResponse& response);

    [[noreturn]] void raise() const override { throw *this; }
    ErrorPtr clone() const override { return std::make_shared<URLError>(*this); }
};

}  // namespace nvk
