#pragma once
// GTK's own widgets (window controls, header bars, popovers, menus, text
// widgets and their scroll bars) in the light or dark variant of GTK's
// built-in theme, so that they match the content a window draws.
//
// GTK 4.8 chooses the theme variant per display (the GtkSettings property
// "gtk-application-prefer-dark-theme"), not per window. The display's
// variant follows the application's effective appearance, which every
// window without a colour scheme of its own draws in. A window drawn in
// the other scheme (an explicit colour scheme, or a presented root that
// inherits one) carries a class naming its scheme; a display style
// provider holds that variant of the theme with every rule limited to
// widgets under (or on) a window with that class, above the theme and
// below the application's own providers. The scoped variant is made from
// GTK's own theme resource the first time a window needs it.
// Main thread only; GTK initialised.

#include "nvk/ui/Color.h"

#include <string>

typedef struct _GtkWidget GtkWidget;

namespace nvk::ui {

class GtkThemeAppearance {
public:
    // From the first call on, the default display's theme variant follows
    // the application's effective appearance (now and on every change).
    static void followApplication();
    // The variant the default display's theme is drawn in.
    static ColorScheme displayScheme();
    // Draws `window`'s GTK widgets in `scheme`, from now on.
    static void apply(GtkWidget* window, ColorScheme scheme);
    // The class apply() gives a window of that scheme.
    static const char* windowClass(ColorScheme scheme);
    // `css` (a built-in theme variant) with each rule limited to widgets
    // under an element of class `scope`, or on one for selectors that do
    // not name a widget type; colour definitions and key frames (global
    // names) are left out, asset URLs point into GTK's resources.
    static std::string scopedTheme(const std::string& css, const std::string& scope);
};

}  // namespace nvk::ui
