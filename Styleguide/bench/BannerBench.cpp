// One frame of five banners over a blurred background at scale 2, the
// thick material of each banner reading and blurring what lies beneath
// (goal: under 8 ms).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "nvk/BannerView.h"
#include "nvk/BlurredBackground.h"
#include "nvk/ui/Gradient.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"

using namespace nvk;
using namespace nvk::ui;

namespace {

View fiveBanners(bool blurredBackdrop) {
    std::vector<View> banners;
    for (int i = 0; i < 5; ++i) {
        BannerConfiguration c;
        c.id = "banner-" + std::to_string(i);
        c.title = "Banner " + std::to_string(i + 1);
        c.subtitle = "Something happened that you should know about.";
        c.closeableStyle = CloseableStyle::trailingButton;
        banners.push_back(View(BannerView{BannerStyle::info(c), nullptr}));
    }
    View backdrop = View(LinearGradient{Gradient::colors({Color::blue, Color::red}), UnitPoint::top(), UnitPoint::bottom()});
    if (blurredBackdrop) backdrop = std::move(backdrop) | overlay(View(BlurredBarBackground{}));
    return ZStack({std::move(backdrop), VStack({.spacing = 8}, std::move(banners)) | padding(16)});
}

void BM_FiveBannersOverABlurredBackgroundScale2(benchmark::State& state) {
    HeadlessHost host(fiveBanners(true), {.size = {420, 560}, .scale = 2});
    host.render();
    for (auto _ : state) benchmark::DoNotOptimize(host.renderAll());
}
BENCHMARK(BM_FiveBannersOverABlurredBackgroundScale2)->Unit(benchmark::kMillisecond);

// The same banners over the plain gradient: what the window-sized blur
// beneath them costs.
void BM_FiveBannersOverAGradientScale2(benchmark::State& state) {
    HeadlessHost host(fiveBanners(false), {.size = {420, 560}, .scale = 2});
    host.render();
    for (auto _ : state) benchmark::DoNotOptimize(host.renderAll());
}
BENCHMARK(BM_FiveBannersOverAGradientScale2)->Unit(benchmark::kMillisecond);

}  // namespace
