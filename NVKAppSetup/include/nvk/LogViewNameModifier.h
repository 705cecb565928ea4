#pragma once
// The view-name modifier that start-up registers for named views: the
// content is traced by the crash-reporting client when view tracing is
// configured, and, when asked, each appearance is logged on "views" at
// info ("<name> appeared", attribute "ios.view_name").
//
// View code only (main thread).

#include "nvk/SourceLocation.h"
#include "nvk/ui/View.h"

#include <string>

namespace nvk {

struct LogViewNameModifier {
    std::string viewName;
    SourceLocation sourceLocation;
    bool logToConsole = false;

    ui::View body(ui::View content) const;
};

// The log named "views".
const class Log& viewsLog();

}  // namespace nvk
