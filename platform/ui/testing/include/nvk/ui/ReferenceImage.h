#pragma once
// Reference-image comparison for view tests.
//
// A reference is a small PNG reviewed by eye and kept beside the tests
// (tests/references/<name>.png). A rendered bitmap matches it when both
// have the same pixel size and at most `share` of the pixels differ by more
// than `channel` (of 255) in any channel. On a mismatch the actual image
// and a difference image (differing pixels red over a faded copy) are
// written to the build folder and named in the failure.
//
// References are remade only on request: run the test binary with
// NVK_RECORD_REFERENCE_IMAGES=1 (scripts/record-reference-images.sh); the
// comparison then writes the reference and fails, so a recording never
// passes unseen. Review the new PNG before committing it.
//
//   EXPECT_TRUE(NVK_MATCHES_REFERENCE_IMAGE(*host.render(), "containers-page"));
//
// The test target defines NVK_REFERENCE_IMAGE_DIR (the source folder of
// references) and NVK_REFERENCE_OUTPUT_DIR (a build folder), with
// nvk_reference_images(<target>) in CMake.

#include <string>

#include <gtest/gtest.h>

#include "nvk/ui/Bitmap.h"

namespace nvk::test_support {

struct ReferenceImageTolerance {
    int channel = 3;
    double share = 0.005;
};

::testing::AssertionResult matchesReferenceImage(const ui::Bitmap& actual, const std::string& referenceDir,
                                                 const std::string& outputDir, const std::string& name,
                                                 ReferenceImageTolerance tolerance = {});

}  // namespace nvk::test_support

#define NVK_MATCHES_REFERENCE_IMAGE(bitmap, name, ...)                                                          \
    ::nvk::test_support::matchesReferenceImage((bitmap), NVK_REFERENCE_IMAGE_DIR, NVK_REFERENCE_OUTPUT_DIR, (name) \
                                               __VA_OPT__(, ) __VA_ARGS__)
