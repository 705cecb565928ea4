// The disk-image tool: attach and detach disk images (see Commands.h).

#include "Commands.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const int status = nvk::hdiutil::runCommand(arguments, std::cout, std::cerr);
    std::cout.flush();
    return status;
}
