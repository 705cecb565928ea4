/*
 * Makes random identifiers and turns events, with their breadcrumbs, user and exceptions, into
 * JSON. Event::toJSON() drives the rest: it asks each nested value for its own object and leaves
 * out optional fields that are unset and collections that are empty. dumpJSON() turns a finished
 * value into text.
 */
#include "nvk/SentryTypes.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <random>

namespace nvk::sentry {

namespace {

std::string randomHex(std::size_t digits) {
    // One generator per thread, seeded on first use, so threads need no lock to make identifiers.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(digits, '0');
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        // One draw has 64 bits, enough for 16 digits of 4 bits each. A 32-digit identifier
        // therefore draws twice, at i = 0 and i = 16.
        if (i % 16 == 0) bits = generator();
        text[i] = kDigits[bits & 0xF];
        bits >>= 4;
    }
    return text;
}

nlohmann::json dataJSON(const Data& data) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : data) object[key] = value;
    return object;
}

}  // namespace

std::string_view toString(Level level) {
    switch (level) {
        case Level::debug: return "debug";
        case Level::info: return "info";
        case Level::warning: return "warning";
        case Level::error: return "error";
        case Level::fatal: return "fatal";
    }
    // Reached only by a value outside the enumeration, which is then reported as an error.
    return "error";
}

std::string makeSentryId() { return randomHex(32); }
std::string makeSpanId() { return randomHex(16); }

std::string dumpJSON(const nlohmann::json& json) {
    // The library's default is to throw on text that is not UTF-8. Replacing the bad bytes keeps a
    // report with one broken string from being lost. The -1 gives compact output on a single line.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

double timestampSeconds(Clock::time_point time) {
    // Anything finer than a millisecond is cut off before the division: 1700000000500 ms becomes
    // 1700000000.5.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return static_cast<double>(ms) / 1000.0;
}

nlohmann::json Breadcrumb::toJSON() const {
    nlohmann::json json = {{"timestamp", timestampSeconds(timestamp)},
                           {"level", toString(level)},
                           {"category", category},
                           {"type", type.value_or("default")}};
    if (message) json["message"] = *message;
    if (!data.empty()) json["data"] = dataJSON(data);
    return json;
}

nlohmann::json User::toJSON() const {
    // Starts as an object because a default-constructed value is null, which is what a user with
    // neither id nor data would otherwise become.
    nlohmann::json json = nlohmann::json::object();
    if (userId) json["id"] = *userId;
    if (!data.empty()) json["data"] = dataJSON(data);
    return json;
}

namespace {

std::string hexAddress(std::uintptr_t address) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    // Takes the lowest digit first and puts each one in front, so 0x20 gives "0", then "20". The
    // test comes last so that address 0 still yields one digit, "0x0".
    do {
        text.insert(text.begin(), kDigits[address & 0xF]);
        address >>= 4;
    } while (address != 0);
    return "0x" + text;
}

nlohmann::json exceptionJSON(const ExceptionValue& exception) {
    nlohmann::json json = nlohmann::json::object();
    if (exception.type) json["type"] = *exception.type;
    if (exception.value) json["value"] = *exception.value;
    if (exception.mechanism) {
        const auto& mechanism = *exception.mechanism;
        nlohmann::json m = {{"type", mechanism.type}, {"handled", mechanism.handled}};
        nlohmann::json meta = nlohmann::json::object();
        // A braced list of pairs whose first parts are strings becomes an object, so this is
        // {"number": n} and not an array.
        if (mechanism.signal) meta["signal"] = {{"number", *mechanism.signal}};
        if (!meta.empty()) m["meta"] = meta;
        if (mechanism.faultAddress) m["data"] = {{"relevant_address", hexAddress(*mechanism.faultAddress)}};
        json["mechanism"] = m;
    }
    if (!exception.frames.empty()) {
        nlohmann::json frames = nlohmann::json::array();
        for (const auto& frame : exception.frames) {
            // Frames are written in the order they are stored; any reordering has to happen before
            // this point.
            nlohmann::json f = {{"instruction_addr", hexAddress(frame.instructionAddress)}};
            if (frame.function) f["function"] = *frame.function;
            frames.push_back(std::move(f));
        }
        json["stacktrace"] = {{"frames", std::move(frames)}};
    }
    return json;
}

}  // namespace

nlohmann::json Event::toJSON() const {
    nlohmann::json json = {{"event_id", eventId}, {"platform", "native"}, {"level", toString(level)}};
    if (timestamp) json["timestamp"] = timestampSeconds(*timestamp);
    if (message) json["message"] = {{"formatted", *message}};
    if (logger) json["logger"] = *logger;
    if (!extra.empty()) json["extra"] = dataJSON(extra);
    if (!tags.empty()) json["tags"] = tags;
    if (user) json["user"] = user->toJSON();
    if (!breadcrumbs.empty()) {
        nlohmann::json values = nlohmann::json::array();
        for (const auto& breadcrumb : breadcrumbs) values.push_back(breadcrumb->toJSON());
        json["breadcrumbs"] = {{"values", std::move(values)}};
    }
    if (!exceptions.empty()) {
        nlohmann::json values = nlohmann::json::array();
        for (const auto& exception : exceptions) values.push_back(exceptionJSON(exception));
        json["exception"] = {{"values", std::move(values)}};
    }
    if (releaseName) json["release"] = *releaseName;
    if (environment) json["environment"] = *environment;
    json["sdk"] = {{"name", "norvik.sentry.native"}, {"version", "1.0.0"}};
    return json;
}

}  // namespace nvk::sentry
