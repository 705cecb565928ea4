/*
 * Builds the Statsig flag, config, experiment and layer descriptors and supplies the reporting and
 * conversion helpers used around them. Each constructor stores its name first and then checks its
 * length, so an overlong key is reported when the descriptor is created and not when it is looked
 * up. The detail functions turn a value of the wrong type into an assertion failure on the shared
 * log. The last two functions turn a JSONValue into a type name for messages and into a log
 * attribute.
 */
#include "nvk/FeatureFlagModels.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>
#include <string>

namespace nvk {

namespace {

// Counted in user-perceived characters, not bytes, so a key of exactly 100 passes and 101 is
// reported.
constexpr std::size_t kMaximumKeyLength = 100;

// User-perceived characters (extended grapheme clusters).
std::size_t characterCount(std::string_view text) {
    // The shortcut spares ordinary keys the ICU work. A key of 60 two-byte letters is 120 bytes,
    // so it goes on to be counted and comes out as 60, within the limit.
    if (text.size() <= kMaximumKeyLength) return text.size();  // never more characters than bytes
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    // Without ICU the byte count stands in. It is above 100 here because of the early return, so
    // the key is reported as too long. The UText was allocated by utext_openUTF8, so this path
    // must close it too.
    if (U_FAILURE(status) || !iterator) {
        if (utext) utext_close(utext);
        return text.size();
    }
    // The iterator makes a shallow clone of the UText and does not copy the characters, so text
    // has to outlive the loop below.
    iterator->setText(utext, status);
    std::size_t count = 0;
    while (iterator->next() != icu::BreakIterator::DONE) ++count;
    utext_close(utext);
    return count;
}

// Reports only: the descriptor keeps its full key either way. The constructors pass their own
// __LINE__, so the report points at the constructor and not at this helper.
void checkKeyLength(std::string_view name, std::uint64_t line, std::string_view function) {
    if (characterCount(name) <= kMaximumKeyLength) return;
    flagpoleLog().assertThat(
        false, [] { return "Statsig keys are limited to " + std::to_string(kMaximumKeyLength) + " characters"; },
        {}, LogCallSite("Flagpole/FeatureFlagModels", line, function));
}

}  // namespace

// The log is allocated once and never deleted, so code running during static destruction can still
// use it. Initialisation of a local static is thread-safe.
const Log& flagpoleLog() {
    static const Log* log = new Log("flagpole");
    return *log;
}

StatsigFeatureFlag::StatsigFeatureFlag(std::string flagKey, bool dynamic)
    : key(std::move(flagKey)), isDynamic(dynamic), defaultValue(false) {
    // Checks the member, because the flagKey parameter has already been moved from.
    checkKeyLength(key, __LINE__, "init(_:isDynamic:)");
}

StatsigRemoteConfig::StatsigRemoteConfig(std::string_view configName, bool dynamic)
    : name(configName), isDynamic(dynamic) {
    checkKeyLength(name, __LINE__, "init(_:isDynamic:)");
}

StatsigExperiment::StatsigExperiment(std::string_view experimentName, bool dynamic, bool logsExposures)
    : name{std::string(experimentName)}, isDynamic(dynamic), automaticallyLogsExposures(logsExposures) {
    checkKeyLength(name.stringValue, __LINE__, "init(_:isDynamic:automaticallyLogsExposures:)");
}

StatsigExperimentLayer::StatsigExperimentLayer(Name layerName, bool dynamic, bool logsExposures)
    : name(std::move(layerName)), isDynamic(dynamic), automaticallyLogsExposures(logsExposures) {
    checkKeyLength(name.stringValue, __LINE__, "init(_:isDynamic:automaticallyLogsExposures:)");
}

namespace detail {

// The type name comes from the caller, as does the call site, so the report can point at the place
// that asked for the value.
void reportUnsupportedRemoteConfigValue(const std::string& typeName, const LogCallSite& site) {
    flagpoleLog().assertionFailure("Remote config value type " + typeName + " is not supported by Statsig", {}, site);
}

void reportUnsupportedExperimentValue(const std::string& typeName) {
    flagpoleLog().assertionFailure("Experiment value type '" + typeName + "' is not supported by Statsig", {},
                                   LogCallSite("Flagpole/StatsigExperimentWrapper", __LINE__,
                                               "value(for:defaultValue:)"));
}

void reportUnsupportedLayerValue(const std::string& typeName, std::string_view key) {
    flagpoleLog().assertionFailure(
        "Experiment value type '" + typeName + "' for '" + std::string(key) + "' is not supported by Statsig", {},
        LogCallSite("Flagpole/StatsigExperimentLayerWrapper", __LINE__, "value(for:defaultValue:sourceLocation:)"));
}

// Names the type of the value actually stored, so a stored 3 reads as "Int" and a stored object as
// "Dictionary<String, Any>".
void reportMismatchedRemoteConfigValue(const JSONValue& stored, const LogCallSite& site) {
    flagpoleLog().assertionFailure("Remote config value type " + flagValueTypeName(stored) + " is not supported by Statsig",
                                   {}, site);
}

void reportMismatchedExperimentValue(const JSONValue& stored) {
    flagpoleLog().assertionFailure("Experiment value type '" + flagValueTypeName(stored) + "' is not supported by Statsig",
                                   {}, LogCallSite("Flagpole/StatsigExperimentWrapper", __LINE__,
                                                   "value(for:defaultValue:)"));
}

void reportMismatchedLayerValue(const std::string& typeName) {
    flagpoleLog().assertionFailure(
        "Experiment value type " + typeName + " is not supported by Statsig", {},
        LogCallSite("Flagpole/StatsigExperimentLayerWrapper", __LINE__, "value(for:defaultValue:sourceLocation:)"));
}

}  // namespace detail

std::string flagValueTypeName(const JSONValue& value) {
    // There is no default case, so the compiler can warn when a new Kind is added without a name
    // here.
    switch (value.kind()) {
        case JSONValue::Kind::string: return "String";
        case JSONValue::Kind::integer: return "Int";
        case JSONValue::Kind::double_: return "Double";
        case JSONValue::Kind::boolean: return "Bool";
        case JSONValue::Kind::null: return "NSNull";
        case JSONValue::Kind::array: return "Array<Any>";
        case JSONValue::Kind::object: return "Dictionary<String, Any>";
    }
    return "Any";
}

// Each accessor is dereferenced only under its matching kind, which is what makes the dereference
// valid. Containers recurse, so {"a": [1, null]} becomes attributes whose "a" is an array of the
// integer 1 and an empty value.
LogAttributeValue flagLogAttributeValue(const JSONValue& value) {
    switch (value.kind()) {
        case JSONValue::Kind::string: return LogAttributeValue(value.string()->str());
        case JSONValue::Kind::integer: return LogAttributeValue(*value.integer());
        case JSONValue::Kind::double_: return LogAttributeValue(*value.double_());
        case JSONValue::Kind::boolean: return LogAttributeValue(*value.boolean());
        case JSONValue::Kind::null: return LogAttributeValue();
        case JSONValue::Kind::array: {
            std::vector<LogAttributeValue> array;
            for (const auto& element : *value.array()) array.push_back(flagLogAttributeValue(element));
            return LogAttributeValue(array);
        }
        case JSONValue::Kind::object: {
            LogAttributes attributes;
            for (const auto& [key, element] : *value.object()) attributes.emplace(key, flagLogAttributeValue(element));
            return LogAttributeValue(attributes);
        }
    }
    return LogAttributeValue();
}

}  // namespace nvk
