#pragma once
// The state of the overlay sheet (a full-height sheet drawn inside the host
// view, sliding up from the bottom over an optional scrim) as plain
// functions of presentation changes and drag events. Offsets are measured
// down from the container's top: 0 fully shown, H just below the bottom.
// The settle waits (350 ms after presenting, 300 ms after dismissing) run on
// the main executor; only the newest can act. Each change leaves the
// transaction the view draws it under (takeTransaction): the present,
// dismiss or snap-back spring, explicitly none while the sheet follows the
// finger, a plain update with reduce motion. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "nvk/Executor.h"
#include "nvk/ui/Animation.h"

namespace nvk {

struct OverlaySheetScrollState {
    std::function<bool()> isAtTop;
    std::function<void(bool)> setScrollingEnabled{};
};

class OverlaySheetModel : public std::enable_shared_from_this<OverlaySheetModel> {
public:
    enum class Phase { hidden, presenting, shown, dismissing };
    enum class AxisLock { horizontal, vertical };
    struct DragSession {
        bool startedWhenScrollWasAtTop = true;
        std::optional<AxisLock> axisLock{};
        bool hasTakenOver = false;
        bool didDisableScrolling = false;
    };

    static constexpr double kOverDragFactor = 1.25;
    static constexpr double kAxisLockDistance = 6;
    static constexpr double kDismissThreshold = 0.24;
    static constexpr double kScrimOpacity = 0.32;
    static const ui::Animation& presentAnimation();
    static const ui::Animation& dismissAnimation();
    static const ui::Animation& snapBackAnimation();

    // The caller's isPresented, read and written through these.
    std::function<bool()> isPresented;
    std::function<void(bool)> setPresented;
    std::function<void()> onDismiss{};
    std::optional<OverlaySheetScrollState> scrollState{};
    bool reduceMotion = false;
    bool showsScrim = true;
    // Told after a settle wait changed the state (the view draws again).
    std::function<void()> changed{};
    // The container's height at the last layout (the view keeps it here
    // for the settle waits' reports).
    double height = 0;

    // The transaction of the changes since the last call; a plain one
    // afterwards.
    ui::Transaction takeTransaction() { return std::exchange(transaction_, ui::Transaction{}); }

    Phase phase() const { return phase_; }
    double baseOffset() const { return baseOffset_; }
    double dragOffset() const { return dragOffset_; }
    const std::optional<DragSession>& dragSession() const { return session_; }
    bool hasPendingSettle() const { return settle_ != nullptr; }

    double currentOffset(double H) const;
    double progress(double H) const;
    double scrimOpacity(double H) const;

    void syncPresentation(bool presented, double H);
    void present(double H);
    void dismiss(double H);
    void dismissByUser(double H);
    // Drag events: translation and, on release, the predicted end translation.
    void dragChanged(double tx, double ty, double H);
    void dragEnded(double ty, double predictedEndTy, double H);
    // The gesture is no longer active: after a release nothing is left to
    // do; a drag cancelled without an end event ends its session and the
    // sheet springs back.
    void gestureCancelled();
    void endDragSession();
    // The sheet view left the tree: nothing more is reported.
    void disappeared();

    ~OverlaySheetModel();

private:
    void startSettle(double seconds, std::function<void(OverlaySheetModel&)> then);
    void cancelSettle();
    void resetDragOffset();
    void animate(const ui::Animation& animation) { transaction_ = ui::Transaction{.animation = animation}; }
    void withoutAnimation() { transaction_ = ui::Transaction{.animation = std::nullopt, .disablesAnimations = true}; }

    Phase phase_ = Phase::hidden;
    double baseOffset_ = 0;
    double dragOffset_ = 0;
    std::optional<DragSession> session_;
    std::shared_ptr<ScheduledJob> settle_;
    ui::Transaction transaction_{};
};

}  // namespace nvk
