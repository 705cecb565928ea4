/*
 * Tests exporting a document that is backed by a file on disk. Putting a document into a view's
 * optional state opens a save dialog, and saving, cancelling or a failed read empties the state
 * again. The fixture keeps the state binding, the dialog and the reported completions outside the
 * view, so a test can offer a document, answer the dialog, settle and then inspect the results.
 * The last test needs no view and covers the document type's own reading rules.
 */
#include "nvk/CocoaError.h"
#include "nvk/MainExecutor.h"
#include "nvk/ShareableFileDocument.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Shapes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace nvk;

namespace shareable_file_document_tests {

// Identity and equality both rest on the path alone, so a change in the file's contents does not
// make a different report.
struct Report : ShareableFileDocument<Report> {
    std::string path;
    static UTType contentType() { return *UTType::make("application/pdf"); }
    URL fileURL() const { return URL::fileURL(path); }
    const std::string& id() const { return path; }
    friend bool operator==(const Report& a, const Report& b) { return a.path == b.path; }
};

static_assert(ui::FileDocument<Report>);

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A view holding the document state, with the exporter on it; the test
// reaches the state through `file`.
struct Exporting {
    // The shared pointer links the fixture with the view, the outer optional is empty until body
    // has run, and the inner one is the document state itself, empty while nothing is offered.
    std::shared_ptr<std::optional<ui::Binding<std::optional<Report>>>> file;
    std::shared_ptr<ui::HeadlessFileExportPresenter> dialog;
    FileExporterCompletion completion;
    ui::View body(ui::ViewContext& ctx) const {
        auto state = ctx.state<std::optional<Report>>(std::nullopt);
        *file = state.binding();
        return ui::View(ui::Rectangle()) | platformAgnosticFileExporter(state.binding(), completion) |
               ui::environment<ui::FileExportPresenterKey>(dialog);
    }
};

struct ExporterFixture : ::testing::Test {
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("nvk-export-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The seed may be the same in another run, so remains of an earlier folder are cleared
        // before the source is written.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        source = folder / "Quarterly report.pdf";
        std::ofstream(source, std::ios::binary) << "%PDF-1.4 contents";
        // The completion captures the fixture and appends to its list, so the host must not
        // outlive the fixture.
        host.emplace(Exporting{file, dialog, [this](ErrorPtr e) { completions.push_back(e); }},
                     ui::HeadlessHost::Options{.size = {40, 40}});
    }
    void TearDown() override {
        // The view goes before the folder, so nothing in it can still work on files that are being
        // removed.
        host.reset();
        std::filesystem::remove_all(folder);
    }
    // The first update lets the view react to a changed state, the executor runs what that queued,
    // and the second update takes in the outcome.
    void settle() {
        host->update();
        MainExecutor::shared().runUntilIdle();
        host->update();
    }
    // Needs the host to have built the view, because body fills the binding used here. The empty
    // braces initialise the base class, which comes before path in the aggregate.
    void offer() {
        (*file)->set(Report{{}, source.string()});
        settle();
    }

    std::filesystem::path folder, source;
    std::shared_ptr<std::optional<ui::Binding<std::optional<Report>>>> file =
        std::make_shared<std::optional<ui::Binding<std::optional<Report>>>>();
    std::shared_ptr<ui::HeadlessFileExportPresenter> dialog = std::make_shared<ui::HeadlessFileExportPresenter>();
    std::vector<ErrorPtr> completions;
    std::optional<ui::HeadlessHost> host;
};

TEST_F(ExporterFixture, ShowsTheFileNameAndCancellingClearsTheFile) {
    EXPECT_FALSE(dialog->isPresenting());
    offer();
    ASSERT_TRUE(dialog->isPresenting());
    EXPECT_EQ(dialog->request()->defaultFilename, "Quarterly report.pdf");
    EXPECT_EQ(dialog->request()->contentType.identifier(), "application/pdf");
    dialog->cancel();
    settle();
    EXPECT_FALSE((*file)->get().has_value());
    // Cancelling is not reported at all, neither as success nor as an error.
    EXPECT_TRUE(completions.empty());
    // The next document shows the dialog again.
    offer();
    EXPECT_EQ(dialog->presentationCount(), 2);
}

TEST_F(ExporterFixture, SavingCopiesTheFileAndReportsOnce) {
    offer();
    const auto destination = folder / "copy.pdf";
    ASSERT_TRUE(dialog->save(destination.string()));
    settle();
    EXPECT_EQ(readAll(destination), "%PDF-1.4 contents");
    ASSERT_EQ(completions.size(), 1u);
    // A null error stands for success.
    EXPECT_EQ(completions[0], nullptr);
    EXPECT_FALSE((*file)->get().has_value());
    // Emptying the state after the save must not bring the dialog up a second time.
    EXPECT_EQ(dialog->presentationCount(), 1);
}

TEST_F(ExporterFixture, FailuresReachTheCompletion) {
    // Deleted before saving: reading it fails.
    offer();
    // The dialog is already open, so the source disappears between the offer and the copy.
    std::filesystem::remove(source);
    dialog->save((folder / "copy.pdf").string());
    settle();
    ASSERT_EQ(completions.size(), 1u);
    ASSERT_NE(completions[0], nullptr);
    EXPECT_EQ(completions[0]->domain(), "NSCocoaErrorDomain");
    EXPECT_EQ(completions[0]->code(), CocoaError::fileReadNoSuchFile);
    EXPECT_FALSE((*file)->get().has_value());
    // A failed read leaves no empty or partial file at the destination.
    EXPECT_FALSE(std::filesystem::exists(folder / "copy.pdf"));

    // A place that cannot be written.
    std::ofstream(source, std::ios::binary) << "again";
    offer();
    dialog->save((folder / "missing-folder" / "copy.pdf").string());
    settle();
    // Completions add up over the test, so the second failure is entry 1.
    ASSERT_EQ(completions.size(), 2u);
    ASSERT_NE(completions[1], nullptr);
    EXPECT_EQ(completions[1]->domain(), "NSCocoaErrorDomain");
}

TEST(ShareableFileDocumentTests, ReadsAsItsOwnTypeOnlyAndNeverOpens) {
    const auto types = Report::readableContentTypes();
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types[0], Report::contentType());
    try {
        // The type lists itself as readable and still refuses to open, even when given its own
        // content type and a regular file. FAIL is reached only if read returns.
        Report::read({Report::contentType(), FileWrapper::regularFile({})});
        FAIL() << "opening succeeded";
    } catch (const Error& e) {
        EXPECT_EQ(e.domain(), "ShareableFileDocument");
        EXPECT_EQ(e.code(), -1);
        EXPECT_TRUE(e.userInfo().empty());
    }
}

}  // namespace shareable_file_document_tests
