#include "nvk/ui/AccessibilityMirror.h"

#include <gtk/gtk.h>

#include <cmath>

// A widget that only carries accessible properties; GtkWidget itself is
// abstract.
typedef struct {
    GtkWidget parent_instance;
} NvkAccessibleProxy;
typedef struct {
    GtkWidgetClass parent_class;
} NvkAccessibleProxyClass;

static GType nvk_accessible_proxy_get_type() {
    static const GType type = g_type_register_static_simple(
        GTK_TYPE_WIDGET, "NvkAccessibleProxy", sizeof(NvkAccessibleProxyClass), [](gpointer, gpointer) {},
        sizeof(NvkAccessibleProxy), [](GTypeInstance*, gpointer) {}, GTypeFlags{});
    return type;
}

namespace nvk::ui {

void AccessibilityMirror::update(std::vector<AccessibilityElement> elements) {
    const std::size_t common = std::min(elements.size(), elements_.size());
    for (std::size_t i = elements_.size(); i > elements.size(); --i) sink_->remove(i - 1);
    for (std::size_t i = 0; i < common; ++i) {
        const auto& was = elements_[i];
        const auto& now = elements[i];
        if (was.role != now.role || was.isSearchField != now.isSearchField) {
            sink_->remove(i);
            sink_->insert(i, now);
            continue;
        }
        std::uint8_t changes = 0;
        if (was.label != now.label) changes |= label;
        if (was.value != now.value) changes |= value;
        if (was.isHidden != now.isHidden) changes |= hidden;
        if (was.isEnabled != now.isEnabled) changes |= enabled;
        if (was.frame != now.frame) changes |= frame;
        if (changes) sink_->update(i, now, changes);
    }
    for (std::size_t i = common; i < elements.size(); ++i) sink_->insert(i, elements[i]);
    elements_ = std::move(elements);
}

namespace gtk_accessibility_mirror {

// A search field is GTK's search box whatever its role.
GtkAccessibleRole gtkRole(const AccessibilityElement& e) {
    if (e.isSearchField) return GTK_ACCESSIBLE_ROLE_SEARCH_BOX;
    switch (e.role) {
    case AccessibilityRole::button: return GTK_ACCESSIBLE_ROLE_BUTTON;
    case AccessibilityRole::staticText: return GTK_ACCESSIBLE_ROLE_LABEL;
    case AccessibilityRole::image: return GTK_ACCESSIBLE_ROLE_IMG;
    case AccessibilityRole::progressIndicator: return GTK_ACCESSIBLE_ROLE_PROGRESS_BAR;
    case AccessibilityRole::group: return GTK_ACCESSIBLE_ROLE_GROUP;
    case AccessibilityRole::textField: return GTK_ACCESSIBLE_ROLE_TEXT_BOX;
    case AccessibilityRole::none: return GTK_ACCESSIBLE_ROLE_GENERIC;
    }
    return GTK_ACCESSIBLE_ROLE_GENERIC;
}

class GtkSink final : public AccessibilityMirror::Sink {
public:
    explicit GtkSink(GtkWidget* fixed) : fixed_(fixed) {}

    void insert(std::size_t index, const AccessibilityElement& e) override {
        GtkWidget* w = GTK_WIDGET(g_object_new(nvk_accessible_proxy_get_type(), "accessible-role", gtkRole(e),
                                               "can-target", FALSE, "can-focus", FALSE, "opacity", 0.0, nullptr));
        gtk_fixed_put(GTK_FIXED(fixed_), w, 0, 0);
        widgets_.insert(widgets_.begin() + static_cast<std::ptrdiff_t>(index), w);
        apply(w, e, 0xff);
    }

    void update(std::size_t index, const AccessibilityElement& e, std::uint8_t changes) override {
        apply(widgets_[index], e, changes);
    }

    void remove(std::size_t index) override {
        gtk_fixed_remove(GTK_FIXED(fixed_), widgets_[index]);
        widgets_.erase(widgets_.begin() + static_cast<std::ptrdiff_t>(index));
    }

private:
    void apply(GtkWidget* w, const AccessibilityElement& e, std::uint8_t changes) {
        GtkAccessible* a = GTK_ACCESSIBLE(w);
        if (changes & AccessibilityMirror::label) {
            gtk_accessible_update_property(a, GTK_ACCESSIBLE_PROPERTY_LABEL, e.label.c_str(), -1);
        }
        if (changes & AccessibilityMirror::value) {
            if (e.value.empty()) {
                gtk_accessible_reset_property(a, GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT);
            } else {
                gtk_accessible_update_property(a, GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT, e.value.c_str(), -1);
            }
        }
        if (changes & AccessibilityMirror::hidden) {
            gtk_accessible_update_state(a, GTK_ACCESSIBLE_STATE_HIDDEN, e.isHidden ? TRUE : FALSE, -1);
        }
        if (changes & AccessibilityMirror::enabled) {
            gtk_accessible_update_state(a, GTK_ACCESSIBLE_STATE_DISABLED, e.isEnabled ? FALSE : TRUE, -1);
        }
        if (changes & AccessibilityMirror::frame) {
            gtk_fixed_move(GTK_FIXED(fixed_), w, e.frame.minX(), e.frame.minY());
            gtk_widget_set_size_request(w, static_cast<int>(std::lround(e.frame.width())),
                                        static_cast<int>(std::lround(e.frame.height())));
        }
    }

    GtkWidget* fixed_;
    std::vector<GtkWidget*> widgets_;
};

}  // namespace gtk_accessibility_mirror

std::unique_ptr<AccessibilityMirror::Sink> makeGtkAccessibilitySink(GtkWidget* fixed) {
    return std::make_unique<gtk_accessibility_mirror::GtkSink>(fixed);
}

}  // namespace nvk::ui
