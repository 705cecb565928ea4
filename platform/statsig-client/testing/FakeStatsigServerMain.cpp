// The fake experimentation service as a process, for the demo and for
// trying a build against it by hand. Usage: see kUsage below.

#include "FakeStatsigServer.h"
#include "nvk/JSON.h"

#include <pthread.h>

#include <csignal>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kUsage =
    R"(usage: statsig-fake-server [--until-signal] [NAME=true|false]... [config:NAME=JSON]...

Serves the experimentation service's calls over HTTPS on a loopback port.
  NAME=true|false     a feature gate and its value
  config:NAME=JSON    a dynamic config; JSON is its parameter object, e.g. config:limits={"max":3}
  --until-signal      serve until SIGINT or SIGTERM (for a start in the background with &);
                      without it, serve until standard input closes
  -h, --help          this text

Prints two lines: the API base URL and the certificate authority file to trust.
A program built on the foundation uses it with three information-dictionary
values of its Info.plist: "NVKStatsigHost" (the base URL's host:port, without
the scheme), "NVKStatsigClientKey" (any non-empty key) and
"NVKExtraCertificateAuthorityFile" (the printed authority file).
On stopping, prints the names of the events it received, one a line.
)";

struct Gate {
    std::string name;
    bool value;
};
// The JSON stays text here: parse only checks it, and setConfig parses it again.
struct Config {
    std::string name;
    std::string json;
};
// Gates and configs keep the order of the command line, so the last of a repeated name wins:
// "a=true a=false" serves false.
struct Arguments {
    bool help = false;
    bool untilSignal = false;
    std::vector<Gate> gates;
    std::vector<Config> configs;
};

// Throws std::invalid_argument naming the argument that cannot be read.
Arguments parse(int argc, char** argv) {
    Arguments result;
    for (int i = 1; i < argc; ++i) {
        const std::string argument(argv[i]);
        if (argument == "-h" || argument == "--help") {
            // Reading goes on after the help option, so a bad argument later in the line still
            // ends in an error instead of the help text.
            result.help = true;
            continue;
        }
        if (argument == "--until-signal") {
            result.untilSignal = true;
            continue;
        }
        // Must come after the known options, which also start with a dash. It also means a gate's
        // name cannot start with one.
        if (argument.rfind("-", 0) == 0) throw std::invalid_argument("unknown option \"" + argument + "\"");
        // Splits at the first equals sign, so the JSON may hold more of them: config:q={"a":"b=c"}
        // gives the name "config:q" and the value {"a":"b=c"}.
        const auto equals = argument.find('=');
        if (equals == std::string::npos || equals == 0) {
            throw std::invalid_argument("expected NAME=true|false or config:NAME=JSON, got \"" + argument + "\"");
        }
        const std::string name = argument.substr(0, equals);
        const std::string value = argument.substr(equals + 1);
        if (name.rfind("config:", 0) == 0) {
            // The prefix "config:" is 7 characters long, so a name of exactly that size has
            // nothing after it, as in "config:={}".
            if (name.size() == 7) throw std::invalid_argument("config without a name in \"" + argument + "\"");
            // Checked here without exceptions so that the error can name the argument. Valid JSON
            // that is no object, such as 3 or [1], is refused too.
            const auto parsed = nlohmann::json::parse(value, nullptr, false);
            if (parsed.is_discarded() || !parsed.is_object()) {
                throw std::invalid_argument("the value of \"" + name + "\" is not a JSON object: " + value);
            }
            result.configs.push_back({name.substr(7), value});
        } else if (value == "true" || value == "false") {
            result.gates.push_back({name, value == "true"});
        } else {
            throw std::invalid_argument("the gate \"" + name + "\" must be true or false, got \"" + value + "\"");
        }
    }
    return result;
}

// Needs blockStopSignals to have run first. A signal that came in between is pending and is taken
// at once.
void waitForSignal() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked before the server's threads start, so they inherit the mask and
    // only this thread takes the signal.
    int received = 0;
    sigwait(&signals, &received);
}

void blockStopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    try {
        arguments = parse(argc, argv);
    } catch (const std::invalid_argument& error) {
        // Goes to standard error, so a script reading the URL from standard output gets nothing
        // instead of a wrong line.
        std::cerr << "statsig-fake-server: " << error.what() << " (--help for usage)\n";
        return 2;
    }
    if (arguments.help) {
        std::cout << kUsage;
        return 0;
    }
    // Has to precede the server's construction. Without the option the signals keep their default
    // action, and Ctrl-C ends the process without the list of events.
    if (arguments.untilSignal) blockStopSignals();
    nvk::test::FakeStatsigServer server;
    // Set before the URL is printed, so a client that learns the address from the output finds the
    // values in place.
    for (const auto& gate : arguments.gates) server.setGate(gate.name, gate.value);
    for (const auto& config : arguments.configs) server.setConfig(config.name, config.json);
    // std::endl flushes: through a pipe the two lines would otherwise sit in the buffer while the
    // process waits below.
    std::cout << server.baseURL() << "\n" << nvk::test::FakeStatsigServer::authorityFile() << std::endl;
    if (arguments.untilSignal) {
        waitForSignal();
    } else {
        std::string line;
        // The lines are discarded; only the end of input matters. If input is already closed, the
        // server stops right away.
        while (std::getline(std::cin, line)) {
        }
    }
    // Goes through a copy taken now, while the server still runs: events arriving later are not
    // printed.
    for (const auto& event : server.eventNames()) std::cout << event << "\n";
    return 0;
}
