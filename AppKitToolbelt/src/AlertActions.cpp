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

Async<NSModalResponse> run(std::shared_ptr<NSAlert> alert, std::shared_ptr<NSWindow> window) {
    if (!window) co_return alert->runModal();
    auto begin = [alert, window](CheckedContinuation<NSModalResponse> c) {
        alert->beginSheetModalForWindow(window, [c](NSModalResponse response) { c.resume(response); });
    };
    const NSModalResponse response = co_await withCheckedContinuation<NSModalResponse>(begin, "run(attachedTo:)");
    co_return response;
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
