#pragma once
// Undo and redo stacks of steps, each step a group of closures that undo
// runs newest first. An action registered while undoing goes into the redo
// step being built, while redoing into the undo step being built;
// otherwise into the open group (beginUndoGrouping), or alone as a step of
// its own. A new step outside undo and redo clears the redo stack. At most
// levelsOfUndo steps are kept on each stack, the oldest dropped first (0:
// no limit). Main thread only.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace nvk {

class NSUndoManager {
public:
    // Steps kept unless set otherwise.
    static constexpr std::size_t kDefaultLevelsOfUndo = 100;

    void registerUndo(std::function<void()> action, std::string actionName = {});
    bool canUndo() const;
    bool canRedo() const { return !redo_.empty(); }
    // Closes any open group, then runs the newest undo (redo) step; nothing
    // when there is none.
    void undo();
    void redo();
    bool isUndoing() const { return undoing_; }
    bool isRedoing() const { return redoing_; }
    void removeAllActions();
    // Steps on the undo stack (an open group counts once it has an action).
    std::size_t undoCount() const;
    const std::string& undoActionName() const;

    // Actions registered between the outermost begin and its end make one
    // step; nested groups belong to the outer one.
    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const { return groupingLevel_; }

    std::size_t levelsOfUndo() const { return levels_; }
    void setLevelsOfUndo(std::size_t levels);

private:
    struct Action {
        std::function<void()> run;
    };
    struct Step {
        std::vector<Action> actions;
        std::string name;
    };
    static void trim(std::vector<Step>& stack, std::size_t levels);
    void runStep(std::vector<Step>& from, std::vector<Step>& to, bool& flag);

    std::vector<Step> undo_;
    std::vector<Step> redo_;
    // The step the running undo or redo registers into.
    Step* collecting_ = nullptr;
    int groupingLevel_ = 0;
    // The open group's step is undo_.back() once it has an action.
    bool openStepStarted_ = false;
    std::size_t levels_ = kDefaultLevelsOfUndo;
    bool undoing_ = false;
    bool redoing_ = false;
};

}  // namespace nvk
