/*
 * Builds trees of menu items and shows them through the presenter found in a node's environment. A
 * click or an activation reaches a description, which hands its items and an anchor rectangle to
 * that presenter; without a presenter nothing opens. The headless presenter keeps the shown menu
 * in memory, so it can be listed as text and chosen from by title. A menu control also keeps open
 * state on its node, set before presenting and cleared by the close callback, and each change
 * invalidates the node so that its label is evaluated again.
 */
#include "nvk/ui/Menu.h"
#include "nvk/ui/EnvironmentKeys.h"

#include "Controls.h"
#include "nvk/ui/DescSupport.h"
#include "nvk/ui/Image.h"
#include "nvk/ui/Keyboard.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

#include <cstdint>
#include <utility>

namespace nvk::ui {

MenuPresenter::~MenuPresenter() = default;

// Sets no kind, so the item keeps the default of MenuItem; the other three builders set theirs.
MenuItem MenuButton(std::string title, std::function<void()> action, std::optional<ButtonRole> role) {
    MenuItem m;
    m.title = std::move(title);
    m.action = std::move(action);
    m.role = role;
    return m;
}

MenuItem MenuSection(std::string title, std::vector<MenuItem> items) {
    MenuItem m;
    m.kind = MenuItem::Kind::section;
    m.title = std::move(title);
    m.children = std::move(items);
    return m;
}

MenuItem Submenu(std::string title, std::vector<MenuItem> items) {
    MenuItem m;
    m.kind = MenuItem::Kind::submenu;
    m.title = std::move(title);
    m.children = std::move(items);
    return m;
}

MenuItem MenuDivider() {
    MenuItem m;
    m.kind = MenuItem::Kind::divider;
    return m;
}

// MARK: Headless presenter

namespace {

// Appends one line per item, depth first, with two more spaces of indent for each level. A
// checked, disabled button titled Wrap comes out as "([x] Wrap)": the check mark goes inside the
// parentheses that mark it disabled.
void outlineInto(const std::vector<MenuItem>& items, const std::string& indent, std::vector<std::string>& out) {
    for (const auto& item : items) {
        switch (item.kind) {
        case MenuItem::Kind::divider: out.push_back(indent + "-"); break;
        case MenuItem::Kind::section:
            // An untitled section gets no heading line, but its items are still indented one level
            // deeper.
            if (!item.title.empty()) out.push_back(indent + "# " + item.title);
            outlineInto(item.children, indent + "  ", out);
            break;
        case MenuItem::Kind::submenu:
            out.push_back(indent + "> " + item.title);
            outlineInto(item.children, indent + "  ", out);
            break;
        case MenuItem::Kind::button: {
            std::string line = item.isChecked ? "[x] " + item.title : item.title;
            out.push_back(indent + (item.isEnabled ? line : "(" + line + ")"));
            break;
        }
        }
    }
}

// Searches depth first and returns the first button with the title, even a disabled one, so an
// enabled namesake further on is not reached. The pointer leads into `items` and is valid only
// while that vector is unchanged.
const MenuItem* findButton(const std::vector<MenuItem>& items, std::string_view title) {
    for (const auto& item : items) {
        if (item.kind == MenuItem::Kind::button && item.title == title) return &item;
        if (item.kind == MenuItem::Kind::section || item.kind == MenuItem::Kind::submenu) {
            // A disabled submenu cannot be opened, so its items cannot be chosen.
            if (item.kind == MenuItem::Kind::submenu && !item.isEnabled) continue;
            if (auto* found = findButton(item.children, title)) return found;
        }
    }
    return nullptr;
}

}  // namespace

// Closes the menu already showing first, so its close callback runs before the new menu is stored.
void HeadlessMenuPresenter::present(std::vector<MenuItem> items, Rect anchor, std::function<void()> didClose) {
    dismiss();
    current_ = Presented{std::move(items), anchor, std::move(didClose)};
    ++presentations_;
}

// Keeps the anchor and the close callback and does not count as a new presentation. With no menu
// showing, the items are dropped.
void HeadlessMenuPresenter::replaceItems(std::vector<MenuItem> items) {
    if (current_) current_->items = std::move(items);
}

void HeadlessMenuPresenter::dismiss() {
    if (!current_) return;
    // The callback is moved out and the menu cleared before the call, so a callback that calls
    // back into the presenter finds no menu showing, and the callback cannot run a second time for
    // the same menu.
    auto didClose = std::move(current_->didClose);
    current_.reset();
    if (didClose) didClose();
}

std::vector<std::string> HeadlessMenuPresenter::outline() const {
    std::vector<std::string> out;
    if (current_) outlineInto(current_->items, "", out);
    return out;
}

// Returns false and leaves the menu showing when the title is not found or its button is disabled.
// A button without an action still closes the menu and returns true.
bool HeadlessMenuPresenter::choose(std::string_view title) {
    if (!current_) return false;
    const MenuItem* item = findButton(current_->items, title);
    if (!item || !item->isEnabled) return false;
    // The menu closes before the action runs; the action may open another.
    auto action = item->action;
    // `item` points into the items this call destroys, so from here on only the copied action may
    // be used.
    dismiss();
    if (action) action();
    return true;
}

// MARK: Menu control

namespace {

// The width of the trailing strip that opens the menu when there is a primary action. In the
// default look it is the 4 points of spacing, the 10 point indicator frame (18 - 8) and the 4
// points of padding after it, so a change to one of these has to be matched here and in
// `clickPart`.
constexpr double kMenuIndicatorWidth = 18;

// Passes no close callback, since a context menu keeps no open state to reset.
void presentMenu(const Node& node, const std::vector<MenuItem>& items, Rect anchor) {
    if (auto presenter = node.env.get<MenuPresenterKey>()) presenter->present(items, anchor);
}

View menuIndicator() {
    return Image("chevron.down") | resizable() | frame(9, 9) | foregroundStyle(Color::secondary) | frame(kMenuIndicatorWidth - 8, 14);
}

// Lives on the node because the description's methods are const and a later description can take
// its place while the menu is showing.
struct MenuNodeData {
    // While its menu shows, a menu's label looks pressed. Each opening has
    // a number, so the close of a menu it replaced changes nothing.
    bool isOpen = false;
    std::uint64_t opening = 0;
};

// Opens its menu from its label; with a primary action the label runs it
// and the trailing indicator opens the menu. The label is drawn by the
// environment's button style, as a button's is; under the default style
// the menu has its own pop-up look (bezel and indicator).
class MenuDesc final : public CompositeDescBase, public detail::ClickTarget {
public:
    MenuDesc(View label, std::vector<MenuItem> items, std::function<void()> primaryAction)
        : label_(std::move(label)), items_(std::move(items)), primaryAction_(std::move(primaryAction)) {}
    // The address of the function's static is unique to this class, which makes it usable as a
    // type identity; its value is not read.
    const void* typeKey() const override {
        static const char key = 0;
        return &key;
    }

    View evaluate(ViewContext& ctx) const override {
        const auto& style = ctx.environment<ButtonStyleKey>();
        const bool open = ctx.node().dataAs<MenuNodeData>().isOpen;
        if (!style || dynamic_cast<const DefaultButtonStyle*>(style.get())) {
            return HStack({.spacing = 4}, {label_, menuIndicator()}) | padding(EdgeInsets{3, 8, 3, 4}) |
                   frame(FlexibleFrame{.minHeight = 22}) |
                   background(RoundedRectangle(5).fill(Color::dynamic(Color::grayscale(1), Color::grayscale(1, 0.2)))) |
                   background(RoundedRectangle(5).stroke(Color::black.opacity(0.12), 0.5));
        }
        // The indicator stays where it is the way to the menu.
        View label = primaryAction_ ? HStack({.spacing = 4}, {label_, menuIndicator()}) : label_;
        // An open menu is passed where the style expects the pressed state, so the label stays
        // pressed until the close callback clears `isOpen`.
        return style->makeBody(ctx, ButtonStyleConfiguration{std::move(label), std::nullopt, open});
    }

    // Part 0 is the primary action and part 1 the menu. Left to right, with a primary action and a
    // frame from x = 0 to 100, a click at 81 gives 0 and one at 82 gives 1, since the strip starts
    // at 100 - 18. A secondary click, or a menu without a primary action, gives 1 anywhere in the
    // frame.
    std::optional<int> clickPart(const Node& node, Point p, bool secondary) const override {
        if (!node.frame.contains(p)) return std::nullopt;
        // The indicator is at the trailing end: the left, right to left.
        const bool onLabel = node.env.get<LayoutDirectionKey>() == LayoutDirection::rightToLeft
                                 ? p.x > node.frame.minX() + kMenuIndicatorWidth
                                 : p.x < node.frame.maxX() - kMenuIndicatorWidth;
        if (primaryAction_ && !secondary && onLabel) return 0;
        return 1;
    }
    void click(const Node& node, int part, Point, bool) const override {
        if (part == 0) {
            if (primaryAction_) primaryAction_();
            return;
        }
        open(node);
    }
    // Opens the menu even when there is a primary action, which is reached only by clicking the
    // label.
    bool activate(const Node& node) const override {
        open(node);
        return true;
    }
    std::optional<AccessibilityElement> accessibilityElement(const Node& node) const override {
        AccessibilityElement e;
        e.role = AccessibilityRole::button;
        e.frame = node.frame;
        e.isEnabled = node.env.get<IsEnabledKey>();
        e.hasPopup = true;
        // Pressed from a screen reader, the menu opens as Space opens it.
        if (e.isEnabled) {
            // The element may outlive the node, so it holds the node weakly and checks that it is
            // still mounted. It looks up the node's current description, to present the latest
            // items, and `keep` holds that description alive should opening the menu replace it.
            e.activate = [weak = std::weak_ptr<const Node>(node.shared_from_this())] {
                auto n = weak.lock();
                if (!n || !n->isMounted) return;
                DescPtr keep = n->desc;
                if (auto* menu = dynamic_cast<const MenuDesc*>(keep.get())) menu->activate(*n);
            };
        }
        return e;
    }

private:
    void open(const Node& node) const {
        auto presenter = node.env.get<MenuPresenterKey>();
        if (!presenter) return;
        NodePtr self = std::const_pointer_cast<Node>(node.shared_from_this());
        auto& data = self->dataAs<MenuNodeData>();
        // The number and `isOpen` are set before presenting, because presenting may close this
        // node's earlier menu at once. If opening 1 is showing when opening 2 starts, the callback
        // of 1 then finds 2 on the node and returns, leaving the label pressed for the new menu.
        const std::uint64_t opening = ++data.opening;
        data.isOpen = true;
        self->invalidate();
        presenter->present(items_, node.frame, [weak = std::weak_ptr<Node>(self), opening] {
            auto n = weak.lock();
            if (!n || !n->isMounted) return;
            auto& d = n->dataAs<MenuNodeData>();
            if (d.opening != opening || !d.isOpen) return;
            d.isOpen = false;
            n->invalidate();
        });
    }

    View label_;
    std::vector<MenuItem> items_;
    std::function<void()> primaryAction_;
};

class ContextMenuDesc final : public detail::TransparentDesc, public detail::ClickTarget {
public:
    ContextMenuDesc(View content, std::vector<MenuItem> items) : TransparentDesc(std::move(content)), items_(std::move(items)) {}

    // Answers secondary clicks only; for others it returns no part, so this description does not
    // claim them.
    std::optional<int> clickPart(const Node& node, Point p, bool secondary) const override {
        if (!secondary || !node.frame.contains(p)) return std::nullopt;
        return 0;
    }
    void click(const Node& node, int, Point location, bool) const override {
        // The anchor is an empty rectangle at the click, where a menu control uses its whole
        // frame.
        presentMenu(node, items_, Rect(location.x, location.y, 0, 0));
    }

private:
    std::vector<MenuItem> items_;
};

}  // namespace

View Menu(View label, std::vector<MenuItem> items, std::function<void()> primaryAction) {
    return withFocusable(View(detail::makeDesc<MenuDesc>(std::move(label), std::move(items), std::move(primaryAction))), true,
                         std::nullopt);
}

View Menu(std::string title, std::vector<MenuItem> items, std::function<void()> primaryAction) {
    return Menu(Text(std::move(title)), std::move(items), std::move(primaryAction));
}

View withContextMenu(View content, std::vector<MenuItem> items) {
    return View(detail::makeDesc<ContextMenuDesc>(std::move(content), std::move(items)));
}

}  // namespace nvk::ui
