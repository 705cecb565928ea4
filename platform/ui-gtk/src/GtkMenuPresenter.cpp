#include "nvk/ui/GtkMenuPresenter.h"

#include <gtk/gtk.h>

#include <string>
#include <utility>

#include "nvk/ContainedCall.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/GtkThemeAppearance.h"
#include "nvk/ui/Image.h"
#include "nvk/ui/ImageRenderer.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"

namespace nvk::ui {

namespace {

constexpr const char* kGroup = "nvkmenu";
// The side of a row's image and check mark, in points.
constexpr int kRowImageSide = 16;

// A row GTK's own menu rows cannot show (they draw an icon only without a
// title): a button with a check column, an image column and the title, put
// in the place the model's "custom" attribute names. Every item of a menu
// that holds an image gets one, those without an image an empty column, so
// titles and checks line up whatever the row. GTK takes no custom row for
// a submenu's entry (its own row comes first), so there the row stands in
// a slot just before GTK's entry, which it hides and opens the submenu
// through: the submenu keeps GTK's page, its back row and its keys.
struct CustomRow {
    std::string id;
    std::string action;
    MenuItem item;
};

// The closures of one presented menu, owned by its action group, and the
// rows that carry an image.
struct MenuActions {
    std::vector<std::function<void()>> actions;
    std::vector<CustomRow> rows;
};

// Whether a menu's own rows (its sections' too; a submenu is a menu of its
// own) hold an image.
bool holdsImage(const std::vector<MenuItem>& items) {
    for (const auto& item : items) {
        if (item.kind == MenuItem::Kind::button && !item.image.isEmpty()) return true;
        if (item.kind == MenuItem::Kind::section && holdsImage(item.children)) return true;
    }
    return false;
}

void addButton(GMenu* menu, GSimpleActionGroup* group, MenuActions& owned, const MenuItem& item, bool ownRows) {
    std::string name = "item" + std::to_string(owned.actions.size());
    owned.actions.push_back(item.action);
    GSimpleAction* action = item.isChecked ? g_simple_action_new_stateful(name.c_str(), nullptr, g_variant_new_boolean(TRUE))
                                           : g_simple_action_new(name.c_str(), nullptr);
    g_simple_action_set_enabled(action, item.isEnabled);
    std::size_t index = owned.actions.size() - 1;
    g_object_set_data(G_OBJECT(action), "nvk-index", GSIZE_TO_POINTER(index));
    g_signal_connect(action, "activate", G_CALLBACK(contained([](GSimpleAction* a, GVariant*, gpointer data) {
                         auto* actions = static_cast<MenuActions*>(data);
                         auto i = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(a), "nvk-index"));
                         // A copy: the closure may present another menu, which
                         // releases this one's actions.
                         auto run = actions->actions[i];
                         if (run) run();
                     })),
                     &owned);
    g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(action));
    g_object_unref(action);
    std::string detailed = std::string(kGroup) + "." + name;
    if (!ownRows) {
        g_menu_append(menu, item.title.c_str(), detailed.c_str());
        return;
    }
    std::string id = "nvk-row" + std::to_string(owned.rows.size());
    GMenuItem* row = g_menu_item_new(item.title.c_str(), detailed.c_str());
    g_menu_item_set_attribute(row, "custom", "s", id.c_str());
    g_menu_append_item(menu, row);
    g_object_unref(row);
    owned.rows.push_back(CustomRow{std::move(id), detailed, item});
}

// The slot of a submenu's entry row, put just before GTK's entry.
void addSubmenuSlot(GMenu* menu, MenuActions& owned, const MenuItem& item) {
    std::string id = "nvk-row" + std::to_string(owned.rows.size());
    GMenuItem* slot = g_menu_item_new(item.title.c_str(), nullptr);
    g_menu_item_set_attribute(slot, "custom", "s", id.c_str());
    g_menu_append_item(menu, slot);
    g_object_unref(slot);
    owned.rows.push_back(CustomRow{std::move(id), {}, item});
}

// GTK's entry of the submenu a row of ours stands for: the widget after
// the row's slot, a model button that names a menu page.
GtkWidget* gtkSubmenuEntry(GtkWidget* row) {
    GtkWidget* slot = gtk_widget_get_parent(row);
    GtkWidget* entry = slot ? gtk_widget_get_next_sibling(slot) : nullptr;
    if (!entry || std::string(gtk_widget_get_css_name(entry)) != "modelbutton") return nullptr;
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(entry), "menu-name")) return nullptr;
    return entry;
}

// How a row's image is drawn: at the window's scale, in the scheme GTK
// draws the popover in (its window's, else the display's).
struct RowDrawing {
    int scale = 1;
    ColorScheme scheme = ColorScheme::light;
};

RowDrawing rowDrawing(GtkWidget* parent) {
    RowDrawing d;
    if (!parent) return d;
    d.scale = gtk_widget_get_scale_factor(parent);
    GtkWidget* window = GTK_WIDGET(gtk_widget_get_root(parent));
    if (window && gtk_widget_has_css_class(window, GtkThemeAppearance::windowClass(ColorScheme::dark))) {
        d.scheme = ColorScheme::dark;
    } else if (window && gtk_widget_has_css_class(window, GtkThemeAppearance::windowClass(ColorScheme::light))) {
        d.scheme = ColorScheme::light;
    } else {
        d.scheme = GtkThemeAppearance::displayScheme();
    }
    return d;
}

// A view drawn centred in the row's image square, as a GtkImage of that
// many points.
GtkWidget* pictureOf(View view, const RowDrawing& drawing) {
    ImageRenderer renderer(std::move(view) | font(Font::system(kRowImageSide)) | frame(kRowImageSide, kRowImageSide));
    renderer.scale = drawing.scale;
    renderer.colorScheme = drawing.scheme;
    GtkWidget* image = gtk_image_new();
    gtk_image_set_pixel_size(GTK_IMAGE(image), kRowImageSide);
    gtk_widget_set_size_request(image, kRowImageSide, kRowImageSide);
    // The title names the row; its picture says nothing more to a reader.
    gtk_accessible_update_state(GTK_ACCESSIBLE(image), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
    auto bitmap = renderer.render();
    if (!bitmap) return image;
    cairo_surface_t* s = bitmap->surface();
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    GBytes* bytes = g_bytes_new_with_free_func(cairo_image_surface_get_data(s), static_cast<gsize>(stride) * static_cast<gsize>(h),
                                               [](gpointer keep) { delete static_cast<std::shared_ptr<Bitmap>*>(keep); },
                                               new std::shared_ptr<Bitmap>(bitmap));
    // Cairo's ARGB32 in native byte order is GDK's default memory format.
    GdkTexture* texture = gdk_memory_texture_new(w, h, GDK_MEMORY_DEFAULT, bytes, static_cast<gsize>(stride));
    g_bytes_unref(bytes);
    gtk_image_set_from_paintable(GTK_IMAGE(image), GDK_PAINTABLE(texture));
    g_object_unref(texture);
    return image;
}

void installRowStyle() {
    static bool installed = false;
    if (installed) return;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return;
    installed = true;
    // As tall and as far in as the model buttons beside them.
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css,
                                    "button.nvk-menu-row { padding: 0 12px; min-height: 30px; border-radius: 6px; "
                                    "font-weight: normal; }",
                                    -1);
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
}

GtkWidget* makeRow(const CustomRow& row, const RowDrawing& drawing) {
    installRowStyle();
    const bool submenu = row.item.kind == MenuItem::Kind::submenu;
    // A menu item named by its title to a reader, as GTK's rows are; a
    // checked one a check menu item (an item says whether it is checked,
    // not whether it can be, so an unchecked one is a plain menu item).
    GtkWidget* button = GTK_WIDGET(g_object_new(
        GTK_TYPE_BUTTON, "accessible-role",
        row.item.isChecked ? GTK_ACCESSIBLE_ROLE_MENU_ITEM_CHECKBOX : GTK_ACCESSIBLE_ROLE_MENU_ITEM, nullptr));
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, row.item.title.c_str(), -1);
    if (submenu) gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_HAS_POPUP, TRUE, -1);
    gtk_widget_add_css_class(button, "flat");
    gtk_widget_add_css_class(button, "nvk-menu-row");
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    GtkWidget* check = row.item.isChecked ? pictureOf(Image("checkmark"), drawing) : gtk_image_new();
    gtk_widget_set_size_request(check, kRowImageSide, kRowImageSide);
    gtk_accessible_update_state(GTK_ACCESSIBLE(check), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
    gtk_box_append(GTK_BOX(box), check);
    GtkWidget* picture = row.item.image.isEmpty() ? gtk_image_new() : pictureOf(row.item.image, drawing);
    gtk_widget_set_size_request(picture, kRowImageSide, kRowImageSide);
    gtk_accessible_update_state(GTK_ACCESSIBLE(picture), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
    gtk_box_append(GTK_BOX(box), picture);
    GtkWidget* title = gtk_label_new(row.item.title.c_str());
    gtk_label_set_xalign(GTK_LABEL(title), 0);
    gtk_widget_set_hexpand(title, TRUE);
    gtk_box_append(GTK_BOX(box), title);
    if (submenu) {
        // The arrow GTK's entry shows, pointing to the end of the row (GTK
        // looks up the icon's mirrored form right to left).
        GtkWidget* arrow = gtk_image_new_from_icon_name("pan-end-symbolic");
        gtk_accessible_update_state(GTK_ACCESSIBLE(arrow), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
        gtk_box_append(GTK_BOX(box), arrow);
    }
    gtk_button_set_child(GTK_BUTTON(button), box);
    gtk_widget_set_sensitive(button, row.item.isEnabled);
    if (row.item.isChecked)
        gtk_accessible_update_state(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_STATE_CHECKED, GTK_ACCESSIBLE_TRISTATE_TRUE, -1);
    if (submenu) {
        // GTK's entry opens its page (and focuses the page's back row).
        g_signal_connect(button, "clicked", G_CALLBACK(contained([](GtkButton* self, gpointer) {
                             if (GtkWidget* entry = gtkSubmenuEntry(GTK_WIDGET(self))) g_signal_emit_by_name(entry, "clicked");
                         })),
                         nullptr);
        return button;
    }
    // As a model button: the menu closes, then the item's action runs.
    auto* action = new std::string(row.action);
    g_signal_connect_data(
        button, "clicked", G_CALLBACK(contained([](GtkButton* self, gpointer data) {
            const std::string name = *static_cast<std::string*>(data);
            // The action may present another menu, which releases this one.
            g_object_ref(self);
            if (GtkWidget* popover = gtk_widget_get_ancestor(GTK_WIDGET(self), GTK_TYPE_POPOVER))
                gtk_popover_popdown(GTK_POPOVER(popover));
            gtk_widget_activate_action(GTK_WIDGET(self), name.c_str(), nullptr);
            g_object_unref(self);
        })),
        action, [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, static_cast<GConnectFlags>(0));
    return button;
}

// Puts the rows with images in their places in the popover's model.
void addRows(GtkWidget* popover, GSimpleActionGroup* group, GtkWidget* parent) {
    auto* owned = static_cast<MenuActions*>(g_object_get_data(G_OBJECT(group), "nvk-actions"));
    if (!owned || owned->rows.empty()) return;
    const RowDrawing drawing = rowDrawing(parent);
    for (const auto& row : owned->rows) {
        GtkWidget* widget = makeRow(row, drawing);
        if (!gtk_popover_menu_add_child(GTK_POPOVER_MENU(popover), widget, row.id.c_str())) {
            g_object_unref(g_object_ref_sink(widget));
            continue;
        }
        if (row.item.kind != MenuItem::Kind::submenu) continue;
        GtkWidget* entry = gtkSubmenuEntry(widget);
        if (!entry) {
            // Without GTK's entry to open the page through, GTK's entry
            // (if any) stays the way in, out of line but working.
            gtk_widget_set_visible(widget, FALSE);
            continue;
        }
        gtk_widget_set_visible(entry, FALSE);
        // The page's back row hands the focus back to the entry it came
        // from (GTK keeps the pair as each other's "focus" data): to this
        // row, the one shown.
        if (auto* back = static_cast<GObject*>(g_object_get_data(G_OBJECT(entry), "focus"))) g_object_set_data(back, "focus", widget);
    }
}

GMenu* build(const std::vector<MenuItem>& items, GSimpleActionGroup* group, MenuActions& owned, bool ownRows);

// Items up to a divider go into one section, so GTK separates them.
void fill(GMenu* menu, const std::vector<MenuItem>& items, GSimpleActionGroup* group, MenuActions& owned, bool ownRows) {
    for (const auto& item : items) {
        switch (item.kind) {
        case MenuItem::Kind::button: addButton(menu, group, owned, item, ownRows); break;
        case MenuItem::Kind::section: {
            GMenu* section = build(item.children, group, owned, ownRows);
            g_menu_append_section(menu, item.title.empty() ? nullptr : item.title.c_str(), G_MENU_MODEL(section));
            g_object_unref(section);
            break;
        }
        case MenuItem::Kind::submenu: {
            GMenu* sub = build(item.children, group, owned, holdsImage(item.children));
            if (ownRows) addSubmenuSlot(menu, owned, item);
            g_menu_append_submenu(menu, item.title.c_str(), G_MENU_MODEL(sub));
            g_object_unref(sub);
            break;
        }
        case MenuItem::Kind::divider: break;
        }
    }
}

GMenu* build(const std::vector<MenuItem>& items, GSimpleActionGroup* group, MenuActions& owned, bool ownRows) {
    GMenu* menu = g_menu_new();
    bool divided = false;
    for (const auto& item : items) divided = divided || item.kind == MenuItem::Kind::divider;
    if (!divided) {
        fill(menu, items, group, owned, ownRows);
        return menu;
    }
    std::vector<MenuItem> run;
    auto flush = [&] {
        GMenu* section = g_menu_new();
        fill(section, run, group, owned, ownRows);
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

// GTK 4.8 may leave a popover at a smaller page's size when a larger one
// slides back in (as with the GL renderer): the popover menu's pages (a
// stack) refit its window when the page changes and once it has slid in,
// so a submenu's back row returns to the whole menu.
void refitOnPageChange(GtkWidget* popover) {
    GtkWidget* stack = popover;
    while (stack && !GTK_IS_STACK(stack)) stack = gtk_widget_get_first_child(stack);
    if (!stack) return;
    auto refit = contained([](GObject*, GParamSpec*, gpointer data) {
        auto* menu = static_cast<GtkWidget*>(data);
        if (!gtk_widget_get_visible(menu)) return;
        gtk_widget_queue_resize(menu);
        gtk_popover_present(GTK_POPOVER(menu));
    });
    g_signal_connect_object(stack, "notify::visible-child", G_CALLBACK(refit), popover, static_cast<GConnectFlags>(0));
    g_signal_connect_object(stack, "notify::transition-running", G_CALLBACK(refit), popover, static_cast<GConnectFlags>(0));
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
    return {build(items, group, *owned, holdsImage(items)), group};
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
    addRows(popover_, group, parent_);
    g_object_unref(group);
    refitOnPageChange(popover_);
    if (didClose) {
        // Once: the popover may unmap again when it is discarded later.
        auto* once = new std::function<void()>(std::move(didClose));
        g_object_set_data_full(G_OBJECT(popover_), "nvk-did-close", once,
                               [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
        g_signal_connect(popover_, "closed", G_CALLBACK(contained([](GtkPopover*, gpointer data) {
                             auto* pending = static_cast<std::function<void()>*>(data);
                             auto run = std::move(*pending);
                             *pending = nullptr;
                             if (run) run();
                         })),
                         once);
    }
    g_signal_connect(popover_, "closed", G_CALLBACK(contained([](GtkPopover*, gpointer self) {
                         static_cast<GtkMenuPresenter*>(self)->unparentAfterClose();
                     })),
                     this);
    gtk_widget_set_parent(popover_, parent_);
    GdkRectangle rect{static_cast<int>(anchor.minX()), static_cast<int>(anchor.minY()),
                      std::max(1, static_cast<int>(anchor.width())), std::max(1, static_cast<int>(anchor.height()))};
    gtk_popover_set_pointing_to(GTK_POPOVER(popover_), &rect);
    gtk_popover_set_has_arrow(GTK_POPOVER(popover_), FALSE);
    gtk_popover_set_position(GTK_POPOVER(popover_), GTK_POS_BOTTOM);
    gtk_widget_set_halign(popover_, GTK_ALIGN_START);
    gtk_popover_popup(GTK_POPOVER(popover_));
    // GTK adds the separators between sections from an idle callback, after
    // the popup measured its window: fitted again once they are there, the
    // last row is not cut off.
    refitSource_ = g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE + 10,
        +contained([](gpointer self) -> gboolean {
            auto* presenter = static_cast<GtkMenuPresenter*>(self);
            presenter->refitSource_ = 0;
            if (GtkWidget* popover = presenter->openPopover()) {
                gtk_widget_queue_resize(popover);
                gtk_popover_present(GTK_POPOVER(popover));
            }
            return G_SOURCE_REMOVE;
        }),
        this, nullptr);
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
    // The shown model takes the new items, so the popover updates its rows
    // as for any changing menu (rows with images go with their places);
    // presenting again fits its window to them (it would keep a larger
    // size), where it is.
    GMenu* shown = G_MENU(gtk_popover_menu_get_menu_model(GTK_POPOVER_MENU(popover_)));
    g_menu_remove_all(shown);
    const int count = g_menu_model_get_n_items(G_MENU_MODEL(menu));
    for (int i = 0; i < count; ++i) {
        GMenuItem* item = g_menu_item_new_from_model(G_MENU_MODEL(menu), i);
        g_menu_append_item(shown, item);
        g_object_unref(item);
    }
    g_object_unref(menu);
    addRows(popover_, group, parent_);
    g_object_unref(group);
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
        +contained([](gpointer self) -> gboolean {
            auto* presenter = static_cast<GtkMenuPresenter*>(self);
            presenter->unparentSource_ = 0;
            GtkWidget* p = presenter->popover_;
            if (p && !gtk_widget_get_visible(p) && gtk_widget_get_parent(p)) gtk_widget_unparent(p);
            return G_SOURCE_REMOVE;
        }),
        this, nullptr);
}

void GtkMenuPresenter::discard() {
    if (unparentSource_) {
        g_source_remove(unparentSource_);
        unparentSource_ = 0;
    }
    if (refitSource_) {
        g_source_remove(refitSource_);
        refitSource_ = 0;
    }
    if (!popover_) return;
    g_signal_handlers_disconnect_by_data(popover_, this);
    gtk_popover_popdown(GTK_POPOVER(popover_));
    if (gtk_widget_get_parent(popover_)) gtk_widget_unparent(popover_);
    g_object_unref(popover_);
    popover_ = nullptr;
}

}  // namespace nvk::ui
