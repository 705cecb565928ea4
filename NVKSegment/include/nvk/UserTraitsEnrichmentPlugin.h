#pragma once
// The analytics client plugin that stamps the current user traits, device
// identifier and punch-out token into the context of every event
// ("user_traits", "device_id", "punch_out_info_token"). SegmentService
// feeds it; the client runs it on its own threads. The properties and the
// client handle each sit behind their own lock; events are changed on a
// copy taken under the lock.

#include "nvk/AnalyticsService.h"
#include "nvk/EventProperties.h"
#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/SegmentAnalytics.h"

#include <memory>
#include <optional>
#include <string>

namespace nvk {

class UserTraitsEnrichmentPlugin final : public SegmentPlugin {
public:
    struct Traits {
        std::optional<std::string> planType;
        std::optional<std::string> workspaceId;
        std::optional<bool> isNorvIKInternal;

        Traits() = default;
        // Each member when the dictionary holds it with the right type.
        explicit Traits(const EventProperties& properties);
        // Only the present members ("plan_type", "workspace_id",
        // "is_norvik_internal").
        nlohmann::json json() const;
        friend bool operator==(const Traits&, const Traits&) = default;
    };

    UserTraitsEnrichmentPlugin() = default;

    // The enriched user properties: traits always replaced; "device_id"
    // and "punch_out_info_token" only when present as text.
    void update(const EventProperties& properties);
    void setDeviceID(const AppGroupDeviceID& deviceID);

    std::optional<Traits> userTraits() const;
    std::optional<AppGroupDeviceID> deviceID() const;

    SegmentPluginType type() const override { return SegmentPluginType::enrichment; }
    void configure(const std::shared_ptr<SegmentAnalytics>& analytics) override;
    void update(const nlohmann::json&) override {}
    std::optional<SegmentEvent> execute(SegmentEvent event) override;
    void reset() override;
    void flush() override {}
    void shutdown() override {}

    SegmentEvent enrich(SegmentEvent event) const;

private:
    struct Properties {
        std::optional<Traits> userTraits;
        std::optional<AppGroupDeviceID> deviceId;
        std::optional<std::string> punchOutInfoToken;
    };
    OSAllocatedUnfairLock<Properties> properties_;
    OSAllocatedUnfairLock<std::weak_ptr<SegmentAnalytics>> analytics_;
};

}  // namespace nvk
