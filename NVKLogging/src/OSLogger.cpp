/*
 * Writes log entries, assertion reports and feature flag evaluations to the system log. Each
 * report first asks whether its log type is enabled and only then builds the text, so a disabled
 * type costs no formatting. The text starts with the source location, followed by the body, the
 * error and the attributes as indented JSON. Entries and assertions use the instance's own logger,
 * while gate and parameter evaluations share one feature flag logger.
 */
#include "nvk/OSLogger.h"

#include "nvk/BuildInfo.h"

#include "nvk/JSON.h"

namespace nvk {

namespace {

// Two blanks for each level, so depth 3 gives six.
void appendIndent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

std::string scalarText(const nlohmann::json& value) {
    // Invalid UTF-8 in texts is repaired rather than failing the record.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The platform encoder's pretty form: two-blank indentation and
// "key" : value; nlohmann::json keeps object keys sorted and never
// escapes "/".
void appendPretty(std::string& out, const nlohmann::json& value, int depth) {
    // Empty objects and arrays skip both container branches and come out of the last one as {} and
    // [], with no line breaks inside.
    if (value.is_object() && !value.empty()) {
        out += "{\n";
        bool first = true;
        for (const auto& [key, element] : value.items()) {
            // The comma goes before each element but the first, so the last one is followed by a
            // plain line break.
            if (!first) out += ",\n";
            first = false;
            // Elements sit one level deeper than their container, whose closing bracket returns to
            // its own depth. The opening bracket is not indented, because it follows a key or an
            // indent already written.
            appendIndent(out, depth + 1);
            // The key goes through the same serializer as the values, which quotes and escapes it.
            out += scalarText(nlohmann::json(key));
            out += " : ";
            appendPretty(out, element, depth + 1);
        }
        out += "\n";
        appendIndent(out, depth);
        out += "}";
    } else if (value.is_array() && !value.empty()) {
        out += "[\n";
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ",\n";
            first = false;
            appendIndent(out, depth + 1);
            appendPretty(out, element, depth + 1);
        }
        out += "\n";
        appendIndent(out, depth);
        out += "]";
    } else {
        out += scalarText(value);
    }
}

}  // namespace

OSLogger::OSLogger(std::string_view name) : name_(name), logger_(subsystem(), std::string(name)) {}

LoggerTypeRef OSLogger::type() { return loggerType<OSLogger>(); }

std::string OSLogger::subsystem(const BuildInfo::Process& process) {
    return process.bundleIdentifier().value_or("com.norvik.chat");
}

// Worked out on first use and then reused, so every logger in the process has the same subsystem.
// The string is never freed and stays valid during static destruction.
const std::string& OSLogger::subsystem() {
    static const std::string* value = new std::string(subsystem(BuildInfo::process()));
    return *value;
}

const OSLogger& OSLogger::featureFlagLogger() {
    static const OSLogger* logger = new OSLogger("feature-flags");  // never destroyed
    return *logger;
}

// Several levels share a type: debug is logged as info, and warn as error. The switch has no
// default, so a compiler can warn about a level left out; the final return covers values outside
// the enumeration.
OSLogType OSLogger::logType(LogLevel level) {
    switch (level) {
        case LogLevel::debug:
        case LogLevel::info: return OSLogType::info;
        case LogLevel::notice: return OSLogType::default_;
        case LogLevel::warn:
        case LogLevel::error: return OSLogType::error;
        case LogLevel::critical: return OSLogType::fault;
    }
    return OSLogType::default_;
}

std::string OSLogger::formattedText(const SourceLocation& sourceLocation, const ErrorPtr& error,
                                    const std::optional<LogAttributes>& attributes, std::string_view body) {
    std::string text = "[" + sourceLocation.file + ":" + std::to_string(sourceLocation.line) + " (" +
                       sourceLocation.function + ")] - ";
    text += body;
    if (error) text += " (Error: " + error->description() + ")";
    if (attributes) {
        // Absent values are removed first, so a dictionary that holds nothing else adds no text,
        // not even an empty {}.
        const auto present = compactedAttributes(*attributes);
        if (!present.empty()) {
            text += ' ';
            text += prettyJSON(present);
        }
    }
    return text;
}

// A value that cannot be encoded does not lose the entry: the half-built JSON is discarded and the
// text form of all the attributes follows the error line instead.
std::string OSLogger::prettyJSON(const LogAttributes& attributes) {
    try {
        nlohmann::json encoded = nlohmann::json::object();
        for (const auto& [key, value] : attributes) {
            nlohmann::json element;
            value.encode(element);
            encoded[key] = std::move(element);
        }
        std::string text;
        appendPretty(text, encoded, 0);
        return text;
    } catch (const std::exception& error) {
        return std::string("Error encoding JSON: ") + error.what() + "\n" + LogAttributeValue(attributes).description();
    } catch (...) {
        return "Error encoding JSON\n" + LogAttributeValue(attributes).description();
    }
}

void OSLogger::logFeatureGateEvaluation(const std::string& gateName, bool value, const std::string&,
                                        const std::optional<LogUserIdentity>&, const std::optional<LogAttributes>&,
                                        const SourceLocation& sourceLocation) {
    // Uses the shared feature flag logger, not this instance's logger_, so these lines appear
    // under one category whichever instance reports them.
    const auto& logger = featureFlagLogger().logger();
    if (!logger.isEnabled(OSLogType::info)) return;
    logger.log(OSLogType::info, formattedText(sourceLocation, nullptr, std::nullopt,
                                              gateName + ": " + (value ? "true" : "false")));
}

void OSLogger::logParameterEvaluation(const std::string& configurationName, const std::string& parameterName,
                                      const LogAttributeValue& value, const std::optional<LogUserIdentity>&,
                                      const std::optional<LogAttributes>&, const SourceLocation& sourceLocation) {
    const auto& logger = featureFlagLogger().logger();
    if (!logger.isEnabled(OSLogType::info)) return;
    // The line reads configuration.parameter: value, using the text form of the value and not its
    // JSON.
    logger.log(OSLogType::info,
               formattedText(sourceLocation, nullptr, std::nullopt,
                             configurationName + "." + parameterName + ": " + value.description()));
}

void OSLogger::log(LogLevel level, const std::string& message, const ErrorPtr& error,
                   const std::optional<LogUserIdentity>&, const std::optional<LogAttributes>&,
                   const std::optional<LogAttributes>& attributes, const SourceLocation& sourceLocation) {
    // The same mapped type serves the check and the write, so the two cannot disagree.
    const OSLogType type = logType(level);
    if (!logger_.isEnabled(type)) return;
    logger_.log(type, formattedText(sourceLocation, error, attributes, message));
}

void OSLogger::reportAssertionFailure(const std::string& message, const ErrorPtr& error,
                                      const std::optional<LogUserIdentity>&, const std::optional<LogAttributes>&,
                                      const std::optional<LogAttributes>&, const SourceLocation& sourceLocation) {
    // Assertions are written as fault, the type that critical entries also map to.
    if (!logger_.isEnabled(OSLogType::fault)) return;
    // The location is repeated inside the body, so the line reads "[A.cpp:7 (f)] - Assertion
    // Failure (A.cpp:7 f) text".
    const std::string body = "Assertion Failure (" + sourceLocation.file + ":" +
                             std::to_string(sourceLocation.line) + " " + sourceLocation.function + ") " + message;
    logger_.log(OSLogType::fault, formattedText(sourceLocation, error, std::nullopt, body));
}

}  // namespace nvk
