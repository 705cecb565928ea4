#pragma once
// The state of the overlay sheet (a full-height sheet drawn inside the host
// view, sliding up from the bottom over an optional scrim) as plain
// functions of presentation changes and drag events. Offsets are measured
// down from the container's top: 0 fully shown, H just below the bottom.
// The settle waits (350 ms after presenting, 300 ms after dismissing) run on
// the main executor; only the newest can act. Main thread only.

#include <functional>
#include <memory>
#include <optional>

#include "nvk/Executor.h"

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

    // The caller's isPresented, read and written through these.
    std::function<bool()> isPresented;
    std::function<void(bool)> setPresented;
    std::function<void()> onDismiss{};
    std::optional<OverlaySheetScrollState> scrollState{};
    bool reduceMotion = false;
    bool showsScrim = true;
    // Told after a settle wait changed the state (the view draws again).
    std::function<void()> changed{};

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
    // The gesture stopped without an end event.
    void gestureCancelled();
    void endDragSession();
    // The sheet view left the tree: nothing more is reported.
    void disappeared();

    ~OverlaySheetModel();

private:
    void startSettle(double seconds, std::function<void(OverlaySheetModel&)> then);
    void cancelSettle();
    void resetDragOffset() { dragOffset_ = 0; }

    Phase phase_ = Phase::hidden;
    double baseOffset_ = 0;
    double dragOffset_ = 0;
    std::optional<DragSession> session_;
    std::shared_ptr<ScheduledJob> settle_;
};

}  // namespace nvk
