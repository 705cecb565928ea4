/*
 * Draws the installer's content from the view model's state: icon, title, progress or failure
 * message, and the buttons. Each body() call derives a configuration from the state and the
 * current time, and a background task refreshes that time so the bar moves during extraction too.
 * A record shared between updates remembers which screen is up and since when. The change handler
 * writes it, and the button actions check it before they call the model, so a click meant for one
 * screen can't act on the next. Resources come from a bundle that must exist, or the process
 * aborts.
 */
#include "nvk/VeskInstallerView.h"

#include "nvk/Bundle.h"
#include "nvk/Cancellation.h"
#include "nvk/Clocks.h"
#include "nvk/CustomLocalizedStringKey.h"
#include "nvk/InstallerButtonStyle.h"
#include "nvk/Localized.h"
#include "nvk/NVKProgressView.h"
#include "nvk/NorvIKFontView.h"
#include "nvk/ProcessInfo.h"
#include "nvk/Sleep.h"
#include "nvk/VeskInstallerViewModel.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Image.h"
#include "nvk/ui/Keyboard.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/ProgressView.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/ViewTask.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace nvk {
namespace {

using namespace std::chrono_literals;

constexpr const char* kResourceBundleName = "VeskInstaller_VeskInstaller.bundle";

std::string localized(const CustomLocalizedStringKey& key) { return key.localizedString(); }

// A screen: the state's case during one download attempt. A retry whose
// new attempt fails before the next frame comes back to a failure screen
// that is another screen, although the state's case is the same.
struct Screen {
    std::uint64_t attempt = 0;
    std::size_t kind = 0;
    friend bool operator==(const Screen&, const Screen&) = default;
};

Screen screenOf(const VeskInstallerViewModel& model) {
    // The kind is the index of the state's active alternative, so new byte counts within one
    // download leave the screen equal, while a move to extraction or failure changes it.
    return Screen{model.downloadAttempts(), model.state().value().index()};
}

// Which screen is up and since when (none: the window's first screen,
// settled from the start); written after each update that changed it, read
// by the buttons' actions.
struct ShownScreen {
    std::optional<Screen> screen;
    std::optional<ContinuousClock::Instant> changedAt;
};

// The first place where the resource bundle can be opened.
std::shared_ptr<const Bundle> locateResourceBundle() {
    // Tried in this order: the main bundle's resources, the resources of the bundle around the
    // executable, then the main bundle's own directory. Empty resource paths are skipped, since
    // joining the name to one would give a path relative to the working directory.
    std::vector<std::filesystem::path> candidates;
    const auto mainBundle = Bundle::main();
    if (mainBundle && !mainBundle->resourcePath().empty()) candidates.push_back(mainBundle->resourcePath());
    // The code is linked into the running executable, so its bundle is the
    // executable's.
    std::error_code error;
    const auto& executable = ProcessInfo::executablePath();
    if (!executable.empty()) {
        if (auto codeBundle = Bundle::locateMain(executable); codeBundle && !codeBundle->resourcePath().empty()) {
            candidates.push_back(codeBundle->resourcePath());
        }
    }
    if (mainBundle) candidates.push_back(mainBundle->bundlePath());
    for (const auto& directory : candidates) {
        const auto path = directory / kResourceBundleName;
        // The error_code overload doesn't throw: a path that is missing or can't be read counts as
        // no directory, and the search goes on. The same happens when the directory exists but
        // can't be opened as a bundle.
        if (std::filesystem::is_directory(path, error)) {
            if (auto bundle = Bundle::at(path)) return bundle;
        }
    }
    return nullptr;
}

const std::shared_ptr<const Bundle>& resourceBundle() {
    // Searched once, on first use; later calls return the same bundle. Callers may dereference it
    // without a check, because a failed search ends the process here.
    static const std::shared_ptr<const Bundle> bundle = [] {
        auto found = locateResourceBundle();
        if (!found) {
            std::fprintf(stderr, "unable to find bundle named VeskInstaller_VeskInstaller\n");
            std::abort();
        }
        return found;
    }();
    return bundle;
}

}  // namespace

const ByteCountFormatter& VeskInstallerView::byteCountFormatter() {
    static const ByteCountFormatter formatter{ByteCountFormatter::CountStyle::file};
    return formatter;
}

std::shared_ptr<const ui::Bitmap> VeskInstallerView::appIcon() {
    static const std::shared_ptr<const ui::Bitmap> icon = []() -> std::shared_ptr<const ui::Bitmap> {
        const auto path = resourceBundle()->resourcePath() / "AppIcon.png";
        std::shared_ptr<const ui::Bitmap> bitmap;
        // A PNG that can't be read isn't fatal, unlike a missing bundle: the error is caught and a
        // newly created bitmap takes the icon's place. Either result is kept for the life of the
        // process.
        const auto error = capture([&] { bitmap = ui::Bitmap::readPNG(path.string(), 2); });
        if (error) return ui::Bitmap::create(128, 128, 2);
        return bitmap;
    }();
    return icon;
}

double VeskInstallerView::downloadFraction(std::int64_t receivedBytes, std::int64_t totalBytes) {
    // A total of zero or less counts as 1, which avoids a division by zero. 50 of 200 bytes gives
    // 0.25; 300 of 200 gives 1.5, clamped to 1.
    const double fraction = static_cast<double>(receivedBytes) / static_cast<double>(std::max<std::int64_t>(totalBytes, 1));
    return std::clamp(fraction, 0.0, 1.0);
}

double VeskInstallerView::installationProgress(Date startedTime, Date currentTime, double downloadingPercent) {
    // Never negative, so a wall clock set back during extraction can't pull the bar below the
    // point where the download ended.
    const double elapsed = std::max(std::chrono::duration<double>(currentTime - startedTime).count(), 0.0);
    // Extraction reports no progress of its own, so the rest of the bar fills by time, over five
    // seconds. With downloadingPercent 0.8, it starts at 0.8, reaches 0.8 + 0.5 * 0.2 = 0.9 after
    // 2.5 seconds, and then stops at 0.99 however long the work takes, so it never looks finished
    // too early.
    const double progress = downloadingPercent + std::min(elapsed / 5.0, 1.0) * (1.0 - downloadingPercent);
    return std::min(progress, 0.99);
}

std::string VeskInstallerView::title(const InstallerState& state) {
    if (state.asDownloading()) return localized("Downloading QuorREL Kavel…");
    if (state.asExtracting()) return localized("Installing QuorREL Kavel…");
    return localized("Failed to Install QuorREL Kavel");
}

VeskInstallerView::Configuration VeskInstallerView::configuration(const InstallerState& state, Date currentTime,
                                                                  double downloadingPercent) {
    // Downloading fills the first downloadingPercent of the bar: with 0.8, a quarter of the bytes
    // gives 0.2. A complete download ends at 0.8, exactly where extraction begins, so the bar
    // doesn't jump between the two.
    if (const auto* downloading = state.asDownloading()) {
        const auto& formatter = byteCountFormatter();
        const auto status = CustomLocalizedStringKey::interpolated(
            "Downloading ", formatter.string(downloading->receivedBytes), " of ", formatter.string(downloading->totalBytes));
        return Configuration{
            .progress = downloadingPercent * downloadFraction(downloading->receivedBytes, downloading->totalBytes),
            .subtitle = localized(status),
            .retryButton = false,
            .cancelButton = true,
        };
    }
    // Neither button is offered here: extraction can't be cancelled from this view.
    if (const auto* extracting = state.asExtracting()) {
        return Configuration{
            .progress = installationProgress(extracting->startedTime, currentTime, downloadingPercent),
            .subtitle = localized("A few more seconds…"),
            .retryButton = false,
            .cancelButton = false,
        };
    }
    // What is left is failure. No progress value means that body() hides the bar and shows the
    // subtitle in its place.
    return Configuration{
        .progress = std::nullopt,
        .subtitle = localized("There was a problem installing QuorREL Kavel. Please try again."),
        .retryButton = true,
        .cancelButton = true,
    };
}

ui::View VeskInstallerView::body(ui::ViewContext& ctx) const {
    using namespace ui;
    // Kept between updates and advanced by the clock task below; the closure only supplies the
    // first value.
    auto currentTime = ctx.stateWith<Date>([] { return std::chrono::system_clock::now(); });
    const InstallerState& state = viewModel->state();
    const auto config = configuration(state, currentTime.get(), downloadingPercent);
    const auto model = viewModel;
    const Screen screen = screenOf(*viewModel);
    const auto shown = ctx.stateObject<ShownScreen>([] { return std::make_shared<ShownScreen>(); });
    // The action runs only while its screen is the model's and has been up
    // for settleTime (see the header).
    const auto onThisScreen = [model, screen, shown, settle = settleTime](void (VeskInstallerViewModel::*action)()) {
        return [model, screen, shown, settle, action] {
            // The model is asked again at the click, since it may have moved on after this body
            // was built. The second test covers the opposite gap, where the model has reached this
            // screen but the change handler hasn't recorded it yet.
            if (screenOf(*model) != screen || shown->screen != screen) return;
            // Early clicks are dropped, not delayed: with a settleTime of 500 ms, one that comes
            // 200 ms after the change does nothing. The first screen has no changedAt and accepts
            // clicks at once.
            if (shown->changedAt && ContinuousClock::now() - *shown->changedAt < settle) return;
            ((*model).*action)();
        };
    };

    const auto titleFont = NorvIKFont::size(14, nvk::Font::Weight::bold(), NorvIKFont::SizeDesign::defaultDesign());

    // Built in every state: a failure has no progress, so the bar gets 0 and is made transparent.
    // The message below does the reverse, and the two share one place in the ZStack.
    View progressBar = View(NVKProgressView(std::optional<double>(config.progress.value_or(0)), 1.0)
                                .accentColor(std::nullopt)
                                .controlSize(ControlSize::small))
                       | progressViewStyle(ProgressViewStyle::linear) | frame(FrameSize{.height = 4})
                       | opacity(config.progress ? 1 : 0) | accessibilityLabel(title(state))
                       | accessibilityIdentifier("progress");

    View failureMessage = Text(config.subtitle.value_or("")) | opacity(config.retryButton ? 1 : 0)
                          | accessibilityIdentifier("failureMessage");
    View upperBlock = VStack(VStackOptions{.alignment = HorizontalAlignment::leading, .spacing = 12},
                             std::vector<View>{
                                 Text(title(state)) | nvk::font(titleFont) | accessibilityIdentifier("title"),
                                 ZStack(Alignment::leading, std::vector<View>{failureMessage, progressBar}),
                             });

    // A screen change moves focus to the new screen's primary button (none
    // while installing), whose hint carries the screen's status, so a
    // reader announces the change once where focus lands. The status holds
    // no counts: while downloading it is the screen's title, as the moving
    // byte counts stay with the status line and the progress bar (a hint
    // frozen at the first counts would state a wrong total).
    auto cancelFocused = ctx.state(false);
    auto retryFocused = ctx.state(false);
    auto shownStatus = ctx.state(std::string());
    const std::string status = state.asDownloading() ? title(state) : config.subtitle.value_or("");

    std::vector<View> lowerRow;
    // On a failure the subtitle already stands in the upper block, so it isn't repeated beside the
    // buttons.
    if (config.subtitle && !config.retryButton) {
        lowerRow.push_back(Text(*config.subtitle) | accessibilityIdentifier("subtitle"));
    }
    lowerRow.push_back(Spacer(0));
    // Present on every screen. While extracting it is transparent, and it must then also refuse
    // clicks and be hidden from accessibility, because opacity alone covers neither. On a failure
    // its hint is empty, as the retry button carries the status.
    lowerRow.push_back(Button(Text(Localized::Button::cancel()), onThisScreen(&VeskInstallerViewModel::cancel),
                              ButtonRole::destructive)
                       | buttonStyle(InstallerButtonStyle{}) | focused(cancelFocused.binding())
                       | opacity(config.cancelButton ? 1 : 0) | allowsHitTesting(config.cancelButton)
                       | accessibilityHidden(!config.cancelButton) | accessibilityHint(config.retryButton ? "" : shownStatus.get())
                       | accessibilityIdentifier("cancel"));
    if (config.retryButton) {
        lowerRow.push_back(Button(Text(Localized::Button::retry()), onThisScreen(&VeskInstallerViewModel::retry))
                           | buttonStyle(InstallerButtonStyle{}) | accessibilityHint(shownStatus.get())
                           | focused(retryFocused.binding()) | accessibilityIdentifier("retry"));
    }

    // Focus a screen change gives is quiet (no ring) until the keyboard moves it.
    View lowerBlock = HStack(HStackOptions{.alignment = VerticalAlignment::center, .spacing = 8}, std::move(lowerRow))
                      | focusEffectDisabled();
    View content = HStack(HStackOptions{.alignment = VerticalAlignment::top, .spacing = 16},
                          std::vector<View>{
                              Image(appIcon()) | resizable() | frame(64, 64),
                              VStack(VStackOptions{.alignment = HorizontalAlignment::leading, .spacing = 16},
                                     std::vector<View>{upperBlock, lowerBlock}),
                          });

    // Runs until the view's task is cancelled. Setting the state on each tick asks for a new body,
    // which moves the extraction bar although the model hasn't changed: about 33 steps over its
    // five seconds.
    auto clock = [currentTime]() -> Async<void> {
        while (!isTaskCancelled()) {
            try {
                // The wait uses the continuous clock, so changes to the wall clock don't stretch
                // or shorten it. The value stored below must be wall time, because it is compared
                // with the state's startedTime.
                co_await sleepUntil(ContinuousClock::now() + Duration::milliseconds(150));
            } catch (const CancellationError&) {
                // Interrupted sleeps still advance the clock once more.
            }
            currentTime.set(std::chrono::system_clock::now());
        }
    };
    // At most one of these two is true. On a failure both buttons are visible and retry wins;
    // while extracting both are false, which takes focus away from the buttons.
    const bool cancelIsPrimary = config.cancelButton && !config.retryButton;
    const bool retryIsPrimary = config.retryButton;
    const auto screenShown = [shown, cancelFocused, retryFocused, shownStatus, status, cancelIsPrimary, retryIsPrimary](
                                 const Screen& before, const Screen& now) {
        // Has to be read before the next line fills in the screen, or no screen would count as the
        // first.
        const bool first = !shown->screen;
        shown->screen = now;
        // A repeated call for the same screen changes nothing more: the settle time doesn't start
        // again and focus stays where the user put it.
        if (!first && before == now) return;
        shownStatus.set(status);
        // The first screen gets its status text, but it takes no focus and starts no settle time.
        if (first) return;
        shown->changedAt = ContinuousClock::now();
        cancelFocused.set(cancelIsPrimary);
        retryFocused.set(retryIsPrimary);
    };
    // The final true asks for a call with the initial screen as well. The button actions depend on
    // it: until that screen is recorded, their comparison fails and clicks are ignored.
    return content | padding(16) | frame(FrameSize{.width = 550}) | task(clock, TaskPriority::userInitiated)
           | onChange<Screen>(screen, screenShown, true);
}

}  // namespace nvk
