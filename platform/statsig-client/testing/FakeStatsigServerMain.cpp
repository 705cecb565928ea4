// The fake experimentation service as a process, for the demo and for
// trying a build against it by hand:
//
//   statsig-fake-server [gate=true|false]... [config:name={"json":1}]...
//
// Prints the API base (to put in "NVKStatsigHost" without the scheme) and
// the certificate authority to trust, then serves until standard input
// closes; prints the event names it received when it stops.

#include "FakeStatsigServer.h"

#include <iostream>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
    nvk::test::FakeStatsigServer server;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        const auto equals = argument.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string name(argument.substr(0, equals));
        const std::string value(argument.substr(equals + 1));
        if (name.rfind("config:", 0) == 0) {
            server.setConfig(name.substr(7), value);
        } else {
            server.setGate(name, value == "true");
        }
    }
    std::cout << server.baseURL() << "\n" << nvk::test::FakeStatsigServer::authorityFile() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    for (const auto& event : server.eventNames()) std::cout << event << "\n";
    return 0;
}
