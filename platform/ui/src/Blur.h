#pragma once
// Gaussian blurs approximated by three box passes each way (Blur.cpp).

#include <array>
#include <cstdint>

#include "nvk/ui/Color.h"

typedef struct _cairo_surface cairo_surface_t;

namespace nvk::ui::detail {

// Widths of three boxes whose successive averages approximate a Gaussian
// of `sigma` pixels.
std::array<int, 3> boxSizes(double sigma);

// Blurs `channels` (1 or 4) interleaved bytes a pixel in place. Outside
// the image is zero, or the nearest edge pixel when `clampEdges`. Each
// pass rounds to bytes, so the result depends only on the pixels and
// sigma, not on how the passes are carried out.
void boxBlur(std::uint8_t* data, int width, int height, int stride, int channels, double sigma, bool clampEdges);

// The same on an A8 or ARGB32 image surface.
void boxBlur(cairo_surface_t* surface, double sigma, bool clampEdges);

// The factor (1, 2 or 4) by which an image may be shrunk before a blur of
// `sigma` pixels without the result showing it: the blur left at the small
// scale stays wide enough to hide the blocks and the bilinear enlarging.
int blurReduction(double sigma);

// A new ARGB32 image of `outWidth` x `outHeight` pixels, each the average
// of a `factor` x `factor` block (factor 1, 2 or 4) of the ARGB32 pixels
// at `data`, starting at pixel (x, y); pixels outside the source count as
// transparent.
cairo_surface_t* shrinkImage(const std::uint8_t* data, int width, int height, int stride, int x, int y, int outWidth,
                             int outHeight, int factor);

// The sigma to blur at after shrinking by `factor`, so that shrinking,
// blurring and bilinear enlarging together spread about as far as a blur
// of `sigma` at full size.
double reducedSigma(double sigma, int factor);

// `small` (a shrunk backdrop from shrinkImage, the caller's) blurred by
// `sigma` pixels, edges clamped, with `tint` painted over it; referenced
// for the caller. The last few results are kept with the pixels they came
// from, keyed by the backdrop's device position: a backdrop that is the
// same as last frame's is not blurred again.
cairo_surface_t* blurredBackdrop(cairo_surface_t* small, double x, double y, double sigma, const RGBA& tint);

}  // namespace nvk::ui::detail
