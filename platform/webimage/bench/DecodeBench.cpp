// A 4032 × 3024 photo for a 40-point thumbnail at three pixels per point:
// decoded straight to 120 × 120 (JPEG scaled while decoding), beside a
// full decode followed by scaling (goal: under 40 ms).

#include <benchmark/benchmark.h>

#include "TestImages.h"
#include "nvk/ImageDecoding.h"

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

}  // namespace

BENCHMARK_MAIN();
