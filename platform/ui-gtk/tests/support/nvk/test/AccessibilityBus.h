#pragma once

// Reads this process's windows from the accessibility bus as a screen
// reader does: a separate reader process walks our tree through AT-SPI
// while our main loop answers it. Needs a display and a session bus
// (dbus-run-session), whose accessibility bus comes up with it.

#include <string>
#include <vector>

namespace nvk::test {

// A session bus and the reader program are there.
bool busReaderAvailable();

// One line per element, depth first:
//   role<TAB>title<TAB>value<TAB>states<TAB>description<TAB>range
// (range "minimum..maximum" for an element with a value range). args after
// the pid: none (waits for a button), {"until", TEXT} (waits until a line
// holds TEXT), {"press", TITLE} (runs the element's first action) or
// {"set", TITLE, NUMBER} (sets the element's value, AT-SPI's Value).
std::string readBus(const std::vector<std::string>& args = {});

// The line of the first element of that role and title, or "".
std::string busLine(const std::string& tree, const std::string& role, const std::string& title);
// Column n (0 role, 1 title, 2 value, 3 states, 4 description, 5 range) of
// that element's line; "absent" without one.
std::string busColumn(const std::string& tree, const std::string& role, const std::string& title, int column);
inline std::string statesOf(const std::string& tree, const std::string& role, const std::string& title) {
    return busColumn(tree, role, title, 3);
}
// Whether a comma-separated list of states holds one.
bool has(const std::string& states, const std::string& state);

// Reads the bus until the element of that role and title is focused (at
// most ten readings); the last reading.
std::string readUntilFocused(const std::string& role, const std::string& title);

}  // namespace nvk::test
