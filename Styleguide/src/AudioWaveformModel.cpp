/*
 * Turns successive windows of audio samples into a strip of bars that scrolls left. ingest works
 * out which samples are new and queues them, advance moves the strip with time and folds the queue
 * into one new bar per pitch travelled, and bars lays out the kept values for a canvas. The three
 * share pendingSamples, displayedSamples and offset.
 */
#include "nvk/AudioWaveformModel.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "nvk/CollectionStatistics.h"

namespace nvk {

// Finds the longest tail of previous that is also the head of next and returns what follows it.
// With {1,2,3} and {2,3,4}, n=3 fails, n=2 matches {2,3}, and {4} is returned. An unchanged window
// gives nothing; with no overlap, or an empty previous, all of next counts as new.
std::vector<float> AudioWaveformModel::addedSamples(const std::vector<float>& previous,
                                                    const std::vector<float>& next) {
    const std::size_t a = previous.size(), b = next.size();
    for (std::size_t n = std::min(a, b); n >= 1; --n) {
        if (std::equal(previous.end() - static_cast<std::ptrdiff_t>(n), previous.end(), next.begin())) {
            return {next.begin() + static_cast<std::ptrdiff_t>(n), next.end()};
        }
    }
    return next;
}

void AudioWaveformModel::ingest(const std::vector<float>& previous, const std::vector<float>& next) {
    auto added = addedSamples(previous, next);
    pendingSamples.insert(pendingSamples.end(), added.begin(), added.end());
}

// Adds at most one bar per call and carries the rest of the distance over: with pitch 4, offset 3
// and a move of 2, offset reaches 5, a bar is added and offset becomes 1.
void AudioWaveformModel::advance(double dt) {
    offset += velocity * dt;
    const double p = pitch();
    // The negated comparisons also stop on NaN, which a plain "p <= 0" would let through.
    if (!(p > 0) || !(offset > p)) return;
    if (!pendingSamples.empty()) {
        // The dereference relies on the emptiness check above, since an average needs at least one
        // sample.
        displayedSamples.push_back(*average(pendingSamples));
    } else if (!displayedSamples.empty()) {
        // No new audio came in, so the strip goes on with a value fitted to the last five bars, or
        // fewer if there are not that many yet.
        const std::size_t m = std::min<std::size_t>(5, displayedSamples.size());
        std::span<const float> last(displayedSamples.end() - static_cast<std::ptrdiff_t>(m), displayedSamples.end());
        displayedSamples.push_back(*linearRegression(last));
    }
    pendingSamples.clear();
    offset -= p;
    // Only the newest screenful is ever read; keep a generous one, trimmed
    // in bulk so the cost stays constant per bar.
    constexpr std::size_t keep = kMaximumBars;
    if (displayedSamples.size() > 2 * keep) {
        displayedSamples.erase(displayedSamples.begin(),
                               displayedSamples.end() - static_cast<std::ptrdiff_t>(keep));
    }
}

// Slot 0 is the newest sample at the right edge, and each later slot lies one pitch further left.
// When advance appends a bar and takes one pitch off offset, an older bar moves up one slot and
// its x stays the same, so nothing jumps.
std::vector<AudioWaveformModel::Bar> AudioWaveformModel::bars(ui::Size size,
                                                              const std::function<float(float)>& normalize) const {
    const double p = pitch();
    if (!(p > 0) || !std::isfinite(p) || !(size.width >= 0) || !std::isfinite(size.width)) return {};
    // A vanishing pitch would ask for more bars than any canvas shows; no
    // more are drawn than samples are kept.
    const double fitting = std::floor(size.width / p) + 1;
    // The limit is compared as a double before the cast, because converting a value too large for
    // size_t is undefined.
    const auto slots = fitting > kMaximumBars ? kMaximumBars : static_cast<std::size_t>(fitting);
    const double usable = size.height - lineWidth;
    std::vector<Bar> out;
    out.reserve(slots);
    for (std::size_t i = 0; i < slots; ++i) {
        Bar bar;
        if (i < displayedSamples.size()) {
            const float s = displayedSamples[displayedSamples.size() - 1 - i];
            // The length is capped at the usable height first and raised to minHeight last, so
            // minHeight wins on a very low canvas. With usable 38 and a normalized sample of 0.5
            // the bar is 19 long.
            bar.length = std::max(minHeight, std::min(usable * normalize(s), usable));
            bar.present = true;
        } else {
            bar.length = std::max(minHeight, std::min(0.0, usable));
        }
        bar.x = size.width - p * static_cast<double>(i) - offset;
        bar.top = (size.height - bar.length) / 2;
        out.push_back(bar);
    }
    return out;
}

}  // namespace nvk
