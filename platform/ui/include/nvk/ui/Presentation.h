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

// A height a sheet may rest at. Custom detents compare by their type tag.
class PresentationDetent {
public:
    enum class Kind { large, medium, height, fraction, custom };
    using CustomHeight = std::function<std::optional<double>(double maxDetentValue)>;

    static PresentationDetent large() { return PresentationDetent(Kind::large); }
    static PresentationDetent medium() { return PresentationDetent(Kind::medium); }
    static PresentationDetent height(double points) { return PresentationDetent(Kind::height, points); }
    static PresentationDetent fraction(double f) { return PresentationDetent(Kind::fraction, f); }
    static PresentationDetent custom(const void* typeTag, CustomHeight height) {
        PresentationDetent d(Kind::custom);
        d.customType_ = typeTag;
        d.customHeight_ = std::move(height);
        return d;
    }

    Kind kind() const { return kind_; }
    double value() const { return value_; }
    const void* customType() const { return customType_; }
    // The height in a sheet whose largest detent is `maxDetentValue`.
    std::optional<double> resolvedHeight(double maxDetentValue) const {
        switch (kind_) {
            case Kind::large: return maxDetentValue;
            case Kind::medium: return maxDetentValue / 2;
            case Kind::height: return value_;
            case Kind::fraction: return value_ * maxDetentValue;
            case Kind::custom: return customHeight_ ? customHeight_(maxDetentValue) : std::nullopt;
        }
        return std::nullopt;
    }
    friend bool operator==(const PresentationDetent& a, const PresentationDetent& b) {
        return a.kind_ == b.kind_ && a.value_ == b.value_ && a.customType_ == b.customType_;
    }

private:
    explicit PresentationDetent(Kind k, double v = 0) : kind_(k), value_(v) {}
    Kind kind_;
    double value_ = 0;
    const void* customType_ = nullptr;
    CustomHeight customHeight_;
};

// What a presented window is to a screen reader, which names it by its
// title: a dialog, or an alert that asks the user to decide.
enum class PresentationRole { dialog, alert };

// What presented content asks of its sheet (presentationDetents,
// presentationCornerRadius, presentationBackground, presentationTitle),
// published upward.
struct SheetConfiguration {
    std::vector<PresentationDetent> detents{};
    // The caller's selected detent, and where the sheet's choice goes:
    // the sheet rests at the selection when it is one of the detents, else
    // at the lowest, which it writes back.
    std::function<void(const PresentationDetent&)> selectDetent{};
    std::optional<PresentationDetent> selectedDetent{};
    // Absent: not set; a present absent radius: the system's own.
    std::optional<std::optional<double>> cornerRadius{};
    std::optional<Color> background{};
    // The sheet window's title, which a screen reader names it by.
    std::optional<std::string> title{};
    friend bool operator==(const SheetConfiguration& a, const SheetConfiguration& b) {
        return a.detents == b.detents && a.selectedDetent == b.selectedDetent && a.cornerRadius == b.cornerRadius &&
               a.background == b.background && a.title == b.title;
    }
};
struct SheetConfigurationKey {
    using Value = SheetConfiguration;
    static Value defaultValue() { return {}; }
    // Inner settings fill what outer ones left unset.
    static void reduce(Value& value, const auto& nextValue) {
        const Value next = nextValue();
        if (!next.detents.empty()) {
            value.detents = next.detents;
            value.selectDetent = next.selectDetent;
            value.selectedDetent = next.selectedDetent;
        }
        if (next.cornerRadius) value.cornerRadius = next.cornerRadius;
        if (next.background) value.background = next.background;
        if (next.title) value.title = next.title;
    }
};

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
    std::string title{};
    // Sheet: what its window is to a screen reader.
    PresentationRole role = PresentationRole::dialog;
    // The presenting view's environment: the presented content sees its
    // values (colour scheme, fonts, what ancestors set), except what
    // belongs to the window that shows it (presenters, cursor, scale).
    std::optional<EnvironmentValues> environment{};
};

class PresentationHandle {
public:
    virtual ~PresentationHandle();
    virtual void setContent(View content) = 0;
    // Ends the presentation (the program's close); didDismiss follows
    // unless it was already reported.
    virtual void close() = 0;
    // The presenting view's environment changed.
    virtual void setEnvironment(EnvironmentValues environment);
    // A popover's anchor moved (window points of the presenting host);
    // other presentations ignore it.
    virtual void setAnchor(Rect) {}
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
        // What the content asks of its sheet, as the host applied it: the
        // background, and the resting height of its detents.
        const SheetConfiguration& configuration() const { return configuration_; }
        // The user closes it (Escape, a click outside, the close button).
        void dismissByUser();
        void setContent(View content) override;
        void close() override;
        void setEnvironment(EnvironmentValues environment) override;
        void setAnchor(Rect anchor) override { request_.anchor = anchor; }
        ~Presented() override;

    private:
        friend class HeadlessPresentationPresenter;
        void end(bool programmatic);
        View root(View content);
        SheetConfiguration configuration_;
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
    // The height sheets' detents are measured in (the presenting window's).
    double availableSheetHeight = 800;
    void deliverWithheldReports();

private:
    std::vector<std::shared_ptr<Presented>> open_;
    std::vector<std::function<void()>> withheld_;
    int presentedCount_ = 0;
};

// The height a sheet rests at: the smallest height its detents give in the
// space available; none without detents (the content's own height).
std::optional<double> sheetRestingHeight(const SheetConfiguration& configuration, double available);
// The detent a sheet rests at: the selected one when it is among the
// detents and has a height, else the lowest; none without detents.
std::optional<PresentationDetent> sheetRestingDetent(const SheetConfiguration& configuration, double available);
// Sheet content as the hosts show it: held at the resting height of its
// detents, telling `configured` each time what it asks of its sheet
// changes (after a layout, so the host applies it to the next frame).
// Content taller than the sheet can be at its least scrolls vertically.
View sheetContainer(View content, double available, std::function<void(const SheetConfiguration&)> configured);

// A view modifier applied through a function: returns transform(view).
template <class F>
auto transformed(F transform) {
    return decorator([transform = std::move(transform)](View c) { return View(transform(std::move(c))); });
}

}  // namespace nvk::ui

#include "nvk/ui/Preferences.h"

namespace nvk::ui {

// Sheet settings from inside the presented content; an inner setting wins.
inline auto presentationDetents(std::vector<PresentationDetent> detents,
                                std::function<void(const PresentationDetent&)> select = {},
                                std::optional<PresentationDetent> selected = std::nullopt) {
    return transformPreference<SheetConfigurationKey>([detents, select, selected](SheetConfiguration& c) {
        if (!c.detents.empty()) return;
        c.detents = detents;
        c.selectDetent = select;
        c.selectedDetent = selected;
    });
}
// Absent: the system's own radius.
inline auto presentationCornerRadius(std::optional<double> radius) {
    return transformPreference<SheetConfigurationKey>([radius](SheetConfiguration& c) {
        if (!c.cornerRadius) c.cornerRadius = radius;
    });
}
inline auto presentationBackground(Color color) {
    return transformPreference<SheetConfigurationKey>([color](SheetConfiguration& c) {
        if (!c.background) c.background = color;
    });
}
// The sheet window's title, which a screen reader names it by.
inline auto presentationTitle(std::string title) {
    return transformPreference<SheetConfigurationKey>([title](SheetConfiguration& c) {
        if (!c.title) c.title = title;
    });
}

}  // namespace nvk::ui
