#pragma once
// From libcurl's result codes to the URL-loading error codes.

#include "nvk/URLError.h"

#include <curl/curl.h>

#include <span>
#include <string>

namespace nvk::detail {

struct CurlErrorMapping {
    CURLcode curl;
    URLError::Code url;
};

// The whole table; codes not listed map to URLError::Code::unknown.
std::span<const CurlErrorMapping> curlErrorMappings();

// When the machine has no network path at all (no default route), a
// failure to resolve or reach a host is notConnectedToInternet, as on the
// platform; otherwise the table decides.
URLError::Code urlErrorCodeForCurlCode(CURLcode code, bool hasNetworkPath);

// The platform's text for a code.
std::string describeURLErrorCode(URLError::Code code);

// A task's failure: the mapped code, the failing URL in the user info and
// the libcurl code and message as the underlying error.
ErrorPtr makeURLErrorForCurlCode(CURLcode code, const std::string& failingURL, const char* curlMessage);

// Whether the kernel routing tables hold a default route on an interface
// other than loopback (IPv4 or IPv6). Reads /proc; a few microseconds.
bool hasNetworkPath();
// For tests: hasNetworkPath() answers probe() instead; null restores it.
void setNetworkPathProbe(bool (*probe)());

}  // namespace nvk::detail
