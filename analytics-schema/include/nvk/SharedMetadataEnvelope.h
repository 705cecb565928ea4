#pragma once
// An analytics event envelope whose user, device and experimentation
// metadata are immutable snapshots, shared with the current metadata and
// with every other envelope made from it. The product-analytics back-end
// puts the current metadata into every envelope: a deep copy of it costs
// about 1.7 µs an event, sharing costs three reference counts. The first
// write to a shared part copies that part (copy-on-write), so envelopes stay
// independent values.
//
// Reading, encoding and converting go through envelope(). A snapshot must
// not change once shared; replace the current one instead. Like the
// messages themselves, one value is not locked: copies may cross threads
// and be used concurrently, one value is written by one thread at a time.

#include "analytics_event_envelope.pb.h"

#include <memory>

namespace nvk {

class SharedMetadataEnvelope {
public:
    using Envelope = protobuf_analytics_events::v1::AnalyticsEventEnvelope;
    using UserParams = protobuf_analytics_events::v1::AnalyticsEventUserParams;
    using DeviceParams = protobuf_analytics_events::v1::AnalyticsEventDeviceParams;
    using StatsigMetadataV2 = protobuf_analytics_events::v1::StatsigMetadataV2;

    SharedMetadataEnvelope() = default;
    // Takes the envelope's own fields; its metadata fields stay its own
    // until replaced by a shared snapshot.
    explicit SharedMetadataEnvelope(Envelope envelope) : envelope_(std::move(envelope)) {}
    SharedMetadataEnvelope(const SharedMetadataEnvelope& other);
    SharedMetadataEnvelope& operator=(const SharedMetadataEnvelope& other);
    SharedMetadataEnvelope(SharedMetadataEnvelope&& other) noexcept;
    SharedMetadataEnvelope& operator=(SharedMetadataEnvelope&& other) noexcept;
    ~SharedMetadataEnvelope();

    // Makes the snapshot the envelope's field (null: absent).
    void shareUserParams(std::shared_ptr<const UserParams> snapshot);
    void shareDeviceParams(std::shared_ptr<const DeviceParams> snapshot);
    void shareStatsigMetadataV2(std::shared_ptr<const StatsigMetadataV2> snapshot);

    const Envelope& envelope() const { return envelope_; }

    // Writable parts; a shared one is copied first and the field is present
    // afterwards.
    UserParams& mutableUserParams();
    DeviceParams& mutableDeviceParams();
    StatsigMetadataV2& mutableStatsigMetadataV2();
    // The whole envelope, writable: every shared part is copied first.
    Envelope& mutableEnvelope();

    friend bool operator==(const SharedMetadataEnvelope& a, const SharedMetadataEnvelope& b);

private:
    // The envelope's field points at the snapshot without owning it.
    struct Shared {
        std::shared_ptr<const UserParams> user;
        std::shared_ptr<const DeviceParams> device;
        std::shared_ptr<const StatsigMetadataV2> statsig;
    };

    void detachShared();
    void attachShared();
    void copyOwnFields(const Envelope& from);

    Envelope envelope_;
    Shared shared_;
};

}  // namespace nvk
