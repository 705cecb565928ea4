/*
 * Checks how protobuf messages and enum values turn into event properties, event names and counter
 * names. The conversion tests fill a generated message, pass it to toEventProperties and compare
 * the resulting map, while the name tests feed generated and hand-made types to the naming
 * functions. Log output lands in a process-wide list that CollectingSink fills and takeEntries
 * empties, so a test that counts entries has to clear the list before the call it examines.
 */
#include "nvk/AnalyticsProtobuf.h"

#include "nvk/Analytics.h"
#include "nvk/Log.h"

#include "analytics_test_events.pb.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace nvk;
namespace events = protobuf_analytics_events::v1;

namespace analytics_protobuf_tests {

struct LoggedEntry {
    std::string log;
    LogLevel level;
    std::string message;
    ErrorPtr error;
    std::string function;
};

// Global because Log::configure is given just the sink's type, which leaves a test no instance to
// ask; entriesMutex guards each access to entries.
std::mutex entriesMutex;
std::vector<LoggedEntry> entries;

class CollectingSink final : public LoggerProtocol, public LoggerTypeWithoutSetUp {
public:
    explicit CollectingSink(std::string_view name) : name_(name) {}
    std::string_view name() const override { return name_; }
    void log(LogLevel level, const std::string& message, const ErrorPtr& error,
             const std::optional<LogUserIdentity>&, const std::optional<LogAttributes>&,
             const std::optional<LogAttributes>&, const SourceLocation& location) override {
        std::lock_guard guard(entriesMutex);
        entries.push_back({std::string(name_), level, message, error, location.function});
    }
    void reportAssertionFailure(const std::string&, const ErrorPtr&, const std::optional<LogUserIdentity>&,
                                const std::optional<LogAttributes>&, const std::optional<LogAttributes>&,
                                const SourceLocation&) override {}
private:
    // A view, not a copy, so the text behind the name must outlive the sink; log() copies it into
    // a std::string before storing the entry.
    std::string_view name_;
};

std::vector<LoggedEntry> takeEntries() {
    std::lock_guard guard(entriesMutex);
    return std::exchange(entries, {});
}

// Fake generated types for the naming rules.
struct AnalyticsEvents_V1_SignInStarted {};
struct AnalyticsEvents_V1_ {};
struct PlainType {};


TEST(AnalyticsProtobufTests, PropertiesUseSchemaFieldNamesAndTheJSONMapping) {
    events::SampleEvent event;
    event.set_sequence_number(5);
    event.set_screen_name("home");
    event.set_counter(events::EXAMPLE_COUNTER_PAGE_OPENED);
    event.add_tags("a");
    event.add_tags("b");
    event.mutable_nested()->set_is_enabled(true);
    event.mutable_nested()->set_item_count(7);
    event.set_ratio(0.5);

    const auto properties = toEventProperties(event);
    ASSERT_TRUE(properties);
    EXPECT_EQ(properties->size(), 6u);
    // 64-bit integers are texts, enumerations are value names.
    EXPECT_EQ(properties->at("sequence_number"), EventPropertyValue("5"));
    EXPECT_EQ(properties->at("screen_name"), EventPropertyValue("home"));
    EXPECT_EQ(properties->at("counter"), EventPropertyValue("EXAMPLE_COUNTER_PAGE_OPENED"));
    EXPECT_EQ(properties->at("tags"), EventPropertyValue(std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(properties->at("nested"), EventPropertyValue(EventProperties{{"is_enabled", true}, {"item_count", 7}}));
    EXPECT_EQ(properties->at("ratio"), EventPropertyValue(0.5));

    // A message with no field set converts to an empty map, not to nullopt, which is the result of
    // a failed conversion.
    const auto empty = toEventProperties(events::ClientEventCounter());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_TRUE(takeEntries().empty());
}

TEST(AnalyticsProtobufTests, PackedMessageUnderAnyPrefixKeepsItsFields) {
    // Each prefix gets its own resolver; the default one works as before.
    for (const std::string prefix : {"registry.norvik.example/norvik/protobuf-analytics-events",
                                     "registry.norvik.example:8443/norvik/protobuf-analytics-events/",
                                     "type.googleapis.com"}) {
        events::ClientEventCounter counter;
        counter.set_counter_name("opened");
        events::SampleEvent event;
        event.set_screen_name("home");
        // PackFrom builds the type URL from the prefix, a slash and the message's full name, and
        // adds no second slash when the prefix already ends in one, as the middle prefix does.
        event.mutable_attachment()->PackFrom(counter, prefix);

        const auto properties = toEventProperties(event);
        ASSERT_TRUE(properties) << prefix;
        EXPECT_EQ(properties->at("screen_name"), EventPropertyValue("home"));
        EXPECT_EQ(properties->at("attachment"),
                  EventPropertyValue(EventProperties{{"@type", event.attachment().type_url()},
                                                     {"counter_name", "opened"}}))
            << prefix;
    }
    EXPECT_TRUE(takeEntries().empty());
}

TEST(AnalyticsProtobufTests, EncodingFailureIsLoggedOnceAndGivesNone) {
    Log::configure({loggerType<CollectingSink>()}, {}, {});
    // Drops whatever was logged up to here, so the count of one below covers the conversion alone.
    takeEntries();

    events::SampleEvent event;
    // The JSON form of an Any needs the descriptor of the packed type; this URL names a type that
    // cannot be resolved, so the conversion fails.
    event.mutable_attachment()->set_type_url("type.googleapis.com/unknown.Missing");
    event.mutable_attachment()->set_value("x");
    EXPECT_EQ(toEventProperties(event), std::nullopt);

    const auto logged = takeEntries();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].log, "analytics");
    EXPECT_EQ(logged[0].level, LogLevel::error);
    EXPECT_EQ(logged[0].message, "Failed to convert google::protobuf::Message to EventProperties.");
    EXPECT_EQ(logged[0].function, "toEventProperties()");
    ASSERT_TRUE(logged[0].error);
}

TEST(AnalyticsProtobufTests, EventNames) {
    EXPECT_EQ(protobufEventName(events::ClientEventCounter()), "ClientEventCounter");
    EXPECT_EQ(protobufEventName(events::SampleEvent::Nested()), "SampleEvent_Nested");
    // The static type is the Message base here, so the name has to come from the object's runtime
    // descriptor. The const reference keeps the temporary alive to the end of the test.
    const google::protobuf::Message& erased = events::SampleEvent();
    EXPECT_EQ(protobufEventName(erased), "SampleEvent");
    EXPECT_EQ(protobufEventName(protobufEnumValue(events::EXAMPLE_COUNTER_PAGE_OPENED)), "ExampleCounter");
    EXPECT_EQ(protobufEventName(AnalyticsEvents_V1_SignInStarted()), "SignInStarted");
    EXPECT_EQ(protobufEventName(PlainType()), "PlainType");
    EXPECT_EQ(protobufEventName(AnalyticsEvents_V1_()), std::nullopt);
    EXPECT_EQ(protobufEventName(events::EXAMPLE_COUNTER_PAGE_OPENED), "ExampleCounter");
}

TEST(AnalyticsProtobufTests, CounterNames) {
    EXPECT_EQ(protobufCounterName(events::EXAMPLE_COUNTER_PAGE_OPENED), "EXAMPLE_COUNTER_PAGE_OPENED");
    EXPECT_EQ(protobufCounterName(events::EXAMPLE_COUNTER_V2_IMPORT_DONE), "EXAMPLE_COUNTER_V2_IMPORT_DONE");
    // C++ reaches this value as PHASE_STARTED, yet its counter name also carries the enclosing
    // messages: SampleEvent and Nested become SAMPLE_EVENT_NESTED_ in front of it.
    EXPECT_EQ(protobufCounterName(events::SampleEvent::Nested::PHASE_STARTED), "SAMPLE_EVENT_NESTED_PHASE_STARTED");
    // The type name in upper snake case, EXAMPLE_COUNTER_, is cut from the front when present, and
    // the rest becomes camel case: PAGE_OPENED gives pageOpened with or without the prefix, and
    // V2_IMPORT_DONE gives v2ImportDone.
    EXPECT_EQ(protobufEnumCaseName("ExampleCounter", "EXAMPLE_COUNTER_PAGE_OPENED"), "pageOpened");
    EXPECT_EQ(protobufEnumCaseName("ExampleCounter", "PAGE_OPENED"), "pageOpened");
    EXPECT_EQ(protobufEnumCaseName("ExampleCounter", "EXAMPLE_COUNTER_V2_IMPORT_DONE"), "v2ImportDone");
}

}  // namespace analytics_protobuf_tests
