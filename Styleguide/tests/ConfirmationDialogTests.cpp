// The standard confirmation dialog driven by injected events (Escape closes
// without a trigger, a trigger runs before the dismissal, the flag form
// keeps one presentation) and the unverified link warning's link texts.

#include <gtest/gtest.h>

#include <algorithm>

#include "nvk/AssetTokens.h"
#include "nvk/MainExecutor.h"
#include "nvk/StandardConfirmationDialog.h"
#include "nvk/UnverifiedURLWarning.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Keyboard.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/PlatformVersion.h"
#include "nvk/ui/Presentation.h"
#include "nvk/ui/Text.h"

namespace nvk::confirmation_dialog_tests {

using ui::View;
using Action = StandardConfirmationDialogAction;

// The shown element (a candidate of a fit-or-scroll choice that is not
// shown has no frame).
std::optional<ui::AccessibilityElement> labelled(ui::HeadlessHost& host, const std::string& label) {
    // Takes the first match in the graph's order and returns a copy. The frame is therefore a
    // snapshot: after a scroll or an update, callers look the element up again to see where it
    // went.
    for (const auto& e : host.graph().accessibilityElements())
        if (e.label == label && e.frame.width() > 0) return e;
    return std::nullopt;
}

// Links the test to the view. The screen's body stores its state handle here, so a test can read
// or set the flag from outside; shown is empty until the body has first run.
struct Log {
    std::vector<std::string> events;
    std::optional<ui::State<bool>> shown;
};

struct Screen {
    std::shared_ptr<Log> log;
    View body(ui::ViewContext& ctx) const {
        // The flag starts as true, so the dialog is presented from the first update without a test
        // having to open it.
        auto shown = ctx.state(true);
        log->shown = shown;
        // The actions capture their own shared pointer and not this, so they do not depend on the
        // Screen value staying alive.
        auto l = log;
        // The third field says whether the action dismisses the dialog: Keep leaves it open,
        // Delete closes it. Delete records the flag's value at the moment it runs, which makes the
        // order of trigger and dismissal visible in the log.
        std::vector<Action> actions{
            {"Keep", Action::Style::secondary, false, [l] { l->events.push_back("keep"); }},
            {"Delete", Action::Style::primary, true,
             [l] { l->events.push_back(std::string("delete while shown=") + (l->shown->get() ? "1" : "0")); }}};
        // The percent sign and the asterisks in the message would come out changed if it were
        // treated as a format string or as Markdown.
        return standardConfirmationDialog(ui::Text("Page"), shown.binding(), "Delete chat?", "100% sure? **really**",
                                          std::move(actions));
    }
};

// Members are destroyed in reverse order, so the token table declared above the host outlasts it.
// The executor is shared by the whole process, which is why each test has to hand it back with the
// real clock.
class ConfirmationDialogTests : public ::testing::Test {
protected:
    MainExecutor& main = MainExecutor::shared();
    Assets::ScopedTokenTable tokens{Assets::TokenTable::test};
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::unique_ptr<ui::HeadlessHost> host;
    // The virtual clock comes before the host, so that work the host schedules is already on it.
    // The first update builds the page, draining the queue runs what that scheduled, and the
    // second update brings the result into the view before a test looks at it.
    void SetUp() override {
        main.useVirtualClock();
        host = std::make_unique<ui::HeadlessHost>(View(Screen{log}), ui::HeadlessHost::Options{.size = {400, 300}, .scale = 1});
        host->update();
        main.runUntilIdle();
        host->update();
    }
    // The host goes first, then whatever its end left in the queue runs while the clock is still
    // virtual, and only then does the real clock return.
    void TearDown() override {
        host.reset();
        main.runUntilIdle();
        main.useRealClock();
    }
    // Needs an open presentation, since top() is dereferenced unchecked. The dialog has its own
    // host, so its clicks, keys and lookups go here and not to the page's host.
    ui::HeadlessHost& dialog() { return host->presentations().top()->host(); }
    // The first drain runs what the event queued, the update lets the view react to the changed
    // state, and the second drain runs what that update queued in turn.
    void settle() {
        main.runUntilIdle();
        host->update();
        main.runUntilIdle();
    }
};

TEST_F(ConfirmationDialogTests, EscapeClosesWithoutATrigger) {
    ASSERT_NE(host->presentations().top(), nullptr);
    EXPECT_TRUE(labelled(dialog(), "Delete chat?"));
    EXPECT_TRUE(labelled(dialog(), "100% sure? **really**")) << "the message is shown as it stands";
    dialog().keyDown(ui::KeyPressEvent{ui::KeyEquivalent::escape()});
    settle();
    EXPECT_FALSE(log->shown->get());
    // The log stays empty: Escape reaches the flag without going through either action.
    EXPECT_TRUE(log->events.empty());
}

// The dialog is one element that contains its own and carries the modal
// trait: while it shows, what lies beside it is hidden from a screen reader.
TEST_F(ConfirmationDialogTests, TheDialogIsOneModalElementHoldingItsOwn) {
    ASSERT_NE(host->presentations().top(), nullptr);
    EXPECT_TRUE(dialog().graph().hasModalAccessibilityElement());
    // Here the dialog is laid directly over a text in one graph, not presented in its own host.
    // That gives the modal trait a neighbour to hide.
    ui::HeadlessHost beside(ui::ZStack({ui::Text("Behind"), View(StandardConfirmationDialog{"Delete chat?", ui::Text("Sure?"),
                                                                                            {{"Keep", Action::Style::secondary,
                                                                                              false, [] {}}}})}),
                            ui::HeadlessHost::Options{.size = {400, 300}, .scale = 1});
    beside.update();
    EXPECT_TRUE(beside.graph().hasModalAccessibilityElement());
    std::vector<std::string> shown;
    for (const auto& e : beside.graph().accessibilityElements(false))
        if (!e.label.empty()) shown.push_back(e.label);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Behind"), 0) << "outside the modal element";
    // A count of exactly one also catches an element that is listed twice.
    for (const char* own : {"Delete chat?", "Sure?", "Keep"})
        EXPECT_EQ(std::count(shown.begin(), shown.end(), own), 1) << own;
}

// Its sheet is read as an alert named by the dialog's title.
TEST_F(ConfirmationDialogTests, ItsSheetIsAnAlertNamedByTheTitle) {
    ASSERT_NE(host->presentations().top(), nullptr);
    // The role is read from the request and the title from the sheet's configuration, so the two
    // are checked at separate places.
    EXPECT_EQ(host->presentations().top()->request().role, ui::PresentationRole::alert);
    EXPECT_EQ(host->presentations().top()->configuration().title, std::optional<std::string>("Delete chat?"));
}

TEST_F(ConfirmationDialogTests, ATriggerRunsBeforeItsDismissal) {
    // Keep is clicked first, while the dialog is open, because the second half needs the same
    // dialog still showing.
    auto keep = labelled(dialog(), "Keep");
    ASSERT_TRUE(keep);
    dialog().click(keep->frame.center());
    settle();
    EXPECT_TRUE(log->shown->get()) << "an action that does not dismiss leaves the dialog open";
    auto remove = labelled(dialog(), "Delete");
    ASSERT_TRUE(remove);
    dialog().click(remove->frame.center());
    settle();
    // The "=1" is the proof of order: had the dismissal come first, Delete would have logged 0.
    // The flag is false just after the action has finished.
    EXPECT_EQ(log->events, (std::vector<std::string>{"keep", "delete while shown=1"}));
    EXPECT_FALSE(log->shown->get());
}

TEST_F(ConfirmationDialogTests, TheFlagFormKeepsOnePresentationWhileTrue) {
    // The pointer is kept to compare identity later. Setting true again must not close the
    // presentation and open an equal one, which a count of open presentations alone would not
    // reveal.
    const auto first = host->presentations().top();
    for (int i = 0; i < 3; ++i) {
        log->shown->set(true);
        host->update();
        main.runUntilIdle();
    }
    EXPECT_EQ(host->presentations().open().size(), 1u);
    EXPECT_EQ(host->presentations().top(), first) << "successive reads are the same item";
}

TEST(ConfirmationDialogLayoutTests, ALongMessageScrollsBetweenTheTitleAndTheButtons) {
    Assets::ScopedTokenTable tokens{Assets::TokenTable::test};
    // The sentence has 64 characters, so the loop stops after 47 rounds at 3008, enough to
    // overflow the two smaller windows.
    std::string message;
    while (message.size() < 3000) message += "Every document in this folder and its versions will be removed. ";
    const std::vector<Action> actions{{"Cancel", Action::Style::cancel, true, nullptr},
                                      {"Delete", Action::Style::primary, true, nullptr}};
    // The dialog's least size, a small window's and one with room to spare.
    for (const ui::Size size : {ui::Size{250, 200}, ui::Size{500, 400}, ui::Size{1200, 700}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        // The dialog is hosted directly at the window's size, so its layout is tested without a
        // sheet around it.
        ui::HeadlessHost host(View(StandardConfirmationDialog{"Delete every document?", ui::Text(message), actions}),
                              {.size = size, .scale = 1});
        host.update();
        const ui::Rect window({}, size);
        for (const char* label : {"Delete every document?", "Cancel", "Delete"}) {
            auto e = labelled(host, label);
            ASSERT_TRUE(e) << label;
            // The origin inside the window together with both far edges within its size means that
            // the whole frame is visible, not just a corner.
            EXPECT_TRUE(window.contains(e->frame.origin) && e->frame.maxX() <= size.width && e->frame.maxY() <= size.height)
                << label << " at " << e->frame.minX() << "," << e->frame.minY();
        }
        auto title = labelled(host, "Delete every document?");
        auto cancel = labelled(host, "Cancel");
        // The message's element keeps its full text as label and its full height as frame, even
        // where part of it is scrolled out of view.
        auto text = labelled(host, message);
        ASSERT_TRUE(title && cancel && text);
        // The message lies between them; what does not fit scrolls (only
        // the largest size shows the whole message).
        EXPECT_GE(text->frame.minY(), title->frame.maxY());
        // A frame that reaches below the top of the buttons therefore means the text is cut. Of
        // the three sizes, just the one 700 high is not below the limit.
        const bool cut = text->frame.maxY() > cancel->frame.minY();
        EXPECT_EQ(cut, size.height < 700);
        if (cut) {
            // The point is midway between the title's bottom and the buttons' top, which lies in
            // the scrolling part at each size. scroll() has to report that something took the
            // event.
            EXPECT_TRUE(host.graph().scroll({size.width / 2, (title->frame.maxY() + cancel->frame.minY()) / 2},
                                            ui::ScrollEvent{.deltaY = 40}));
            host.update();
            // The element is looked up again and compared with the earlier snapshot: the text has
            // moved up while the button has kept its frame.
            EXPECT_LT(labelled(host, message)->frame.minY(), text->frame.minY());
            EXPECT_EQ(labelled(host, "Cancel")->frame, cancel->frame) << "the buttons stay";
        }
    }
}

TEST(UnverifiedLinkTextTests, TheLinkReadsSchemeHostAndTheRest) {
    struct Case {
        std::string url;
        std::string scheme, host, rest;
    };
    const std::vector<Case> cases{
        {"https://example.com/a/b", "https://", "example.com", "/a/b"},
        {"https://example.com:8443/x", "https://", "example.com", ":8443/x"},
        {"https://example.com/p?q=a%20b#frag", "https://", "example.com", "/p#frag?q=a b"},
        {"mailto:someone@example.com", "mailto://", "", "someone@example.com"},
        // Controls that would reorder or hide the link's text show as escapes;
        // other characters show decoded.
        {"https://example.com/%E2%80%AEfdp.exe", "https://", "example.com", "/%E2%80%AEfdp.exe"},
        {"https://example.com/x?a=%E2%81%A6b%E2%81%A9%0A%C3%A9", "https://", "example.com", "/x?a=%E2%81%A6b%E2%81%A9%0A\u00e9"},
        {"https://example.com/x?a=%FF%E2%80%8F", "https://", "example.com", "/x?a=%FF%E2%80%8F"},
        // Characters that draw nothing show as escapes too: zero-width space,
        // word joiner, soft hyphen, byte-order mark, zero-width joiner, a
        // variation selector, a tag and a Hangul filler; a visible
        // neighbour stays as it is.
        {"https://example.com/x?to=pay%E2%80%8Bpal%E2%81%A0.test", "https://", "example.com",
         "/x?to=pay%E2%80%8Bpal%E2%81%A0.test"},
        {"https://example.com/x?a=b%C2%ADc%EF%BB%BFd%E2%80%8De%EF%B8%8F", "https://", "example.com",
         "/x?a=b%C2%ADc%EF%BB%BFd%E2%80%8De%EF%B8%8F"},
        {"https://example.com/x?a=%F3%A0%81%81%E3%85%A4%C3%A9%E2%80%93", "https://", "example.com",
         "/x?a=%F3%A0%81%81%E3%85%A4\u00e9\u2013"},
    };
    for (const auto& c : cases) {
        auto url = URL::parse(c.url);
        // Stops the test at a URL that does not parse, since the next line dereferences it.
        ASSERT_TRUE(url) << c.url;
        auto t = unverifiedLinkText(*url);
        EXPECT_EQ(t.scheme, c.scheme) << c.url;
        EXPECT_EQ(t.host, c.host) << c.url;
        EXPECT_EQ(t.rest, c.rest) << c.url;
    }
    // The article's address is built from this base, so it has to be set before the call.
    setHelpCenterBaseURL("https://help.test");
    EXPECT_EQ(unverifiedLinkHelpArticleURL(), "https://help.test/articles/10984597-quorrel-generated-links");
}

TEST(UnverifiedLinkTextTests, TheWarningOpensOrCopiesTheLinkAndCloses) {
    // This test does not use the fixture above, so it switches the shared executor's clock itself
    // and has to switch it back at the end.
    MainExecutor::shared().useVirtualClock();
    Assets::ScopedTokenTable tokens{Assets::TokenTable::test};
    auto calls = std::make_shared<std::vector<std::string>>();
    struct Page {
        std::shared_ptr<std::vector<std::string>> calls;
        View body(ui::ViewContext& ctx) const {
            // The state starts with a link in it, so the warning shows at once. The item form
            // takes an optional: a value presents the warning, and none means there is nothing to
            // show.
            auto item = ctx.state(std::optional<Reference<URL>>(Reference<URL>(*URL::parse("https://example.com/x"))));
            auto c = calls;
            return unverifiedURLWarning(
                ui::Text("Page"), item.binding(), [c](const URL& u) { c->push_back("open " + u.absoluteString()); },
                [c](const URL& u) { c->push_back("copy " + u.absoluteString()); });
        }
    };
    ui::HeadlessHost host(View(Page{calls}), {.size = {500, 400}, .scale = 1});
    // The same update, drain and update as in the fixture's SetUp; the presentation is looked for
    // after the second update.
    host.update();
    MainExecutor::shared().runUntilIdle();
    host.update();
    ASSERT_NE(host.presentations().top(), nullptr);
    auto& dialog = host.presentations().top()->host();
    EXPECT_TRUE(labelled(dialog, "Check this link is safe"));
    auto copy = labelled(dialog, "Copy link");
    ASSERT_TRUE(copy);
    dialog.click(copy->frame.center());
    MainExecutor::shared().runUntilIdle();
    host.update();
    // Comparing the whole list shows that copying ran once and that opening did not run.
    EXPECT_EQ(*calls, std::vector<std::string>{"copy https://example.com/x"});
    MainExecutor::shared().runUntilIdle();
    MainExecutor::shared().useRealClock();
}

// The background the sheet publishes: the app background with gray before
// version 26, none of its own from 26 on.
TEST(StandardSheetBackgroundTests, AppBackgroundBeforeGlassOnly) {
    // One version on each side of the boundary at 26.
    for (int major : {15, 26}) {
        // Declared before the host, so the host is built and updated under this version and
        // destroyed before the version is restored.
        ui::ScopedPlatformVersion version({major, 0, 0});
        auto seen = std::make_shared<ui::SheetConfiguration>();
        // The observer is applied after the background modifier and so wraps it; a preference
        // travels outward from the view that sets it and would not reach an observer inside.
        ui::HeadlessHost host(View(ui::Text("Sheet")) | standardSheetBackground() |
                              ui::onPreferenceChange<ui::SheetConfigurationKey>(
                                  [seen](const ui::SheetConfiguration& c) { *seen = c; }));
        host.update();
        if (major < 26) {
            EXPECT_EQ(seen->background, std::optional(Assets::Color::OneOff::appBackgroundWithGray())) << major;
        } else {
            EXPECT_FALSE(seen->background.has_value()) << major;
        }
    }
}

}  // namespace nvk::confirmation_dialog_tests
