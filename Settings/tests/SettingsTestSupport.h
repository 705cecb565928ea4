#pragma once
// Routes the process's logs into one journal (once per process), and what a
// sink sending off the machine gets into a second one; keeps every suite of
// the test process in a temporary folder, and empties the journals.

#include "nvk/Log.h"
#include "nvk/UserDefaults.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nvk::test_support {

struct LoggedEntry {
    std::string kind;  // "info", "error", "critical", "assertion"
    std::string log;
    std::string message;
    ErrorPtr error;
    std::string function;
    std::optional<LogAttributes> attributes;
};

class LogJournal {
public:
    static LogJournal& installed();
    // What the remote sink of every log got, in the same form.
    static LogJournal& remote();
    void add(LoggedEntry entry);
    std::vector<LoggedEntry> entries() const;
    // "kind: message" of one log, in order.
    std::vector<std::string> lines(const std::string& log) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<LoggedEntry> entries_;
};

// A fresh in-memory suite.
std::shared_ptr<UserDefaults> memorySuite();

}  // namespace nvk::test_support
