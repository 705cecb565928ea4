#include "nvk/test/TestWindowManager.h"

#include "nvk/ui/GtkHost.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>
// Xlib's global names stay in this file.
#include <gdk/x11/gdkx.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

extern char** environ;

namespace nvk::test {

namespace {

::Window supportingWindow(Display* x, ::Window on) {
    Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ::Window found = 0;
    if (XGetWindowProperty(x, on, check, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
            Success &&
        data && count > 0)
        found = *reinterpret_cast<::Window*>(data);
    if (data) XFree(data);
    return found;
}

bool installed(const char* program) {
    char* path = g_find_program_in_path(program);
    const bool found = path != nullptr;
    g_free(path);
    return found;
}

}  // namespace

bool onX11Display() {
    const char* x = std::getenv("DISPLAY");
    return x && *x && ui::initializeGtk() && GDK_IS_X11_DISPLAY(gdk_display_get_default());
}

bool windowManagerRuns() {
    GdkDisplay* display = gdk_display_get_default();
    Display* x = gdk_x11_display_get_xdisplay(display);
    const ::Window child = supportingWindow(x, DefaultRootWindow(x));
    if (!child) return false;
    // The named window may be gone: reading it then raises an X error.
    gdk_x11_display_error_trap_push(display);
    const bool alive = supportingWindow(x, child) == child;
    gdk_x11_display_error_trap_pop_ignored(display);
    return alive;
}

// Openbox names itself on the root window before it manages windows; a
// window mapped in between is taken over mid-way, and GTK's Cairo renderer
// then never draws it (its frame clock stays frozen). Openbox runs the
// --startup command once it is set up, so the manager is waited for until
// that command has left its mark.
ScopedWindowManager::ScopedWindowManager() {
    if (!onX11Display() || windowManagerRuns() || !installed("openbox")) return;
    GError* error = nullptr;
    char* folder = g_dir_make_tmp("nvk-window-manager-XXXXXX", &error);
    if (!folder) {
        g_clear_error(&error);
        return;
    }
    const std::string ready = std::string(folder) + "/ready";
    char* quoted = g_shell_quote(ready.c_str());
    std::string startup = std::string("touch ") + quoted;
    g_free(quoted);
    char arg0[] = "openbox", arg1[] = "--sm-disable", arg2[] = "--startup";
    char* argv[] = {arg0, arg1, arg2, startup.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "openbox", nullptr, nullptr, argv, environ) == 0) {
        pid_ = pid;
        for (int i = 0; i < 800 && !(windowManagerRuns() && g_file_test(ready.c_str(), G_FILE_TEST_EXISTS)); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    g_remove(ready.c_str());
    g_rmdir(folder);
    g_free(folder);
}

ScopedWindowManager::~ScopedWindowManager() {
    if (pid_ <= 0) return;
    // A manager that does not end on SIGTERM (one wedged on the display)
    // is killed after a few seconds, so no test waits on it for good.
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

}  // namespace nvk::test
