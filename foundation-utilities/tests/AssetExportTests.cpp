#include "nvk/AssetExport.h"

#include "nvk/BlockingWait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
    std::atomic<Status> status_{Status::exporting};
};

class ScriptedFactory : public AVAssetExportSessionFactory {
public:
    ScriptedFactory(Status end, ErrorPtr error = nullptr) : end_(end), error_(std::move(error)) {}
    std::shared_ptr<AVAssetExportSession> makeSession(std::shared_ptr<const AVAsset>, const std::string& preset) override {
        if (preset == "Rejected") return nullptr;
        last = std::make_shared<ScriptedSession>(end_, error_);
        return last;
    }
    std::shared_ptr<ScriptedSession> last;

private:
    Status end_;
    ErrorPtr error_;
};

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

    URL run(const std::shared_ptr<ScriptedFactory>& factory, const std::string& preset = "Highest") {
        return blockingWait(AVAssetExporting::exportComposition(factory, std::make_shared<AVAsset>(), nullptr, preset,
                                                                "video/mp4", true, fileManager_));
    }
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
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"video/mp4", "mp4"}, {"audio/mpeg", "mp3"}, {"video/x-unknown-thing", "mov"}, {"not a type", "mov"},
        {"inode/directory", "mov"},  // a type without extensions
    };
    for (const auto& [type, extension] : cases) EXPECT_EQ(AVAssetExporting::fileExtension(type), extension) << type;
    const URL a = AVAssetExporting::temporaryOutputURL("video/mp4", fileManager_);
    EXPECT_EQ(a.deletingLastPathComponent().path(), dir_.string());
    EXPECT_TRUE(a.lastPathComponent().ends_with(".mp4"));
    EXPECT_EQ(a.lastPathComponent().size(), 36 + 4u);
}

TEST_F(AssetExportTests, CompletedExportsWriteNewFiles) {
    auto factory = std::make_shared<ScriptedFactory>(Status::completed);
    const URL first = run(factory);
    EXPECT_EQ(factory->last->fileType, "video/mp4");
    EXPECT_TRUE(factory->last->optimize);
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
    EXPECT_EQ(failure(std::make_shared<ScriptedFactory>(Status::completed), "Rejected"), "Cannot create AVAssetExportSession");
    EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace asset_export_tests
