#include "Commands.h"

#include <optional>
#include <ostream>
#include <set>

namespace nvk::hdiutil {

namespace {

constexpr const char* kUsage =
    "Usage: hdiutil <verb> <options>\n"
    "  attach IMAGE [-nobrowse] [-readonly] [-plist]\n"
    "  detach MOUNTPOINT [-force] [-quiet]\n"
    "  sweep\n";

struct Parsed {
    std::optional<std::string> operand;
    std::set<std::string> flags;
};

std::optional<Parsed> parse(const std::vector<std::string>& arguments, const std::set<std::string>& known,
                            std::ostream& err) {
    Parsed parsed;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.size() > 1 && argument.front() == '-') {
            if (!known.count(argument)) {
                err << "hdiutil: " << arguments[0] << ": unknown option \"" << argument << "\"\n" << kUsage;
                return std::nullopt;
            }
            parsed.flags.insert(argument);
        } else if (!parsed.operand) {
            parsed.operand = argument;
        } else {
            err << "hdiutil: " << arguments[0] << ": only one operand is accepted\n" << kUsage;
            return std::nullopt;
        }
    }
    if (!parsed.operand) {
        err << "hdiutil: " << arguments[0] << ": missing operand\n" << kUsage;
        return std::nullopt;
    }
    return parsed;
}

}  // namespace

int runCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    if (arguments.empty()) {
        err << kUsage;
        return 1;
    }
    const std::string& verb = arguments[0];
    if (verb == "attach") {
        const auto parsed = parse(arguments, {"-nobrowse", "-readonly", "-plist", "-noverify", "-noautoopen"}, err);
        if (!parsed) return 1;
        return attach(*parsed->operand, parsed->flags.count("-plist") > 0, out, err);
    }
    if (verb == "detach") {
        const auto parsed = parse(arguments, {"-force", "-quiet"}, err);
        if (!parsed) return 1;
        return detach(*parsed->operand, parsed->flags.count("-quiet") > 0, out, err);
    }
    if (verb == "sweep" && arguments.size() == 1) return sweep(err);
    if (verb == "help" || verb == "-help") {
        out << kUsage;
        return 0;
    }
    err << "hdiutil: unknown verb \"" << verb << "\"\n" << kUsage;
    return 1;
}

}  // namespace nvk::hdiutil
