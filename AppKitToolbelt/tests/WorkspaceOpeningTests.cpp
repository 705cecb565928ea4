/*
 * Checks how opening a URL turns the workspace's answer, an application and an error, into one
 * bool, both through a callback and through an awaitable result. A fake workspace answers at once
 * with whatever the test has set and remembers what it was asked, so no desktop is needed. The
 * last test also queries the shared workspace.
 */
#include "nvk/BlockingWait.h"
#include "nvk/WorkspaceOpening.h"

#include <gtest/gtest.h>

using nvk::NSWorkspace;
using nvk::URL;

namespace workspace_opening_tests {

// Reports a fixed outcome, as the desktop would.
class FakeWorkspace : public NSWorkspace {
public:
    bool reportsApplication = true;
    bool reportsError = false;
    // When set, the handler is released without ever being called.
    bool dropsCompletion = false;
    int opens = 0;
    bool lastHadCompletion = false;
    std::optional<OpenConfiguration> lastConfiguration;

    void open(const URL&, const OpenConfiguration& configuration, OpenCompletion completion) override {
        ++opens;
        lastHadCompletion = static_cast<bool>(completion);
        lastConfiguration = configuration;
        // A missing handler is allowed, and the call has been recorded by then, so tests can still
        // inspect it.
        if (!completion || dropsCompletion) return;
        // The application and the error are chosen separately, which allows answers with both or
        // with neither.
        auto app = reportsApplication
                       ? std::make_shared<const nvk::NSRunningApplication>(nvk::NSRunningApplication::Description{})
                       : nullptr;
        auto error = reportsError ? std::make_shared<nvk::Error>("Test", 1) : nullptr;
        completion(app, error);
    }
    std::optional<URL> urlForApplicationToOpen(const URL& url) const override {
        // mailto is the one scheme with an application here.
        if (url.scheme() == "mailto") return URL::parse("application:mail.desktop");
        return std::nullopt;
    }
};

const URL kURL = *URL::parse("https://quorrel.example/kavel?get-started");


TEST(WorkspaceOpeningTests, CompletionIsTrueOnlyForApplicationWithoutError) {
    struct Case {
        bool app, error, expected;
    } cases[] = {{true, false, true}, {true, true, false}, {false, true, false}, {false, false, false}};
    for (const auto& c : cases) {
        FakeWorkspace workspace;
        workspace.reportsApplication = c.app;
        workspace.reportsError = c.error;
        // A vector rather than a single bool, so a second call of the callback would also fail the
        // comparison.
        std::vector<bool> results;
        nvk::openURL(workspace, kURL, [&](bool opened) { results.push_back(opened); });
        EXPECT_EQ(results, std::vector<bool>{c.expected}) << c.app << c.error;
        EXPECT_TRUE(workspace.lastHadCompletion);
        EXPECT_TRUE(workspace.lastConfiguration->activates);
        EXPECT_TRUE(workspace.lastConfiguration->arguments.empty());
        // The awaitable form must agree with the callback form for the same answer.
        EXPECT_EQ(nvk::blockingWait(nvk::openURL(workspace, kURL)), c.expected);
    }
}

TEST(WorkspaceOpeningTests, NoCompletionPassesNoHandler) {
    FakeWorkspace workspace;
    nvk::openURL(workspace, kURL, nullptr);
    EXPECT_EQ(workspace.opens, 1);
    EXPECT_FALSE(workspace.lastHadCompletion);
}

TEST(WorkspaceOpeningTests, AsyncFormNeverThrows) {
    FakeWorkspace workspace;
    workspace.dropsCompletion = true;
    // The wait must still end when the handler is dropped, and the result is then false.
    EXPECT_FALSE(nvk::blockingWait(nvk::openURL(workspace, kURL)));
}

TEST(WorkspaceOpeningTests, ApplicationToOpen) {
    FakeWorkspace workspace;
    EXPECT_TRUE(nvk::applicationURLToOpen(workspace, *URL::parse("mailto:a@b.example")));
    EXPECT_FALSE(nvk::applicationURLToOpen(workspace, *URL::parse("x-unclaimed:thing")));
    // Asks the shared workspace about a scheme made up for this test, so that no installed
    // application should claim it.
    EXPECT_FALSE(nvk::applicationURLToOpen(NSWorkspace::shared(), *URL::parse("x-nvk-unclaimed-scheme:thing")));
}

}  // namespace workspace_opening_tests
