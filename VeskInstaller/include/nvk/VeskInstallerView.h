#pragma once
// The installer window's content: the application icon, a title, a thin
// progress bar, a status line and the Cancel and Retry buttons, all derived
// from the view model's state and a clock the view advances every 0.15 s
// (so that the bar creeps on while the image is being installed). The view
// only reads; its buttons call the view model's cancel() and retry().
// Main thread only.
//
// Accessibility identifiers: "title", "subtitle", "failureMessage",
// "progress", "cancel", "retry".
//
// A button takes a click only on the screen it was drawn for (downloading,
// installing, failed, told apart per download attempt, so that a retry
// failing before the next frame brings up a new failure screen) and, when
// that screen replaced another, once it has
// been up for settleTime: the second click of a double click on Retry lands
// where Cancel then stands, and a click aimed at the last screen can land
// on a button that has just appeared. Such clicks do nothing.

#include "nvk/ByteCountFormatter.h"
#include "nvk/Duration.h"
#include "nvk/InstallerState.h"
#include "nvk/ui/Bitmap.h"
#include "nvk/ui/View.h"

#include <memory>
#include <optional>
#include <string>

namespace nvk {

class VeskInstallerViewModel;

struct VeskInstallerView {
    using Date = InstallerState::Date;

    // What the layout shows for one state at one clock value.
    struct Configuration {
        // 0 to 1; none hides the bar.
        std::optional<double> progress;
        std::optional<std::string> subtitle;
        bool retryButton = false;
        bool cancelButton = false;
        friend bool operator==(const Configuration&, const Configuration&) = default;
    };

    // The share of the bar given to the download; installation fills the rest.
    static constexpr double kDownloadingPercent = 0.8;
    // The clock's period.
    static constexpr double kClockIntervalSeconds = 0.15;

    // Longer than a double click's interval.
    static constexpr Duration kSettleTime = Duration::milliseconds(500);

    std::shared_ptr<VeskInstallerViewModel> viewModel;
    double downloadingPercent = kDownloadingPercent;
    Duration settleTime = kSettleTime;

    explicit VeskInstallerView(std::shared_ptr<VeskInstallerViewModel> model) : viewModel(std::move(model)) {}

    ui::View body(ui::ViewContext& ctx) const;

    static std::string title(const InstallerState& state);
    static Configuration configuration(const InstallerState& state, Date currentTime,
                                       double downloadingPercent = kDownloadingPercent);
    // The download's share of the bar: received / max(total, 1), clamped to 0...1.
    static double downloadFraction(std::int64_t receivedBytes, std::int64_t totalBytes);
    // p + min(elapsed / 5 s, 1) * (1 - p), at most 0.99; a negative elapsed time counts as 0.
    static double installationProgress(Date startedTime, Date currentTime, double downloadingPercent);

    // The file-style byte-count formatter every evaluation shares.
    static const ByteCountFormatter& byteCountFormatter();
    // The "AppIcon" image of the installer's resource bundle
    // ("VeskInstaller_VeskInstaller.bundle"), loaded once. A missing bundle
    // is a packaging fault and stops the process.
    static std::shared_ptr<const ui::Bitmap> appIcon();

    bool operator==(const VeskInstallerView& other) const {
        return viewModel == other.viewModel && downloadingPercent == other.downloadingPercent &&
               settleTime == other.settleTime;
    }
};

}  // namespace nvk
