// A server's account-settings body is outside input: decoded as the
// settings endpoint does, then through the settings cache's plain JSON.
#include "ResponseRoundTrip.h"
#include "nvk/AccountSettingsResponse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nvk::fuzz::checkResponse<nvk::AccountSettingsResponse>(data, size, nvk::fuzz::Precision::afterOneRoundTrip, [](const nvk::AccountSettingsResponse& value) {
        return nvk::JSONDecoder().decode<nvk::AccountSettingsResponse>(nvk::JSONEncoder().encode(value));
    });
    return 0;
}
