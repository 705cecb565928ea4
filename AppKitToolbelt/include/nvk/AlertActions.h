#pragma once
// Alerts from values: buttons described as actions with their own
// handlers, the one-call alert shortcuts built on them, and an awaitable
// run of an alert as a sheet or application-modal. Main thread only.

#include "nvk/Async.h"
#include "nvk/NSAlert.h"
#include "nvk/NSWorkspace.h"
#include "nvk/URL.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nvk {

// An alert button as a value (NSAlert.Action).
struct NSAlertAction {
    std::string title;
    // Runs when this button ends the alert.
    std::function<void()> handler;
    // Adjusts the created button (key equivalent, style) before the alert
    // runs; optional.
    std::function<void(NSButton&)> configure;
};

// Runs an alert application-modally with the actions' buttons followed by
// lastAction's (always the last button), then calls the handler of the
// button that ended it. A response outside 1000 ..< 1000 + the button
// count (an alert that could not be shown) calls no handler.
void runModal(const std::string& messageText, const std::string& informativeText,
              const std::vector<NSAlertAction>& actions, const NSAlertAction& lastAction);

// The handler the response picks among actions followed by lastAction;
// null for a response out of range.
const NSAlertAction* actionForResponse(NSModalResponse response, const std::vector<NSAlertAction>& actions,
                                       const NSAlertAction& lastAction);

// With a window: shows the alert as a sheet on it and completes, once, when
// the sheet has ended, with its response. Without one, or with a closed
// one: runs it modally and completes with that response. When the window
// closes while the sheet shows, the alert shows again on its own (modally,
// on a later main-executor turn) and completes with that answer.
Async<NSModalResponse> run(std::shared_ptr<NSAlert> alert, std::shared_ptr<NSWindow> window);

// Shows a blocking alert: the pairs' buttons in order (the first is the
// default one) and then a button titled dismissTitle that only closes the
// alert; returns once a button was chosen and its handler ran.
void presentAlert(const std::string& message, const std::string& informativeText, const std::string& dismissTitle,
                  const std::vector<std::pair<std::string, std::function<void()>>>& actions);
// The same with at most one button that opens a web address with the
// workspace (a default open configuration, no completion); without a link
// the dismiss button stands alone.
void presentAlert(const std::string& message, const std::string& informativeText, const std::string& dismissTitle,
                  const std::optional<std::pair<std::string, URL>>& link,
                  NSWorkspace& workspace = NSWorkspace::shared());

}  // namespace nvk
