/*
 * Provides a scroll view whose two ends fade out, and a text that types itself out behind a
 * cursor. The typing runs in a task keyed by the text: it splits the text into user-visible
 * characters, writes a growing prefix to view state, which the body displays, and clears the
 * shouldAnimateChange binding when it reaches the end.
 */
#include "nvk/GeneratedTextViews.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>

#include "nvk/Error.h"
#include "nvk/Sleep.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Gradient.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/LayoutDirection.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/ScrollView.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/ViewTask.h"

namespace nvk {

ui::View EdgeFadedScrollView::body(ui::ViewContext& ctx) const {
    const bool rtl = ctx.environment<ui::LayoutDirectionKey>() == ui::LayoutDirection::rightToLeft;
    const bool vertical = axis == ui::Axis::vertical;
    const auto white = ui::Color::white, clear = ui::Color::clear;
    // The content is padded by the fade length at both ends of the scroll axis, so its first and
    // last parts can be scrolled clear of the fading bands.
    const ui::EdgeInsets insets = vertical ? ui::EdgeInsets{fadeLength, 0, fadeLength, 0}
                                           : ui::EdgeInsets{0, fadeLength, 0, fadeLength};
    auto band = [&](ui::Color from, ui::Color to) {
        ui::View g = vertical ? ui::View(ui::LinearGradient{ui::Gradient::colors({from, to}), ui::UnitPoint::top(),
                                                            ui::UnitPoint::bottom()})
                              : ui::View(ui::LinearGradient{ui::Gradient::colors({from, to}),
                                                            ui::UnitPoint::leading(), ui::UnitPoint::trailing()});
        return vertical ? std::move(g) | ui::frame({.height = fadeLength})
                        : std::move(g) | ui::frame({.width = fadeLength});
    };
    // Right to left the first band sits at the right end while gradients
    // are never mirrored: the colour orders swap to keep clear outermost.
    std::vector<ui::View> parts;
    if (vertical || !rtl) {
        parts = {band(clear, white), ui::View(white), band(white, clear)};
    } else {
        parts = {band(white, clear), ui::View(white), band(clear, white)};
    }
    ui::View fade = vertical ? ui::VStack({.spacing = 0}, std::move(parts)) : ui::HStack({.spacing = 0}, std::move(parts));
    auto axes = vertical ? ui::ScrollAxes::verticalOnly() : ui::ScrollAxes::horizontalOnly();
    // The mask is put on the scroll view, not on its content, so the fades stay at the edges while
    // the content moves beneath them.
    return ui::ScrollView(axes, content | ui::padding(insets), false) | ui::mask(std::move(fade));
}

// Splits UTF-8 text at grapheme boundaries, so a letter and its combining accent come out as one
// piece. Empty text gives an empty list.
std::vector<std::string> graphemeClusters(std::string_view text) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    // ICU counts its boundaries in UTF-16 units, so the pieces must be cut from this converted
    // string and not from the original bytes.
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator the whole text becomes a single piece, which the typing view then
    // shows in one step.
    if (U_FAILURE(status) || !it) {
        out.emplace_back(text);
        return out;
    }
    it->setText(u);
    std::int32_t start = it->first();
    // Each boundary ends one piece and starts the next: "ab" gives boundaries 0, 1 and 2, hence
    // the ranges 0 to 1 and 1 to 2. toUTF8String appends to its target, so every piece needs a
    // fresh string.
    for (std::int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        std::string piece;
        u.tempSubStringBetween(start, end).toUTF8String(piece);
        out.push_back(std::move(piece));
    }
    return out;
}

ui::View GeneratedTextView::body(ui::ViewContext& ctx) const {
    auto shown = ctx.state(std::string());
    auto done = shouldAnimateChange;
    return ui::Text(shown.get()) |
           ui::task(ui::ViewId(text), TaskPriority::userInitiated, [shown, done, text = text]() -> Async<void> {
               shown.set(std::string(kTypingCursor));
               std::string typed;
               for (const auto& character : graphemeClusters(text)) {
                   typed += character;
                   // The cursor is added to the shown copy only. Kept in typed, it would pile up
                   // between the characters.
                   shown.set(typed + std::string(kTypingCursor));
                   try {
                       co_await sleep(Duration::seconds(kTypingInterval));
                   } catch (const CancellationError&) {
                       co_return;  // cancelled: the prefix stays, the binding is left alone
                   }
               }
               // The full text replaces the last prefix and its cursor before the binding is
               // cleared, so whatever reacts to the binding finds the text complete. Empty text
               // skips the loop and gets here at once.
               shown.set(text);
               done.set(false);
           });
}

}  // namespace nvk
