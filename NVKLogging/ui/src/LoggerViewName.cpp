#include "nvk/LoggerViewName.h"

#include "nvk/ui/Containers.h"

#include <utility>

namespace nvk {
namespace {

// Stateful so that its body, and with it the registered function, runs on
// every evaluation. Absent and present functions are the two branches of one
// conditional, so switching between them replaces the content's subtree.
struct ConditionalLoggerViewNameModifier {
    std::optional<LoggerViewNameModifierFunction> modifier;
    std::string viewName;
    SourceLocation sourceLocation;
    bool logToConsole = false;

    ui::View body(ui::ViewContext& /*context*/, ui::View content) const {
        if (!modifier || !*modifier) return ui::If(false, ui::View(), std::move(content));
        const AnyViewModifier applied = (*modifier)(viewName, sourceLocation, logToConsole);
        return ui::If(true, std::move(content) | applied, ui::View());
    }
};

}  // namespace

Factory<std::optional<LoggerViewNameModifierFunction>> loggerViewNameModifier(const Container& container) {
    return Factory<std::optional<LoggerViewNameModifierFunction>>(
               container, "loggerViewNameModifier",
               [] { return std::optional<LoggerViewNameModifierFunction>(); })
        .singleton();
}

ui::View LoggerViewName::body(ui::View content) const {
    return std::move(content) |
           ConditionalLoggerViewNameModifier{loggerViewNameModifier()(), viewName, sourceLocation, logToConsole};
}

}  // namespace nvk
