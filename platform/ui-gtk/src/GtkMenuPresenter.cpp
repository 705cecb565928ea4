#include "nvk/ui/GtkMenuPresenter.h"

#include <gtk/gtk.h>

#include <string>
#include <utility>

namespace nvk::ui {

namespace {

constexpr const char* kGroup = "nvkmenu";

// The closures of one presented menu, owned by its action group.
struct MenuActions {
    std::vector<std::function<void()>> actions;
};

void addButton(GMenu* menu, GSimpleActionGroup* group, MenuActions& owned, const MenuItem& item) {
    std::string name = "item" + std::to_string(owned.actions.size());
    owned.actions.push_back(item.action);
    GSimpleAction* action = item.isChecked ? g_simple_action_new_stateful(name.c_str(), nullptr, g_variant_new_boolean(TRUE))
                                           : g_simple_action_new(name.c_str(), nullptr);
    g_simple_action_set_enabled(action, item.isEnabled);
    std::size_t index = owned.actions.size() - 1;
    g_object_set_data(G_OBJECT(action), "nvk-index", GSIZE_TO_POINTER(index));
    g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction* a, GVariant*, gpointer data) {
                         auto* actions = static_cast<MenuActions*>(data);
                         auto i = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(a), "nvk-index"));
                         // A copy: the closure may present another menu, which
                         // releases this one's actions.
                         auto run = actions->actions[i];
                         if (run) run();
                     }),
                     &owned);
    g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(action));
    g_object_unref(action);
    std::string detailed = std::string(kGroup) + "." + name;
    g_menu_append(menu, item.title.c_str(), detailed.c_str());
}

GMenu* build(const std::vector<MenuItem>& items, GSimpleActionGroup* group, MenuActions& owned);

// Items up to a divider go into one section, so GTK separates them.
void fill(GMenu* menu, const std::vector<MenuItem>& items, GSimpleActionGroup* group, MenuActions& owned) {
    for (const auto& item : items) {
        switch (item.kind) {
        case MenuItem::Kind::button: addButton(menu, group, owned, item); break;
        case MenuItem::Kind::section: {
            GMenu* section = build(item.children, group, owned);
            g_menu_append_section(menu, item.title.empty() ? nullptr : item.title.c_str(), G_MENU_MODEL(section));
            g_object_unref(section);
            break;
        }
        case MenuItem::Kind::submenu: {
            GMenu* sub = build(item.children, group, owned);
            g_menu_append_submenu(menu, item.title.c_str(), G_MENU_MODEL(sub));
            g_object_unref(sub);
            break;
        }
        case MenuItem::Kind::divider: break;
        }
    }
}

GMenu* build(const std::vector<MenuItem>& items, GSimpleActionGroup* group, MenuActions& owned) {
    GMenu* menu = g_menu_new();
    bool divided = false;
    for (const auto& item : items) divided = divided || item.kind == MenuItem::Kind::divider;
    if (!divided) {
        fill(menu, items, group, owned);
        return menu;
    }
    std::vector<MenuItem> run;
    auto flush = [&] {
        GMenu* section = g_menu_new();
        fill(section, run, group, owned);
        g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
        g_object_unref(section);
        run.clear();
    };
    for (const auto& item : items) {
        if (item.kind == MenuItem::Kind::divider) {
            flush();
        } else {
            run.push_back(item);
        }
    }
    flush();
    return menu;
}

// The menu model of items and the action group that owns their closures.
struct BuiltMenu {
    GMenu* menu;
    GSimpleActionGroup* group;
};

BuiltMenu buildWithActions(const std::vector<MenuItem>& items) {
    GSimpleActionGroup* group = g_simple_action_group_new();
    auto* owned = new MenuActions();
    g_object_set_data_full(G_OBJECT(group), "nvk-actions", owned, [](gpointer p) { delete static_cast<MenuActions*>(p); });
    return {build(items, group, *owned), group};
}

}  // namespace

GtkMenuPresenter::~GtkMenuPresenter() { discard(); }

void GtkMenuPresenter::attach(GtkWidget* parent) {
    if (parent != parent_) discard();
    parent_ = parent;
}

void GtkMenuPresenter::present(std::vector<MenuItem> items, Rect anchor, std::function<void()> didClose) {
    if (!parent_) {
        if (didClose) didClose();
        return;
    }
    discard();
    auto [menu, group] = buildWithActions(items);
    popover_ = gtk_popover_menu_new_from_model(G_MENU_MODEL(menu));
    g_object_unref(menu);
    g_object_ref_sink(popover_);
    gtk_widget_insert_action_group(popover_, kGroup, G_ACTION_GROUP(group));
    g_object_unref(group);
    if (didClose) {
        // Once: the popover may unmap again when it is discarded later.
        auto* once = new std::function<void()>(std::move(didClose));
        g_object_set_data_full(G_OBJECT(popover_), "nvk-did-close", once,
                               [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
        g_signal_connect(popover_, "closed", G_CALLBACK(+[](GtkPopover*, gpointer data) {
                             auto* pending = static_cast<std::function<void()>*>(data);
                             auto run = std::move(*pending);
                             *pending = nullptr;
                             if (run) run();
                         }),
                         once);
    }
    g_signal_connect(popover_, "closed", G_CALLBACK(+[](GtkPopover*, gpointer self) {
                         static_cast<GtkMenuPresenter*>(self)->unparentAfterClose();
                     }),
                     this);
    gtk_widget_set_parent(popover_, parent_);
    GdkRectangle rect{static_cast<int>(anchor.minX()), static_cast<int>(anchor.minY()),
                      std::max(1, static_cast<int>(anchor.width())), std::max(1, static_cast<int>(anchor.height()))};
    gtk_popover_set_pointing_to(GTK_POPOVER(popover_), &rect);
    gtk_popover_set_has_arrow(GTK_POPOVER(popover_), FALSE);
    gtk_popover_set_position(GTK_POPOVER(popover_), GTK_POS_BOTTOM);
    gtk_widget_set_halign(popover_, GTK_ALIGN_START);
    gtk_popover_popup(GTK_POPOVER(popover_));
}

GtkWidget* GtkMenuPresenter::openPopover() const {
    return popover_ && gtk_widget_get_visible(popover_) ? popover_ : nullptr;
}

void GtkMenuPresenter::replaceItems(std::vector<MenuItem> items) {
    if (!openPopover()) return;
    // The new group takes the old one's place under the same name, so the
    // old rows' actions (and closures) go with them.
    auto [menu, group] = buildWithActions(items);
    gtk_widget_insert_action_group(popover_, kGroup, G_ACTION_GROUP(group));
    g_object_unref(group);
    // The shown model takes the new items, so the popover updates its rows
    // as for any changing menu; presenting again fits its window to them
    // (it would keep a larger size), where it is.
    GMenu* shown = G_MENU(gtk_popover_menu_get_menu_model(GTK_POPOVER_MENU(popover_)));
    g_menu_remove_all(shown);
    const int count = g_menu_model_get_n_items(G_MENU_MODEL(menu));
    for (int i = 0; i < count; ++i) {
        GMenuItem* item = g_menu_item_new_from_model(G_MENU_MODEL(menu), i);
        g_menu_append_item(shown, item);
        g_object_unref(item);
    }
    g_object_unref(menu);
    gtk_popover_present(GTK_POPOVER(popover_));
}

void GtkMenuPresenter::close() {
    if (popover_) gtk_popover_popdown(GTK_POPOVER(popover_));
}

void GtkMenuPresenter::unparentAfterClose() {
    if (unparentSource_) return;
    // After the closing event's dispatch, so an item chosen as the menu
    // closes still finds its action, and ahead of the next event: until the
    // popover is unparented GTK keeps the pointer's focus in it, and the
    // window's next press would go to the hidden menu. The popover itself
    // is kept until the next menu: the chosen item's action may still be
    // running (in a nested main loop) inside its row's handler.
    unparentSource_ = g_idle_add_full(
        G_PRIORITY_HIGH,
        +[](gpointer self) -> gboolean {
            auto* presenter = static_cast<GtkMenuPresenter*>(self);
            presenter->unparentSource_ = 0;
            GtkWidget* p = presenter->popover_;
            if (p && !gtk_widget_get_visible(p) && gtk_widget_get_parent(p)) gtk_widget_unparent(p);
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void GtkMenuPresenter::discard() {
    if (unparentSource_) {
        g_source_remove(unparentSource_);
        unparentSource_ = 0;
    }
    if (!popover_) return;
    g_signal_handlers_disconnect_by_data(popover_, this);
    gtk_popover_popdown(GTK_POPOVER(popover_));
    if (gtk_widget_get_parent(popover_)) gtk_widget_unparent(popover_);
    g_object_unref(popover_);
    popover_ = nullptr;
}

}  // namespace nvk::ui
