#include "nvk/AlertActions.h"

#include "nvk/CheckedContinuation.h"

namespace nvk {

const NSAlertAction* actionForResponse(NSModalResponse response, const std::vector<NSAlertAction>& actions,
                                       const NSAlertAction& lastAction) {
    const auto count = static_cast<NSModalResponse>(actions.size()) + 1;
    if (response < NSAlertFirstButtonReturn || response >= NSAlertFirstButtonReturn + count) return nullptr;
    const auto index = static_cast<std::size_t>(response - NSAlertFirstButtonReturn);
    return index < actions.size() ? &actions[index] : &lastAction;
}

void runModal(const std::string& messageText, const std::string& informativeText,
              const std::vector<NSAlertAction>& actions, const NSAlertAction& lastAction) {
    auto alert = NSAlert::make();
    alert->setMessageText(messageText);
    alert->setInformativeText(informativeText);
    auto add = [&](const NSAlertAction& action) {
        auto button = alert->addButtonWithTitle(action.title);
        if (action.configure) action.configure(*button);
    };
    for (const auto& action : actions) add(action);
    add(lastAction);
    const NSModalResponse response = alert->runModal();
    if (const auto* chosen = actionForResponse(response, actions, lastAction); chosen && chosen->handler) {
        chosen->handler();
    }
}

namespace {

struct SheetEnd {
    NSModalResponse response;
    // The window closed under the sheet, which ended unanswered.
    bool byWindowClose;
};

}  // namespace

Async<NSModalResponse> run(std::shared_ptr<NSAlert> alert, std::shared_ptr<NSWindow> window) {
    // A closed window carries no sheet: the alert shows on its own, so a
    // message that comes after its window (a late error) is still seen.
    if (!window || window->isClosed()) co_return alert->runModal();
    auto begin = [alert, window](CheckedContinuation<SheetEnd> c) {
        // Weak: the window keeps this completion until the sheet ends.
        std::weak_ptr<NSWindow> weak = window;
        alert->beginSheetModalForWindow(window, [c, weak](NSModalResponse response) {
            auto parent = weak.lock();
            c.resume(SheetEnd{response, response == NSModalResponseAbort && (!parent || parent->isClosed())});
        });
    };
    const SheetEnd end = co_await withCheckedContinuation<SheetEnd>(begin, "run(attachedTo:)");
    // Resumed on a later turn, outside the window's close: the unanswered
    // alert now shows on its own.
    if (end.byWindowClose) co_return alert->runModal();
    co_return end.response;
}

void presentAlert(const std::string& message, const std::string& informativeText, const std::string& dismissTitle,
                  const std::vector<std::pair<std::string, std::function<void()>>>& actions) {
    std::vector<NSAlertAction> list;
    list.reserve(actions.size());
    for (const auto& [title, handler] : actions) list.push_back({title, handler, nullptr});
    runModal(message, informativeText, list, NSAlertAction{dismissTitle, [] {}, nullptr});
}

void presentAlert(const std::string& message, const std::string& informativeText, const std::string& dismissTitle,
                  const std::optional<std::pair<std::string, URL>>& link, NSWorkspace& workspace) {
    std::vector<std::pair<std::string, std::function<void()>>> actions;
    if (link) {
        URL url = link->second;
        NSWorkspace* opener = &workspace;
        actions.emplace_back(link->first, [opener, url] { opener->open(url, NSWorkspace::OpenConfiguration{}, nullptr); });
    }
    presentAlert(message, informativeText, dismissTitle, actions);
}

}  // namespace nvk
