// The remote image view against the loopback test server: the processor a
// size asks for, the shining placeholder while loading, the fallback and
// onFailure on a 404 and on a cancelled load, the favicon's address
// and border, and the image stack's cuts.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "LoopbackHTTPSServer.h"
#include "TestImages.h"
#include "nvk/AspectRatioRetainingDownsamplingImageProcessor.h"
#include "nvk/AssetTokens.h"
#include "nvk/Bundle.h"
#include "nvk/ImageDecoding.h"
#include "nvk/ImageManager.h"
#include "nvk/MainExecutor.h"
#include "nvk/PropertyList.h"
#include "nvk/RemoteImagePart.h"
#include "nvk/RemoteImageStack.h"
#include "nvk/UIConstants.h"
#include "nvk/URLSession.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Modifiers.h"

namespace nvk::remote_image_tests {

using namespace nvk::ui;
// The view layer's Color, not the rich-text model's (nvk::Color).
using nvk::ui::Color;
namespace fs = std::filesystem;

// /img/<name>: a 400 × 400 PNG, green left, white right. /missing: 404.
// /held/<name>: the same PNG once released. Arrivals are counted.
class ImageServer {
public:
    void release() {
        released_ = true;
        server.wake();
    }
    int arrivals() const {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }
    URL url(const std::string& path) const { return *URL::parse(server.url(path)); }

private:
    void arrived() {
        std::lock_guard lock(mutex_);
        ++arrivals_;
    }
    mutable std::mutex mutex_;
    int arrivals_ = 0;
    // Read by the server's wait under the server's own lock: atomic, and set
    // before wake() takes that lock, so the wait never misses it.
    std::atomic<bool> released_{false};
    std::string png_ = [] {
        auto bytes = test::pngImage(400, 400, {0, 255, 0}, {255, 255, 255});
        return std::string(bytes.begin(), bytes.end());
    }();

public:
    test::LoopbackHTTPSServer server{[this](httplib::Server& s) {
        s.Get(R"(/img/.*)", [this](const httplib::Request&, httplib::Response& response) {
            arrived();
            response.set_content(png_, "image/png");
        });
        s.Get("/missing", [this](const httplib::Request&, httplib::Response& response) {
            arrived();
            response.status = 404;
        });
        s.Get(R"(/held/.*)", [this](const httplib::Request&, httplib::Response& response) {
            arrived();
            server.waitUntil([this] { return released_.load(); }, std::chrono::seconds(30));
            response.set_content(png_, "image/png");
        });
    }};
};

struct Counts {
    int failures = 0;
    int successes = 0;
    std::shared_ptr<NSImage> image;
};

template <class T>
struct Holder {
    std::shared_ptr<std::optional<State<T>>> out;
    std::function<View(const T&)> make;
    T initial;
    View body(ViewContext& ctx) const {
        auto v = ctx.state(initial);
        *out = v;
        return make(v.get());
    }
};

class RemoteImageTests : public ::testing::Test {
protected:
    RemoteImageTests() {
        char pattern[] = "/tmp/nvk-remote-image-XXXXXX";
        cacheHome = ::mkdtemp(pattern);
        // The shared image cache lives under the cache home.
        ::setenv("XDG_CACHE_HOME", cacheHome.c_str(), 1);
        auto configuration = URLSessionConfiguration::defaultConfiguration();
        configuration.extraCertificateAuthorityFile = test::LoopbackHTTPSServer::authorityFile();
        saved = ImageManager::shared().defaultOptions();
        auto options = saved;
        options.downloader = ImageDownloader::make(URLSession::make(configuration));
        ImageManager::shared().setDefaultOptions(options);
    }
    ~RemoteImageTests() override {
        ImageManager::shared().setDefaultOptions(saved);
        std::error_code ec;
        fs::remove_all(cacheHome, ec);
    }
    void SetUp() override { main.useVirtualClock(); }
    void TearDown() override {
        server.release();
        main.runUntilIdle();
        main.useRealClock();
    }
    static HeadlessHost::Options options(Size size) {
        HeadlessHost::Options o;
        o.size = size;
        o.scale = 1;
        o.background = Color::white;
        return o;
    }
    // The network and decoding run on other threads: the main executor is
    // drained until the condition holds (or 30 s of real time pass).
    bool runUntil(HeadlessHost& host, const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            main.runUntilIdle();
            host.update();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    void shine(HeadlessHost& host, double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += 0.05) {
            main.advance(Duration::milliseconds(50));
            host.advanceTime(0.05);
        }
    }
    RemoteImagePart part(const std::optional<std::string>& path, const std::shared_ptr<Counts>& counts) {
        RemoteImagePart p;
        if (path) p.url = server.url(*path);
        p.size = RemoteImagePart::SizeConstraint::fixed({40, 40}, ContentMode::fill);
        p.onFailure = [counts] { ++counts->failures; };
        p.onSuccess = [counts](const std::shared_ptr<NSImage>& image) {
            ++counts->successes;
            counts->image = image;
        };
        return p;
    }
    static bool isBackground(const RGBA& p) {
        return std::abs(p.red) < 0.02 && std::abs(p.green) < 0.02 && std::abs(p.blue - 1) < 0.02;
    }

    MainExecutor& main = MainExecutor::shared();
    Assets::ScopedTokenTable tokens{Assets::TokenTable::test};
    std::string cacheHome;
    ImageOptions saved;
    ImageServer server;
};

TEST_F(RemoteImageTests, AFixed40PointPartShinesWhileLoadingThenShows120PixelsOfImage) {
    EXPECT_EQ(RemoteImagePart::SizeConstraint::fixed({40, 40}, ContentMode::fill).defaultImageProcessor()->identifier(),
              DownsamplingImageProcessor({120, 120}).identifier());
    EXPECT_EQ(RemoteImagePart::SizeConstraint::aspectRatio(1.5, ContentMode::fit).defaultImageProcessor()->identifier(), "");
    EXPECT_EQ(RemoteImagePart::SizeConstraint::aspectRatio(std::nullopt, ContentMode::fit, 512).defaultImageProcessor()->identifier(),
              AspectRatioRetainingDownsamplingImageProcessor(AspectRatioRetainingDownsamplingImageProcessor::Max::dimension(512))
                  .identifier());

    auto counts = std::make_shared<Counts>();
    HeadlessHost host(part("/held/a", counts), options({40, 40}));
    ASSERT_TRUE(runUntil(host, [&] { return server.arrivals() == 1; }));
    auto still = host.render();
    EXPECT_TRUE(isBackground(still->pixelAt({20, 20}))) << "the loading colour fills the frame";
    shine(host, 0.75);
    auto shining = host.render()->pixelAt({20, 20});
    EXPECT_GT(shining.red, 0.05) << "the loading foreground sweeps across while loading";

    server.release();
    ASSERT_TRUE(runUntil(host, [&] { return counts->successes == 1; }));
    EXPECT_EQ(counts->image->pixelWidth(), 120);
    EXPECT_EQ(counts->image->pixelHeight(), 120);
    EXPECT_EQ(counts->failures, 0);
    shine(host, 0.75);
    auto shown = host.render();
    EXPECT_LT(shown->pixelAt({5, 20}).red, 0.1) << "the image's green half";
    EXPECT_GT(shown->pixelAt({5, 20}).green, 0.9);
    EXPECT_GT(shown->pixelAt({35, 20}).blue, 0.9) << "the white half, no sheen";
}

TEST_F(RemoteImageTests, A404ShowsTheFallbackFittedAndCallsOnFailureOnce) {
    auto counts = std::make_shared<Counts>();
    auto p = part("/missing", counts);
    p.fallbackImage = decodeImage(test::pngImage(20, 10, {0, 0, 0}, {0, 0, 0}));
    HeadlessHost host(p, options({40, 40}));
    ASSERT_TRUE(runUntil(host, [&] { return counts->failures > 0; }));
    shine(host, 1);
    main.runUntilIdle();
    EXPECT_EQ(counts->failures, 1);
    EXPECT_EQ(counts->successes, 0);
    auto bitmap = host.render();
    EXPECT_LT(bitmap->pixelAt({20, 20}).green, 0.05) << "the fallback, fitted: 40 × 20 in the middle";
    EXPECT_GT(bitmap->pixelAt({20, 5}).green, 0.95) << "nothing above the fitted fallback";
}

// A cancelled load calls onFailure once, yet is no failure: the state
// returns to idle (the shine stops) and a later load starts afresh.
TEST_F(RemoteImageTests, ACancelledLoadCallsOnFailureOnceAndStopsTheShine) {
    auto counts = std::make_shared<Counts>();
    auto source = std::make_shared<std::optional<State<bool>>>();
    HeadlessHost host(Holder<bool>{source,
                                   [&](const bool& withURL) {
                                       return View(part(withURL ? std::optional<std::string>("/held/c") : std::nullopt,
                                                        counts));
                                   },
                                   true},
                      options({40, 40}));
    ASSERT_TRUE(runUntil(host, [&] { return server.arrivals() == 1; }));
    shine(host, 0.75);
    EXPECT_FALSE(isBackground(host.render()->pixelAt({20, 20}))) << "shining mid-sweep while loading";
    (*source)->set(false);  // the load's task goes: it is cancelled
    // The failure handler is called a moment after the task goes.
    ASSERT_TRUE(runUntil(host, [&] { return counts->failures > 0; })) << "the failure handler hears the cancellation";
    // Whole sweeps keep the sheen mid-sweep: a plain pixel is the idle state.
    EXPECT_TRUE(runUntil(host, [&] {
        shine(host, 1.5);
        return isBackground(host.render()->pixelAt({20, 20}));
    })) << "back to idle: no sheen";
    // The cancelled transfer ends in the URL session, a moment later; its
    // end must not reach the handler a second time.
    EXPECT_TRUE(runUntil(host, [] { return ImageManager::shared().defaultOptions().downloader->runningCount() == 0; }))
        << "the download was cancelled";
    main.runUntilIdle();
    EXPECT_EQ(counts->failures, 1) << "the failure handler hears the cancellation once";
    EXPECT_EQ(counts->successes, 0);

    // Given its address again, the same part loads afresh and shows the
    // image; the cancellation stays the one call of onFailure.
    (*source)->set(true);
    server.release();
    EXPECT_TRUE(runUntil(host, [&] { return counts->successes == 1; }));
    EXPECT_EQ(counts->failures, 1);
}

class FaviconTests : public ::testing::Test {
protected:
    fs::path directory = fs::temp_directory_path() / ("nvk-favicon-bundle-" + std::to_string(::getpid()));
    void SetUp() override {
        fs::create_directories(directory);
        PropertyList::Dictionary info;
        info.set(kFaviconServiceHostKey, PropertyList(std::string("icons.example.net")));
        std::ofstream(directory / "Info.plist") << PropertyList(info).xmlData();
        Bundle::setMain(Bundle::at(directory));
    }
    void TearDown() override {
        Bundle::setMain(nullptr);
        fs::remove_all(directory);
    }
};

TEST_F(FaviconTests, AsksForAtLeast128PixelsAndNothingWithoutAHostOrAFiniteSize) {
    const std::pair<double, std::string> sizes[] = {{16, "128"}, {128, "128"}, {200.7, "200"}, {256, "256"}};
    for (const auto& [size, asked] : sizes) {
        auto p = RemoteImagePart::faviconPart(URL::parse("https://example.org/page"), size);
        ASSERT_TRUE(p.url) << size;
        EXPECT_EQ(p.url->absoluteString(), "https://icons.example.net/s2/favicons?domain=example.org&sz=" + asked);
        EXPECT_EQ(p.fadeInDuration, 0.1);
        EXPECT_TRUE(p.fallbackImage);
    }
    EXPECT_FALSE(RemoteImagePart::faviconPart(std::nullopt, 16).url);
    EXPECT_FALSE(RemoteImagePart::faviconPart(URL::parse("mailto:someone@example.org"), 16).url);
    const double bads[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300};
    for (double bad : bads)
        EXPECT_FALSE(RemoteImagePart::faviconPart(URL::parse("https://example.org"), bad).url) << bad;
}

TEST(RemoteImageStack, CutsFaceTheNeighbourOnTopAndZIndicesFollowTheOrder) {
    using Order = RemoteImageStack::StackOrder;
    std::vector<URL> three = {*URL::parse("https://a.example/1"), *URL::parse("https://a.example/2"),
                              *URL::parse("https://a.example/3")};
    RemoteImageStack top{three, 24, 8, 2, nullptr, Order::firstOnTop, false};
    EXPECT_FALSE(top.overlapCut(0));
    ASSERT_TRUE(top.overlapCut(1));
    EXPECT_EQ(top.overlapCut(1)->offset, -16);
    EXPECT_EQ(top.overlapCut(1)->radius, 14);
    EXPECT_EQ((std::vector<double>{top.zIndex(0), top.zIndex(1), top.zIndex(2)}), (std::vector<double>{3, 2, 1}));
    RemoteImageStack bottom{three, 24, 8, 2, nullptr, Order::firstOnBottom, false};
    EXPECT_EQ(bottom.overlapCut(0)->offset, 16);
    EXPECT_FALSE(bottom.overlapCut(2));
    EXPECT_EQ(bottom.zIndex(0), 0);
    RemoteImageStack single{{three[0]}, 24, 8, 2, nullptr, Order::firstOnBottom, false};
    EXPECT_FALSE(single.overlapCut(0));

    // The mask: image 1 of firstOnTop is cut on its left by the ring, kept
    // on its right.
    HeadlessHost host(top.overlapClipMask(1) | frame(24, 24), {.size = {24, 24}, .scale = 1, .background = std::nullopt});
    auto mask = host.render();
    EXPECT_LT(mask->pixelAt({2, 12}).alpha, 0.05) << "inside the neighbour's ring";
    EXPECT_GT(mask->pixelAt({20, 12}).alpha, 0.95);
}

}  // namespace nvk::remote_image_tests
