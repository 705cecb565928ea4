/*
 * Keeps two stacks of steps, one to undo and one to redo, where a step is a named list of
 * callbacks. Registering an action adds a step or joins the open group's step, and discards what
 * could be redone. Running a step takes it off its stack and gathers whatever its callbacks
 * register into an inverse step for the other stack, so each direction feeds the other.
 */
#include "nvk/NSUndoManager.h"

#include <utility>

namespace nvk {

void NSUndoManager::registerUndo(std::function<void()> action, std::string actionName) {
    // While a step runs, registrations describe its inverse, so they bypass both stacks and leave
    // redo_ intact.
    if (collecting_) {
        collecting_->actions.push_back({std::move(action)});
        if (!actionName.empty()) collecting_->name = std::move(actionName);
        return;
    }
    redo_.clear();
    // The group's first action creates its step; later ones join it, even from nested groups, and
    // the last non-empty name wins.
    if (groupingLevel_ > 0 && openStepStarted_) {
        undo_.back().actions.push_back({std::move(action)});
        if (!actionName.empty()) undo_.back().name = std::move(actionName);
        return;
    }
    undo_.push_back({{{std::move(action)}}, std::move(actionName)});
    if (groupingLevel_ > 0) {
        openStepStarted_ = true;
    } else {
        trim(undo_, levels_);
    }
}

bool NSUndoManager::canUndo() const { return !undo_.empty(); }

std::size_t NSUndoManager::undoCount() const { return undo_.size(); }

void NSUndoManager::beginUndoGrouping() { ++groupingLevel_; }

void NSUndoManager::endUndoGrouping() {
    if (groupingLevel_ == 0) return;
    if (--groupingLevel_ > 0) return;
    openStepStarted_ = false;
    trim(undo_, levels_);
}

void NSUndoManager::setLevelsOfUndo(std::size_t levels) {
    levels_ = levels;
    // The open group's step is never dropped while actions join it.
    if (groupingLevel_ == 0) trim(undo_, levels_);
    trim(redo_, levels_);
}

void NSUndoManager::trim(std::vector<Step>& stack, std::size_t levels) {
    // A limit of 0 means unlimited. With 5 steps and a limit of 3, the 2 oldest at the front go.
    if (levels == 0 || stack.size() <= levels) return;
    stack.erase(stack.begin(), stack.begin() + static_cast<std::ptrdiff_t>(stack.size() - levels));
}

void NSUndoManager::runStep(std::vector<Step>& from, std::vector<Step>& to, bool& flag) {
    Step step = std::move(from.back());
    from.pop_back();
    // What the step's actions register becomes one step the other way.
    Step inverse{{}, step.name};
    collecting_ = &inverse;
    flag = true;
    // Last registered runs first: A, B is undone as B, A, and the inverses then redo as A, B.
    for (auto it = step.actions.rbegin(); it != step.actions.rend(); ++it) it->run();
    flag = false;
    collecting_ = nullptr;
    if (!inverse.actions.empty()) {
        to.push_back(std::move(inverse));
        trim(to, levels_);
    }
}

void NSUndoManager::undo() {
    if (undoing_ || redoing_) return;
    while (groupingLevel_ > 0) endUndoGrouping();
    if (undo_.empty()) return;
    runStep(undo_, redo_, undoing_);
}

void NSUndoManager::redo() {
    if (undoing_ || redoing_ || redo_.empty()) return;
    while (groupingLevel_ > 0) endUndoGrouping();
    runStep(redo_, undo_, redoing_);
}

void NSUndoManager::removeAllActions() {
    undo_.clear();
    redo_.clear();
    openStepStarted_ = false;
}

const std::string& NSUndoManager::undoActionName() const {
    static const std::string empty;
    return undo_.empty() ? empty : undo_.back().name;
}

}  // namespace nvk
