/*
 * Runs an alert as a modal or as a sheet on a parent window, leaving the showing to one
 * process-wide presenter. A button's action reaches respond, which records a modal's answer or
 * ends the sheet; finish then resets the state before any completion runs. ScriptedAlertPresenter
 * stands in for a user: it records what is shown and answers from a queue of codes and button
 * titles.
 */
#include "nvk/NSAlert.h"

#include "nvk/NSApplication.h"

#include <utility>

namespace nvk {

namespace {

std::shared_ptr<NSAlertPresenter>& alertPresenter() {
    static std::shared_ptr<NSAlertPresenter> presenter;
    return presenter;
}

}  // namespace

std::shared_ptr<NSAlert> NSAlert::make() { return std::shared_ptr<NSAlert>(new NSAlert()); }

NSAlert::~NSAlert() {
    if (window_) window_->close();
}

void NSAlert::setPresenter(std::shared_ptr<NSAlertPresenter> presenter) { alertPresenter() = std::move(presenter); }

std::shared_ptr<NSAlertPresenter> NSAlert::presenter() { return alertPresenter(); }

std::shared_ptr<NSButton> NSAlert::addButtonWithTitle(std::string title) {
    const bool first = buttons_.empty();
    auto button = NSButton::make(std::move(title));
    // Tags count up in the order of adding, so the third button gets NSAlertFirstButtonReturn + 2.
    // The action passes the tag on as the answer.
    button->setTag(NSAlertFirstButtonReturn + static_cast<NSModalResponse>(buttons_.size()));
    // The first button takes Return whatever its title; one titled Cancel gets Escape only from
    // second place on.
    if (first) {
        button->setKeyEquivalent("\r");
    } else if (button->title() == "Cancel") {
        button->setKeyEquivalent("\x1b");
    } else if (button->title() == "Don't Save") {
        button->setKeyEquivalent("d");
        button->setKeyEquivalentModifierMask({NSEventModifierFlags::command});
    }
    // The alert owns its buttons, so a strong reference in the action would form a cycle.
    std::weak_ptr<NSAlert> weak = weak_from_this();
    button->setAction([weak](NSButton& sender) {
        if (auto alert = weak.lock()) alert->respond(sender.tag());
    });
    buttons_.push_back(button);
    return button;
}

std::shared_ptr<NSWindow> NSAlert::window() {
    if (!window_) {
        window_ = NSWindow::make();
        window_->setTitle(messageText_);
        window_->setStyleMask(NSWindowStyleMask::titled);
        window_->setLevel({NSWindowLevel::modalPanel});
    }
    return window_;
}

void NSAlert::prepare() {
    if (buttons_.empty()) addButtonWithTitle("OK");
    // An answer left from an earlier run would make respond ignore the new one.
    response_.reset();
    window()->setTitle(messageText_);
}

// Hands the waiting completions back instead of calling them, so the alert is already idle when
// they run and one of them may start it again.
std::vector<std::function<void(NSModalResponse)>> NSAlert::finish() {
    running_ = Running::no;
    sheetParent_.reset();
    // Moving the pointer out empties window_ before close runs; the next window call makes a fresh
    // one.
    if (auto w = std::move(window_)) w->close();
    return std::exchange(waiting_, {});
}

void NSAlert::answerWaiting(std::vector<std::function<void(NSModalResponse)>> waiting, NSModalResponse response) {
    for (auto& completion : waiting) completion(response);
}

NSModalResponse NSAlert::runModal() {
    if (isRunning()) return NSModalResponseAbort;
    // Completions may drop the last outside reference to the alert.
    auto keepAlive = shared_from_this();
    prepare();
    running_ = Running::modal;
    NSModalResponse result = NSModalResponseAbort;
    if (auto presenter = NSAlert::presenter()) result = presenter->runModal(*this);
    // An answer given through respond wins over the presenter's return value. With neither, the
    // result stays Abort.
    if (response_) result = *response_;
    response_ = result;
    answerWaiting(finish(), result);
    return result;
}

void NSAlert::beginSheetModalForWindow(const std::shared_ptr<NSWindow>& parent,
                                       std::function<void(NSModalResponse)> completion) {
    if (isRunning()) {
        // One alert shows once: a caller that asks while it runs hears how
        // that run ends.
        if (completion) waiting_.push_back(std::move(completion));
        return;
    }
    if (!parent || parent->isClosed()) {
        // A closed window carries no sheet: the alert shows on its own, so a
        // message that comes after its window still reaches the user.
        const NSModalResponse result = runModal();
        if (completion) completion(result);
        return;
    }
    auto presenter = NSAlert::presenter();
    prepare();
    if (!presenter) {
        // Nothing can show the sheet, so it ends at once, and the caller's completion still hears
        // of it.
        response_ = NSModalResponseAbort;
        auto waiting = finish();
        if (completion) completion(NSModalResponseAbort);
        answerWaiting(std::move(waiting), NSModalResponseAbort);
        return;
    }
    // Set before the presenter is called, since respond ignores an alert that is not running.
    running_ = Running::sheet;
    sheetParent_ = parent;
    auto sheet = window();
    presenter->presentSheet(*this, parent);
    // The parent keeps the alert until the sheet ends.
    parent->beginSheet(sheet, [self = shared_from_this(), completion = std::move(completion)](NSModalResponse r) {
        self->response_ = r;
        auto waiting = self->finish();
        if (completion) completion(r);
        answerWaiting(std::move(waiting), r);
    });
}

// The first answer counts and later ones are dropped.
void NSAlert::respond(NSModalResponse response) {
    if (!isRunning() || response_) return;
    if (running_ == Running::modal) {
        response_ = response;
        return;
    }
    auto parent = sheetParent_.lock();
    if (parent && window_) {
        // The answer is not stored here: the handler given to beginSheet does that and finishes
        // the alert.
        parent->endSheet(window_, response);
    } else {
        // The parent went away: the sheet ends without it.
        response_ = response;
        answerWaiting(finish(), response);
    }
}

// MARK: ScriptedAlertPresenter

ScriptedAlertPresenter::Shown ScriptedAlertPresenter::record(const NSAlert& alert, bool asSheet) const {
    Shown s;
    s.messageText = alert.messageText();
    s.informativeText = alert.informativeText();
    for (const auto& b : alert.buttons()) {
        s.buttonTitles.push_back(b->title());
        s.keyEquivalents.push_back(b->keyEquivalent());
    }
    s.asSheet = asSheet;
    return s;
}

// Uses up one script step per answer. A code is returned as it is, a title gives the tag of the
// first button that bears it, and an empty script or unmatched title gives Abort.
NSModalResponse ScriptedAlertPresenter::next(const NSAlert& alert) {
    if (script_.empty()) return NSModalResponseAbort;
    auto step = std::move(script_.front());
    script_.pop_front();
    if (const auto* code = std::get_if<NSModalResponse>(&step)) return *code;
    for (const auto& b : alert.buttons())
        if (b->title() == std::get<std::string>(step)) return b->tag();
    return NSModalResponseAbort;
}

NSModalResponse ScriptedAlertPresenter::runModal(NSAlert& alert) {
    shown_.push_back(record(alert, false));
    const NSModalResponse r = next(alert);
    alert.respond(r);
    return r;
}

void ScriptedAlertPresenter::presentSheet(NSAlert& alert, const std::shared_ptr<NSWindow>&) {
    shown_.push_back(record(alert, true));
    sheet_ = alert.weak_from_this();
}

bool ScriptedAlertPresenter::answerSheet() {
    auto alert = sheet_.lock();
    if (!alert || !alert->isRunning()) return false;
    // Cleared before responding, because a completion may present another sheet and set it anew.
    sheet_.reset();
    const NSModalResponse r = next(*alert);
    alert->respond(r);
    return true;
}

}  // namespace nvk
