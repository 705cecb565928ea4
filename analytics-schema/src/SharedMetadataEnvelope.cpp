/*
 * Wraps a protobuf envelope whose user, device and statsig v2 fields may point at immutable
 * snapshots held by shared pointers in `shared_`. While a snapshot is set there, the envelope
 * merely borrows the pointer, so it has to be released from the envelope before anything that
 * would free or overwrite the field. Copies share the snapshots and duplicate the rest. The
 * mutable accessors replace a snapshot with an owned copy before handing out a writable reference.
 */
#include "nvk/SharedMetadataEnvelope.h"

#include "nvk/AnalyticsEventSchema.h"

#include <utility>

namespace nvk {

// `shared_` is filled in first because copyOwnFields() consults it to decide which of the three
// fields need a deep copy.
SharedMetadataEnvelope::SharedMetadataEnvelope(const SharedMetadataEnvelope& other) : shared_(other.shared_) {
    copyOwnFields(other.envelope_);
    attachShared();
}

SharedMetadataEnvelope& SharedMetadataEnvelope::operator=(const SharedMetadataEnvelope& other) {
    if (this != &other) {
        // The copy is finished before this object is touched, so an exception while copying leaves
        // the old value intact.
        SharedMetadataEnvelope copy(other);
        *this = std::move(copy);
    }
    return *this;
}

SharedMetadataEnvelope::SharedMetadataEnvelope(SharedMetadataEnvelope&& other) noexcept
    : envelope_(std::move(other.envelope_)), shared_(std::move(other.shared_)) {
    other.envelope_ = Envelope();  // its borrowed pointers moved with the envelope
}

SharedMetadataEnvelope& SharedMetadataEnvelope::operator=(SharedMetadataEnvelope&& other) noexcept {
    if (this != &other) {
        // The borrowed pointers have to leave the old envelope while `shared_` still tells which
        // ones they are. Otherwise protobuf would delete snapshots that the shared pointers own.
        detachShared();
        envelope_ = std::move(other.envelope_);
        shared_ = std::move(other.shared_);
        other.envelope_ = Envelope();
        other.shared_ = {};
    }
    return *this;
}

// The envelope's own destructor runs after this body and deletes the submessages it still holds,
// so borrowed ones are taken out here.
SharedMetadataEnvelope::~SharedMetadataEnvelope() { detachShared(); }

// Clears the envelope's pointers without deleting what they point at. `shared_` is left as it was
// and still keeps the snapshots alive.
void SharedMetadataEnvelope::detachShared() {
    if (shared_.user) envelope_.unsafe_arena_release_user_params();
    if (shared_.device) envelope_.unsafe_arena_release_device_params();
    if (shared_.statsig) envelope_.unsafe_arena_release_statsig_metadata_v2();
}

// The const_cast only satisfies the setter's signature. Snapshots may be in use by other
// envelopes, so no write may go through these pointers; the mutable accessors copy first.
void SharedMetadataEnvelope::attachShared() {
    // The generated setters would delete a field they replace; they are only
    // given fields that the envelope does not own.
    if (shared_.user) envelope_.unsafe_arena_set_allocated_user_params(const_cast<UserParams*>(shared_.user.get()));
    if (shared_.device) {
        envelope_.unsafe_arena_set_allocated_device_params(const_cast<DeviceParams*>(shared_.device.get()));
    }
    if (shared_.statsig) {
        envelope_.unsafe_arena_set_allocated_statsig_metadata_v2(
            const_cast<StatsigMetadataV2*>(shared_.statsig.get()));
    }
}

void SharedMetadataEnvelope::copyOwnFields(const Envelope& from) {
    // Every field but the three that may be shared; a test checks that this
    // list covers the envelope's schema.
    if (from.has_event_name()) envelope_.set_event_name(from.event_name());
    if (from.has_event_class()) envelope_.set_event_class(from.event_class());
    if (from.has_event_id()) envelope_.set_event_id(from.event_id());
    if (from.has_event_created_at()) envelope_.set_event_created_at(from.event_created_at());
    if (from.has_event_type()) envelope_.set_event_type(from.event_type());
    if (from.has_event_params()) *envelope_.mutable_event_params() = from.event_params();
    if (from.has_statsig()) *envelope_.mutable_statsig() = from.statsig();
    if (from.has_punch_out_info_token()) envelope_.set_punch_out_info_token(from.punch_out_info_token());
    if (from.has_client_metadata()) *envelope_.mutable_client_metadata() = from.client_metadata();
    // A field with a snapshot is skipped here, since attachShared() will point it at the same
    // snapshot instead of a copy.
    if (!shared_.user && from.has_user_params()) *envelope_.mutable_user_params() = from.user_params();
    if (!shared_.device && from.has_device_params()) *envelope_.mutable_device_params() = from.device_params();
    if (!shared_.statsig && from.has_statsig_metadata_v2()) {
        *envelope_.mutable_statsig_metadata_v2() = from.statsig_metadata_v2();
    }
    // MergeFrom appends, which amounts to a copy because the copy constructor calls this on a
    // fresh envelope.
    const auto& unknown = from.GetReflection()->GetUnknownFields(from);
    if (!unknown.empty()) envelope_.GetReflection()->MutableUnknownFields(&envelope_)->MergeFrom(unknown);
}

// The old value is removed according to who owns it: a borrowed one is released, an owned one
// deleted. This happens before `shared_` changes, as dropping the last reference would leave the
// envelope pointing at freed memory. A null snapshot leaves the field absent.
void SharedMetadataEnvelope::shareUserParams(std::shared_ptr<const UserParams> snapshot) {
    if (shared_.user) {
        envelope_.unsafe_arena_release_user_params();
    } else {
        // release hands ownership to the caller, and deleting the null it gives for an absent
        // field does nothing.
        delete envelope_.release_user_params();
    }
    shared_.user = std::move(snapshot);
    if (shared_.user) envelope_.unsafe_arena_set_allocated_user_params(const_cast<UserParams*>(shared_.user.get()));
}

void SharedMetadataEnvelope::shareDeviceParams(std::shared_ptr<const DeviceParams> snapshot) {
    if (shared_.device) {
        envelope_.unsafe_arena_release_device_params();
    } else {
        delete envelope_.release_device_params();
    }
    shared_.device = std::move(snapshot);
    if (shared_.device) {
        envelope_.unsafe_arena_set_allocated_device_params(const_cast<DeviceParams*>(shared_.device.get()));
    }
}

void SharedMetadataEnvelope::shareStatsigMetadataV2(std::shared_ptr<const StatsigMetadataV2> snapshot) {
    if (shared_.statsig) {
        envelope_.unsafe_arena_release_statsig_metadata_v2();
    } else {
        delete envelope_.release_statsig_metadata_v2();
    }
    shared_.statsig = std::move(snapshot);
    if (shared_.statsig) {
        envelope_.unsafe_arena_set_allocated_statsig_metadata_v2(
            const_cast<StatsigMetadataV2*>(shared_.statsig.get()));
    }
}

// Copies on first write: the borrowed pointer is released, so mutable_user_params() creates an
// owned message to copy into. The temporary from std::exchange keeps the snapshot alive until the
// assignment ends. Later calls find no snapshot and return the owned field directly.
SharedMetadataEnvelope::UserParams& SharedMetadataEnvelope::mutableUserParams() {
    if (shared_.user) {
        envelope_.unsafe_arena_release_user_params();
        *envelope_.mutable_user_params() = *std::exchange(shared_.user, nullptr);
    }
    return *envelope_.mutable_user_params();
}

SharedMetadataEnvelope::DeviceParams& SharedMetadataEnvelope::mutableDeviceParams() {
    if (shared_.device) {
        envelope_.unsafe_arena_release_device_params();
        *envelope_.mutable_device_params() = *std::exchange(shared_.device, nullptr);
    }
    return *envelope_.mutable_device_params();
}

SharedMetadataEnvelope::StatsigMetadataV2& SharedMetadataEnvelope::mutableStatsigMetadataV2() {
    if (shared_.statsig) {
        envelope_.unsafe_arena_release_statsig_metadata_v2();
        *envelope_.mutable_statsig_metadata_v2() = *std::exchange(shared_.statsig, nullptr);
    }
    return *envelope_.mutable_statsig_metadata_v2();
}

// The caller may replace or clear any field through this reference, so the snapshots are first
// turned into owned copies that protobuf may delete.
SharedMetadataEnvelope::Envelope& SharedMetadataEnvelope::mutableEnvelope() {
    if (shared_.user) mutableUserParams();
    if (shared_.device) mutableDeviceParams();
    if (shared_.statsig) mutableStatsigMetadataV2();
    return envelope_;
}

// Compares contents, so a borrowed field equals an owned one with the same values.
bool operator==(const SharedMetadataEnvelope& a, const SharedMetadataEnvelope& b) {
    return analyticsMessagesEqual(a.envelope_, b.envelope_);
}

}  // namespace nvk
