/*
 * Offers one or more items for copying and shows a short confirmation after a successful copy.
 * With fewer than two items the control is a plain button; with more it is a menu whose primary
 * action copies the first item. Both go through one closure that writes to the pasteboard, sets
 * the copied state and calls onCopy. That state selects the symbol and title and also keys the
 * task that later clears it. A separate path produces a menu entry without any confirmation.
 */
#include "nvk/CopyButton.h"

#include "nvk/AssetTokens.h"
#include "nvk/Localized.h"
#include "nvk/PasteboardValues.h"
#include "nvk/Sleep.h"
#include "nvk/StyleguideLog.h"
#include "nvk/ui/Animatable.h"
#include "nvk/ui/Animation.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Label.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Menu.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/ViewTask.h"

namespace nvk {

// The kind decides only this text; write() goes by the type held in the payload. The return after
// the switch covers a value outside the enumerators.
std::string CopyableItem::label() const {
    switch (kind_) {
    case Kind::markdown: return Localized::Label::markdown();
    case Kind::text: return Localized::Label::text();
    case Kind::url: return Localized::Label::link();
    case Kind::image: return Localized::Label::image();
    }
    return {};
}

// Returns false only when an image is null or can't be converted to PNG; callers must then skip
// the confirmation and onCopy.
bool CopyableItem::write(NSPasteboard& pasteboard) const {
    const Payload& payload = box_.value();
    if (const auto* s = std::get_if<std::string>(&payload)) {
        // Markdown goes as its raw characters, like text.
        setString(pasteboard, *s);
        return true;
    }
    if (const auto* u = std::get_if<URL>(&payload)) {
        setURL(pasteboard, *u);
        return true;
    }
    const auto& image = std::get<std::shared_ptr<NSImage>>(payload);
    // Converted before the pasteboard is cleared, so a failure leaves the
    // user's clipboard as it was.
    std::optional<std::vector<std::uint8_t>> png;
    if (image) png = pasteboardPNGData(*image);
    if (!png) return false;
    auto item = std::make_shared<NSPasteboardItem>();
    item->setDataForType(std::move(*png), NSPasteboardTypePNG);
    pasteboard.clearContents();
    pasteboard.writeObjects({item});
    return true;
}

namespace {

// Runs once for each value of the copied state. For false it returns immediately; for true it
// waits for the duration and then clears the state, which restores the copy symbol.
Async<void> resetConfirmation(ui::State<bool> copied, Duration duration) {
    if (!copied.get()) co_return;
    try {
        co_await sleep(duration);
    } catch (const CancellationError&) {
        // Also when the view went away: the confirmation ends either way.
    }
    copied.set(false);
}

}  // namespace

ui::View CopyButton::body(ui::ViewContext& ctx) const {
    auto copied = ctx.state(false);
    const bool isCopied = copied.get();
    // Members are copied into locals because the closures below can run after this view value is
    // gone.
    auto target = pasteboard;
    auto done = onCopy;
    const bool animates = animated;
    // Shared by the button, the menu entries and the menu's primary action. A failed write leaves
    // before the state changes, so the check mark appears only when something was copied.
    auto copy = [copied, target, done, animates](const CopyableItem& item) {
        // A null target means the general pasteboard, looked up at the time of the copy.
        const auto& pb = target ? target : NSPasteboard::generalPasteboard();
        if (!item.write(*pb)) {
            styleguideLog().error("Copy button could not convert the image to PNG; the pasteboard is unchanged");
            return;
        }
        std::optional<ui::Animation> animation;
        if (animates) animation = ui::Animation::spring(0.5, 0.85, 0);
        ui::withAnimation(animation, [&] { copied.set(true); });
        if (done) done();
    };

    ui::View symbol = isCopied ? Assets::Image::NorvIK::Symbols::check() : Assets::Image::NorvIK::Symbols::copy();
    // The invisible copy symbol keeps the size while the check mark shows.
    ui::View icon = isToolbarItem ? symbol
                                  : ui::ZStack({Assets::Image::NorvIK::Symbols::copy() | ui::opacity(0) |
                                                    ui::accessibilityHidden(true),
                                                symbol});
    ui::View label = ui::Label(ui::Text(isCopied ? Localized::Button::copied() : title), icon);

    ui::View control;
    if (items.size() < 2) {
        // An empty list still gives a visible button whose tap does nothing; the check guards
        // front(), which is undefined on an empty vector.
        control = ui::Button(label, [copy, only = items] {
            if (!only.empty()) copy(only.front());
        });
    } else {
        std::vector<ui::MenuItem> entries;
        for (const auto& item : items) entries.push_back(ui::MenuButton(item.label(), [copy, item] { copy(item); }));
        // The first item is both the primary action and the first entry of the menu, so the order
        // of items matters to the user.
        auto first = items.front();
        control = ui::Menu(label, {ui::MenuSection(Localized::Label::copyAs(), std::move(entries))},
                           [copy, first] { copy(first); });
    }
    const Duration duration = confirmationDuration;
    // Animated, the symbol swaps with a quick cross-fade (the replace effect
    // at twice its speed); otherwise every change of the confirmation,
    // either way, happens without animation.
    ui::View shown = std::move(control) |
                     ui::contentTransition(animated ? ui::ContentTransition::opacity : ui::ContentTransition::identity);
    if (!animated) shown = std::move(shown) | ui::transaction(isCopied, [](ui::Transaction& t) { t.disablesAnimations = true; });
    // Keyed by isCopied, the task restarts when the confirmation begins or ends. Copying again
    // while it shows leaves the key at true, so the running wait isn't extended: with 2 seconds, a
    // second copy after 1.5 seconds is confirmed for only the remaining 0.5.
    return std::move(shown) | ui::task(ui::ViewId(isCopied), TaskPriority::userInitiated,
                                       [copied, duration] { return resetConfirmation(copied, duration); });
}

// Only the first item is offered. With no items the entry remains, but choosing it does nothing.
ui::MenuItem CopyButton::menuItem() const {
    // In a menu the button is its title and its copy; the confirmation has
    // nowhere to show once the menu has closed.
    auto target = pasteboard;
    auto done = onCopy;
    auto first = items.empty() ? std::nullopt : std::optional<CopyableItem>(items.front());
    return ui::MenuButton(title, [target, done, first] {
        if (!first) return;
        const auto& pb = target ? target : NSPasteboard::generalPasteboard();
        if (!first->write(*pb)) {
            styleguideLog().error("Copy button could not convert the image to PNG; the pasteboard is unchanged");
            return;
        }
        if (done) done();
    });
}

// Without text the list of entries stays empty. The temporary button's confirmation duration has
// no effect here, since menuItem() doesn't use it.
ui::View copyContextMenu(ui::View content, const std::optional<std::string>& text,
                         const std::optional<std::string>& title) {
    std::vector<ui::MenuItem> items;
    if (text) {
        CopyButton button{title.value_or(Localized::Button::copy()), {CopyableItem::text(*text)}, false, Duration::seconds(2)};
        items.push_back(button.menuItem());
    }
    return std::move(content) | ui::contextMenu(std::move(items));
}

}  // namespace nvk
