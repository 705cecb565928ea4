#pragma once
// Captures the entries of the process-wide logs for a test. The first
// capture configures the process-wide logs with a sink that forwards to
// whichever capture is current; entries made while none is current are
// dropped.

#include "nvk/Log.h"

#include <memory>
#include <string>
#include <vector>

namespace nvk::test_support {

struct CapturedLogEntry {
    std::string logName;
    LogLevel level = LogLevel::info;
    std::string message;
};

class CapturedLogEntries {
public:
    CapturedLogEntries();
    ~CapturedLogEntries();
    CapturedLogEntries(const CapturedLogEntries&) = delete;
    CapturedLogEntries& operator=(const CapturedLogEntries&) = delete;

    std::vector<CapturedLogEntry> entries() const;
    // The messages of one log, in order.
    std::vector<std::string> messages(const std::string& logName) const;

    struct Store;

private:
    std::shared_ptr<Store> store_;
};

}  // namespace nvk::test_support
