#pragma once
// A named appearance (light "NSAppearanceNameAqua", dark
// "NSAppearanceNameDarkAqua"), the look a view, font or dynamic colour is
// drawn in. Each thread has a current drawing appearance (the shared
// application's effective appearance until set); dynamic colours resolve
// against it.

#include <optional>
#include <string>
#include <vector>

namespace nvk {

struct NSAppearance {
    std::string name;

    static NSAppearance aqua() { return {"NSAppearanceNameAqua"}; }
    static NSAppearance darkAqua() { return {"NSAppearanceNameDarkAqua"}; }
    // The appearance of that name; none for a name this platform lacks.
    static std::optional<NSAppearance> named(const std::string& name);

    // Of `names`, the one that suits this appearance best: its own name when
    // listed, none otherwise (this platform has only aqua and dark aqua, and
    // neither stands in for the other).
    std::optional<std::string> bestMatchFromAppearancesWithNames(const std::vector<std::string>& names) const;
    bool isDarkAppearance() const { return name == darkAqua().name; }

    // The calling thread's current drawing appearance: the one set on the
    // thread (a view's while it draws), else the shared application's
    // effective appearance, as AppKit answers outside drawing.
    static NSAppearance currentDrawingAppearance();
    // Sets the calling thread's; none follows the application's again.
    static void setCurrentDrawingAppearance(std::optional<NSAppearance> appearance);
    // Sets the calling thread's and returns what was set before (none when
    // the thread followed the application's).
    static std::optional<NSAppearance> exchangeCurrentDrawingAppearance(std::optional<NSAppearance> appearance);
    // What threads that set none answer; the shared application reports
    // its effective appearance here. Any thread.
    static void setApplicationAppearance(NSAppearance appearance);
    // Runs f with this appearance current on the calling thread and restores
    // the state before afterwards, also when f throws.
    template <class F>
    void performAsCurrentDrawingAppearance(F&& f) const {
        struct Restore {
            std::optional<NSAppearance> saved;
            ~Restore() { setCurrentDrawingAppearance(std::move(saved)); }
        } restore{exchangeCurrentDrawingAppearance(*this)};
        std::forward<F>(f)();
    }

    friend bool operator==(const NSAppearance&, const NSAppearance&) = default;
};

}  // namespace nvk
