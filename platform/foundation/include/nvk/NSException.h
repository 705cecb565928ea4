#pragma once
// The platform's exception object: a name, a reason and the return
// addresses of the stack that raised it. Reported to crash reporting as a
// non-fatal exception; never thrown by the system.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nvk {

struct NSException {
    std::string name;
    std::optional<std::string> reason;
    std::vector<std::uintptr_t> callStackReturnAddresses{};
};

}  // namespace nvk
