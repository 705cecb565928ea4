#pragma once
// The identifier of a window or other user-interface item: a string with
// its own type, compared exactly.

#include <string>

namespace nvk {

struct NSUserInterfaceItemIdentifier {
    std::string rawValue;

    friend bool operator==(const NSUserInterfaceItemIdentifier&, const NSUserInterfaceItemIdentifier&) = default;
};

}  // namespace nvk
