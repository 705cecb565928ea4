#pragma once
// Presentations over a host view: a sheet (a modal window of the host
// window, drawn by the layer) or a popover at an anchor. The host presents
// them (PresentationPresenterKey): the GTK host as a modal window transient
// for its own and as a GtkPopover, each with a drawing area of its own; the
// headless host as a second root that tests render and dismiss.
//
// Every presentation reports its end once through the didDismiss given to
// present(), whatever ended it (the user, close(), the host window going
// away); the closure belongs to that presentation alone, so a late report
// cannot end another one. The presented content's environment carries a
// DismissAction that closes it. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nvk/ui/Color.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Geometry.h"
#include "nvk/ui/View.h"

namespace nvk::ui {

class HeadlessHost;

// The layer's own dismiss action: closes the presentation the view is in;
// nothing outside one.
class DismissAction {
public:
    DismissAction() = default;
    explicit DismissAction(std::function<void()> f) : f_(std::make_shared<const std::function<void()>>(std::move(f))) {}
    void operator()() const {
        if (f_ && *f_) (*f_)();
    }
    friend bool operator==(const DismissAction& a, const DismissAction& b) { return a.f_ == b.f_; }

private:
    std::shared_ptr<const std::function<void()>> f_;
};
struct DismissActionKey {
    using Value = DismissAction;
    static Value defaultValue() { return {}; }
};

enum class PresentationKind { sheet, popover };

struct PresentationRequest {
    PresentationKind kind = PresentationKind::sheet;
    View content;
    // Popover: the host view's frame in window points, and where the arrow
    // may point from (absent: any edge).
    Rect anchor{};
    std::optional<Edge> arrowEdge{};
    bool showsArrow = true;
    bool animates = true;
    // Sheet: the look of its window. Absent radius: the host's default.
    std::optional<double> cornerRadius{};
    std::optional<Color> background{};
    // Sheet: resting heights, in points (empty: the content's own height).
    std::vector<double> detentHeights{};
    std::string title{};
};

class PresentationHandle {
public:
    virtual ~PresentationHandle();
    virtual void setContent(View content) = 0;
    // Ends the presentation (the program's close); didDismiss follows
    // unless it was already reported.
    virtual void close() = 0;
};

class PresentationPresenter {
public:
    virtual ~PresentationPresenter();
    virtual std::shared_ptr<PresentationHandle> present(PresentationRequest request, std::function<void()> didDismiss) = 0;
};

struct PresentationPresenterKey {
    using Value = std::shared_ptr<PresentationPresenter>;
    static Value defaultValue() { return nullptr; }
};

// The headless host's presenter: each presentation is a HeadlessHost of its
// own (sized to its content) that tests render, click and dismiss.
class HeadlessPresentationPresenter final : public PresentationPresenter,
                                            public std::enable_shared_from_this<HeadlessPresentationPresenter> {
public:
    class Presented final : public PresentationHandle, public std::enable_shared_from_this<Presented> {
    public:
        const PresentationRequest& request() const { return request_; }
        HeadlessHost& host() { return *host_; }
        bool isOpen() const { return open_; }
        // The user closes it (Escape, a click outside, the close button).
        void dismissByUser();
        void setContent(View content) override;
        void close() override;
        ~Presented() override;

    private:
        friend class HeadlessPresentationPresenter;
        void end(bool programmatic);
        PresentationRequest request_;
        std::function<void()> didDismiss_;
        std::unique_ptr<HeadlessHost> host_;
        std::weak_ptr<HeadlessPresentationPresenter> presenter_;
        bool open_ = true;
    };

    std::shared_ptr<PresentationHandle> present(PresentationRequest request, std::function<void()> didDismiss) override;
    // The open presentations, oldest first.
    std::vector<std::shared_ptr<Presented>> open() const { return open_; }
    std::shared_ptr<Presented> top() const { return open_.empty() ? nullptr : open_.back(); }
    // How many presentations were made in all.
    int presentedCount() const { return presentedCount_; }
    // Off: a close() by the program is not reported then, as on a platform
    // that calls no dismissal handler for it; the report is held back until
    // deliverWithheldReports() (a late report).
    bool reportsProgrammaticClose = true;
    void deliverWithheldReports();

private:
    std::vector<std::shared_ptr<Presented>> open_;
    std::vector<std::function<void()>> withheld_;
    int presentedCount_ = 0;
};

// A view modifier applied through a function: returns transform(view).
template <class F>
auto transformed(F transform) {
    return decorator([transform = std::move(transform)](View c) { return View(transform(std::move(c))); });
}

}  // namespace nvk::ui
