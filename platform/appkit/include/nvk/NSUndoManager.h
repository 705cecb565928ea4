#pragma once
// Undo and redo stacks of closures. An action registered while undoing goes
// on the redo stack, otherwise on the undo stack (and a new registration
// outside undo/redo clears the redo stack). Main thread only.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace nvk {

class NSUndoManager {
public:
    void registerUndo(std::function<void()> action, std::string actionName = {});
    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    // Runs the newest undo (redo) action; nothing when there is none.
    void undo();
    void redo();
    bool isUndoing() const { return undoing_; }
    bool isRedoing() const { return redoing_; }
    void removeAllActions();
    std::size_t undoCount() const { return undo_.size(); }
    const std::string& undoActionName() const;

private:
    struct Action {
        std::function<void()> run;
        std::string name;
    };
    std::vector<Action> undo_;
    std::vector<Action> redo_;
    bool undoing_ = false;
    bool redoing_ = false;
};

}  // namespace nvk
