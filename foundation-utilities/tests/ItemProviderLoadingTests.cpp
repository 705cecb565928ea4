/*
 * Loads text, links and files from item providers, waits for each result and checks which
 * representation was used or which error came back. Loaders made by delivering() answer from a
 * thread of their own, so the waiting is real, and failure() reduces a thrown error to its case.
 * The three kinds of load treat trouble differently: text moves on to the next representation, a
 * link passes on the provider's own error, and a file load tells a type that does not match from a
 * type that delivers no file.
 */
#include "nvk/ItemProviderLoading.h"

#include "nvk/BlockingWait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <thread>

#include <unistd.h>

namespace item_provider_loading_tests {

using namespace nvk;
namespace fs = std::filesystem;
using Case = NSItemProviderAsyncError::Case;

UTType type(const char* identifier) { return UTType::exported(identifier); }

// A loader that answers later, from a thread of its own, like a provider's queue.
NSItemProvider::ItemLoader delivering(NSItemProvider::Item item, ErrorPtr error = nullptr, int* loads = nullptr) {
    // Item, error and completion are captured by value because the detached thread can outlive
    // this call. The counter is raised before the thread starts, and the int behind the pointer
    // must outlive every load.
    return [item, error, loads](NSItemProvider::ItemCompletion completion) {
        if (loads) ++*loads;
        std::thread([item, error, completion] { completion(item, error); }).detach();
    };
}

// Returns the case when load throws an NSItemProviderAsyncError. Any other Error gives no value,
// which then fails the caller's comparison, and a load that throws nothing is recorded as a test
// failure.
std::optional<Case> failure(const std::function<void()>& load) {
    try {
        load();
    } catch (const Error& error) {
        if (const auto* payload = error.as<NSItemProviderAsyncError>()) return payload->value;
        return std::nullopt;
    }
    ADD_FAILURE() << "no error";
    return std::nullopt;
}

struct Attributed : ItemProviderText {
    std::string string() const override { return "styled"; }
};

TEST(ItemProviderLoadingTests, TextFromTheFirstUsableRepresentation) {
    const auto text = [](std::vector<std::pair<const char*, NSItemProvider::Item>> items) {
        auto provider = std::make_shared<NSItemProvider>();
        for (auto& [identifier, item] : items) provider->registerItem(type(identifier), delivering(item));
        return blockingWait(loadTextRepresentation(provider));
    };
    const URL unreadable = URL::fileURL("/nonexistent/file.txt");
    // A link to a file that cannot be read does not end the load; the plain text is used instead.
    EXPECT_EQ(text({{"text/uri-list", unreadable}, {"text/plain", std::string("plain")}}), "plain");
    // The image is passed over although its item is a string, and HTML given as a string comes
    // back with its tags.
    EXPECT_EQ(text({{"image/png", std::string("no")}, {"text/html", std::string("<b>x</b>")}}), "<b>x</b>");
    EXPECT_EQ(text({{"text/plain", std::vector<std::uint8_t>{'u', 't', 'f', '8'}}}), "utf8");
    EXPECT_EQ(text({{"text/html", std::shared_ptr<const ItemProviderText>(std::make_shared<Attributed>())}}), "styled");
    // 0xC3 opens a two-byte UTF-8 sequence that is never completed, so these bytes are not text
    // and the next representation is tried.
    EXPECT_EQ(text({{"text/plain", std::vector<std::uint8_t>{0xC3}}, {"text/html", std::string("later")}}), "later");

    // Only an image: no load at all; every attempt failing gives the one error.
    int loads = 0;
    auto image = std::make_shared<NSItemProvider>();
    image->registerItem(type("image/png"), delivering(std::string("x"), nullptr, &loads));
    EXPECT_EQ(failure([&] { blockingWait(loadTextRepresentation(image)); }), Case::noMatchingRepresentation);
    // The error alone would not show whether the image had been loaded and then rejected, so the
    // count is checked too.
    EXPECT_EQ(loads, 0);
    auto failing = std::make_shared<NSItemProvider>();
    // One loader reports an error and the other delivers neither item nor error. Both count as
    // failed attempts, and the provider's "P" error is not passed on.
    failing->registerItem(type("text/plain"), delivering(std::monostate{}, std::make_shared<Error>("P", 7)));
    failing->registerItem(type("text/csv"), delivering(std::monostate{}));
    EXPECT_EQ(failure([&] { blockingWait(loadTextRepresentation(failing)); }), Case::noMatchingRepresentation);
}

TEST(ItemProviderLoadingTests, URLs) {
    auto provider = std::make_shared<NSItemProvider>();
    // The line starting with # and the line ending after the link must both be dropped from the
    // list.
    provider->registerItem(type("text/uri-list"), delivering(std::string("# comment\r\nhttps://a.example/x\r\n")));
    EXPECT_EQ(blockingWait(loadURLRepresentation(provider)).absoluteString(), "https://a.example/x");

    int loads = 0;
    auto plain = std::make_shared<NSItemProvider>();
    // The string is a valid link, but plain text does not count as a link type, so the loader must
    // not be called.
    plain->registerItem(type("text/plain"), delivering(std::string("https://a.example/"), nullptr, &loads));
    EXPECT_EQ(failure([&] { blockingWait(loadURLRepresentation(plain)); }), Case::noMatchingRepresentation);
    EXPECT_EQ(loads, 0);

    auto failing = std::make_shared<NSItemProvider>();
    failing->registerItem(type("text/x-uri"), delivering(std::monostate{}, std::make_shared<Error>("P", 7)));
    // The failure() helper would turn this error into no value, and the domain is what has to be
    // seen.
    try {
        blockingWait(loadURLRepresentation(failing));
        ADD_FAILURE();
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), "P");  // the provider's own error
    }
}

TEST(ItemProviderLoadingTests, FilesAreMovedIntoFoldersOfTheirOwn) {
    // The process id keeps test processes running at the same time out of each other's folders.
    const fs::path root = fs::temp_directory_path() / ("item-provider-" + std::to_string(::getpid()));
    fs::create_directories(root / "provider");
    FileManager::Configuration configuration;
    configuration.temporaryDirectory = root / "tmp";
    const FileManager fileManager(configuration);

    auto provider = std::make_shared<NSItemProvider>();
    // Shared by pointer, so that copies of the loader draw from one sequence and each load gets a
    // new folder: 0, then 1.
    auto copies = std::make_shared<std::atomic<int>>(0);
    provider->registerFileRepresentation(type("image/png"), [root, copies](NSItemProvider::FileCompletion completion) {
        // A copy of its own per load: the provider removes each one after its completion.
        const fs::path folder = root / "provider" / std::to_string((*copies)++);
        fs::create_directories(folder);
        const fs::path copy = folder / "photo.png";
        std::ofstream(copy) << "png";
        std::thread([copy, completion] { completion(URL::fileURL(copy.string()), nullptr); }).detach();
    });
    const URL first = blockingWait(loadFileRepresentation(provider, type("image/png"), fileManager));
    // PNG conforms to the general data type, so asking for data finds the same representation.
    const URL second = blockingWait(loadFileRepresentation(provider, UTType::data(), fileManager));
    EXPECT_NE(first, second);
    for (const URL& url : {first, second}) {
        EXPECT_EQ(url.lastPathComponent(), "photo.png");
        // Two steps up from tmp/folder/photo.png is tmp itself, so each file lies exactly one
        // folder deep. Both files keep the name photo.png, and the folder is what makes their URLs
        // differ.
        EXPECT_EQ(url.deletingLastPathComponent().deletingLastPathComponent().path(), (root / "tmp").string());
        EXPECT_TRUE(fs::is_regular_file(url.path()));
    }
    EXPECT_FALSE(fs::exists(root / "provider" / "0" / "photo.png"));

    EXPECT_EQ(failure([&] { blockingWait(loadFileRepresentation(provider, UTType::text(), fileManager)); }),
              Case::noMatchingRepresentation);
    auto empty = std::make_shared<NSItemProvider>();
    // The type matches here, but the loader delivers no file and no error, which has a case of its
    // own.
    empty->registerFileRepresentation(type("image/png"), [](NSItemProvider::FileCompletion completion) {
        completion(std::nullopt, nullptr);
    });
    EXPECT_EQ(failure([&] { blockingWait(loadFileRepresentation(empty, type("image/png"), fileManager)); }),
              Case::noFileRepresentation);
    fs::remove_all(root);
}

}  // namespace item_provider_loading_tests
