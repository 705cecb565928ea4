#pragma once
// How the runtime reports programmer errors it can survive: a checked
// continuation resumed twice or dropped without being resumed, two
// consumers iterating one stream at once, draining the main executor off
// the main thread. Such misuse is reported here and execution continues
// with a defined outcome (documented at each call site); it is never
// undefined behaviour.
//
// The handler may be called from any thread, possibly concurrently, and
// must not call back into the runtime's locks (it runs outside them, but a
// handler that blocks on a task can deadlock). The default writes one line
// to stderr.

#include <functional>
#include <string_view>

namespace nvk {

using ConcurrencyMisuseHandler = std::function<void(std::string_view message)>;

// Installs `handler` (nullptr restores the default) and returns the previous one.
ConcurrencyMisuseHandler setConcurrencyMisuseHandler(ConcurrencyMisuseHandler handler);

// Calls the current handler.
void reportConcurrencyMisuse(std::string_view message);

}  // namespace nvk
