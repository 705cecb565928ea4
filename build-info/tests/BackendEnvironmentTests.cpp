/*
 * Checks the JSON form of BackendEnvironment and its Auth0 type, the errors raised for bad input,
 * and the fixed lists of cases. Decoding is driven in two ways: through nlohmann's get, and
 * directly through JSONDecoder with a wrapping type that gives the coding path a parent key. The
 * decodingError helper turns each outcome into a string, so accepted and rejected inputs can share
 * one table.
 */
#include "nvk/BackendEnvironment.h"

#include "nvk/Error.h"
#include "nvk/JSONDecoder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

using nvk::BackendEnvironment;
using nlohmann::json;

namespace backend_environment_tests {

// The description of the error decoding throws, or "" when it succeeds.
template <class T>
std::string decodingError(const std::string& text) {
    // Text that is not valid JSON makes json::parse throw a type this handler does not catch, so a
    // malformed case fails the test instead of passing as a decoding error.
    try {
        (void)json::parse(text).get<T>();
        return "";
    } catch (const nvk::Error& error) {
        // These checks are non-fatal, so the description is still returned and compared by the
        // caller.
        EXPECT_EQ(error.domain(), "NSCocoaErrorDomain");
        EXPECT_EQ(error.code(), 4864);
        return error.description();
    }
}


TEST(BackendEnvironmentTests, EncodesAsSingleKeyObject) {
    EXPECT_EQ(json(BackendEnvironment::production).dump(), R"({"production":{}})");
    EXPECT_EQ(json(BackendEnvironment::Auth0::production).dump(), R"({"production":{}})");
    EXPECT_EQ(json::parse(R"({"production":{}})").get<BackendEnvironment>(), BackendEnvironment::production);
}

TEST(BackendEnvironmentTests, DecodingErrors) {
    const std::string invalidCount = "Invalid number of keys found, expected one.";
    struct Case {
        const char* input;
        std::string expected;
    };
    // The first two inputs fail the key count, the next two show that extra keys and the contents
    // of the production object are ignored, and the last three fail while opening a container, so
    // the message names the type found.
    const Case cases[] = {
        {R"({})", invalidCount},
        {R"({"staging":{}})", invalidCount},
        {R"({"production":{},"extra":1})", ""},
        {R"({"production":{"ignored":true}})", ""},
        {R"("production")", "Expected to decode Dictionary<String, Any> but found a string instead."},
        {R"({"production":1})", "Expected to decode Dictionary<String, Any> but found a number instead."},
        {R"([])", "Expected to decode Dictionary<String, Any> but found an array instead."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(decodingError<BackendEnvironment>(c.input), c.expected);
        EXPECT_EQ(decodingError<BackendEnvironment::Auth0>(c.input), c.expected);
    }
}

TEST(BackendEnvironmentTests, DecodingErrorsCarryTheCodingPath) {
    struct Holder {
        BackendEnvironment environment;
        static Holder decode(nvk::Decoder& decoder) {
            return {decoder.container().decode<BackendEnvironment>("environment")};
        }
    };
    const nvk::JSONDecoder decoder;
    EXPECT_EQ(decoder.decode<Holder>(R"({"environment":{"production":{}}})").environment, BackendEnvironment::production);
    // An empty object fails the key count, so its path stops at "environment"; an array under
    // production fails one level deeper. A null is reported as valueNotFound, not as a type
    // mismatch.
    const struct {
        const char* input;
        nvk::DecodingError::Kind kind;
        const char* path;
    } cases[] = {
        {R"({"environment":{}})", nvk::DecodingError::Kind::typeMismatch, "environment"},
        {R"({"environment":{"production":[]}})", nvk::DecodingError::Kind::typeMismatch, "environment.production"},
        {R"({"environment":null})", nvk::DecodingError::Kind::valueNotFound, "environment"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        try {
            (void)decoder.decode<Holder>(c.input);
            // Reached only when decoding succeeds; without it, a wrongly accepted input would pass
            // unnoticed.
            ADD_FAILURE();
        } catch (const nvk::DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(nvk::codingPathDescription(error.codingPath()), c.path);
        }
    }
}

TEST(BackendEnvironmentTests, CasesAndNames) {
    EXPECT_EQ(BackendEnvironment::production.displayName(), "Production");
    // This must be fatal, because front() on an empty span is undefined.
    ASSERT_EQ(BackendEnvironment::all().size(), 1u);
    EXPECT_EQ(BackendEnvironment::all().front(), BackendEnvironment::production);
    EXPECT_EQ(BackendEnvironment::production.id(), BackendEnvironment::production);
    ASSERT_EQ(BackendEnvironment::kinds().size(), 1u);
    ASSERT_EQ(BackendEnvironment::allAuth0().size(), 1u);
    EXPECT_EQ(std::hash<BackendEnvironment>{}(BackendEnvironment::production),
              std::hash<BackendEnvironment>{}(BackendEnvironment::all().front()));
}

}  // namespace backend_environment_tests
