/*
 * Passes localization events to one process-wide reporter. Setting a reporter swaps it under a
 * lock and returns the previous one, empty if there was none; an empty reporter restores the
 * default, which prints load failures to standard output and ignores other events.
 */
#include "nvk/LocalizationDiagnostics.h"

#include "nvk/OSAllocatedUnfairLock.h"

#include <cstdio>
#include <memory>

namespace nvk {
namespace {

using SharedReporter = std::shared_ptr<const LocalizationReporter>;

const OSAllocatedUnfairLock<SharedReporter>& reporterBox() {
    static const OSAllocatedUnfairLock<SharedReporter> box{SharedReporter{}};
    return box;
}

void defaultReporter(LocalizationEvent event, std::string_view message) {
    if (event != LocalizationEvent::loadFailure) return;
    std::fwrite(message.data(), 1, message.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

LocalizationReporter setLocalizationReporter(LocalizationReporter reporter) {
    SharedReporter next = reporter ? std::make_shared<const LocalizationReporter>(std::move(reporter)) : nullptr;
    SharedReporter previous = reporterBox().exchange(next);
    return previous ? *previous : LocalizationReporter{};
}

void reportLocalizationEvent(LocalizationEvent event, std::string_view message) {
    // This shared pointer keeps the reporter alive during the call even if another thread replaces
    // it meanwhile.
    const SharedReporter reporter = reporterBox().value();
    if (reporter) {
        (*reporter)(event, message);
    } else {
        defaultReporter(event, message);
    }
}

}  // namespace nvk
