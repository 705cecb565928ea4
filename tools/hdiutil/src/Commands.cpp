/*
 * Turns a command line into one call of attach, detach or sweep and returns that call's result as
 * the exit status. runCommand picks the verb from the first argument, and for attach and detach
 * parse sorts the rest into an operand, flags and valued options against the lists given for that
 * verb. A command line that does not fit ends with status 1 and the usage text on the error
 * stream, before any mount is touched. Asking for help is no failure: the same text goes to the
 * output stream with status 0.
 */
#include "Commands.h"

#include "ProcessIdentity.h"

#include <map>
#include <optional>
#include <ostream>
#include <set>

namespace nvk::hdiutil {

namespace {

constexpr const char* kUsage =
    "Usage: hdiutil <verb> <options>\n"
    "  attach IMAGE [-nobrowse] [-readonly] [-plist] [-noverify] [-noautoopen] [-owner PID:STARTTIME]\n"
    "  detach MOUNTPOINT [-force] [-quiet]\n"
    "  sweep\n"
    "  help              (also -help, -h, --help): this text\n"
    "-nobrowse, -readonly, -noverify and -noautoopen are accepted and change\n"
    "nothing: every mount is read-only, private and never opened.\n"
    "-owner names the process the mount is for (its ID and its start time,\n"
    "field 22 of /proc/PID/stat): the mount is removed by the next attach or\n"
    "sweep once that process has ended. Without it the mount lasts until it\n"
    "is detached. Either way an attach whose caller is gone before it has\n"
    "its answer removes its mount and fails.\n";

// What the arguments after the verb amount to. parse returns one only when it has an operand, so
// callers dereference operand without a check.
struct Parsed {
    std::optional<std::string> operand;
    std::set<std::string> flags;
    // Options that take a value, with the last value given.
    std::map<std::string, std::string> values;
};

// Reads from index 1, because arguments[0] is the verb and is used to name it in messages, so
// arguments must not be empty. Options and operand may come in any order: "attach -plist a.dmg"
// and "attach a.dmg -plist" give the same result. When it returns none, the reason and the usage
// text are already written.
std::optional<Parsed> parse(const std::vector<std::string>& arguments, const std::set<std::string>& known,
                            std::ostream& err, const std::set<std::string>& valued = {}) {
    Parsed parsed;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" and an empty argument count as operands. A path that begins with a dash has
        // to be given as "./-name".
        if (argument.size() > 1 && argument.front() == '-') {
            if (valued.count(argument)) {
                if (i + 1 == arguments.size()) {
                    err << "hdiutil: " << arguments[0] << ": option \"" << argument << "\" needs a value\n" << kUsage;
                    return std::nullopt;
                }
                // The next argument is the value whatever it looks like, even with a leading dash,
                // and ++i keeps the loop from reading it again as the operand.
                parsed.values[argument] = arguments[++i];
                continue;
            }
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

int runCommand(const std::vector<std::string>& arguments, const StartingParent& parent, std::ostream& out,
               std::ostream& err) {
    if (arguments.empty()) {
        err << kUsage;
        return 1;
    }
    const std::string& verb = arguments[0];
    if (verb == "attach") {
        const auto parsed =
            parse(arguments, {"-nobrowse", "-readonly", "-plist", "-noverify", "-noautoopen"}, err, {"-owner"});
        if (!parsed) return 1;
        std::optional<ProcessIdentity> owner;
        if (const auto named = parsed->values.find("-owner"); named != parsed->values.end()) {
            owner = ProcessIdentity::parseName(named->second);
            // A malformed owner ends the command instead of being dropped: a mount with no owner
            // lasts until it is detached, which is not what the caller asked for.
            if (!owner) {
                err << "hdiutil: attach: \"-owner\" takes PID:STARTTIME, not \"" << named->second << "\"\n" << kUsage;
                return 1;
            }
        }
        return attach(*parsed->operand, parsed->flags.count("-plist") > 0, owner, parent, out, err);
    }
    if (verb == "detach") {
        const auto parsed = parse(arguments, {"-force", "-quiet"}, err);
        if (!parsed) return 1;
        return detach(*parsed->operand, parsed->flags.count("-quiet") > 0, out, err);
    }
    if (verb == "sweep") {
        if (arguments.size() == 1) return sweep(err);
        err << "hdiutil: sweep takes no argument, got \"" << arguments[1] << "\"\n" << kUsage;
        return 1;
    }
    if (verb == "help" || verb == "-help" || verb == "-h" || verb == "--help") {
        out << kUsage;
        return 0;
    }
    err << "hdiutil: unknown verb \"" << verb << "\"\n" << kUsage;
    return 1;
}

}  // namespace nvk::hdiutil
