// Reads another process's accessible tree through AT-SPI, as a screen
// reader does, and prints one line per element, depth first:
//   role<TAB>title<TAB>value<TAB>states<TAB>description<TAB>range
// role as the AppKit layer reads it back (a window's and a menu item's
// followed by its AT-SPI role name: "AXWindow/dialog",
// "AXMenuItem/check menu item"), value the element's text (or
// number), states a comma-separated list (checked, mixed, selected,
// expanded, disabled, focusable, focused, editable, multi-line,
// single-line, busy, has-popup, pressable), range "minimum..maximum" of an element with a
// value range (empty otherwise).
//   reader PID               waits (up to ten seconds) for a button
//   reader PID until TEXT    waits until a line holds TEXT
//   reader PID press TITLE   runs the first action of the element so named
//   reader PID set TITLE N   sets the value of the element so named to N
//                            (AT-SPI's Value interface), as a reader does
#include "nvk/ATSPIElement.h"

#include <atspi/atspi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string stringAttribute(const nvk::AXUIElement& e, const char* name) {
    std::optional<nvk::CFValue> value;
    if (nvk::AXUIElementCopyAttributeValue(e, name, value) != nvk::kAXErrorSuccess || !value) return {};
    if (const auto* s = std::get_if<std::string>(&*value)) return *s;
    if (const auto* n = std::get_if<nvk::CFNumber>(&*value)) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(n->value));
        return text;
    }
    return {};
}

std::string states(AtspiAccessible* a) {
    static const std::pair<AtspiStateType, const char*> names[] = {
        {ATSPI_STATE_CHECKED, "checked"},     {ATSPI_STATE_INDETERMINATE, "mixed"},
        {ATSPI_STATE_SELECTED, "selected"},   {ATSPI_STATE_EXPANDED, "expanded"},
        {ATSPI_STATE_FOCUSABLE, "focusable"}, {ATSPI_STATE_FOCUSED, "focused"},
        {ATSPI_STATE_EDITABLE, "editable"},   {ATSPI_STATE_MULTI_LINE, "multi-line"},
        {ATSPI_STATE_SINGLE_LINE, "single-line"}, {ATSPI_STATE_BUSY, "busy"},
        {ATSPI_STATE_HAS_POPUP, "has-popup"},
    };
    std::string out;
    const auto add = [&out](const char* s) { out += (out.empty() ? "" : ",") + std::string(s); };
    AtspiStateSet* set = atspi_accessible_get_state_set(a);
    if (!set) return out;
    for (const auto& [state, name] : names)
        if (atspi_state_set_contains(set, state)) add(name);
    if (!atspi_state_set_contains(set, ATSPI_STATE_SENSITIVE)) add("disabled");
    g_object_unref(set);
    if (AtspiAction* action = atspi_accessible_get_action_iface(a)) {
        if (atspi_action_get_n_actions(action, nullptr) > 0) add("pressable");
        g_object_unref(action);
    }
    return out;
}

std::string range(AtspiAccessible* a) {
    AtspiValue* value = atspi_accessible_get_value_iface(a);
    if (!value) return {};
    char text[64];
    std::snprintf(text, sizeof text, "%g..%g", atspi_value_get_minimum_value(value, nullptr),
                  atspi_value_get_maximum_value(value, nullptr));
    g_object_unref(value);
    return text;
}

std::string name(AtspiAccessible* a) {
    gchar* n = atspi_accessible_get_name(a, nullptr);
    std::string s = n ? n : "";
    g_free(n);
    return s;
}

// Depth first; `found` takes the first element named `wanted`.
void collect(AtspiAccessible* a, int depth, std::vector<std::string>& lines, const std::string& wanted,
             AtspiAccessible*& found) {
    if (depth > 64) return;
    const auto element = nvk::makeATSPIElement(a);
    const std::string title = name(a);
    std::string role = stringAttribute(element, "AXRole");
    // A window says which kind it is (frame, dialog, alert), a menu item
    // which (menu item, check menu item, radio menu item).
    if (role == "AXWindow" || role == "AXMenuItem") {
        gchar* kind = atspi_accessible_get_role_name(a, nullptr);
        role += std::string("/") + (kind ? kind : "");
        g_free(kind);
    }
    lines.push_back(role + "\t" + title + "\t" + stringAttribute(element, "AXValue") +
                    "\t" + states(a) + "\t" + stringAttribute(element, "AXDescription") + "\t" + range(a));
    if (!found && !wanted.empty() && title == wanted) found = static_cast<AtspiAccessible*>(g_object_ref(a));
    const gint count = atspi_accessible_get_child_count(a, nullptr);
    for (gint i = 0; i < count; ++i) {
        if (AtspiAccessible* child = atspi_accessible_get_child_at_index(a, i, nullptr)) {
            collect(child, depth + 1, lines, wanted, found);
            g_object_unref(child);
        }
    }
}

AtspiAccessible* application(pid_t pid) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return nullptr;
    AtspiAccessible* found = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < count && !found; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app) continue;
        if (static_cast<pid_t>(atspi_accessible_get_process_id(app, nullptr)) == pid) found = app;
        else g_object_unref(app);
    }
    g_object_unref(desktop);
    return found;
}

}  // namespace

// libatspi keeps a few bytes for the life of the process.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4 && !(argc == 5 && std::strcmp(argv[2], "set") == 0)) return 2;
    atspi_init();
    const pid_t pid = static_cast<pid_t>(std::atoi(argv[1]));
    const std::string mode = argc >= 4 ? argv[2] : "";
    const std::string argument = argc >= 4 ? argv[3] : "";
    const bool targets = mode == "press" || mode == "set";
    std::vector<std::string> lines;
    AtspiAccessible* target = nullptr;
    for (int attempt = 0; attempt < 100; ++attempt) {
        lines.clear();
        if (target) g_object_unref(target);
        target = nullptr;
        if (AtspiAccessible* app = application(pid)) {
            collect(app, 0, lines, targets ? argument : std::string(), target);
            g_object_unref(app);
        }
        bool done = false;
        for (const auto& l : lines) {
            if (mode.empty()) done = done || l.starts_with("AXButton\t");
            else if (mode == "until") done = done || l.find(argument) != std::string::npos;
        }
        if (targets) done = target != nullptr;
        if (done) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (const auto& l : lines) std::printf("%s\n", l.c_str());
    if (mode == "press") {
        if (!target) return 1;
        AtspiAction* action = atspi_accessible_get_action_iface(target);
        const bool pressed = action && atspi_action_do_action(action, 0, nullptr);
        if (action) g_object_unref(action);
        g_object_unref(target);
        std::printf("%s\n", pressed ? "pressed" : "not pressed");
        return pressed ? 0 : 1;
    }
    if (mode == "set") {
        if (!target) return 1;
        AtspiValue* value = atspi_accessible_get_value_iface(target);
        const bool set = value && atspi_value_set_current_value(value, std::strtod(argv[4], nullptr), nullptr);
        if (value) g_object_unref(value);
        g_object_unref(target);
        std::printf("%s\n", set ? "set" : "not set");
        return set ? 0 : 1;
    }
    return lines.empty() ? 1 : 0;
}
