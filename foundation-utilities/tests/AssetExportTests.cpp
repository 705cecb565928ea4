/*
 * Tests video export and the copying of audio tracks against scripted fakes, with no real media
 * read. Export tests pick a final status through a factory, run the export to its end and check
 * the file, the settings passed on or the error text. Audio tests let a fake composition write
 * down the calls in order and compare that list with the expected one. The fake session and source
 * answer from detached threads, so completions reach the code under test from elsewhere.
 */
#include "nvk/AssetExport.h"

#include "nvk/BlockingWait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <unistd.h>

namespace asset_export_tests {

using namespace nvk;
namespace fs = std::filesystem;
using Status = AVAssetExportSession::Status;

// A session that ends in a scripted status, writing its file when it completes.
class ScriptedSession : public AVAssetExportSession {
public:
    ScriptedSession(Status end, ErrorPtr error) : end_(end), error_(std::move(error)) {}
    void setOutputURL(const URL& url) override { output = url; }
    void setOutputFileType(const std::string& type) override { fileType = type; }
    void setVideoComposition(std::shared_ptr<const AVVideoComposition>) override {}
    void setShouldOptimizeForNetworkUse(bool value) override { optimize = value; }
    void exportAsynchronously(std::function<void()> completion) override {
        // The order matters: the file is written first, then the status is set, then the
        // completion runs, so whoever it wakes finds both in place. Nothing here reads the session
        // after the completion, which may lead to its release. A completing session needs its
        // output URL set beforehand.
        std::thread([this, completion] {
            if (end_ == Status::completed) std::ofstream(output->path()) << "movie";
            status_ = end_;
            completion();
        }).detach();
    }
    Status status() const override { return status_; }
    ErrorPtr error() const override { return error_; }

    std::optional<URL> output;
    std::string fileType;
    bool optimize = false;

private:
    Status end_;
    ErrorPtr error_;
    // Atomic because the export thread writes it while another thread may read it; until that
    // write it reads `exporting`.
    std::atomic<Status> status_{Status::exporting};
};

class ScriptedFactory : public AVAssetExportSessionFactory {
public:
    ScriptedFactory(Status end, ErrorPtr error = nullptr) : end_(end), error_(std::move(error)) {}
    std::shared_ptr<AVAssetExportSession> makeSession(std::shared_ptr<const AVAsset>, const std::string& preset) override {
        // This preset lets a test reach the path where no session can be made; `last` then keeps
        // its earlier value.
        if (preset == "Rejected") return nullptr;
        // Kept so that a test can look at the settings the session received once the export is
        // over.
        last = std::make_shared<ScriptedSession>(end_, error_);
        return last;
    }
    std::shared_ptr<ScriptedSession> last;

private:
    Status end_;
    ErrorPtr error_;
};

// Each test gets an empty directory that doubles as the file manager's temporary directory, so
// whatever an export leaves behind can be found there.
class AssetExportTests : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("asset-export-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        FileManager::Configuration configuration;
        configuration.temporaryDirectory = dir_;
        fileManager_ = FileManager(configuration);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The MIME type and the `true` passed here are what the tests later look for in `fileType` and
    // `optimize`.
    URL run(const std::shared_ptr<ScriptedFactory>& factory, const std::string& preset = "Highest") {
        return blockingWait(AVAssetExporting::exportComposition(factory, std::make_shared<AVAsset>(), nullptr, preset,
                                                                "video/mp4", true, fileManager_));
    }
    // Turns a failed export into its description after checking the error's type; an export that
    // succeeds gives "no error", which matches no expected text and so fails the comparison.
    std::string failure(const std::shared_ptr<ScriptedFactory>& factory, const std::string& preset = "Highest") {
        try {
            run(factory, preset);
        } catch (const Error& error) {
            EXPECT_NE(error.as<AVAssetExporting::Error>(), nullptr);
            return error.description();
        }
        return "no error";
    }

    fs::path dir_;
    FileManager fileManager_;
};

TEST_F(AssetExportTests, FileExtensions) {
    // The last three fall back to `mov`: an unknown subtype, text that is no type, and a type that
    // has no extension.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"video/mp4", "mp4"}, {"audio/mpeg", "mp3"}, {"video/x-unknown-thing", "mov"}, {"not a type", "mov"},
        {"inode/directory", "mov"},  // a type without extensions
    };
    for (const auto& [type, extension] : cases) EXPECT_EQ(AVAssetExporting::fileExtension(type), extension) << type;
    const URL a = AVAssetExporting::temporaryOutputURL("video/mp4", fileManager_);
    EXPECT_EQ(a.deletingLastPathComponent().path(), dir_.string());
    EXPECT_TRUE(a.lastPathComponent().ends_with(".mp4"));
    // The name has 36 characters ahead of the four of `.mp4`, 40 in all.
    EXPECT_EQ(a.lastPathComponent().size(), 36 + 4u);
}

TEST_F(AssetExportTests, CompletedExportsWriteNewFiles) {
    auto factory = std::make_shared<ScriptedFactory>(Status::completed);
    const URL first = run(factory);
    EXPECT_EQ(factory->last->fileType, "video/mp4");
    EXPECT_TRUE(factory->last->optimize);
    // The same factory and type again: the names must differ, and the first file must still be
    // there.
    const URL second = run(factory);
    EXPECT_NE(first, second);
    EXPECT_TRUE(fs::exists(first.path()) && fs::exists(second.path()));
}

TEST_F(AssetExportTests, FailureDescriptions) {
    const std::vector<std::pair<std::shared_ptr<ScriptedFactory>, std::string>> cases = {
        {std::make_shared<ScriptedFactory>(Status::failed), "Export failed with unknown error"},
        {std::make_shared<ScriptedFactory>(Status::failed, std::make_shared<Error>("Media", 3, "disk full")),
         "Export failed: disk full"},
        {std::make_shared<ScriptedFactory>(Status::cancelled), "Export cancelled"},
        {std::make_shared<ScriptedFactory>(Status::waiting), "Export finished in unexpected state: waiting"},
    };
    for (const auto& [factory, description] : cases) EXPECT_EQ(failure(factory), description);
    // The script says completed, yet no session exists to run it, so the refusal itself has to be
    // reported.
    EXPECT_EQ(failure(std::make_shared<ScriptedFactory>(Status::completed), "Rejected"), "Cannot create AVAssetExportSession");
    // The fake writes a file only on completion, so this checks that the exporter leaves nothing
    // of its own behind after a failure.
    EXPECT_TRUE(fs::is_empty(dir_));
}

// Fakes for the audio copy: a source whose audio tracks load from the
// renderer's thread, and a composition that records each step and fails
// where the case says.
struct NamedTrack : AVAssetTrack {
    explicit NamedTrack(std::string n) : name(std::move(n)) {}
    std::string name;
};

class FakeSource : public AVAsset {
public:
    FakeSource(std::vector<std::string> names, ErrorPtr loadError) : loadError_(std::move(loadError)) {
        for (auto& name : names) tracks_.push_back(std::make_shared<NamedTrack>(std::move(name)));
    }
    void loadTracks(AVMediaType type, TracksCompletion completion) const override {
        EXPECT_EQ(type, AVMediaType::audio);
        // Delivers either the tracks or the error. The thread reads this object, so the caller
        // must hold it until the completion has run.
        std::thread([this, completion] { completion(loadError_ ? Tracks{} : tracks_, loadError_); }).detach();
    }

private:
    using Tracks = std::vector<std::shared_ptr<const AVAssetTrack>>;
    Tracks tracks_;
    ErrorPtr loadError_;
};

class FakeComposition : public AVMutableComposition {
public:
    class Track : public AVMutableCompositionTrack {
    public:
        Track(FakeComposition& owner, int index) : owner_(owner), index_(index) {}
        void insertTimeRange(CMTimeRange range, const AVAssetTrack& track, double at) override {
            // The cast to a reference throws if the track is of another type. std::to_string
            // prints six decimals, hence `2.500000` for 2.5 in the expected steps.
            const auto& name = dynamic_cast<const NamedTrack&>(track).name;
            owner_.steps.push_back("insert " + name + " [" + std::to_string(range.start) + ", " +
                                   std::to_string(range.duration) + ") at " + std::to_string(at) + " into " +
                                   std::to_string(index_));
            // Thrown after the step is recorded, so a failing insertion still shows in `steps`.
            if (name == owner_.failingInsert) throw Error("Media", 7, "cannot insert " + name);
        }

    private:
        FakeComposition& owner_;
        int index_;
    };

    std::shared_ptr<AVMutableCompositionTrack> addMutableTrack(AVMediaType type, std::int32_t preferred) override {
        EXPECT_EQ(type, AVMediaType::audio);
        EXPECT_EQ(preferred, 0);
        // Counted before the refusal, so a refused track uses up a number: with 1 refused, the
        // next track goes into 2.
        const int index = ++adds;
        steps.push_back("add " + std::to_string(index));
        if (refusedAdds.contains(index)) return nullptr;
        return std::make_shared<Track>(*this, index);
    }

    int adds = 0;
    std::set<int> refusedAdds;
    std::string failingInsert;
    std::vector<std::string> steps;
};

// A refused track is skipped without a report and the next is tried. A failed insertion is
// reported once and stops the copy, so of a, b and c the third has no `add 3`. A failed load gives
// one report and no steps.
TEST(InsertAudioTracksTests, EachStepAndTheFirstFailureStoppingTheRest) {
    struct Case {
        const char* what;
        std::vector<std::string> sourceTracks;
        bool loadFails;
        std::set<int> refusedAdds;
        std::string failingInsert;
        std::vector<std::string> steps;
        std::vector<std::string> reported;
    } cases[] = {
        {"no audio", {}, false, {}, "", {}, {}},
        {"two tracks, each its own at zero",
         {"a", "b"},
         false,
         {},
         "",
         {"add 1", "insert a [0.000000, 2.500000) at 0.000000 into 1", "add 2",
          "insert b [0.000000, 2.500000) at 0.000000 into 2"},
         {}},
        {"loading fails", {"a"}, true, {}, "", {}, {"tracks unreadable"}},
        {"no track added: on to the next",
         {"a", "b"},
         false,
         {1},
         "",
         {"add 1", "add 2", "insert b [0.000000, 2.500000) at 0.000000 into 2"},
         {}},
        {"an insertion fails: the rest left alone",
         {"a", "b", "c"},
         false,
         {},
         "b",
         {"add 1", "insert a [0.000000, 2.500000) at 0.000000 into 1", "add 2",
          "insert b [0.000000, 2.500000) at 0.000000 into 2"},
         {"cannot insert b"}},
    };
    for (const auto& c : cases) {
        auto source = std::make_shared<FakeSource>(
            c.sourceTracks, c.loadFails ? std::make_shared<Error>("Media", 5, "tracks unreadable") : nullptr);
        auto composition = std::make_shared<FakeComposition>();
        composition->refusedAdds = c.refusedAdds;
        composition->failingInsert = c.failingInsert;
        std::vector<std::string> reported;
        blockingWait(AVAssetExporting::insertAudioTracks(source, composition, 2.5,
                                                         [&](ErrorPtr error) { reported.push_back(error->description()); }));
        EXPECT_EQ(composition->steps, c.steps) << c.what;
        EXPECT_EQ(reported, c.reported) << c.what;

        // Without a handler the same failures are dropped, never thrown.
        auto quiet = std::make_shared<FakeComposition>();
        // Set on a fresh composition, since the numbers and steps of the first would carry over
        // into the comparison.
        quiet->refusedAdds = c.refusedAdds;
        quiet->failingInsert = c.failingInsert;
        EXPECT_NO_THROW(blockingWait(AVAssetExporting::insertAudioTracks(source, quiet, 2.5))) << c.what;
        EXPECT_EQ(quiet->steps, c.steps) << c.what;
    }
}

// An asset that does not list its tracks reports so instead of copying
// nothing in silence.
TEST(InsertAudioTracksTests, AnAssetThatCannotListTracksReportsIt) {
    auto composition = std::make_shared<FakeComposition>();
    int reports = 0;
    // The plain base asset is used here, not the fake source. A call without an error would not
    // raise the count, so 1 means a single report that carries one.
    blockingWait(AVAssetExporting::insertAudioTracks(std::make_shared<AVAsset>(), composition, 1,
                                                     [&](ErrorPtr error) { reports += error != nullptr; }));
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(composition->steps.empty());
}

}  // namespace asset_export_tests
