// A card with a shadow over a blurred background, against a reviewed image.

#include <gtest/gtest.h>

#include "nvk/ui/Containers.h"
#include "nvk/ui/Effects.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/ReferenceImage.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

namespace effects_reference_tests {

namespace ui = nvk::ui;

TEST(EffectsReferenceTests, CardWithShadowOverBlurredBackground) {
    // Five stripes of 60 points add up to the host's 300 by 200, so the row covers the whole image
    // behind the card. The blur applies to the joined row, so neighbouring colours mix at the
    // seams.
    ui::View stripes = ui::HStack(ui::HStackOptions{.spacing = 0},
                                  {ui::Color::red | ui::frame(60, 200), ui::Color::green | ui::frame(60, 200),
                                   ui::Color::blue | ui::frame(60, 200), ui::Color::rgb(1, 0.8, 0) | ui::frame(60, 200),
                                   ui::Color::rgb(0.6, 0.2, 0.8) | ui::frame(60, 200)}) |
                       ui::blur(10, true);
    // The frame comes before the background, so the white shape takes the full 160 by 90 and not
    // just the text's size. The shadow comes last, so it belongs to the finished card.
    ui::View card = ui::VStack({ui::Text("Card"), ui::Text("with a shadow")}) | ui::frame(160, 90) |
                    ui::background(ui::RoundedRectangle(12).fill(ui::Color::white)) |
                    ui::shadow(ui::Color::black.opacity(0.4), 12, 0, 6);
    ui::HeadlessHost host(ui::ZStack({stripes, card}), {.size = {300, 200}, .scale = 2});
    EXPECT_TRUE(NVK_MATCHES_REFERENCE_IMAGE(*host.render(), "card-shadow-blur"));
}

}  // namespace effects_reference_tests
