#pragma once

// What the API client's fuzz targets set before their first input: nothing
// waits in the logs' queue, and metrics are off. The facade then records
// nothing, so no input ends with a batch or its drain still holding memory
// (which would run the leak check, a full heap scan, after every input).
// Set on the first input rather than at start-up, so that a binary holding
// other fuzz targets as well leaves their logs and metrics as they were.

#include "nvk/Log.h"
#include "nvk/Statsc.h"

#include <memory>

namespace api_client_fuzz {

inline void quietLogsAndMetricsOnce() {
    struct MetricsOff final : nvk::StatscPolicy {
        bool isEnabled() const override { return false; }
    };
    static const bool configured = [] {
        nvk::Log::configure({}, {}, {});
        nvk::Statsc::setPolicy(std::make_shared<MetricsOff>());
        return true;
    }();
    (void)configured;
}

}  // namespace api_client_fuzz
