#pragma once
// The waveform strip's state and arithmetic apart from drawing: which part of
// a new sample window is new, one bar per bar pitch of scrolling (the mean of
// what arrived, or the line through the last five bars when nothing did), and
// where each visible slot's bar goes.

#include <functional>
#include <vector>

#include "nvk/ui/Geometry.h"

namespace nvk {

struct AudioWaveformModel {
    double velocity = 0;   // points per second
    double lineWidth = 1;  // bar thickness
    double spacing = 0;
    double minHeight = 0;

    std::vector<float> pendingSamples;
    std::vector<float> displayedSamples;
    double offset = 0;

    static constexpr double frameRate = 1.0 / 30;
    // The most bars a canvas gets, and the newest samples kept.
    static constexpr std::size_t kMaximumBars = 16384;

    double pitch() const { return lineWidth + spacing; }

    // The part of `next` not already at the end of `previous`: the longest
    // tail of previous that equals a head of next is dropped.
    static std::vector<float> addedSamples(const std::vector<float>& previous, const std::vector<float>& next);
    void ingest(const std::vector<float>& previous, const std::vector<float>& next);
    // Moves the strip by velocity × dt and produces at most one bar. A
    // non-positive pitch produces none.
    void advance(double dt);
    // The frame step between two timeline dates: the gap clamped into
    // 0 ... frameRate.
    void frameStep(double previousDate, double date) {
        double dt = date - previousDate;
        advance(dt < 0 ? 0 : (dt > frameRate ? frameRate : dt));
    }

    struct Bar {
        double x = 0;
        double top = 0;
        double length = 0;
        bool present = false;
    };
    // The bars of a W × H canvas, newest (rightmost) first, at most
    // kMaximumBars. None for a pitch that is not positive and finite, or a
    // width that is negative or not finite.
    std::vector<Bar> bars(ui::Size size, const std::function<float(float)>& normalize) const;
};

}  // namespace nvk
