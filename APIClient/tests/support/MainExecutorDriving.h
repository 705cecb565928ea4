#pragma once
// Driving the main executor of an API test: transfers run on other threads
// while the test's main executor runs on a virtual clock.

#include "nvk/Error.h"

#include <functional>
#include <string>

namespace nvk::api_test_support {

// Runs the main executor until done() holds, moving the virtual clock to
// each timer that comes due on the way. beforeAdvance, when given, runs
// before each advance and may end the wait (cancel the request, say).
void drive(const std::function<bool()>& done, const std::function<void()>& beforeAdvance = nullptr);

// "APIError <case> <status>", "<domain> <code>" or "none".
std::string describe(const ErrorPtr& error);

}  // namespace nvk::api_test_support
