// A 4032 × 3024 photo for a 40-point thumbnail at three pixels per point:
// decoded straight to 120 × 120 (JPEG scaled while decoding), beside a
// full decode followed by scaling (goal: under 40 ms).
//
// Thumbnails of PNGs that declare huge sizes in small files, retrieved as
// the remote image view retrieves them (a local file through the image
// manager with a 120-pixel downsampling processor): the peak memory the
// retrieval adds is reported beside the target's pixel bytes (goal: within
// a few MiB of it; 20000² and 50000² are refused by their header, 8192² is
// the largest accepted and decodes row by row).

#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "TestImages.h"
#include "nvk/BlockingWait.h"
#include "nvk/ImageCache.h"
#include "nvk/ImageDecoding.h"
#include "nvk/ImageManager.h"
#include "nvk/ImageProcessing.h"

namespace {

const std::vector<std::uint8_t>& photo() {
    static const auto* bytes = new std::vector<std::uint8_t>(nvk::test::jpegImage(4032, 3024, 90));
    return *bytes;
}

void BM_DecodeJPEGTo120(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(nvk::decodeImage(photo(), nvk::Size{120, 120}));
}
BENCHMARK(BM_DecodeJPEGTo120)->Unit(benchmark::kMillisecond);

void BM_DecodeJPEGFullThenScaleTo120(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(nvk::downsampledImage(nvk::decodeImage(photo()), nvk::Size{120, 120}));
}
BENCHMARK(BM_DecodeJPEGFullThenScaleTo120)->Unit(benchmark::kMillisecond);

// Resident-set figures of this process, in KiB, from /proc/self/status.
long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

// Writing 5 to clear_refs starts the peak resident set (VmHWM) again from now.
void resetPeak() {
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

void BM_PNGThumbnailPeakMemory(benchmark::State& state) {
    const auto side = static_cast<std::uint32_t>(state.range(0));
    const auto folder = std::filesystem::temp_directory_path() / ("nvk-decode-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto file = folder / ("huge-" + std::to_string(side) + ".png");
    std::size_t fileBytes = 0;
    {
        auto bytes = nvk::test::libpngImage({side, side, PNG_COLOR_TYPE_GRAY, 1}, nullptr);
        fileBytes = bytes.size();
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    nvk::ImageOptions options;
    options.processor = std::make_shared<nvk::DownsamplingImageProcessor>(nvk::Size{120, 120});
    long peakKiB = 0;
    bool refused = false;
    for (auto _ : state) {
        state.PauseTiming();
        options.targetCache = std::make_shared<nvk::ImageCache>("bench", nvk::URL::fileURL((folder / "cache").string(), true));
        const long before = statusKiB("VmRSS");
        resetPeak();
        state.ResumeTiming();
        try {
            benchmark::DoNotOptimize(nvk::blockingWait(
                nvk::ImageManager::shared().retrieveImage(nvk::ImageSource::url(nvk::URL::fileURL(file.string())), options)));
        } catch (const nvk::Error&) {
            refused = true;
        }
        state.PauseTiming();
        peakKiB = std::max(peakKiB, statusKiB("VmHWM") - before);
        options.targetCache.reset();
        std::filesystem::remove_all(folder / "cache");
        state.ResumeTiming();
    }
    std::filesystem::remove_all(folder);
    state.counters["file_KiB"] = static_cast<double>(fileBytes) / 1024;
    state.counters["peak_added_MiB"] = static_cast<double>(peakKiB) / 1024;
    state.counters["target_MiB"] = 120.0 * 120 * 4 / (1 << 20);
    state.counters["full_size_MiB"] = static_cast<double>(side) * side * 4 / (1 << 20);
    state.counters["refused"] = refused ? 1 : 0;
}
BENCHMARK(BM_PNGThumbnailPeakMemory)->Arg(8192)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
