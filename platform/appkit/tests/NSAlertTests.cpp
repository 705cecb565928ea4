/*
 * Checks alerts and window sheets by their outcome: the response each one yields, how often its
 * completion handler runs and the state the windows are left in. A scripted presenter stands in
 * for the user. Answers are queued by button title; runModal() uses one at once, while an attached
 * sheet waits until the test calls answerSheet(). The presenter is set for all alerts together, so
 * a scope object installs and removes it around each test that needs one.
 */
#include "nvk/NSAlert.h"
#include "nvk/NSApplication.h"
#include "nvk/NSWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace nvk;

namespace ns_alert_tests {

// The destructor clears the presenter even when a failed ASSERT leaves the test early, so the next
// test starts without one.
struct ScriptedPresenterScope {
    std::shared_ptr<ScriptedAlertPresenter> presenter = std::make_shared<ScriptedAlertPresenter>();
    ScriptedPresenterScope() { NSAlert::setPresenter(presenter); }
    ~ScriptedPresenterScope() { NSAlert::setPresenter(nullptr); }
};

TEST(NSAlertTests, ButtonsAreNumberedFrom1000AndGetThePlatformKeyEquivalents) {
    auto alert = NSAlert::make();
    for (const char* title : {"Save", "Cancel", "Don't Save", "Later"}) alert->addButtonWithTitle(title);
    // Tags count up from 1000 in the order of adding. The first button gets Return, "Cancel" gets
    // Escape, "Don't Save" gets Command-D, and "Later" gets an empty key.
    struct Expected {
        NSModalResponse tag;
        std::string key;
        bool command;
    } expected[] = {{1000, "\r", false}, {1001, "\x1b", false}, {1002, "d", true}, {1003, "", false}};
    // Must be an ASSERT: the loop below indexes four buttons and would read past the end of a
    // shorter list.
    ASSERT_EQ(alert->buttons().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& b = alert->buttons()[i];
        EXPECT_EQ(b->tag(), expected[i].tag) << b->title();
        EXPECT_EQ(b->keyEquivalent(), expected[i].key) << b->title();
        EXPECT_EQ(b->keyEquivalentModifierMask().contains(NSEventModifierFlags::command), expected[i].command);
    }
}

TEST(NSAlertTests, RunModalReturnsTheChosenButtonsResponse) {
    ScriptedPresenterScope scope;
    auto alert = NSAlert::make();
    alert->setMessageText("Delete the file?");
    alert->setInformativeText("It cannot be restored.");
    alert->addButtonWithTitle("Delete");
    alert->addButtonWithTitle("Cancel");
    // Queued before the run, because runModal() returns only once it has an answer. "Cancel" was
    // added second, so its response is the second button's.
    scope.presenter->answer("Cancel");
    EXPECT_EQ(alert->runModal(), NSAlertSecondButtonReturn);
    ASSERT_EQ(scope.presenter->shown().size(), 1u);
    const auto& shown = scope.presenter->shown()[0];
    EXPECT_EQ(shown.messageText, "Delete the file?");
    EXPECT_EQ(shown.informativeText, "It cannot be restored.");
    EXPECT_EQ(shown.buttonTitles, (std::vector<std::string>{"Delete", "Cancel"}));
    EXPECT_FALSE(shown.asSheet);
    EXPECT_FALSE(alert->isRunning());

    // Run again: the alert is reusable; a button click answers too.
    scope.presenter->answer("Delete");
    EXPECT_EQ(alert->runModal(), NSAlertFirstButtonReturn);
}

TEST(NSAlertTests, AnAlertWithoutButtonsGetsOKAndWithoutAPresenterAborts) {
    {
        // The inner block ends the scope, so the rest of the test runs with no presenter
        // installed.
        ScriptedPresenterScope scope;
        auto alert = NSAlert::make();
        scope.presenter->answer("OK");
        EXPECT_EQ(alert->runModal(), NSAlertFirstButtonReturn);
        EXPECT_EQ(scope.presenter->shown()[0].buttonTitles, std::vector<std::string>{"OK"});
    }
    auto alert = NSAlert::make();
    EXPECT_EQ(alert->runModal(), NSModalResponseAbort);
    std::vector<NSModalResponse> responses;
    alert->beginSheetModalForWindow(NSWindow::make(), [&](NSModalResponse r) { responses.push_back(r); });
    // The handler has already run when beginSheetModalForWindow() returns, so a caller waiting for
    // it is not left hanging.
    EXPECT_EQ(responses, std::vector<NSModalResponse>{NSModalResponseAbort});
}

TEST(NSAlertTests, ASheetEndsOnceWithTheChosenResponseAndLeavesTheWindow) {
    ScriptedPresenterScope scope;
    auto parent = NSWindow::make();
    parent->makeKeyAndOrderFront();
    auto alert = NSAlert::make();
    alert->addButtonWithTitle("Replace");
    alert->addButtonWithTitle("Keep Both");
    std::vector<NSModalResponse> responses;
    alert->beginSheetModalForWindow(parent, [&](NSModalResponse r) { responses.push_back(r); });

    auto sheet = parent->attachedSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet, alert->window());
    EXPECT_EQ(sheet->sheetParent(), parent);
    EXPECT_TRUE(sheet->isVisible());
    // Beginning a sheet does not block and does not use up an answer; the handler stays unused
    // until answerSheet().
    EXPECT_TRUE(responses.empty());
    EXPECT_TRUE(scope.presenter->shown()[0].asSheet);

    scope.presenter->answer("Keep Both");
    ASSERT_TRUE(scope.presenter->answerSheet());
    EXPECT_EQ(responses, std::vector<NSModalResponse>{NSAlertSecondButtonReturn});
    EXPECT_EQ(parent->attachedSheet(), nullptr);
    EXPECT_FALSE(sheet->isSheet());
    EXPECT_TRUE(sheet->isClosed());
    // A late click changes nothing.
    alert->respond(NSAlertFirstButtonReturn);
    EXPECT_EQ(responses.size(), 1u);
}

// Only one sheet is attached at a time. The second is listed in sheets() from the start but stays
// invisible until the first ends.
TEST(NSAlertTests, SheetsOfOneWindowAttachInTurn) {
    auto parent = NSWindow::make();
    auto first = NSWindow::make();
    auto second = NSWindow::make();
    std::vector<std::string> log;
    parent->beginSheet(first, [&](NSModalResponse r) { log.push_back("first " + std::to_string(r)); });
    parent->beginSheet(second, [&](NSModalResponse r) { log.push_back("second " + std::to_string(r)); });
    EXPECT_EQ(parent->attachedSheet(), first);
    EXPECT_EQ(parent->sheets(), (std::vector<std::shared_ptr<NSWindow>>{first, second}));
    EXPECT_FALSE(second->isVisible());

    parent->endSheet(first, NSModalResponseOK);
    EXPECT_EQ(parent->attachedSheet(), second);
    EXPECT_TRUE(second->isVisible());
    EXPECT_FALSE(first->isVisible());
    parent->endSheet(first);  // no longer its sheet
    parent->endSheet(second, NSModalResponseCancel);
    // NSModalResponseOK is 1 and Cancel is 0. The repeated end of the first sheet leaves no entry
    // between them.
    EXPECT_EQ(log, (std::vector<std::string>{"first 1", "second 0"}));
    EXPECT_TRUE(parent->sheets().empty());
}

// Builds a small tree: the alert's sheet is attached to the parent and has a nested sheet of its
// own, while another sheet waits its turn behind the alert.
TEST(NSAlertTests, ClosingAWindowEndsEachOfItsSheetsOnceWithAbort) {
    ScriptedPresenterScope scope;
    auto parent = NSWindow::make();
    parent->makeKeyAndOrderFront();
    auto alert = NSAlert::make();
    alert->addButtonWithTitle("OK");
    auto waiting = NSWindow::make();
    auto nested = NSWindow::make();
    std::vector<std::string> log;
    alert->beginSheetModalForWindow(parent, [&](NSModalResponse r) { log.push_back("alert " + std::to_string(r)); });
    parent->beginSheet(waiting, [&](NSModalResponse r) {
        log.push_back("waiting " + std::to_string(r));
        // Too late for a new sheet: the window is closing. Refused, it
        // ends at once, so nobody waits for it.
        parent->beginSheet(NSWindow::make(), [&](NSModalResponse late) { log.push_back("late " + std::to_string(late)); });
    });
    auto sheet = alert->window();
    sheet->beginSheet(nested, [&](NSModalResponse r) { log.push_back("nested " + std::to_string(r)); });

    parent->close();
    // Innermost first: the nested sheet ends before the alert that carries it, then the waiting
    // sheet, though it was never attached. The late one comes last, as it begins inside the
    // waiting sheet's handler. NSModalResponseAbort is -1001.
    EXPECT_EQ(log, (std::vector<std::string>{"nested -1001", "alert -1001", "waiting -1001", "late -1001"}));
    EXPECT_TRUE(parent->sheets().empty());
    EXPECT_FALSE(alert->isRunning());
    EXPECT_EQ(alert->response(), NSModalResponseAbort);
    for (const auto& w : {sheet, waiting, nested}) {
        EXPECT_TRUE(w->isClosed());
        EXPECT_FALSE(w->isSheet());
        EXPECT_FALSE(w->isVisible());
    }
    // Nothing ends twice: not a late answer, not a second close.
    alert->respond(NSAlertFirstButtonReturn);
    parent->close();
    EXPECT_EQ(log.size(), 4u);

    // The sheet closed by itself ends once at its window, which goes on.
    auto other = NSWindow::make();
    auto second = NSAlert::make();
    second->beginSheetModalForWindow(other, [&](NSModalResponse r) { log.push_back("second " + std::to_string(r)); });
    // Closes the sheet's window directly instead of answering the alert; the parent must detach it
    // and stay open.
    second->window()->close();
    EXPECT_EQ(log.back(), "second -1001");
    EXPECT_EQ(other->attachedSheet(), nullptr);
    EXPECT_FALSE(other->isClosed());
    EXPECT_FALSE(second->isRunning());
}

// A window that cannot carry a sheet still ends it, once, and an alert
// asked for a closed window shows on its own instead of hanging, and then
// runs again.
TEST(NSAlertTests, AClosedWindowRefusesSheetsAndItsAlertShowsOnItsOwn) {
    ScriptedPresenterScope scope;
    auto closed = NSWindow::make();
    closed->close();
    std::vector<NSModalResponse> sheetEnds;
    auto sheet = NSWindow::make();
    closed->beginSheet(sheet, [&](NSModalResponse r) { sheetEnds.push_back(r); });
    EXPECT_EQ(sheetEnds, std::vector<NSModalResponse>{NSModalResponseAbort});
    EXPECT_TRUE(closed->sheets().empty());
    EXPECT_FALSE(sheet->isSheet());

    auto alert = NSAlert::make();
    alert->setMessageText("Upload failed");
    alert->addButtonWithTitle("Retry");
    alert->addButtonWithTitle("Cancel");
    // The answer has to be queued up front here: with no window to attach to, the alert gets its
    // response before beginSheetModalForWindow() returns.
    scope.presenter->answer("Retry");
    std::vector<NSModalResponse> responses;
    alert->beginSheetModalForWindow(closed, [&](NSModalResponse r) { responses.push_back(r); });
    EXPECT_EQ(responses, std::vector<NSModalResponse>{NSAlertFirstButtonReturn});
    ASSERT_EQ(scope.presenter->shown().size(), 1u);
    EXPECT_FALSE(scope.presenter->shown()[0].asSheet);
    EXPECT_EQ(scope.presenter->shown()[0].messageText, "Upload failed");
    EXPECT_FALSE(alert->isRunning());
    EXPECT_TRUE(closed->sheets().empty());

    scope.presenter->answer("Cancel");
    EXPECT_EQ(alert->runModal(), NSAlertSecondButtonReturn);
    EXPECT_EQ(scope.presenter->shown().size(), 2u);
    // The handler belongs to the earlier sheet request alone, so the later runModal() must not
    // call it again.
    EXPECT_EQ(responses.size(), 1u);
}

}  // namespace ns_alert_tests
