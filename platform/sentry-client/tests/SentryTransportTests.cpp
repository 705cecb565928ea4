/*
 * Sends one event through a real client to a local fake HTTPS server, then checks the recorded
 * request from the outside in: path, headers, envelope, JSON payload.
 */
#include "FakeTelemetryServer.h"
#include "nvk/SentrySDK.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace sentry_transport_tests {

using namespace nvk::sentry;
using nvk::test::FakeTelemetryServer;

TEST(SentryTransportTests, EnvelopesArePostedToTheProjectsEndpointWithTheKey) {
    FakeTelemetryServer server;
    // The process ID keeps test processes running at once out of each other's cache; clearing the
    // directory first drops leftovers from an earlier process with the same ID.
    const auto cache = std::filesystem::temp_directory_path() / ("sentry-transport-" + std::to_string(::getpid()));
    std::filesystem::remove_all(cache);
    Options options;
    // The user part of the DSN returns as sentry_key, and its path 4242 as /api/4242/envelope/.
    options.dsn = "https://0123456789abcdef0123456789abcdef@" + server.host() + "/4242";
    options.cacheDirectoryPath = cache.string();
    options.extraCertificateAuthorityFile = FakeTelemetryServer::authorityFile();
    auto client = Client::start(options);
    ASSERT_TRUE(client->isEnabled());
    // The value comes first, then the key, so the payload holds tags["k"] == "v".
    client->configureScope([](Scope& scope) { scope.setTagValue("v", "k"); });
    Event event;
    event.message = "hello";
    client->capture(event);
    ASSERT_TRUE(client->flush(20));

    const auto requests = server.requests();
    // Fatal, because requests[0] below would be out of range on an empty list.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/4242/envelope/");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-sentry-envelope");
    EXPECT_EQ(requests[0].header("Content-Encoding"), "gzip");
    EXPECT_NE(requests[0].header("X-Sentry-Auth").find("sentry_key=0123456789abcdef0123456789abcdef"),
              std::string::npos);
    const auto envelope = Envelope::parse(requests[0].body);
    ASSERT_TRUE(envelope);
    ASSERT_EQ(envelope->items.size(), 1u);
    const auto payload = nlohmann::json::parse(envelope->items[0].payload);
    EXPECT_EQ(payload["message"]["formatted"], "hello");
    EXPECT_EQ(payload["tags"]["k"], "v");
    // Let go of the client before deleting the directory it was given.
    client.reset();
    std::filesystem::remove_all(cache);
}

}  // namespace sentry_transport_tests
