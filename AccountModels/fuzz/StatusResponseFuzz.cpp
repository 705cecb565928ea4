// A server's account-status body is outside input: decoded as the status
// endpoints do, then through the status cache's binary property list.
#include "ResponseRoundTrip.h"
#include "nvk/AccountStatusResponse.h"
#include "nvk/PropertyListCoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nvk::fuzz::checkResponse<nvk::AccountStatusResponse>(data, size, nvk::fuzz::Precision::exact, [](const nvk::AccountStatusResponse& value) {
        return nvk::PropertyListDecoder().decode<nvk::AccountStatusResponse>(nvk::PropertyListEncoder().encode(value));
    });
    return 0;
}
