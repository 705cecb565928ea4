// A server's account-settings body is outside input: decoded as the
// settings endpoint does, then through the settings cache's plain JSON.
#include "ResponseRoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nvk::fuzz::checkSettingsResponse(data, size);
    return 0;
}
