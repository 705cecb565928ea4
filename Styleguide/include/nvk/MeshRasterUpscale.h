#pragma once
// The mesh gradient's colour field is sampled coarsely and enlarged to
// device pixels by bilinear interpolation. Done here rather than by the
// drawing library: the field is enlarged by a fixed factor, so each device
// row is a blend of two enlarged sample rows, one multiply-add per channel
// (SSE2 where available), and the result is copied to the target 1:1.

#include <cstdint>
#include <vector>

#include "nvk/ui/Color.h"

namespace nvk {

// Writes `width` × `height` opaque pixels (Cairo's RGB24 layout: 0xFFRRGGBB
// words, rows `stride` bytes apart) at `out`: the samples (`columns` ×
// `rows`, row-major) interpolated bilinearly at each pixel centre, sample
// (i, j) lying at ((i − 0.5)·cell, (j − 0.5)·cell) device pixels, so the
// grid has one sample of margin on every side. Pixels beyond the grid's
// outer sample centres take the edge value.
void upscaleMeshSamples(const std::vector<ui::RGBA>& samples, int columns, int rows, double cell, std::uint8_t* out,
                        int stride, int width, int height);

}  // namespace nvk
