/*
 * Sends the protobuf library's log messages to the "protobuf" log, by installing a handler that
 * maps the library's levels to ours.
 */
#include "nvk/AnalyticsEventSchema.h"

#include "nvk/Log.h"

#include <google/protobuf/stubs/logging.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace nvk {
namespace {

const Log& protobufLog() {
    static const Log* log = new Log("protobuf");  // never destroyed: the library may log during exit
    return *log;
}

void logFromProtobuf(google::protobuf::LogLevel level, const char* filename, int line, const std::string& message) {
    // Stands for any level the switch does not name.
    LogLevel ours = LogLevel::error;
    switch (level) {
        case google::protobuf::LOGLEVEL_INFO: ours = LogLevel::info; break;
        case google::protobuf::LOGLEVEL_WARNING: ours = LogLevel::warn; break;
        case google::protobuf::LOGLEVEL_ERROR: ours = LogLevel::error; break;
        case google::protobuf::LOGLEVEL_FATAL: ours = LogLevel::critical; break;
    }
    protobufLog().logLazily(ours, std::string_view(message), {},
                            LogCallSite(filename != nullptr ? filename : "", static_cast<std::uint64_t>(line > 0 ? line : 0), ""));
}

}  // namespace

void routeProtobufLogsToLog() {
    static std::once_flag once;
    // Repeated or concurrent calls install the handler once.
    std::call_once(once, [] { google::protobuf::SetLogHandler(&logFromProtobuf); });
}

}  // namespace nvk
