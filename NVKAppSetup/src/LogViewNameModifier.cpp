/*
 * Passes a view through tracedIfEnabled and, if asked, logs an info line to the shared "views" log
 * when it appears.
 */
#include "nvk/LogViewNameModifier.h"

#include "nvk/Log.h"
#include "nvk/SentryTracedView.h"
#include "nvk/ui/Lifecycle.h"

namespace nvk {

const Log& viewsLog() {
    static const Log* log = new Log("views");
    return *log;
}

ui::View LogViewNameModifier::body(ui::View content) const {
    // The closure copies the fields it uses, so it does not depend on this modifier still existing
    // at that time.
    return tracedIfEnabled(std::move(content), viewName) |
           ui::onAppear([viewName = viewName, sourceLocation = sourceLocation, logToConsole = logToConsole] {
               if (!logToConsole) return;
               viewsLog().info(viewName + " appeared",
                               LogEntryOptions{.attributes = LogAttributes{{"ios.view_name", viewName}}},
                               LogCallSite(sourceLocation));
           });
}

}  // namespace nvk
