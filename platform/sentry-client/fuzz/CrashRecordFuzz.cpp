// Reads arbitrary bytes as a crash record, as the start does with whatever
// a dying process left behind, and turns it into the crash event.

#include "nvk/SentryCrashRecord.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto record = nvk::sentry::parseCrashRecord(bytes)) {
        const auto event = nvk::sentry::crashEvent(*record);
        (void)nvk::sentry::dumpJSON(event.toJSON());
    }
    return 0;
}
