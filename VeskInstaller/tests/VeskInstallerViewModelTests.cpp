/*
 * Drives the installer's view model through whole downloads and installations without touching the
 * network or the disk. Each test builds a model on fakes, plays the part of the download task by
 * reporting progress, failure or a finished file, and then compares the journal, the recorded file
 * and lifecycle calls and the model's state. Work that suspends runs in main-executor tasks, which
 * advance only while the test runs that executor. This lets a test hold an operation halfway and
 * cancel, retry or close the window at an exact point.
 */
#include "InstallerTestSupport.h"

#include "nvk/ErrorClassification.h"
#include "nvk/InstallerLog.h"
#include "nvk/VeskInstallerViewModel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace nvk::test::vesk_installer_view_model_tests {

using ::testing::ElementsAre;

class InstallerViewModel : public ::testing::Test {
protected:
    // The journal is shared by the whole process, so it has to be emptied here, or entries of an
    // earlier test would show up in this one.
    void SetUp() override { journal = &Journal::installed(); }

    // Uses the fakes the fixture holds at this moment, so a test that replaces them must do so
    // before calling this. The clock and the download factory refer back to the fixture, which
    // therefore has to outlive their use by the model.
    std::shared_ptr<VeskInstallerViewModel> makeModel() {
        InstallerDependencies dependencies{downloads.type(), fileManager, lifecycle};
        return VeskInstallerViewModel::make(std::move(dependencies), URL::parse("https://static.test/kavel/public/QuorREL_Kavel.dmg"),
                                            [this] { return now; });
    }

    // Runs downloadDidFinish as the download task does: in a main-executor task.
    void finish(const std::shared_ptr<VeskInstallerViewModel>& model, const URL& location) {
        Task<void> task(TaskOptions{.executor = MainExecutor::shared()},
                        [model, location]() -> Async<void> { co_await model->downloadDidFinish(location); });
        // A fatal assertion in a helper leaves only the helper; the calling test goes on to its
        // own checks.
        ASSERT_TRUE(runUntilFinished(task));
        // Also runs work that was queued on the executor but not awaited by downloadDidFinish().
        drainMainExecutor();
    }

    Journal* journal = nullptr;
    // Not replaced between the cases of a looping test, so its task list grows with each model
    // made.
    FakeDownloadFactory downloads;
    std::shared_ptr<FakeFileManager> fileManager = std::make_shared<FakeFileManager>();
    std::shared_ptr<FakeLifecycle> lifecycle = std::make_shared<FakeLifecycle>();
    // A fixed time, so that the date stored in the extracting state can be compared exactly.
    InstallerState::Date now = InstallerState::Date(std::chrono::seconds(1'700'000'000));
    URL download = URL::fileURL("/tmp/KavelDownload-1.dmg");
};

TEST_F(InstallerViewModel, CreationStartsTheDownloadAtOnce) {
    auto model = makeModel();
    EXPECT_EQ(model->state(), InstallerState::downloading(0, 0));
    ASSERT_EQ(downloads.tasks.size(), 1u);
    EXPECT_EQ(downloads.tasks[0]->resumeCount, 1);
    EXPECT_EQ(downloads.tasks[0]->url.path(), "/kavel/public/QuorREL_Kavel.dmg");
    // The task refers to its delegate weakly, so the pointer has to be locked before it can be
    // compared with the model.
    EXPECT_EQ(downloads.tasks[0]->delegate.lock(), model);
    EXPECT_EQ(model->downloadTask(), downloads.tasks[0]);
    EXPECT_THAT(journal->lines(), ElementsAre("info: Starting download", "event: started"));
    EXPECT_EQ(journal->entries()[0].function, "startDownload()");
    EXPECT_EQ(journal->entries()[1].function, "startDownload()");
}

TEST_F(InstallerViewModel, ProgressReportsPassTheCountsThroughUnchanged) {
    auto model = makeModel();
    model->downloadDidWriteData(500, 1000);
    EXPECT_EQ(model->state(), InstallerState::downloading(500, 1000));
    // A negative total is handed on as it is, neither clamped to zero nor replaced by the count
    // written so far.
    model->downloadDidWriteData(700, -1);
    EXPECT_EQ(model->state(), InstallerState::downloading(700, -1));
}

TEST_F(InstallerViewModel, SuccessfulInstallationLogsTracksHandsOverCleansUpAndTerminates) {
    auto model = makeModel();
    // Drops the two entries made by creation, so that the expected list starts at the finished
    // download.
    journal->clear();
    finish(model, download);

    EXPECT_THAT(journal->lines(), ElementsAre("info: Download finished", "event: downloaded", "info: Attaching DMG",
                                              "event: installed", "info: Installation finished",
                                              "info: Starting clean up"));
    // This walks the unfiltered entries, so a record of another category would be checked too.
    for (const auto& entry : journal->entries()) EXPECT_EQ(entry.function, "downloadDidFinish(at:)");
    EXPECT_THAT(fileManager->calls,
                ElementsAre("mountDMG /tmp/KavelDownload-1.dmg", "findApplicationBundle /Volumes/Kavel",
                            "applicationsDirectory local", "copyApplication QuorREL Kavel.app /Applications",
                            "detachDMG /Volumes/Kavel", "removeItem /tmp/KavelDownload-1.dmg"));
    // The two fakes keep separate lists, so this fixes the order within each, but not how file and
    // lifecycle calls interleave.
    EXPECT_THAT(lifecycle->calls, ElementsAre("launch /Applications/QuorREL Kavel.app", "hide", "terminate"));
    // Success has no state of its own: the model stays in the extracting state, even after
    // terminate() has returned.
    EXPECT_EQ(model->state(), InstallerState::extracting(now));
    EXPECT_FALSE(model->lastDownloadedDMGLocation());
}

TEST_F(InstallerViewModel, NoWritePermissionFallsBackToTheUserDomain) {
    struct Case {
        const char* name;
        bool failDirectory;
    };
    for (const Case c : {Case{"copy refused", false}, Case{"directory refused", true}}) {
        SCOPED_TRACE(c.name);
        // SetUp() runs once per test, not per loop round, so each case needs new fakes or the call
        // lists would add up.
        fileManager = std::make_shared<FakeFileManager>();
        lifecycle = std::make_shared<FakeLifecycle>();
        if (c.failDirectory) {
            fileManager->localDirectoryError = cocoaError(513);
        } else {
            // One entry for two copies: the local copy takes the 513 and fails, and the copy into
            // the user's directory finds the queue empty and succeeds.
            fileManager->copyErrors = {cocoaError(513)};
        }
        auto model = makeModel();
        journal->clear();
        finish(model, download);

        std::vector<std::string> expected{"mountDMG /tmp/KavelDownload-1.dmg", "findApplicationBundle /Volumes/Kavel",
                                          "applicationsDirectory local"};
        // When the directory itself is refused, no local copy is attempted. That case makes seven
        // calls, the other eight.
        if (!c.failDirectory) expected.push_back("copyApplication QuorREL Kavel.app /Applications");
        expected.push_back("applicationsDirectory user");
        expected.push_back("copyApplication QuorREL Kavel.app /home/user/Applications");
        expected.push_back("detachDMG /Volumes/Kavel");
        expected.push_back("removeItem /tmp/KavelDownload-1.dmg");
        EXPECT_EQ(fileManager->calls, expected);
        EXPECT_THAT(lifecycle->calls, ElementsAre("launch /home/user/Applications/QuorREL Kavel.app", "hide", "terminate"));
        // The refused first attempt must stay out of the error log, because the installation as a
        // whole succeeds.
        for (const auto& line : journal->lines()) EXPECT_EQ(line.find("error"), std::string::npos) << line;
    }
}

TEST_F(InstallerViewModel, OtherInstallErrorsAndSecondAttemptErrorsFail) {
    struct Case {
        const char* name;
        std::deque<ErrorPtr> copyErrors;
        ErrorPtr expected;
    };
    const auto other = cocoaError(640);
    const auto second = cocoaError(642);
    // Code 640 does not trigger the fallback, so the first copy error is final. In the second case
    // 513 does trigger it, and the 642 from the second copy is what must be reported, not the
    // earlier 513.
    for (const auto& c : {Case{"other error", {other}, other}, Case{"user domain fails too", {cocoaError(513), second}, second}}) {
        SCOPED_TRACE(c.name);
        fileManager = std::make_shared<FakeFileManager>();
        lifecycle = std::make_shared<FakeLifecycle>();
        fileManager->copyErrors = c.copyErrors;
        auto model = makeModel();
        journal->clear();
        finish(model, download);
        ASSERT_TRUE(model->state().isFailed());
        EXPECT_EQ(model->state().asFailed()->error->domain(), c.expected->domain());
        EXPECT_EQ(model->state().asFailed()->error->code(), c.expected->code());
        EXPECT_THAT(journal->lines(), ElementsAre("info: Download finished", "event: downloaded", "info: Attaching DMG",
                                                  "error: Installation failed", "event: extractionFailure"));
        // A failed installation neither opens the browser nor terminates, so the model remains
        // available for a retry.
        EXPECT_TRUE(lifecycle->calls.empty());
    }
}

TEST_F(InstallerViewModel, MissingBundleFailsDetachesTheImageAndDeletesTheDownload) {
    // The lookup itself succeeds and returns no bundle; it is the model that turns this into an
    // error.
    fileManager->bundle = std::nullopt;
    auto model = makeModel();
    journal->clear();
    finish(model, download);

    EXPECT_THAT(journal->lines(), ElementsAre("info: Download finished", "event: downloaded", "info: Attaching DMG",
                                              "error: Application bundle missing", "error: Installation failed",
                                              "event: extractionFailure"));
    const auto entries = journal->entries();
    // Entry 3 is the missing bundle record, which carries no error. Entry 4, the failed
    // installation, holds the same error object as the state. The indexes match lines() because
    // all the entries here belong to the installer category.
    EXPECT_FALSE(entries[3].error);
    ASSERT_TRUE(model->state().isFailed());
    const auto* payload = model->state().asFailed()->error->as<InstallerError>();
    ASSERT_NE(payload, nullptr);
    // The error names the mount point that was searched, so the payload is compared as a whole and
    // not just by its kind.
    EXPECT_EQ(*payload, InstallerError::applicationBundleMissing(fileManager->mountPoint));
    EXPECT_EQ(entries[4].error, model->state().asFailed()->error);
    // The image was mounted, so it has to be detached although nothing was copied, and the detach
    // comes before the image file is deleted.
    EXPECT_THAT(fileManager->calls, ElementsAre("mountDMG /tmp/KavelDownload-1.dmg", "findApplicationBundle /Volumes/Kavel",
                                                "detachDMG /Volumes/Kavel", "removeItem /tmp/KavelDownload-1.dmg"));
    EXPECT_FALSE(model->lastDownloadedDMGLocation());
    EXPECT_TRUE(lifecycle->calls.empty());
}

TEST_F(InstallerViewModel, FailedMountIsReportedUnwrappedAndNothingIsDetached) {
    // A domain and text of its own make it visible if the model wrapped or replaced the error on
    // its way to the state.
    const auto toolError = std::make_shared<Error>("HDIUtil", 1, "hdiutil attach failed");
    fileManager->mountError = toolError;
    auto model = makeModel();
    journal->clear();
    finish(model, download);
    ASSERT_TRUE(model->state().isFailed());
    const auto& error = *model->state().asFailed()->error;
    EXPECT_EQ(error.domain(), "HDIUtil");
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(error.description(), "hdiutil attach failed");
    // Without a successful mount there is no mount point to detach, but the downloaded file is
    // still deleted.
    EXPECT_THAT(fileManager->calls, ElementsAre("mountDMG /tmp/KavelDownload-1.dmg", "removeItem /tmp/KavelDownload-1.dmg"));
}

TEST_F(InstallerViewModel, CleanupFailureAfterInstallIsReportedAndStillTerminates) {
    // Clean up detaches first and then removes. When the detach throws, the removal is not
    // reached, so the download stays recorded as still present.
    fileManager->detachError = std::make_shared<Error>(std::string(kCocoaErrorDomain), 260, "no tool");
    auto model = makeModel();
    journal->clear();
    finish(model, download);
    EXPECT_THAT(journal->lines(), ElementsAre("info: Download finished", "event: downloaded", "info: Attaching DMG",
                                              "event: installed", "info: Installation finished",
                                              "info: Starting clean up", "error: Failed during cleanup",
                                              "event: cleanUpFailure"));
    EXPECT_EQ(fileManager->calls.back(), "detachDMG /Volumes/Kavel");  // the removal is skipped
    EXPECT_EQ(model->lastDownloadedDMGLocation(), download);
    // The browser is already installed and opened by then, so a failed clean up must not keep the
    // installer running.
    EXPECT_EQ(lifecycle->calls.back(), "terminate");
}

TEST_F(InstallerViewModel, DownloadFailuresAreClassified) {
    struct Case {
        const char* name;
        ErrorPtr error;
        const char* line;
        const char* event;
    };
    // Three outcomes: cancellation and connection trouble are logged as info, anything else as an
    // error, each with its own event. Cancellation may arrive as a URL error or as a
    // CancellationError, and connection trouble as a URL or a POSIX error.
    const Case cases[] = {
        {"cancelled", urlError(-999), "info: Download cancelled", "event: downloadCancelled"},
        {"task cancellation", std::make_shared<CancellationError>(), "info: Download cancelled", "event: downloadCancelled"},
        {"connection lost", urlError(-1005), "info: Download connection error or timed out", "event: downloadConnectionTimeout"},
        {"offline", urlError(-1009), "info: Download connection error or timed out", "event: downloadConnectionTimeout"},
        {"timed out", urlError(-1001), "info: Download connection error or timed out", "event: downloadConnectionTimeout"},
        {"posix connection aborted", std::make_shared<Error>(std::string(kPOSIXErrorDomain), 53),
         "info: Download connection error or timed out", "event: downloadConnectionTimeout"},
        {"not found", urlError(-1100), "error: Download failed", "event: downloadFailure"},
        {"bad response", urlError(-1011), "error: Download failed", "event: downloadFailure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = makeModel();
        journal->clear();
        model->downloadDidFail(c.error);
        drainMainExecutor();
        EXPECT_THAT(journal->lines(), ElementsAre(c.line, c.event));
        // Compares pointers: the record must carry the very error that was reported, not a copy or
        // a wrapper.
        EXPECT_EQ(journal->entries()[0].error, c.error);
        EXPECT_EQ(journal->entries()[0].function, "downloadDidFail(_:)");
        EXPECT_EQ(model->state(), InstallerState::failed(c.error));
        // The cases share one fake file manager, so a call made in an earlier round would show
        // here as well.
        EXPECT_TRUE(fileManager->calls.empty());  // nothing recorded, nothing to delete
    }
}

TEST_F(InstallerViewModel, RetryResetsTheStateAndStartsANewDownload) {
    auto model = makeModel();
    model->downloadDidFail(urlError(-1011));
    drainMainExecutor();
    journal->clear();

    model->retry();
    // Checked without running the executor: retry() resets the state and starts the new task
    // before it returns.
    EXPECT_EQ(model->state(), InstallerState::downloading(0, 0));
    EXPECT_THAT(journal->lines(), ElementsAre("info: Retrying download", "info: Starting download", "event: started"));
    ASSERT_EQ(downloads.tasks.size(), 2u);
    // The old task is cancelled even though it has already reported its failure, so that it cannot
    // go on beside the new one.
    EXPECT_EQ(downloads.tasks[0]->cancelCount, 1);
    EXPECT_EQ(downloads.tasks[1]->resumeCount, 1);
    EXPECT_EQ(model->downloadTask(), downloads.tasks[1]);
}

TEST_F(InstallerViewModel, CancelWhileDownloadingCancelsTheTask) {
    auto model = makeModel();
    journal->clear();
    model->cancel();
    drainMainExecutor();
    EXPECT_THAT(journal->lines(), ElementsAre("info: Cancelling download"));
    EXPECT_EQ(downloads.tasks[0]->cancelCount, 1);
    EXPECT_TRUE(lifecycle->calls.empty());
    // Cancelling does not change the state by itself. The state changes when the task reports
    // back, as the next step shows.
    EXPECT_EQ(model->state(), InstallerState::downloading(0, 0));

    // The task then reports its cancellation.
    model->downloadDidFail(urlError(-999));
    drainMainExecutor();
    EXPECT_THAT(journal->lines(), ElementsAre("info: Cancelling download", "info: Download cancelled", "event: downloadCancelled"));
    EXPECT_TRUE(model->state().isFailed());
}

// terminate() returns (as a host window's lifecycle does) and the cancel
// goes on: the task is cancelled and the recorded download deleted.
TEST_F(InstallerViewModel, CancelAfterFailureTerminatesThenGoesOnAsACancel) {
    // Two errors set the scene: the failed mount puts the model in the failed state, and the
    // failed removal leaves the download recorded, so that cancel() has a file to delete.
    fileManager->mountError = cocoaError(256);
    fileManager->removeError = cocoaError(513);
    auto model = makeModel();
    finish(model, download);
    ASSERT_EQ(model->lastDownloadedDMGLocation(), download);  // its deletion failed
    // Lets the next removal succeed. The call list and journal are emptied too, so the checks
    // below see only what cancel() did.
    fileManager->removeError = nullptr;
    fileManager->calls.clear();
    journal->clear();

    model->cancel();
    drainMainExecutor();
    EXPECT_THAT(journal->lines(),
                ElementsAre("info: Cancelling after failure, terminating installer", "info: Cancelling download"));
    for (const auto& entry : journal->entries()) EXPECT_EQ(entry.function, "cancel()");
    // Terminating belongs to cancelling after a failure. Cancelling a running download, as in the
    // test before, leaves the lifecycle alone.
    EXPECT_THAT(lifecycle->calls, ElementsAre("terminate"));
    EXPECT_EQ(downloads.tasks[0]->cancelCount, 1);
    EXPECT_THAT(fileManager->calls, ElementsAre("removeItem /tmp/KavelDownload-1.dmg"));
    EXPECT_FALSE(model->lastDownloadedDMGLocation());
    EXPECT_TRUE(model->state().isFailed());
}

// The transfer has ended and its completion is queued on the main executor
// when Cancel is clicked: the completion then counts as cancelled.
TEST_F(InstallerViewModel, AFinishQueuedBeforeCancelIsTreatedAsCancelled) {
    auto model = makeModel();
    journal->clear();
    // The task is only queued here. It first runs inside runUntilFinished(), after cancel() has
    // marked the model.
    Task<void> finishing(TaskOptions{.executor = MainExecutor::shared()},
                         [model, location = download]() -> Async<void> { co_await model->downloadDidFinish(location); });
    model->cancel();
    ASSERT_TRUE(runUntilFinished(finishing));
    drainMainExecutor();

    EXPECT_TRUE(lifecycle->calls.empty()) << "the browser was installed and opened after Cancel";
    // The image is not even mounted; the finished file is just deleted.
    EXPECT_THAT(fileManager->calls, ElementsAre("removeItem /tmp/KavelDownload-1.dmg"));
    EXPECT_THAT(journal->lines(),
                ElementsAre("info: Cancelling download", "info: Download cancelled", "event: downloadCancelled"));
    ASSERT_TRUE(model->state().isFailed());
    // The state ends as it would for a cancelled transfer, although the download itself succeeded.
    EXPECT_TRUE(isCancellation(model->state().asFailed()->error));
    EXPECT_FALSE(model->lastDownloadedDMGLocation());
    EXPECT_TRUE(model->isSettled());

    // Retry starts afresh: the next finish installs.
    model->retry();
    fileManager->calls.clear();
    // A cancel mark left over from the first attempt would stop this installation too, so this
    // shows that retry() removes it.
    finish(model, URL::fileURL("/tmp/KavelDownload-2.dmg"));
    EXPECT_THAT(lifecycle->calls, ElementsAre("launch /Applications/QuorREL Kavel.app", "hide", "terminate"));
}

// A failed installation is still detaching its image when Retry is clicked
// and the new download finishes: each flow deletes its own download.
TEST_F(InstallerViewModel, RetryWhileAFailedAttemptDetachesKeepsEachDownloadItsOwn) {
    struct Case {
        const char* name;
        bool secondSucceeds;
    };
    for (const Case c : {Case{"second attempt installs", true}, Case{"second attempt fails too", false}}) {
        SCOPED_TRACE(c.name);
        fileManager = std::make_shared<FakeFileManager>();
        lifecycle = std::make_shared<FakeLifecycle>();
        // The missing bundle makes the first attempt fail, and the hold stops it in the detach
        // that follows. The hold works once, so the second attempt's detach is not blocked.
        fileManager->bundle = std::nullopt;
        fileManager->holdOperation = "detachDMG";
        auto model = makeModel();
        journal->clear();
        const URL first = URL::fileURL("/tmp/KavelDownload-1.dmg");
        const URL second = URL::fileURL("/tmp/KavelDownload-2.dmg");
        Task<void> failing(TaskOptions{.executor = MainExecutor::shared()},
                           [model, first]() -> Async<void> { co_await model->downloadDidFinish(first); });
        ASSERT_TRUE(MainExecutor::shared().runUntil([&] { return fileManager->isHolding(); }, Duration::seconds(30)));
        // The failure is visible before its clean up has ended, which is what makes a retry
        // possible at this point.
        ASSERT_TRUE(model->state().isFailed());

        model->retry();
        // The first attempt has already finished its lookup, so changing the bundle now affects
        // only the second one.
        if (c.secondSucceeds) fileManager->bundle = URL::fileURL("/Volumes/Kavel/QuorREL Kavel.app", true);
        // The second attempt runs to its end while the first is still suspended. Only then does
        // release() let the first go on to delete its file.
        finish(model, second);
        fileManager->release();
        ASSERT_TRUE(runUntilFinished(failing));
        drainMainExecutor();

        const auto removals = std::count_if(fileManager->calls.begin(), fileManager->calls.end(),
                                            [](const std::string& call) { return call.starts_with("removeItem"); });
        // Two removals in total, with both paths found below, means that each file was deleted
        // exactly once.
        EXPECT_EQ(removals, 2);
        EXPECT_NE(std::find(fileManager->calls.begin(), fileManager->calls.end(), "removeItem " + first.path()),
                  fileManager->calls.end())
            << "the first download was left behind";
        EXPECT_NE(std::find(fileManager->calls.begin(), fileManager->calls.end(), "removeItem " + second.path()),
                  fileManager->calls.end());
        // The prefix matches the clean up errors, which must not occur. "error: Installation
        // failed" starts differently and is expected here.
        for (const auto& line : journal->lines()) EXPECT_FALSE(line.starts_with("error: Failed")) << line;
        EXPECT_FALSE(model->lastDownloadedDMGLocation());
        // Three calls are launch, hide and terminate of the successful attempt; the failed one
        // adds none.
        EXPECT_EQ(lifecycle->calls.size(), c.secondSucceeds ? 3u : 0u);
    }
}

// Closing the window ends the installer as Cancel does until the copy
// begins: whatever was running finishes its step, nothing is opened, and
// everything made is cleaned up before the model reports itself settled.
// A copy under way runs to its end, and the installation then ends as any
// other: opened, reported installed, cleaned up, terminated.
TEST_F(InstallerViewModel, ClosingTheWindowStopsAnInstallationUntilItsCopyBegins) {
    struct Case {
        const char* name;
        // Null stands for a download still in progress, with no installation started.
        const char* heldOperation;  // where the installation is when the window closes
        std::vector<std::string> calls;
        bool installs;
    };
    // Closing during the copy must produce the same file calls as an undisturbed installation.
    const std::vector<std::string> wholeInstallation{
        "mountDMG /tmp/KavelDownload-1.dmg", "findApplicationBundle /Volumes/Kavel", "applicationsDirectory local",
        "copyApplication QuorREL Kavel.app /Applications", "detachDMG /Volumes/Kavel",
        "removeItem /tmp/KavelDownload-1.dmg"};
    const Case cases[] = {
        {"while downloading", nullptr, {}, false},
        {"while attaching",
         "mountDMG",
         {"mountDMG /tmp/KavelDownload-1.dmg", "detachDMG /Volumes/Kavel", "removeItem /tmp/KavelDownload-1.dmg"},
         false},
        {"while looking for the bundle",
         "findApplicationBundle",
         {"mountDMG /tmp/KavelDownload-1.dmg", "findApplicationBundle /Volumes/Kavel", "detachDMG /Volumes/Kavel",
          "removeItem /tmp/KavelDownload-1.dmg"},
         false},
        {"while copying", "copyApplication", wholeInstallation, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fileManager = std::make_shared<FakeFileManager>();
        lifecycle = std::make_shared<FakeLifecycle>();
        auto model = makeModel();
        std::optional<Task<void>> installing;
        if (c.heldOperation) {
            fileManager->holdOperation = c.heldOperation;
            installing.emplace(TaskOptions{.executor = MainExecutor::shared()},
                               [model, location = download]() -> Async<void> { co_await model->downloadDidFinish(location); });
            ASSERT_TRUE(MainExecutor::shared().runUntil([&] { return fileManager->isHolding(); }, Duration::seconds(30)));
        }
        // Cleared only once the hold is reached, so the expected lines begin with the window
        // closing and leave out the earlier "Attaching DMG".
        journal->clear();
        model->endForClosedWindow();
        drainMainExecutor();
        // Something is still pending in every case, a held step or a task yet to report, so the
        // model must not call itself settled.
        EXPECT_FALSE(model->isSettled());
        if (c.heldOperation) {
            fileManager->release();
            ASSERT_TRUE(runUntilFinished(*installing));
        } else {
            // The factory keeps the tasks of earlier cases, so the last one is this model's.
            EXPECT_EQ(downloads.tasks.back()->cancelCount, 1);
            model->downloadDidFail(urlError(-999));  // the task reports its cancellation
        }
        drainMainExecutor();
        EXPECT_EQ(fileManager->calls, c.calls);
        EXPECT_FALSE(model->lastDownloadedDMGLocation());
        // Only the case held in its copy counts as installed; the others stop before any copy
        // starts.
        EXPECT_EQ(model->hasInstalled(), c.installs);
        const auto lines = journal->lines();
        if (c.installs) {
            EXPECT_THAT(lifecycle->calls, ElementsAre("launch /Applications/QuorREL Kavel.app", "hide", "terminate"));
            EXPECT_THAT(lines, ElementsAre("info: Installer window closed", "event: installed",
                                           "info: Installation finished", "info: Starting clean up"));
        } else {
            EXPECT_TRUE(model->isSettled());
            EXPECT_TRUE(lifecycle->calls.empty()) << "the browser was opened";
            ASSERT_TRUE(model->state().isFailed());
            // An installation stopped by closing ends in the failed state with a cancellation,
            // just as one stopped by cancel() does.
            EXPECT_TRUE(isCancellation(model->state().asFailed()->error));
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "event: installed"), 0);
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "info: Installation finished"), 0);
        }
    }
}

TEST_F(InstallerViewModel, CancelInTheInstallingStateOnlyCancelsTheTask) {
    auto model = makeModel();
    finish(model, download);
    // The model can still be used after a completed installation because the fake terminate()
    // merely records the call and returns.
    ASSERT_TRUE(model->state().asExtracting());
    lifecycle->calls.clear();
    journal->clear();
    model->cancel();
    drainMainExecutor();
    EXPECT_THAT(journal->lines(), ElementsAre("info: Cancelling download"));
    // Unlike a cancel in the failed state, this one must not call terminate() again.
    EXPECT_TRUE(lifecycle->calls.empty());
}

TEST_F(InstallerViewModel, CleanUpDeletesTheRecordedDownloadOnce) {
    fileManager->mountError = cocoaError(256);
    // The removal fails as well, so the download stays recorded and can be cleaned up by a direct
    // call later in the test.
    fileManager->removeError = cocoaError(513);
    auto model = makeModel();
    journal->clear();
    finish(model, download);
    EXPECT_THAT(journal->lines(), ElementsAre("info: Download finished", "event: downloaded", "info: Attaching DMG",
                                              "error: Installation failed", "event: extractionFailure",
                                              "error: Failed to clean up downloaded DMG", "event: cleanUpFailure"));
    // Entry 5 is the clean up error. It carries the name of the clean up function, while a failure
    // during a successful installation's clean up is logged with a different message.
    EXPECT_EQ(journal->entries()[5].function, "cleanUpDownloadedDMGIfNeeded()");
    EXPECT_EQ(model->lastDownloadedDMGLocation(), download);

    // Nothing recorded: nothing done, nothing logged.
    fileManager->removeError = nullptr;
    // This call finds the recorded file and deletes it, which also clears the record. The second
    // call then has nothing to do.
    Task<void> first(TaskOptions{.executor = MainExecutor::shared()},
                     [model]() -> Async<void> { co_await model->cleanUpDownloadedDMGIfNeeded(); });
    ASSERT_TRUE(runUntilFinished(first));
    EXPECT_FALSE(model->lastDownloadedDMGLocation());
    journal->clear();
    // Comparing the count before and after shows that the second clean up does not touch the file
    // manager.
    const auto callsBefore = fileManager->calls.size();
    Task<void> second(TaskOptions{.executor = MainExecutor::shared()},
                      [model]() -> Async<void> { co_await model->cleanUpDownloadedDMGIfNeeded(); });
    ASSERT_TRUE(runUntilFinished(second));
    EXPECT_EQ(fileManager->calls.size(), callsBefore);
    EXPECT_TRUE(journal->lines().empty());
}

TEST_F(InstallerViewModel, StateChangesNotifyTheView) {
    auto model = makeModel();
    int changes = 0;
    // The first closure reads the state and so registers interest in it; the second counts the
    // notifications. The progress report below changes the state once, so one notification is
    // expected.
    auto tracker = ui::withObservationTracking([&] { (void)model->state(); }, [&] { ++changes; });
    model->downloadDidWriteData(1, 2);
    EXPECT_EQ(changes, 1);
}

}  // namespace nvk::test::vesk_installer_view_model_tests
