// A server's account-status body is outside input: decoded as the status
// endpoints do, then through the status cache's binary property list.
#include "ResponseRoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nvk::fuzz::checkStatusResponse(data, size);
    return 0;
}
