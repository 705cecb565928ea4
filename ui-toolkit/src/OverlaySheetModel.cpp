/*
 * Runs the state machine behind the overlay sheet: hidden, presenting, shown, dismissing and back
 * to hidden. Position is baseOffset_, which the phase sets, plus dragOffset_, which the finger
 * sets, and changes leave a transaction for the view to draw with. The two moving phases end in a
 * delayed settle step that checks the binding again before it commits to the result. A drag
 * session decides whether the sheet or the content's scrolling owns the finger, and must be closed
 * with endDragSession() so that scrolling is turned on again.
 */
#include "nvk/OverlaySheetModel.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "nvk/MainExecutor.h"

namespace nvk {

OverlaySheetModel::~OverlaySheetModel() { cancelSettle(); }

const ui::Animation& OverlaySheetModel::presentAnimation() {
    static const ui::Animation a = ui::Animation::spring(0.35, 0.88, 0.12);
    return a;
}
const ui::Animation& OverlaySheetModel::dismissAnimation() {
    static const ui::Animation a = ui::Animation::spring(0.32, 0.92, 0.1);
    return a;
}
const ui::Animation& OverlaySheetModel::snapBackAnimation() {
    static const ui::Animation a = ui::Animation::spring(0.3, 0.86, 0.1);
    return a;
}

void OverlaySheetModel::resetDragOffset() {
    // With no offset to clear, the waiting transaction is left alone, so an animation just
    // requested is not cancelled.
    if (dragOffset_ == 0) return;
    dragOffset_ = 0;
    withoutAnimation();
}

double OverlaySheetModel::currentOffset(double H) const {
    // Never above the resting place and never lower than kOverDragFactor times H, whatever the two
    // parts add up to.
    return std::min(std::max(baseOffset_ + dragOffset_, 0.0), kOverDragFactor * H);
}

double OverlaySheetModel::progress(double H) const {
    // Written as !(H > 0) so that a NaN height gives 0 as well as a zero or negative one, and the
    // division below is never reached with them.
    if (phase_ == Phase::hidden || !(H > 0)) return 0;
    return std::clamp(1 - currentOffset(H) / H, 0.0, 1.0);
}

double OverlaySheetModel::scrimOpacity(double H) const {
    if (!showsScrim || phase_ == Phase::hidden || !(H > 0)) return 0;
    return kScrimOpacity * std::clamp(1 - currentOffset(H) / H, 0.0, 1.0);
}

void OverlaySheetModel::cancelSettle() {
    if (auto s = std::exchange(settle_, nullptr)) s->cancel();
}

void OverlaySheetModel::startSettle(double seconds, std::function<void(OverlaySheetModel&)> then) {
    cancelSettle();
    std::weak_ptr<OverlaySheetModel> weak = weak_from_this();
    // The callback has to recognise its own job, but the handle exists only once enqueueAfter()
    // returns. This shared slot is captured empty and filled afterwards.
    auto job = std::make_shared<std::shared_ptr<ScheduledJob>>();
    settle_ = MainExecutor::shared().enqueueAfter(Duration::seconds(seconds), [weak, then, job] {
        auto model = weak.lock();
        // A newer settle replaced this one: it does nothing.
        if (!model || model->settle_ != *job) return;
        // Cleared before then runs, because then may call present() or dismiss() and store a new
        // settle that must not be wiped.
        model->settle_ = nullptr;
        then(*model);
        if (model->changed) model->changed();
    });
    *job = settle_;
}

void OverlaySheetModel::syncPresentation(bool presented, double H) {
    // A sheet on its way out can be called back, and one on its way in can be sent away. Where
    // phase and binding agree, nothing happens, so repeated calls are harmless.
    if (presented && (phase_ == Phase::hidden || phase_ == Phase::dismissing)) {
        present(H);
    } else if (!presented && (phase_ == Phase::shown || phase_ == Phase::presenting)) {
        dismiss(H);
    }
}

void OverlaySheetModel::present(double H) {
    cancelSettle();
    endDragSession();
    baseOffset_ = H;
    dragOffset_ = 0;
    phase_ = Phase::presenting;
    // Reduced motion skips the presenting phase and its timer: the sheet is shown at once with an
    // empty transaction.
    if (reduceMotion) {
        baseOffset_ = 0;
        phase_ = Phase::shown;
        transaction_ = {};
        return;
    }
    baseOffset_ = 0;
    animate(presentAnimation());
    startSettle(0.35, [H](OverlaySheetModel& m) {
        // The binding may have turned false during the 0.35 seconds; the sheet then goes straight
        // into dismissal.
        if (m.isPresented && m.isPresented()) {
            m.phase_ = Phase::shown;
        } else {
            m.dismiss(H);
        }
    });
}

void OverlaySheetModel::dismiss(double H) {
    cancelSettle();
    endDragSession();
    phase_ = Phase::dismissing;
    baseOffset_ = currentOffset(H);
    dragOffset_ = 0;
    auto finish = [](OverlaySheetModel& m) {
        m.phase_ = Phase::hidden;
        m.baseOffset_ = 0;
        m.dragOffset_ = 0;
        // Called last, when the state is already hidden and reset, so a handler that looks at the
        // model sees the finished dismissal.
        if (m.onDismiss) m.onDismiss();
    };
    if (reduceMotion) {
        transaction_ = {};
        finish(*this);
        return;
    }
    baseOffset_ = H;
    animate(dismissAnimation());
    startSettle(0.3, [H, finish](OverlaySheetModel& m) {
        // If the binding is true again after 0.3 seconds, the sheet rises again and onDismiss is
        // not called for this round.
        if (m.isPresented && m.isPresented()) {
            m.present(H);
        } else {
            finish(m);
        }
    });
}

void OverlaySheetModel::dismissByUser(double H) {
    if (isPresented && isPresented() && setPresented) setPresented(false);
    // Writing the binding may already have led to dismiss() through syncPresentation(); the check
    // avoids restarting that animation.
    if (phase_ != Phase::dismissing) dismiss(H);
}

void OverlaySheetModel::dragChanged(double tx, double ty, double H) {
    if (phase_ != Phase::shown && phase_ != Phase::presenting) return;
    if (!session_) {
        DragSession s;
        // Remembered for the whole drag: one that began in the middle of the scrolled content
        // never moves the sheet, even if it reaches the top. Without scroll state, the content
        // counts as being at the top.
        s.startedWhenScrollWasAtTop = scrollState && scrollState->isAtTop ? scrollState->isAtTop() : true;
        session_ = s;
    }
    DragSession& s = *session_;
    if (!s.axisLock) {
        if (std::abs(tx) > kAxisLockDistance || std::abs(ty) > kAxisLockDistance) {
            // The larger movement wins and a tie is vertical: 20 across and 20 down locks to
            // vertical. The lock then holds until the session ends.
            s.axisLock = std::abs(tx) <= std::abs(ty) ? AxisLock::vertical : AxisLock::horizontal;
        } else {
            return;
        }
    }
    if (s.axisLock == AxisLock::horizontal || ty <= 0 || !s.startedWhenScrollWasAtTop) {
        resetDragOffset();
        return;
    }
    if (!s.hasTakenOver) {
        if (scrollState && scrollState->isAtTop && !scrollState->isAtTop()) {
            resetDragOffset();
            return;
        }
        // From here on the top check is skipped, since scrolling is off and the finger belongs to
        // the sheet.
        s.hasTakenOver = true;
        if (scrollState && scrollState->setScrollingEnabled && !s.didDisableScrolling) {
            scrollState->setScrollingEnabled(false);
            s.didDisableScrolling = true;
        }
    }
    // Follows the finger without animation.
    dragOffset_ = std::min(std::max(ty, 0.0), kOverDragFactor * H);
    withoutAnimation();
}

void OverlaySheetModel::dragEnded(double ty, double predictedEndTy, double H) {
    if ((phase_ == Phase::shown || phase_ == Phase::presenting) && session_ && session_->hasTakenOver) {
        const double t = kDismissThreshold * H;
        // Either the distance or the predicted end is enough, so a short flick dismisses too. With
        // a threshold of 200, a drag of 80 predicted to end at 260 dismisses; one predicted to end
        // at 150 springs back.
        if (t < std::max(ty, 0.0) || t < std::max(predictedEndTy, 0.0)) {
            dismissByUser(H);
            endDragSession();
            return;
        }
        dragOffset_ = 0;
        animate(snapBackAnimation());
    }
    endDragSession();
}

void OverlaySheetModel::gestureCancelled() {
    if (!session_) return;
    endDragSession();
    if (phase_ == Phase::shown || phase_ == Phase::presenting) {
        if (dragOffset_ != 0) {
            dragOffset_ = 0;
            animate(snapBackAnimation());
        }
    } else {
        dragOffset_ = 0;
    }
}

void OverlaySheetModel::endDragSession() {
    // Scrolling is turned on only if this session turned it off, so a caller's own disabled state
    // is kept and a second call does nothing.
    if (scrollState && scrollState->setScrollingEnabled && session_ && session_->didDisableScrolling) {
        scrollState->setScrollingEnabled(true);
    }
    session_.reset();
}

void OverlaySheetModel::disappeared() {
    // The pending settle stays stored but cancelled: no onDismiss follows.
    if (settle_) settle_->cancel();
    endDragSession();
    dragOffset_ = 0;
}

}  // namespace nvk
