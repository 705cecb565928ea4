/*
 * Checks that event properties set on a view reach the views below it. PropertiesProbe reads the
 * map from its environment and renders it as a JSON text, HeadlessHost holds the view tree, and
 * shown() looks a probe up by its identifier and returns that text for comparison.
 */
#include "nvk/EventPropertiesEnvironment.h"

#include "nvk/ui/Containers.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

#include <gtest/gtest.h>
#include "nvk/JSON.h"

#include <string>

namespace nvk {
namespace event_properties_environment_tests {

using ui::View;
using ui::ViewContext;

// Shows the event properties it finds in its environment as JSON.
struct PropertiesProbe {
    std::string id;
    // Compares the id alone, so the probes of two screens are equal even when their properties
    // differ; the new text has to come from the changed environment.
    bool operator==(const PropertiesProbe&) const = default;
    View body(ViewContext& ctx) const {
        // Starts as an object, not as JSON null, so that an empty map prints as {}.
        nlohmann::json encoded = nlohmann::json::object();
        for (const auto& [key, value] : ctx.environment<EventPropertiesKey>()) value.encode(encoded[key]);
        return ui::Text(encoded.dump()) | ui::accessibilityIdentifier(id);
    }
};

std::string shown(ui::HeadlessHost& host, const std::string& id) { return host.element(id).value().label; }

TEST(EventPropertiesEnvironment, UnsetIsTheEmptyMapAndTheNearestSetterWinsInItsSubtree) {
    const EventProperties outer{{"source", "menu"}, {"step", 2}};
    const EventProperties inner{{"source", "dialog"}};
    ui::HeadlessHost host(ui::VStack({PropertiesProbe{"unset"},
                                      ui::VStack({PropertiesProbe{"outer"},
                                                  PropertiesProbe{"inner"} | eventProperties(inner)}) |
                                          eventProperties(outer)}));
    EXPECT_EQ(shown(host, "unset"), "{}");
    EXPECT_EQ(shown(host, "outer"), R"({"source":"menu","step":2})");
    EXPECT_EQ(shown(host, "inner"), R"({"source":"dialog"})");
}

TEST(EventPropertiesEnvironment, ChangedPropertiesReachTheReader) {
    auto screen = [](EventProperties properties) {
        return ui::VStack({PropertiesProbe{"probe"}}) | eventProperties(std::move(properties));
    };
    ui::HeadlessHost host(screen({{"step", 1}}));
    EXPECT_EQ(shown(host, "probe"), R"({"step":1})");
    host.graph().setRoot(screen({{"step", 2}}));
    EXPECT_EQ(shown(host, "probe"), R"({"step":2})");
    // An empty map set on purpose reads the same as one that was not set.
    host.graph().setRoot(screen({}));
    EXPECT_EQ(shown(host, "probe"), "{}");
}

}  // namespace event_properties_environment_tests
}  // namespace nvk
