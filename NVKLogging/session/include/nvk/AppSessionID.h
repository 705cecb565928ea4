#pragma once
// The app session identifier: names one run of the process. Created on the
// first resolution of the shared container's "appSessionID" registration
// (singleton scope) and the same text for the rest of the process. Start-up
// puts it into the global log attributes and the API client sends it.

#include "nvk/Container.h"
#include "nvk/Factory.h"

#include <string>

namespace nvk {

// A fresh random UUID in its 36-character form, lower case.
std::string newIdentifierText();

// Container.appSessionID: key "appSessionID", singleton scope.
Factory<std::string> appSessionID(const Container& container = Container::shared());

class AppSessionIDProviding {
public:
    virtual ~AppSessionIDProviding() = default;
    // By default resolved from the shared container.
    virtual std::string appSessionID() const { return nvk::appSessionID()(); }
};

}  // namespace nvk
