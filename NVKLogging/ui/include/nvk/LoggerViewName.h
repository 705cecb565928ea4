#pragma once
// Screens declare their name once; what is done with it is decided at
// start-up by registering a function under "loggerViewNameModifier" in the
// shared dependency container (the telemetry start-up does). With nothing
// registered, a named view is left exactly as it is.
//
//   ScreenBody{} | loggerViewName("Settings", false)
//
// View code only: the modifier is made and evaluated on the main thread, and
// the registered function is called there, once per evaluation of the
// modifier's body.

#include "nvk/AnyViewModifier.h"
#include "nvk/Factory.h"
#include "nvk/LogArguments.h"
#include "nvk/SourceLocation.h"
#include "nvk/ui/View.h"

#include <functional>
#include <optional>
#include <source_location>
#include <string>

namespace nvk {

// Turns a view name, the place it was declared and the console flag into the
// modifier applied to the named view. Main-thread function; may be shared
// between threads.
using LoggerViewNameModifierFunction = std::function<AnyViewModifier(
    const std::string& viewName, const SourceLocation& sourceLocation, bool logToConsole)>;

// `Container.loggerViewNameModifier`: singleton, absent by default; start-up
// replaces it with registerFactory.
Factory<std::optional<LoggerViewNameModifierFunction>> loggerViewNameModifier(
    const Container& container = Container::shared());

// `View.loggerViewName`. Applying it resolves the registration from the
// shared container and wraps the content in the conditional modifier.
struct LoggerViewName {
    std::string viewName;
    bool logToConsole = false;
    SourceLocation sourceLocation;

    ui::View body(ui::View content) const;
};

inline LoggerViewName loggerViewName(std::string viewName, bool logToConsole,
                                     LogCallSite site = std::source_location::current()) {
    return LoggerViewName{std::move(viewName), logToConsole, site.sourceLocation()};
}

}  // namespace nvk
