#pragma once

// Window tests under a real window manager: whether this process shows its
// windows on an X11 display, whether a manager runs there, and openbox
// started for a test when none does.

namespace nvk::test {

// DISPLAY names a display that GTK opened as an X11 display.
bool onX11Display();

// A window manager manages the screen: it names a supporting window on the
// root window and that window names itself. A manager that has gone (an
// earlier test's) leaves the root's property behind, which does not count.
bool windowManagerRuns();

// openbox for the test's windows when it is installed and no manager runs
// yet, waited for until it manages the screen (at most 5 s); stopped and
// reaped when the scope ends.
class ScopedWindowManager {
public:
    ScopedWindowManager();
    ~ScopedWindowManager();
    ScopedWindowManager(const ScopedWindowManager&) = delete;
    ScopedWindowManager& operator=(const ScopedWindowManager&) = delete;

private:
    int pid_ = -1;
};

}  // namespace nvk::test
