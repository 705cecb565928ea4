#pragma once
// A web-authentication user agent for tests: instead of showing the
// authorize page it loads the authorize URL on a thread of its own (no
// redirects followed, the build's test authority trusted) and hands the
// redirect's Location to WebAuthentication::resume(), as a host does with
// a custom-scheme callback. A rewrite hook can tamper with the callback
// first, a hook can offer other callbacks before it; the cancel mode
// reports the user closing the page instead.

#include "nvk/IdentityWebAuth.h"

#include <functional>
#include <memory>
#include <string>

namespace nvk::test {

struct LoopbackWebAuthOptions {
    // Applied to the Location text before it is handed over.
    std::function<std::string(std::string)> rewriteCallback;
    bool cancels = false;
    // Run on the agent's thread with the (rewritten) Location text just
    // before it is handed over: other pages' callbacks arrive here.
    std::function<void(const std::string&)> beforeCallback;
};

// The provider to pass to WebAuth::start(). The agent's thread ends before
// the agent is destroyed.
identity::WebAuthProvider loopbackWebAuthProvider(LoopbackWebAuthOptions options = {});

}  // namespace nvk::test
