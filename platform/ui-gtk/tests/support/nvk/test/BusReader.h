#pragma once

// Reads our own windows through AT-SPI from another process, as a screen
// reader does (the module's reader program; the accessibility bus comes up
// with the session bus of dbus-run-session), while the GTK main loop keeps
// answering its questions.

#include <string>
#include <vector>

namespace nvk::test {

// A session bus and the reader program are there.
bool busReaderAvailable();

// The reader's output for this process: one line per element,
// "role<TAB>title<TAB>value<TAB>states". `args` follow the pid: none waits
// for a button, {"until", TEXT} until a line holds TEXT, {"press", TITLE}
// runs the first action of the element so named.
std::string readBus(const std::vector<std::string>& args);

// The states of the first element of that role and title in the reader's
// output (a comma-separated list), or "absent".
std::string statesOf(const std::string& tree, const std::string& role, const std::string& title);
bool hasState(const std::string& states, const std::string& state);

// Reads the bus until the element of that role and title is focused (at
// most ten readings); the last reading.
std::string readUntilFocused(const std::string& role, const std::string& title);

}  // namespace nvk::test
