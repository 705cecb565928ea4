/*
 * Lets windows be drawn light or dark independently of the one variant GTK's settings select for
 * the whole display. A window passed to apply carries a class naming its scheme. When that scheme
 * differs from the display's, GTK's Default stylesheet for it is rewritten so its rules match only
 * windows of that class, and is added as an extra provider. The rewriting is plain text work,
 * while the providers and the following flag are state shared by the process. After
 * followApplication, an appearance change first updates the display's setting and then looks for
 * windows left in the other scheme; the second step reads what the first wrote.
 */
#include "nvk/ui/GtkThemeAppearance.h"

#include <gtk/gtk.h>

#include <cctype>
#include <string_view>

#include "nvk/NSApplication.h"
#include "nvk/NotificationCenter.h"

namespace nvk::ui {

namespace {

// The quote and parenthesis stay open here, because the file name and closing characters follow
// from the stylesheet's own text.
constexpr const char* kAssets = "url(\"resource:///org/gtk/libgtk/theme/Default/assets/";

const char* themeResource(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? "/org/gtk/libgtk/theme/Default/Default-dark.css"
                                       : "/org/gtk/libgtk/theme/Default/Default-light.css";
}

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Runs before any parsing, so braces and semicolons inside comments cannot mislead the searches in
// scopedTheme. An unterminated comment drops the rest of the text.
std::string withoutComments(const std::string& css) {
    std::string out;
    out.reserve(css.size());
    for (std::size_t i = 0; i < css.size();) {
        if (css.compare(i, 2, "/*") == 0) {
            const auto end = css.find("*/", i + 2);
            if (end == std::string::npos) break;
            i = end + 2;
            continue;
        }
        out += css[i++];
    }
    return out;
}

// Index of the brace closing the block opened at `open`; npos when the
// text ends first.
std::size_t blockEnd(const std::string& css, std::size_t open) {
    // Nested blocks raise the depth: for "a{b{}}" opened at 1, depth goes 1, 2, 1, 0 and the
    // result is 5. Braces inside quoted strings do not count.
    int depth = 0;
    char quote = 0;
    for (std::size_t i = open; i < css.size(); ++i) {
        const char c = css[i];
        if (quote) {
            // Skips the escaped character, so \" does not end the string.
            if (c == '\\') ++i;
            else if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            return i;
        }
    }
    return std::string::npos;
}

// One selector of a list, limited to the scope: under an element of the
// scope's class, or (for a window, or a first part that names no widget
// type) on it.
void scopeSelector(std::string_view selector, const std::string& scope, std::string& out) {
    std::size_t typeEnd = 0;
    while (typeEnd < selector.size() && isNameChar(selector[typeEnd])) ++typeEnd;
    // For "button.flat" the type is "button"; for ".flat", ":hover" or "*" it is empty.
    const std::string_view type = selector.substr(0, typeEnd);
    if (!out.empty()) out += ", ";
    if (type == "window") {
        // A type name must come first in a compound selector, so the class goes right after it:
        // "window.background" becomes "window.S.background" for scope S.
        out += "window." + scope;
        out += selector.substr(typeEnd);
        return;
    }
    out += "." + scope + " ";
    out += selector;
    // Without a type the selector could also match the window itself, so it gets a second form:
    // ".flat" becomes ".S .flat, .S.flat", and "*" becomes ".S *, *.S". The caller passes no empty
    // selector, which front() below relies on.
    if (!type.empty()) return;
    out += ", ";
    if (selector.front() == '*') {
        out += "*." + scope;
        out += selector.substr(1);
    } else {
        out += "." + scope;
        out += selector;
    }
}

std::string scopeSelectors(std::string_view list, const std::string& scope) {
    std::string out;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= list.size(); ++i) {
        // One step past the end counts as a comma, so the last selector is handled like the
        // others.
        const char c = i < list.size() ? list[i] : ',';
        if (c == '(') ++depth;
        if (c == ')') --depth;
        // Commas inside parentheses, as in ":not(.a, .b)", belong to one selector.
        if (c != ',' || depth > 0) continue;
        const auto selector = trim(list.substr(start, i - start));
        if (!selector.empty()) scopeSelector(selector, scope, out);
        start = i + 1;
    }
    return out;
}

// Text loaded from memory has no location of its own to resolve relative paths against, so
// url("assets/x.png") is given its full resource path. Other URLs stay as they are.
std::string withResourceAssets(std::string block) {
    static constexpr std::string_view kRelative = "url(\"assets/";
    for (auto at = block.find(kRelative); at != std::string::npos; at = block.find(kRelative, at)) {
        block.replace(at, kRelative.size(), kAssets);
        at += std::char_traits<char>::length(kAssets);
    }
    return block;
}

// Light at 0, dark at 1; null until first needed. A filled slot is kept for the life of the
// process.
GtkCssProvider* scopedProviders[2] = {nullptr, nullptr};

// The scoped variant for `scheme`, made and added to the display once.
void ensureScoped(ColorScheme scheme) {
    // A reference, so the assignment below fills the slot itself.
    GtkCssProvider*& provider = scopedProviders[scheme == ColorScheme::dark ? 1 : 0];
    if (provider) return;
    GBytes* bytes = g_resources_lookup_data(themeResource(scheme), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    // The slot stays null on a failed lookup, so a later call tries again.
    if (!bytes) return;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    const std::string css =
        GtkThemeAppearance::scopedTheme(std::string(data, size), GtkThemeAppearance::windowClass(scheme));
    g_bytes_unref(bytes);
    provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.data(), static_cast<gssize>(css.size()));
    // Above the theme (which GTK adds at the settings' priority), below
    // everything an application or the user adds.
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_SETTINGS + 1);
}

ColorScheme applicationScheme() {
    return NSApplication::shared()->effectiveAppearance().isDarkAppearance() ? ColorScheme::dark : ColorScheme::light;
}

bool following = false;

// The display's variant set from the application's appearance.
void syncDisplay() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    const gboolean dark = applicationScheme() == ColorScheme::dark;
    gboolean current = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
    // Written only on a difference, since apply comes here for every window and each write would
    // notify the setting's listeners.
    if (current != dark) g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

// Windows drawn in the scheme the display no longer shows get its scoped
// variant.
void scopeDifferingWindows() {
    const ColorScheme display = GtkThemeAppearance::displayScheme();
    const ColorScheme other = display == ColorScheme::dark ? ColorScheme::light : ColorScheme::dark;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        auto* w = GTK_WIDGET(g_list_model_get_item(toplevels, i));
        const bool differs = gtk_widget_has_css_class(w, GtkThemeAppearance::windowClass(other));
        // The list hands out a new reference for each item, released once the class has been read.
        g_object_unref(w);
        if (differs) {
            ensureScoped(other);
            // One match is enough, because the provider serves every window of the display that
            // has the class.
            return;
        }
    }
}

}  // namespace

const char* GtkThemeAppearance::windowClass(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? "nvk-scheme-dark" : "nvk-scheme-light";
}

void GtkThemeAppearance::followApplication() {
    if (following) return;
    following = true;
    syncDisplay();
    // Kept for the process: the display outlives every window.
    static auto* observation = new NotificationObservation(NotificationCenter::defaultCenter().addObserver(
        std::string(NSApplication::didChangeEffectiveAppearanceNotification), NSApplication::shared(),
        [](const Notification&) {
            syncDisplay();
            scopeDifferingWindows();
        }));
    (void)observation;
}

ColorScheme GtkThemeAppearance::displayScheme() {
    gboolean dark = FALSE;
    if (GtkSettings* settings = gtk_settings_get_default())
        g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark ? ColorScheme::dark : ColorScheme::light;
}

void GtkThemeAppearance::apply(GtkWidget* window, ColorScheme scheme) {
    if (!window) return;
    // The application's change may reach a window before the display.
    if (following) syncDisplay();
    const ColorScheme other = scheme == ColorScheme::dark ? ColorScheme::light : ColorScheme::dark;
    // Dropping the other class first leaves the window with exactly one of the two, so only one
    // scoped variant can match it.
    gtk_widget_remove_css_class(window, windowClass(other));
    gtk_widget_add_css_class(window, windowClass(scheme));
    // A window matching the display needs no provider yet; if the display changes later,
    // scopeDifferingWindows finds it by its class.
    if (scheme != displayScheme()) ensureScoped(scheme);
}

std::string GtkThemeAppearance::scopedTheme(const std::string& source, const std::string& scope) {
    const std::string css = withoutComments(source);
    std::string out;
    out.reserve(css.size() * 2);
    std::size_t i = 0;
    while (i < css.size()) {
        while (i < css.size() && std::isspace(static_cast<unsigned char>(css[i]))) ++i;
        if (i >= css.size()) break;
        const auto open = css.find('{', i);
        if (css[i] == '@') {
            // Colour definitions and key frames are global names, which the
            // display's theme already defines.
            const auto semicolon = css.find(';', i);
            // A semicolon before any brace ends a statement without a block: in "@x a; b {}" the
            // semicolon at 4 precedes the brace at 8, so parsing resumes at 5.
            if (semicolon != std::string::npos && (open == std::string::npos || semicolon < open)) {
                i = semicolon + 1;
                continue;
            }
        }
        if (open == std::string::npos) break;
        const auto close = blockEnd(css, open);
        if (close == std::string::npos) break;
        // At-rules with a block are skipped whole, including the rules nested in them.
        if (css[i] != '@') {
            const auto selectors = scopeSelectors(std::string_view(css).substr(i, open - i), scope);
            if (!selectors.empty()) out += selectors + " " + withResourceAssets(css.substr(open, close - open + 1)) + "\n";
        }
        i = close + 1;
    }
    return out;
}

}  // namespace nvk::ui
