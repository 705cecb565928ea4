#pragma once
// What a task's load took, from libcurl's timings: one transaction per
// request of a redirect chain, the last one last, and the redirect count.
// A date is absent when the load never reached that step.

#include "nvk/Date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nvk {

struct URLSessionTaskTransactionMetrics {
    std::optional<Date> fetchStartDate;
    std::optional<Date> domainLookupStartDate;
    std::optional<Date> domainLookupEndDate;
    std::optional<Date> connectStartDate;
    std::optional<Date> secureConnectionStartDate;
    std::optional<Date> secureConnectionEndDate;
    std::optional<Date> connectEndDate;
    std::optional<Date> requestStartDate;
    std::optional<Date> requestEndDate;
    std::optional<Date> responseStartDate;
    std::optional<Date> responseEndDate;
    // "http/1.1", "h2", "h3"; absent when no response came.
    std::optional<std::string> networkProtocolName;
    bool isReusedConnection = false;
    std::int64_t countOfRequestHeaderBytesSent = 0;
    std::int64_t countOfRequestBodyBytesSent = 0;
    std::int64_t countOfResponseHeaderBytesReceived = 0;
    std::int64_t countOfResponseBodyBytesReceived = 0;
};

struct URLSessionTaskMetrics {
    std::vector<URLSessionTaskTransactionMetrics> transactionMetrics;
    // Seconds from the start of the load to its end.
    double taskIntervalDuration = 0;
    int redirectCount = 0;
};

}  // namespace nvk
