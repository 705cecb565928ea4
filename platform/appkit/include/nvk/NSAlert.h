#pragma once
// Alerts: a message, an informative text and buttons, run application-
// modally (runModal) or as a sheet on a window (beginSheetModalForWindow).
// Main thread only.
//
// Buttons are numbered in the order they were added: the first ends the
// alert with NSAlertFirstButtonReturn (1000), the next with 1001, and so
// on (each button's tag). The first button is the default one (key
// equivalent Return) and sits at the trailing edge, later ones follow
// towards the leading edge; a button titled "Cancel" answers Escape and
// one titled "Don't Save" Command-D. An alert without buttons gets "OK".
//
// The alert's presenter shows it: the window host's draws the alert in a
// modal window of its own (runModal on a nested main loop) or in a sheet
// window attached to the given window; tests install a scripted one
// (ScriptedAlertPresenter). Without a presenter nothing can be shown:
// runModal answers NSModalResponseAbort and a sheet ends with it at once.

#include "nvk/NSButton.h"
#include "nvk/NSWindow.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace nvk {

inline constexpr NSModalResponse NSAlertFirstButtonReturn = 1000;
inline constexpr NSModalResponse NSAlertSecondButtonReturn = 1001;
inline constexpr NSModalResponse NSAlertThirdButtonReturn = 1002;

enum class NSAlertStyle { warning = 0, informational = 1, critical = 2 };

class NSAlert;

class NSAlertPresenter {
public:
    virtual ~NSAlertPresenter() = default;
    // Shows the alert application-modally and returns once alert.respond()
    // ended it, with that response (or NSModalResponseAbort when the alert
    // could not be shown).
    virtual NSModalResponse runModal(NSAlert& alert) = 0;
    // Gets alert.window() ready to show as a sheet of parent (the window
    // shows it right after); the sheet ends when alert.respond() is called.
    virtual void presentSheet(NSAlert& alert, const std::shared_ptr<NSWindow>& parent) = 0;
};

class NSAlert : public std::enable_shared_from_this<NSAlert> {
public:
    static std::shared_ptr<NSAlert> make();
    ~NSAlert();
    NSAlert(const NSAlert&) = delete;
    NSAlert& operator=(const NSAlert&) = delete;

    // The presenter every alert uses; null removes it.
    static void setPresenter(std::shared_ptr<NSAlertPresenter> presenter);
    static std::shared_ptr<NSAlertPresenter> presenter();

    const std::string& messageText() const { return messageText_; }
    void setMessageText(std::string text) { messageText_ = std::move(text); }
    const std::string& informativeText() const { return informativeText_; }
    void setInformativeText(std::string text) { informativeText_ = std::move(text); }
    NSAlertStyle alertStyle() const { return style_; }
    void setAlertStyle(NSAlertStyle style) { style_ = style; }

    // In the order added, first (default) first.
    const std::vector<std::shared_ptr<NSButton>>& buttons() const { return buttons_; }
    std::shared_ptr<NSButton> addButtonWithTitle(std::string title);

    // The window the alert shows in, made when first asked for; a new one
    // for each run.
    std::shared_ptr<NSWindow> window();

    NSModalResponse runModal();
    // Shows the alert as a sheet on window; completion runs once, after the
    // sheet has ended, with the response. A null or closed window runs it
    // modally and hands the response to the completion; a window that
    // closes while the sheet shows ends it with NSModalResponseAbort. Asked
    // while the alert already runs (as a sheet or modally), it shows
    // nothing more: the completion runs once that run ends, with its
    // response.
    void beginSheetModalForWindow(const std::shared_ptr<NSWindow>& window,
                                  std::function<void(NSModalResponse)> completion);

    // Ends a running alert with response: what its buttons do when clicked.
    // Nothing when the alert is not running.
    void respond(NSModalResponse response);
    bool isRunning() const { return running_ != Running::no; }
    // The response that ended the last run; none while running or before.
    std::optional<NSModalResponse> response() const { return response_; }

private:
    NSAlert() = default;
    enum class Running { no, modal, sheet };
    using Completions = std::vector<std::function<void(NSModalResponse)>>;
    void prepare();
    // Ends the run; returns the completions that waited for it.
    Completions finish();
    static void answerWaiting(Completions waiting, NSModalResponse response);

    std::string messageText_;
    std::string informativeText_;
    NSAlertStyle style_ = NSAlertStyle::warning;
    std::vector<std::shared_ptr<NSButton>> buttons_;
    std::shared_ptr<NSWindow> window_;
    Running running_ = Running::no;
    std::optional<NSModalResponse> response_;
    std::weak_ptr<NSWindow> sheetParent_;
    Completions waiting_;
};

// A presenter for tests: records every alert it is given and answers from
// a script. runModal answers at once with the next scripted answer (a
// button title, or a response code), NSModalResponseAbort when the script
// is empty; a sheet stays up until answerSheet.
class ScriptedAlertPresenter final : public NSAlertPresenter {
public:
    struct Shown {
        std::string messageText;
        std::string informativeText;
        std::vector<std::string> buttonTitles;
        // Key equivalents by button, "" for none.
        std::vector<std::string> keyEquivalents;
        bool asSheet = false;
    };

    void answer(std::string buttonTitle) { script_.emplace_back(std::move(buttonTitle)); }
    void answer(NSModalResponse response) { script_.emplace_back(response); }

    NSModalResponse runModal(NSAlert& alert) override;
    void presentSheet(NSAlert& alert, const std::shared_ptr<NSWindow>& parent) override;

    // Ends the showing sheet with the next scripted answer; false when no
    // sheet shows.
    bool answerSheet();
    // The sheet alert showing; null when none.
    std::shared_ptr<NSAlert> sheet() const { return sheet_.lock(); }
    const std::vector<Shown>& shown() const { return shown_; }

private:
    NSModalResponse next(const NSAlert& alert);
    Shown record(const NSAlert& alert, bool asSheet) const;

    std::deque<std::variant<std::string, NSModalResponse>> script_;
    std::vector<Shown> shown_;
    std::weak_ptr<NSAlert> sheet_;
};

}  // namespace nvk
