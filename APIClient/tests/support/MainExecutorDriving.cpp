#include "MainExecutorDriving.h"

#include "nvk/APIError.h"
#include "nvk/MainExecutor.h"

namespace nvk::api_test_support {

void drive(const std::function<bool()>& done, const std::function<void()>& beforeAdvance) {
    auto& main = MainExecutor::shared();
    while (!done()) {
        // Wait (in real time) until the operation has finished or has put a
        // timer on the virtual clock.
        if (!main.runUntil([&] { return done() || main.pendingTimerCount() > 0; })) return;
        if (done()) return;
        if (beforeAdvance) beforeAdvance();
        if (const auto next = main.timeUntilNextTimer()) main.advance(*next);
    }
}

std::string describe(const ErrorPtr& error) {
    if (!error) return "none";
    if (const auto* apiError = dynamic_cast<const APIError*>(error.get())) {
        return "APIError " + std::string(apiError->caseName()) + " " + std::to_string(apiError->code());
    }
    return error->domain() + " " + std::to_string(error->code());
}

}  // namespace nvk::api_test_support
