#include "nvk/ui/AccessibilityMirror.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "nvk/ContainedCall.h"

// A widget that only carries accessible properties; GtkWidget itself is
// abstract. It stays out of GTK's own Tab order (the drawn content has
// its own), yet takes focus when the mirror gives it, so AT-SPI reports
// the control with keyboard focus as focused. Its one action presses the
// element: AT-SPI lists a widget's actions and runs them by index.
typedef struct {
    GtkWidget parent_instance;
} NvkAccessibleProxy;
typedef struct {
    GtkWidgetClass parent_class;
} NvkAccessibleProxyClass;

namespace {

constexpr const char* kPressAction = "element.press";
constexpr const char* kPressHandler = "nvk-press";

void pressProxy(GtkWidget* widget, const char*, GVariant*) {
    if (auto* press = static_cast<std::function<void(GtkWidget*)>*>(g_object_get_data(G_OBJECT(widget), kPressHandler)))
        (*press)(widget);
}

}  // namespace

// A settable value: GTK 4.8 lets AT-SPI set the value of a GtkRange (and a
// few other widgets) only. A bare range has no key bindings (GtkScale adds
// them), so the keys still reach the host above; like the other proxies it
// stays out of GTK's Tab order.
typedef struct {
    GtkRange parent_instance;
} NvkAccessibleRangeProxy;
typedef struct {
    GtkRangeClass parent_class;
} NvkAccessibleRangeProxyClass;

static GType nvk_accessible_range_proxy_get_type() {
    static const GType type = g_type_register_static_simple(
        GTK_TYPE_RANGE, "NvkAccessibleRangeProxy", sizeof(NvkAccessibleRangeProxyClass),
        [](gpointer klass, gpointer) {
            GTK_WIDGET_CLASS(klass)->focus = [](GtkWidget*, GtkDirectionType) -> gboolean { return FALSE; };
        },
        sizeof(NvkAccessibleRangeProxy), [](GTypeInstance*, gpointer) {}, GTypeFlags{});
    return type;
}

static GType nvk_accessible_proxy_get_type() {
    static const GType type = g_type_register_static_simple(
        GTK_TYPE_WIDGET, "NvkAccessibleProxy", sizeof(NvkAccessibleProxyClass),
        [](gpointer klass, gpointer) {
            auto* widgetClass = GTK_WIDGET_CLASS(klass);
            widgetClass->focus = [](GtkWidget*, GtkDirectionType) -> gboolean { return FALSE; };
            gtk_widget_class_install_action(widgetClass, kPressAction, nullptr, &pressProxy);
        },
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
        if (was.role != now.role || was.isSearchField != now.isSearchField ||
            was.range.has_value() != now.range.has_value() ||
            static_cast<bool>(was.adjust) != static_cast<bool>(now.adjust)) {
            sink_->remove(i);
            sink_->insert(i, now);
            continue;
        }
        std::uint8_t changes = 0;
        if (was.label != now.label) changes |= label;
        if (was.value != now.value || was.hint != now.hint || was.range != now.range || was.hasPopup != now.hasPopup)
            changes |= value;
        if (was.isHidden != now.isHidden) changes |= hidden;
        if (was.isEnabled != now.isEnabled) changes |= enabled;
        if (was.frame != now.frame) changes |= frame;
        if (was.checked != now.checked || was.isSelected != now.isSelected || was.isExpanded != now.isExpanded ||
            was.isBusy != now.isBusy || was.hasPopup != now.hasPopup ||
            static_cast<bool>(was.activate) != static_cast<bool>(now.activate))
            changes |= state;
        if (was.isFocusable != now.isFocusable || was.isFocused != now.isFocused) changes |= focus;
        if (changes) sink_->update(i, now, changes);
    }
    for (std::size_t i = common; i < elements.size(); ++i) sink_->insert(i, elements[i]);
    elements_ = std::move(elements);
}

bool AccessibilityMirror::adjust(std::size_t index, double newValue) const {
    if (index >= elements_.size() || !elements_[index].adjust || elements_[index].isHidden || !elements_[index].isEnabled)
        return false;
    // A copy: the setter may bring a new tree and new elements.
    auto setter = elements_[index].adjust;
    setter(newValue);
    return true;
}

bool AccessibilityMirror::activate(std::size_t index) const {
    if (index >= elements_.size() || !elements_[index].activate || elements_[index].isHidden) return false;
    // A copy: the action may bring a new tree and new elements.
    auto action = elements_[index].activate;
    action();
    return true;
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
    case AccessibilityRole::textField:
    case AccessibilityRole::textArea: return GTK_ACCESSIBLE_ROLE_TEXT_BOX;
    case AccessibilityRole::checkBox: return GTK_ACCESSIBLE_ROLE_CHECKBOX;
    // GTK 4.8 has no toggle-button role; its switch is one on AT-SPI.
    case AccessibilityRole::toggle: return GTK_ACCESSIBLE_ROLE_SWITCH;
    case AccessibilityRole::tab: return GTK_ACCESSIBLE_ROLE_TAB;
    case AccessibilityRole::link: return GTK_ACCESSIBLE_ROLE_LINK;
    // GTK's own paned separator: a separator with a value.
    case AccessibilityRole::splitter: return GTK_ACCESSIBLE_ROLE_SEPARATOR;
    case AccessibilityRole::slider: return GTK_ACCESSIBLE_ROLE_SLIDER;
    case AccessibilityRole::none: return GTK_ACCESSIBLE_ROLE_GENERIC;
    }
    return GTK_ACCESSIBLE_ROLE_GENERIC;
}

bool isText(const AccessibilityElement& e) {
    return e.role == AccessibilityRole::textField || e.role == AccessibilityRole::textArea || e.isSearchField;
}

// Text elements are GTK text views, whose text AT-SPI reads as their value
// (an accessible property cannot carry one), one line or several as the
// multi-line property says. They never take focus: the editing widgets
// over the content do. An element with a value range is a progress bar,
// one of the few widgets GTK 4.8 gives AT-SPI's value interface; one whose
// value can be set is a range, the one such widget without keys of its own.
GtkWidget* makeProxy(const AccessibilityElement& e) {
    const GtkAccessibleRole role = gtkRole(e);
    if (e.range && e.adjust) {
        return GTK_WIDGET(g_object_new(nvk_accessible_range_proxy_get_type(), "accessible-role", role, "can-target",
                                       FALSE, "focusable", FALSE, "opacity", 0.0, nullptr));
    }
    if (e.range) {
        return GTK_WIDGET(g_object_new(GTK_TYPE_PROGRESS_BAR, "accessible-role", role, "can-target", FALSE,
                                       "focusable", FALSE, "opacity", 0.0, nullptr));
    }
    if (isText(e)) {
        return GTK_WIDGET(g_object_new(GTK_TYPE_TEXT_VIEW, "accessible-role", role, "can-target", FALSE, "can-focus",
                                       FALSE, "focusable", FALSE, "opacity", 0.0, "cursor-visible", FALSE, nullptr));
    }
    return GTK_WIDGET(g_object_new(nvk_accessible_proxy_get_type(), "accessible-role", role, "can-target", FALSE,
                                   "focusable", FALSE, "opacity", 0.0, nullptr));
}

void setText(GtkWidget* w, const std::string& text) {
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(w)), text.c_str(), -1);
}

class GtkSink final : public AccessibilityMirror::Sink {
public:
    GtkSink(GtkWidget* fixed, GtkWidget* keyTarget, std::function<void(std::size_t)> press,
            std::function<void(std::size_t, double)> adjust)
        : fixed_(fixed), keyTarget_(keyTarget), press_(std::move(press)), adjust_(std::move(adjust)) {}

    void insert(std::size_t index, const AccessibilityElement& e) override {
        GtkWidget* w = makeProxy(e);
        gtk_fixed_put(GTK_FIXED(fixed_), w, 0, 0);
        g_object_set_data_full(G_OBJECT(w), kPressHandler,
                               new std::function<void(GtkWidget*)>([this](GtkWidget* pressed) {
                                   auto it = std::find(widgets_.begin(), widgets_.end(), pressed);
                                   if (it != widgets_.end() && press_) press_(static_cast<std::size_t>(it - widgets_.begin()));
                               }),
                               [](gpointer p) { delete static_cast<std::function<void(GtkWidget*)>*>(p); });
        widgets_.insert(widgets_.begin() + static_cast<std::ptrdiff_t>(index), w);
        if (GTK_IS_RANGE(w)) {
            gtk_range_set_adjustment(GTK_RANGE(w), gtk_adjustment_new(0, 0, 1, 1, 0, 0));
            g_signal_connect(w, "value-changed", G_CALLBACK(contained([](GtkRange* range, gpointer self) {
                                 static_cast<GtkSink*>(self)->rangeChanged(GTK_WIDGET(range));
                             })),
                             this);
        }
        apply(w, e, 0xff);
    }

    void update(std::size_t index, const AccessibilityElement& e, std::uint8_t changes) override {
        apply(widgets_[index], e, changes);
    }

    void remove(std::size_t index) override {
        GtkWidget* w = widgets_[index];
        // Focus goes back to the content, where the keys are read.
        if (gtk_widget_has_focus(w) || gtk_widget_is_focus(w)) gtk_widget_grab_focus(keyTarget_);
        g_object_set_data(G_OBJECT(w), kPressHandler, nullptr);
        if (GTK_IS_RANGE(w)) g_signal_handlers_disconnect_by_data(w, this);
        gtk_fixed_remove(GTK_FIXED(fixed_), w);
        widgets_.erase(widgets_.begin() + static_cast<std::ptrdiff_t>(index));
    }

private:
    // A value set from outside (AT-SPI): the element's view decides what
    // it becomes; the next update shows that.
    void rangeChanged(GtkWidget* w) {
        if (applyingRange_) return;
        auto it = std::find(widgets_.begin(), widgets_.end(), w);
        if (it != widgets_.end() && adjust_)
            adjust_(static_cast<std::size_t>(it - widgets_.begin()), gtk_range_get_value(GTK_RANGE(w)));
    }

    // The content's own widget or one of ours has GTK's focus: not an
    // editing widget, a toolbar item or another window's part.
    bool holdsKeyboard() const {
        auto* root = gtk_widget_get_root(fixed_);
        GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
        return !focus || focus == keyTarget_ || gtk_widget_get_parent(focus) == fixed_;
    }

    void apply(GtkWidget* w, const AccessibilityElement& e, std::uint8_t changes) {
        GtkAccessible* a = GTK_ACCESSIBLE(w);
        if (changes & AccessibilityMirror::label) {
            gtk_accessible_update_property(a, GTK_ACCESSIBLE_PROPERTY_LABEL, e.label.c_str(), -1);
        }
        if (changes & AccessibilityMirror::value) {
            if (isText(e)) setText(w, e.value);
            if (e.range && GTK_IS_RANGE(w)) {
                applyingRange_ = true;
                gtk_adjustment_configure(gtk_range_get_adjustment(GTK_RANGE(w)), e.range->current, e.range->minimum,
                                         std::max(e.range->minimum, e.range->maximum), 1, 0, 0);
                applyingRange_ = false;
            }
            if (e.range) {
                gtk_accessible_update_property(a, GTK_ACCESSIBLE_PROPERTY_VALUE_MIN, e.range->minimum,
                                               GTK_ACCESSIBLE_PROPERTY_VALUE_MAX, e.range->maximum,
                                               GTK_ACCESSIBLE_PROPERTY_VALUE_NOW, e.range->current, -1);
            }
            if (e.value.empty() || isText(e)) {
                gtk_accessible_reset_property(a, GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT);
            } else {
                gtk_accessible_update_property(a, GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT, e.value.c_str(), -1);
            }
            // GTK 4.8 passes a value on only as text or a range: any other
            // value (a checkbox's "Checked") goes with the hint into the
            // description, which readers announce after the name.
            std::string description = isText(e) || e.range ? std::string() : e.value;
            if (!e.hint.empty()) description += (description.empty() ? "" : ", ") + e.hint;
            // GTK 4.8 does not pass the pop-up property on: a menu button says it.
            if (e.hasPopup) description += (description.empty() ? "" : ", ") + std::string("pop-up menu");
            if (description.empty()) gtk_accessible_reset_property(a, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION);
            else gtk_accessible_update_property(a, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, description.c_str(), -1);
        }
        if (changes == 0xff && isText(e)) {
            gtk_accessible_update_property(a, GTK_ACCESSIBLE_PROPERTY_MULTI_LINE,
                                           e.role == AccessibilityRole::textArea ? TRUE : FALSE, -1);
        }
        if (changes & AccessibilityMirror::hidden) {
            gtk_accessible_update_state(a, GTK_ACCESSIBLE_STATE_HIDDEN, e.isHidden ? TRUE : FALSE, -1);
            // GTK 4.8 still lists a child in the hidden state; one that is
            // not visible is not on the bus.
            gtk_widget_set_visible(w, !e.isHidden);
        }
        if (changes & AccessibilityMirror::enabled) {
            gtk_accessible_update_state(a, GTK_ACCESSIBLE_STATE_DISABLED, e.isEnabled ? FALSE : TRUE, -1);
        }
        if (changes & AccessibilityMirror::state) applyState(w, e);
        if (changes & AccessibilityMirror::frame) {
            gtk_fixed_move(GTK_FIXED(fixed_), w, e.frame.minX(), e.frame.minY());
            gtk_widget_set_size_request(w, static_cast<int>(std::lround(e.frame.width())),
                                        static_cast<int>(std::lround(e.frame.height())));
        }
        if ((changes & (AccessibilityMirror::focus | AccessibilityMirror::hidden)) && !isText(e)) applyFocus(w, e);
    }

    static void applyState(GtkWidget* w, const AccessibilityElement& e) {
        GtkAccessible* a = GTK_ACCESSIBLE(w);
        switch (e.checked) {
        case AccessibilityCheckedState::none: gtk_accessible_reset_state(a, GTK_ACCESSIBLE_STATE_CHECKED); break;
        case AccessibilityCheckedState::unchecked:
            gtk_accessible_update_state(a, GTK_ACCESSIBLE_STATE_CHECKED, GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
            break;
        case AccessibilityCheckedState::checked:
            gtk_accessible_update_state(a, GTK_ACCESSIBLE_STATE_CHECKED, GTK_ACCESSIBLE_TRISTATE_TRUE, -1);
            break;
        case AccessibilityCheckedState::mixed:
            gtk_accessible_update_state(a, GTK_ACCESSIBLE_STATE_CHECKED, GTK_ACCESSIBLE_TRISTATE_MIXED, -1);
            break;
        }
        // Only what can be chosen says whether it is (a tab, or what is).
        if (e.isSelected || e.role == AccessibilityRole::tab) {
            gtk_accessible_update_state(a, GTK_ACCESSIBLE_STATE_SELECTED, e.isSelected ? TRUE : FALSE, -1);
        } else {
            gtk_accessible_reset_state(a, GTK_ACCESSIBLE_STATE_SELECTED);
        }
        if (e.isExpanded) {
            gtk_accessible_update_state(a, GTK_ACCESSIBLE_STATE_EXPANDED, *e.isExpanded ? TRUE : FALSE, -1);
        } else {
            gtk_accessible_reset_state(a, GTK_ACCESSIBLE_STATE_EXPANDED);
        }
        gtk_accessible_update_state(a, GTK_ACCESSIBLE_STATE_BUSY, e.isBusy ? TRUE : FALSE, -1);
        if (e.hasPopup) gtk_accessible_update_property(a, GTK_ACCESSIBLE_PROPERTY_HAS_POPUP, TRUE, -1);
        else gtk_accessible_reset_property(a, GTK_ACCESSIBLE_PROPERTY_HAS_POPUP);
        // Pressable only while there is something to press.
        if (G_TYPE_CHECK_INSTANCE_TYPE(w, nvk_accessible_proxy_get_type()))
            gtk_widget_action_set_enabled(w, kPressAction, e.activate != nullptr);
    }

    void applyFocus(GtkWidget* w, const AccessibilityElement& e) {
        gtk_widget_set_focusable(w, e.isFocusable && !e.isHidden);
        if (e.isFocused && !e.isHidden) {
            if (!gtk_widget_is_focus(w) && holdsKeyboard()) gtk_widget_grab_focus(w);
        } else if (gtk_widget_is_focus(w)) {
            gtk_widget_grab_focus(keyTarget_);
        }
    }

    GtkWidget* fixed_;
    GtkWidget* keyTarget_;
    std::function<void(std::size_t)> press_;
    std::function<void(std::size_t, double)> adjust_;
    std::vector<GtkWidget*> widgets_;
    bool applyingRange_ = false;
};

}  // namespace gtk_accessibility_mirror

std::unique_ptr<AccessibilityMirror::Sink> makeGtkAccessibilitySink(GtkWidget* fixed, GtkWidget* keyTarget,
                                                                   std::function<void(std::size_t)> press,
                                                                   std::function<void(std::size_t, double)> adjust) {
    return std::make_unique<gtk_accessibility_mirror::GtkSink>(fixed, keyTarget, std::move(press), std::move(adjust));
}

}  // namespace nvk::ui
