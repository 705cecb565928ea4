#pragma once
// Menus: a model of items (buttons, sections, submenus, dividers), the
// Menu control that opens one from its label, and context menus opened by
// a secondary click. The host presents the model (MenuPresenterKey): the
// GTK host as a GtkPopoverMenu over a GMenu, the headless host as a
// recording presenter that tests open, read and choose from. Choosing an
// enabled button runs its action once and closes the menu; a disabled one
// does nothing.
//
//   Menu("Sort", {MenuButton("Name", byName), MenuButton("Date", byDate).checked(true),
//                 MenuSection("Danger", {MenuButton("Delete", remove, ButtonRole::destructive).disabled()})})

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nvk/ui/Button.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Geometry.h"
#include "nvk/ui/View.h"

namespace nvk::ui {

struct MenuItem {
    enum class Kind { button, section, submenu, divider };
    Kind kind = Kind::button;
    std::string title;
    std::function<void()> action;
    bool isEnabled = true;
    bool isChecked = false;
    std::optional<ButtonRole> role{};
    std::vector<MenuItem> children{};
    // Drawn before a button's title (empty: none), in the colour scheme of
    // the menu that shows it; the title stays its name for a reader.
    View image{};

    MenuItem disabled(bool isDisabled = true) const {
        MenuItem m = *this;
        m.isEnabled = !isDisabled;
        return m;
    }
    MenuItem checked(bool on = true) const {
        MenuItem m = *this;
        m.isChecked = on;
        return m;
    }
    MenuItem withImage(View view) const {
        MenuItem m = *this;
        m.image = std::move(view);
        return m;
    }
};

MenuItem MenuButton(std::string title, std::function<void()> action, std::optional<ButtonRole> role = std::nullopt);
// A group of items; an empty title shows no header.
MenuItem MenuSection(std::string title, std::vector<MenuItem> items);
MenuItem Submenu(std::string title, std::vector<MenuItem> items);
MenuItem MenuDivider();

class MenuPresenter {
public:
    virtual ~MenuPresenter();
    // Shows the items next to `anchor` (window points). didClose runs once
    // when this menu closes, whatever closed it: an item chosen (before its
    // action runs), a click outside, Escape, close(), or another menu
    // presented in its place.
    virtual void present(std::vector<MenuItem> items, Rect anchor, std::function<void()> didClose) = 0;
    void present(std::vector<MenuItem> items, Rect anchor) { present(std::move(items), anchor, nullptr); }
    // Closes the open menu; nothing when none is open.
    virtual void close() = 0;
    // Replaces the open menu's items where it shows: it stays open at its
    // anchor and keeps its didClose. Nothing when none is open.
    virtual void replaceItems(std::vector<MenuItem> items) = 0;
};

struct MenuPresenterKey {
    using Value = std::shared_ptr<MenuPresenter>;
    static Value defaultValue() { return nullptr; }
};

// The headless host's presenter: keeps the open menu for tests to read
// and choose from. Main thread only.
class HeadlessMenuPresenter final : public MenuPresenter {
public:
    struct Presented {
        std::vector<MenuItem> items;
        Rect anchor;
        std::function<void()> didClose;
    };
    using MenuPresenter::present;
    void present(std::vector<MenuItem> items, Rect anchor, std::function<void()> didClose) override;
    void close() override { dismiss(); }
    void replaceItems(std::vector<MenuItem> items) override;

    bool isOpen() const { return current_.has_value(); }
    const std::optional<Presented>& current() const { return current_; }
    // The open menu's items as lines: buttons by title ("Name", "[x] Date"
    // when checked, "(Delete)" when disabled), "-" for a divider,
    // "# Title" for a section header, "> Title" for a submenu, nested
    // items indented by two spaces.
    std::vector<std::string> outline() const;
    // Chooses the first button of that title (sections and submenus
    // searched in order): runs an enabled one and closes the menu; false,
    // with the menu left open, when there is none or it is disabled.
    bool choose(std::string_view title);
    void dismiss();
    int presentationCount() const { return presentations_; }

private:
    std::optional<Presented> current_;
    int presentations_ = 0;
};

// A control that opens its menu when clicked. With a primary action, a
// click on the label runs that action and the menu opens from the arrow
// at the trailing end (or a secondary click). The environment's button
// style draws the label as it draws a button's, pressed while the menu
// shows; under the default style the menu has its own pop-up look: a
// bezel with a chevron after the label.
View Menu(View label, std::vector<MenuItem> items, std::function<void()> primaryAction = nullptr);
View Menu(std::string title, std::vector<MenuItem> items, std::function<void()> primaryAction = nullptr);

// Opens the items at the pointer on a secondary click on the content.
View withContextMenu(View content, std::vector<MenuItem> items);
inline auto contextMenu(std::vector<MenuItem> items) {
    return decorator([items = std::move(items)](View c) { return withContextMenu(std::move(c), items); });
}

}  // namespace nvk::ui
