#include "nvk/NSUndoManager.h"

#include <utility>

namespace nvk {

void NSUndoManager::registerUndo(std::function<void()> action, std::string actionName) {
    if (undoing_) {
        redo_.push_back({std::move(action), std::move(actionName)});
        return;
    }
    if (!redoing_) redo_.clear();
    undo_.push_back({std::move(action), std::move(actionName)});
}

void NSUndoManager::undo() {
    if (undo_.empty() || undoing_ || redoing_) return;
    Action action = std::move(undo_.back());
    undo_.pop_back();
    undoing_ = true;
    action.run();
    undoing_ = false;
}

void NSUndoManager::redo() {
    if (redo_.empty() || undoing_ || redoing_) return;
    Action action = std::move(redo_.back());
    redo_.pop_back();
    redoing_ = true;
    action.run();
    redoing_ = false;
}

void NSUndoManager::removeAllActions() {
    undo_.clear();
    redo_.clear();
}

const std::string& NSUndoManager::undoActionName() const {
    static const std::string empty;
    return undo_.empty() ? empty : undo_.back().name;
}

}  // namespace nvk
