/*
 * Looks up colours and symbol images for design tokens. The colour lookups read one process-wide
 * table choice, which setTokenTable can switch at run time; the image lookups depend on the token
 * alone. The AppKit variants turn the same tokens into native objects.
 */
#include "nvk/AssetTokens.h"

#include <atomic>
#include <string>

#include "nvk/NSImage.h"
#include "nvk/ui/Image.h"

namespace nvk::Assets {

namespace {
// Relaxed ordering is enough because the value stands alone: no other data is published along with
// it.
std::atomic<TokenTable> gTable{TokenTable::product};
}

TokenTable tokenTable() { return gTable.load(std::memory_order_relaxed); }
void setTokenTable(TokenTable table) { gTable.store(table, std::memory_order_relaxed); }

ui::Color color(ColorToken token) { return tokenColor(token, tokenTable()); }

::nvk::NSColor nsColor(ColorToken token) {
    ui::Color c = color(token);
    auto make = [](const ui::RGBA& v) { return ::nvk::NSColor::sRGB(v.red, v.green, v.blue, v.alpha); };
    std::string_view name = tokenName(token);
    // The catalogue name drops the type prefix ("OneOff.gray0874").
    if (auto dot = name.find('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
    // Both schemes are resolved to plain numbers here, so a colour already handed out keeps its
    // values when the table is switched later.
    return ::nvk::NSColor::dynamic(std::string(name), make(c.resolve(ui::ColorScheme::light)),
                                   make(c.resolve(ui::ColorScheme::dark)));
}

ui::View image(ImageToken token) { return ui::Image(std::string(tokenSymbol(token))); }

std::shared_ptr<::nvk::NSImage> nsImage(ImageToken token) {
    return ::nvk::NSImage::imageWithSystemSymbolName(std::string(tokenSymbol(token)), std::nullopt);
}

}  // namespace nvk::Assets
