#pragma once
// Gallery pages of the banners, bars, cards and remote images.

#include "nvk/ui/View.h"

namespace nvk::gallery {

ui::View bannersPage();
ui::View cardsAndImagesPage();

}  // namespace nvk::gallery
