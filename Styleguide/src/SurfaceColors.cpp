/*
 * Maps surface and fill roles to asset tokens, so callers name a role and not a token. Most return
 * view-layer colours; the last group returns NSColor values for code that needs that type.
 */
#include "nvk/SurfaceColors.h"

#include "nvk/AssetTokens.h"
#include "nvk/ColorUtilities.h"

namespace nvk {

ui::Color systemBackgroundColor() { return Assets::Color::OneOff::mainSurfacePrimary(); }
ui::Color systemSecondaryBackgroundColor() { return Assets::Color::OneOff::systemSecondaryBackgroundMac(); }
ui::Color systemTertiaryBackgroundColor() { return Assets::Color::OneOff::systemTertiaryBackgroundMac(); }
ui::Color systemFillColor() { return Assets::Color::OneOff::systemFillMac(); }
ui::Color systemSecondaryFillColor() { return Assets::Color::OneOff::systemSecondaryFillMac(); }
ui::Color systemTertiaryFillColor() { return Assets::Color::OneOff::systemTertiaryFillMac(); }
ui::Color systemGroupedBackgroundColor() { return Assets::Color::OneOff::systemGroupedBackgroundMac(); }
ui::Color systemSecondaryGroupedBackgroundColor() {
    return Assets::Color::OneOff::systemSecondaryGroupedBackgroundMac();
}
ui::Color transparentColor() { return ui::Color::clear; }
// Converted from the same NSColor token that gray0874NSColor returns, so the two forms share one
// source.
ui::Color gray0874Color() { return colorFromNSColor(Assets::NSColor::OneOff::gray0874()); }
// The 0.05 opacity leaves only a faint wash of red over what lies behind.
ui::Color red500TintColor() { return colorFromNSColor(Assets::NSColor::OneOff::red500()).opacity(0.05); }

// Counterpart of systemBackgroundColor; both name the mainSurfacePrimary token and should be
// changed together.
NSColor systemBackgroundNSColor() { return Assets::NSColor::OneOff::mainSurfacePrimary(); }
NSColor transparentNSColor() { return NSColor::clearColor(); }
NSColor gray0874NSColor() { return Assets::NSColor::OneOff::gray0874(); }

}  // namespace nvk
