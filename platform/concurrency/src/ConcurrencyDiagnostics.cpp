/*
 * Sends misuse messages to one process-wide handler, or to stderr when none is set. The slot is
 * guarded by a mutex, but the handler runs outside it, so it may itself report or install another
 * handler. A report already under way holds its own reference and can finish with the handler that
 * was just replaced.
 */
#include "nvk/ConcurrencyDiagnostics.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace nvk {

namespace {
std::mutex& handlerMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<ConcurrencyMisuseHandler>& handlerSlot() {
    static std::shared_ptr<ConcurrencyMisuseHandler> slot;
    return slot;
}
}  // namespace

ConcurrencyMisuseHandler setConcurrencyMisuseHandler(ConcurrencyMisuseHandler handler) {
    auto next = handler ? std::make_shared<ConcurrencyMisuseHandler>(std::move(handler)) : nullptr;
    std::lock_guard lock(handlerMutex());
    auto previous = std::exchange(handlerSlot(), std::move(next));
    return previous ? *previous : ConcurrencyMisuseHandler{};
}

void reportConcurrencyMisuse(std::string_view message) {
    std::shared_ptr<ConcurrencyMisuseHandler> handler;
    {
        std::lock_guard lock(handlerMutex());
        handler = handlerSlot();
    }
    if (handler) {
        (*handler)(message);
    } else {
        // A string_view need not end in a null character, which %s requires.
        std::string line(message);
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

}  // namespace nvk
