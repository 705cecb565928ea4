#pragma once
// What is reported through the concurrency misuse handler (a callback that
// threw, among others) while one of these is alive; the previous handler
// comes back when it goes. Reports may come from any thread.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "nvk/ConcurrencyDiagnostics.h"

namespace nvk::test {

class MisuseReports {
public:
    MisuseReports()
        : previous_(setConcurrencyMisuseHandler([this](std::string_view message) {
              std::lock_guard lock(mutex_);
              reports_.emplace_back(message);
          })) {}
    ~MisuseReports() { setConcurrencyMisuseHandler(std::move(previous_)); }
    MisuseReports(const MisuseReports&) = delete;
    MisuseReports& operator=(const MisuseReports&) = delete;

    std::vector<std::string> taken() const {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        reports_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> reports_;
    ConcurrencyMisuseHandler previous_;
};

}  // namespace nvk::test
