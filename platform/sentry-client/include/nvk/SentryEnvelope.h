#pragma once
// Envelopes, the service's ingestion format (one POST to
// <scheme>://<host>/api/<project>/envelope/): a JSON header line, then per
// item a JSON item header line with its "type" and byte "length" and the
// item's payload line. The client sends one item per envelope.

#include "nvk/SentryDsn.h"
#include "nvk/SentryTypes.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nvk::sentry {

struct EnvelopeItem {
    // "event", "transaction".
    std::string type;
    // The payload text, or, when event is set, empty: the event is written
    // when the envelope is serialised (on the transport's thread), so that
    // capturing costs the caller no JSON work.
    std::string payload;
    std::shared_ptr<const Event> event{};

    std::string text() const;
};

struct Envelope {
    std::string eventId;
    std::vector<EnvelopeItem> items;

    // The bytes to POST (content type "application/x-sentry-envelope").
    std::string serialized(const std::optional<Dsn>& dsn) const;
    // Reads serialized() back (the fakes and the tests read what arrives);
    // none when the text is not an envelope.
    static std::optional<Envelope> parse(std::string_view bytes);
};

// Where envelopes go. send() is called on the capturing thread and must
// only enqueue (no I/O, no blocking, no serialising); delivery, retries and
// storage are the transport's.
class Transport {
public:
    virtual ~Transport() = default;
    virtual void send(const Envelope& envelope) = 0;
    // For an envelope the caller holds the only copy of: like send(), but
    // it is kept where a later start finds it before this returns (file
    // I/O on the calling thread), true then. False when this transport
    // keeps nothing across starts, or could not: it is then only sent.
    virtual bool sendStored(const Envelope& envelope) {
        send(envelope);
        return false;
    }
    // Waits up to the timeout for what was sent so far to be delivered.
    virtual bool flush(double timeoutSeconds) = 0;
};

using TransportPtr = std::shared_ptr<Transport>;

}  // namespace nvk::sentry
