#pragma once
// A button that puts one value on the general pasteboard and then confirms
// the copy for a set time: its title turns into "Copied" and its copy
// symbol into a check mark, after which both return. With two or more items
// it is a menu button whose main part copies the first item and whose menu
// offers every item under its kind ("Copy as").
//
// An image is converted to PNG before anything is touched: when that fails
// the pasteboard keeps what it held, nothing is confirmed, onCopy is not
// called and the failure is logged (a "Copied" over an emptied clipboard
// would report a failure as success and lose what the user had copied).
// Animated, the symbol swap cross-fades; not animated, nothing about the
// confirmation animates.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nvk/Duration.h"
#include "nvk/NSImage.h"
#include "nvk/NSPasteboard.h"
#include "nvk/Reference.h"
#include "nvk/URL.h"
#include "nvk/ui/Menu.h"
#include "nvk/ui/View.h"

namespace nvk {

class CopyableItem {
public:
    enum class Kind { markdown, text, url, image };

    static CopyableItem markdown(std::string text) { return CopyableItem(Reference<Payload>(Payload(std::move(text))), Kind::markdown); }
    static CopyableItem text(std::string text) { return CopyableItem(Reference<Payload>(Payload(std::move(text))), Kind::text); }
    static CopyableItem url(URL url) { return CopyableItem(Reference<Payload>(Payload(std::move(url))), Kind::url); }
    static CopyableItem image(std::shared_ptr<NSImage> image) {
        return CopyableItem(Reference<Payload>(Payload(std::move(image))), Kind::image);
    }

    Kind kind() const { return kind_; }
    // The box's identifier: items built separately are different items.
    const RandomID& id() const { return box_.id(); }
    // The localized label of its kind in the menu.
    std::string label() const;
    // Puts the item on the pasteboard, clearing it first; false (and the
    // pasteboard untouched) when an image cannot be converted to PNG.
    bool write(NSPasteboard& pasteboard) const;

    friend bool operator==(const CopyableItem& a, const CopyableItem& b) { return a.kind_ == b.kind_ && a.id() == b.id(); }

private:
    using Payload = std::variant<std::string, URL, std::shared_ptr<NSImage>>;
    CopyableItem(Reference<Payload> box, Kind kind) : box_(std::move(box)), kind_(kind) {}
    Reference<Payload> box_;
    Kind kind_;
};

struct CopyButton {
    std::string title;
    std::vector<CopyableItem> items;
    bool animated = true;
    Duration confirmationDuration = Duration::seconds(2);
    bool isToolbarItem = false;
    std::function<void()> onCopy{};  // empty: none
    // Where copies go; the general pasteboard when absent.
    std::shared_ptr<NSPasteboard> pasteboard{};

    ui::View body(ui::ViewContext& ctx) const;
    // The button as a menu entry: its title, copying the first item.
    ui::MenuItem menuItem() const;
};

// A context menu with one copy button for the text (none without a text):
// titled `title` or "Copy", no animation, a confirmation of 2 seconds.
ui::View copyContextMenu(ui::View content, const std::optional<std::string>& text,
                         const std::optional<std::string>& title = std::nullopt);

}  // namespace nvk
