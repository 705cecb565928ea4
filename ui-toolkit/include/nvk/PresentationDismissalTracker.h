#pragma once
// Reports the end of every shown presentation exactly once: from the
// host's report for that presentation, at once for a popover whose item
// went away, or 3 seconds (continuous clock, on the main executor) after
// the item became absent when no report comes.
//
// Each presentation (an item arriving while none was shown, or an item of
// another identity) gets an id; a host report names the id it ends, so a
// late report for one presentation never ends the next one. A presentation
// replaced before its end was reported keeps its own fallback. Main thread
// only; the fallback tasks hold the tracker weakly.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "nvk/Cancellation.h"
#include "nvk/Clocks.h"
#include "nvk/MainExecutor.h"
#include "nvk/Sleep.h"
#include "nvk/Task.h"

namespace nvk {

template <class V>
class PresentationDismissalTracker : public std::enable_shared_from_this<PresentationDismissalTracker<V>> {
public:
    using Id = std::uint64_t;
    static constexpr Duration kFallbackDelay = Duration::seconds(3);

    explicit PresentationDismissalTracker(std::function<void(const V&)> onDismiss) : onDismiss_(std::move(onDismiss)) {}
    ~PresentationDismissalTracker() {
        if (current_ && current_->fallback) current_->fallback->cancel();
        for (auto& p : replaced_) {
            if (p.fallback) p.fallback->cancel();
        }
    }

    void setOnDismiss(std::function<void(const V&)> onDismiss) { onDismiss_ = std::move(onDismiss); }

    // A present item arrived. `newPresentation`: none was shown, or its
    // identity differs from the shown one. Returns the presentation's id.
    Id itemPresent(const V& view, bool newPresentation) {
        if (current_ && !newPresentation && !current_->fallback) {
            current_->view = view;
            return current_->id;
        }
        if (current_) {
            // Closing or replaced: its end is still to be reported.
            if (!current_->fallback) startFallback(*current_);
            replaced_.push_back(std::move(*current_));
        }
        current_ = Presentation{nextId_++, view, std::nullopt};
        hasCalledOnDismiss_ = false;
        return current_->id;
    }

    // The item went from present to absent. A popover reports at once.
    void itemAbsent(bool reportAtOnce) {
        if (!current_) return;
        if (reportAtOnce) {
            report(current_->id);
        } else if (!current_->fallback) {
            startFallback(*current_);
        }
    }

    // The host (or the fallback) says presentation `id` has ended: reported
    // once, later and unknown ids are ignored.
    void report(Id id) {
        std::optional<Presentation> ended;
        if (current_ && current_->id == id) {
            ended = std::exchange(current_, std::nullopt);
            hasCalledOnDismiss_ = true;
        } else {
            for (auto it = replaced_.begin(); it != replaced_.end(); ++it) {
                if (it->id == id) {
                    ended = std::move(*it);
                    replaced_.erase(it);
                    break;
                }
            }
        }
        if (!ended) return;
        if (ended->fallback) ended->fallback->cancel();
        if (onDismiss_) onDismiss_(ended->view);
    }

    std::optional<V> rememberedView() const { return current_ ? std::optional(current_->view) : std::nullopt; }
    std::optional<Id> currentId() const { return current_ ? std::optional(current_->id) : std::nullopt; }
    bool isClosing() const { return current_ && current_->fallback.has_value(); }
    bool hasCalledOnDismiss() const { return hasCalledOnDismiss_; }
    std::size_t unreportedCount() const { return replaced_.size() + (current_ ? 1 : 0); }

private:
    struct Presentation {
        Id id;
        V view;
        std::optional<Task<void>> fallback;
    };

    void startFallback(Presentation& p) {
        std::weak_ptr<PresentationDismissalTracker> weak = this->weak_from_this();
        TaskOptions options;
        options.executor = MainExecutor::shared();
        p.fallback.emplace(options, [weak, id = p.id]() -> Async<void> {
            try {
                co_await sleepUntil(ContinuousClock::now() + kFallbackDelay);
            } catch (...) {
            }
            if (isTaskCancelled()) co_return;
            if (auto tracker = weak.lock()) tracker->report(id);
        });
    }

    std::function<void(const V&)> onDismiss_;
    std::optional<Presentation> current_;
    std::vector<Presentation> replaced_;
    bool hasCalledOnDismiss_ = false;
    Id nextId_ = 1;
};

}  // namespace nvk
