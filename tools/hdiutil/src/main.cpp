// The disk-image tool: attach and detach disk images (see Commands.h).

#include "Caller.h"
#include "Commands.h"

#include <signal.h>

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Who started the tool, before its caller has time to end.
    const auto parent = nvk::hdiutil::StartingParent::take();
    // An answer whose reader has gone fails to be written (EPIPE), and the
    // attach then removes its mount, rather than the tool ending with the
    // mount left. Children get the default back (SevenZip.h).
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const int status = nvk::hdiutil::runCommand(arguments, parent, std::cout, std::cerr);
    std::cout.flush();
    return status;
}
