#pragma once
// The environment's open-URL action: links in text and Link controls open
// through it, so a subtree (or a test) can take URLs over. The hosts set
// the system action; without a host nothing opens.

#include <functional>
#include <memory>
#include <string>

#include "nvk/ui/EnvironmentKeys.h"

namespace nvk::ui {

class OpenURLAction {
public:
    enum class Result { handled, discarded, systemAction };

    OpenURLAction() = default;
    explicit OpenURLAction(std::function<Result(const std::string&)> handler)
        : handler_(std::make_shared<const std::function<Result(const std::string&)>>(std::move(handler))) {}

    Result operator()(const std::string& url) const { return handler_ && *handler_ ? (*handler_)(url) : Result::discarded; }

    // The same action object (actions are functions, compared by identity).
    friend bool operator==(const OpenURLAction& a, const OpenURLAction& b) { return a.handler_ == b.handler_; }

private:
    std::shared_ptr<const std::function<Result(const std::string&)>> handler_;
};

struct OpenURLKey {
    using Value = OpenURLAction;
    static Value defaultValue() { return {}; }
};

// Handles the URLs of the subtree; `systemAction` passes one on to the
// action the subtree had before.
View withOpenURLHandler(View content, std::function<OpenURLAction::Result(const std::string&)> handler);
inline auto openURLHandler(std::function<OpenURLAction::Result(const std::string&)> handler) {
    return decorator([handler = std::move(handler)](View c) { return withOpenURLHandler(std::move(c), handler); });
}

// The schemes the hosts' system action opens: web pages and mail. Other
// schemes (files, custom handlers) in text that may come from outside are
// not started from a click.
bool isOpenableBySystem(const std::string& url);

}  // namespace nvk::ui
