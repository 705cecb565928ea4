#pragma once
// Ready-made surface, fill and clear colours of the design system, on the
// view colour and on the AppKit colour. Each call reads its token again
// (the table in use, nvk/AssetTokenTable.h); nothing is kept.

#include "nvk/NSColor.h"
#include "nvk/ui/Color.h"

namespace nvk {

ui::Color systemBackgroundColor();
ui::Color systemSecondaryBackgroundColor();
ui::Color systemTertiaryBackgroundColor();
ui::Color systemFillColor();
ui::Color systemSecondaryFillColor();
ui::Color systemTertiaryFillColor();
ui::Color systemGroupedBackgroundColor();
ui::Color systemSecondaryGroupedBackgroundColor();
ui::Color transparentColor();
// The AppKit grey token as a view colour.
ui::Color gray0874Color();
// The AppKit red token as a view colour at 5 % of its own opacity.
ui::Color red500TintColor();

NSColor systemBackgroundNSColor();
NSColor transparentNSColor();
NSColor gray0874NSColor();

}  // namespace nvk
