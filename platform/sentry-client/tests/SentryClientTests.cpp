/*
 * Drives the client through its public calls and checks what reaches a recording transport instead
 * of the network. Most tests start a client with started(), adjust its options, act on it and then
 * read back the parsed payloads. They read straight after the call, without waiting, so they rely
 * on the client handing envelopes to a supplied transport before it returns. The DSN and envelope
 * tests need no client and exercise parsing and serializing directly.
 */
#include "RecordingTransport.h"
#include "nvk/SentryDsn.h"
#include "nvk/SentrySDK.h"

#include <gtest/gtest.h>

namespace sentry_client_tests {

using namespace nvk::sentry;
using nvk::test_support::RecordingTransport;

constexpr const char* kDsn = "https://0123456789abcdef0123456789abcdef@ingest.example.test/1234567890123456";

struct Started {
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
    std::shared_ptr<Client> client;
};

Started started(const std::function<void(Options&)>& configure = {}) {
    Started s;
    Options options;
    options.dsn = kDsn;
    options.releaseName = "app@1.0+7";
    options.environment = "production-macos";
    // The client and the test share this one transport, so the test can read what the client sent.
    options.transport = s.transport;
    // Runs after the defaults so that a test can replace them, as the DSN cases do. The check is
    // needed because calling an empty std::function throws.
    if (configure) configure(options);
    s.client = Client::start(std::move(options));
    return s;
}

TEST(SentryClientTests, DsnsAreReadOrRefused) {
    const auto dsn = Dsn::parse(kDsn);
    ASSERT_TRUE(dsn);
    EXPECT_EQ(dsn->publicKey, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(dsn->envelopeEndpoint(), "https://ingest.example.test/api/1234567890123456/envelope/");
    // The last path segment is the project and whatever stands before it stays as a prefix:
    // /prefix/42 becomes /prefix/api/42/envelope/. The port is kept too.
    EXPECT_EQ(Dsn::parse("https://k@127.0.0.1:8443/prefix/42")->envelopeEndpoint(),
              "https://127.0.0.1:8443/prefix/api/42/envelope/");
    // Each entry pairs an address with the exact reason it must give, so a change in the wording
    // or in the order of the checks shows up here.
    const std::pair<const char*, const char*> refused[] = {
        {"ingest.example.test/1", "The crash-reporting address is not a URL"},
        // Reports, breadcrumbs and the user's id would go in clear text.
        {"http://k@127.0.0.1:8443/prefix/42", "The crash-reporting address is not an https address"},
        {"http://0123456789abcdef@ingest.example.test/1", "The crash-reporting address is not an https address"},
        {"HTTP://k@host/1", "The crash-reporting address is not an https address"},
        {"ftp://k@host/1", "The crash-reporting address is not an https address"},
        {"ws://k@host/1", "The crash-reporting address is not an https address"},
        {"https://ingest.example.test/1", "The crash-reporting address names no public key"},
        {"https://:secret@host/1", "The crash-reporting address names no public key"},
        {"https://k@host/", "The crash-reporting address names no project"},
        {"https://k@host", "The crash-reporting address names no project"},
        {"https://k@host/1?x=1", "The crash-reporting address holds a character it may not"},
        {"https://k\"x@host/1", "The crash-reporting address holds a character it may not"},
        {"https://k@ho st/1", "The crash-reporting address holds a character it may not"},
    };
    for (const auto& [text, reason] : refused) {
        // Names the address in any failure below, since the cases share the same lines of code.
        SCOPED_TRACE(text);
        std::string why;
        EXPECT_FALSE(Dsn::parse(text, &why));
        EXPECT_EQ(why, reason);
    }
}

TEST(SentryClientTests, EnvelopesCarryOneItemWithItsLength) {
    // The payload holds a backslash and an n, not a real line break, and has to come back byte for
    // byte.
    Envelope envelope{"abc", {EnvelopeItem{"event", "{\"a\":\"line\\nbreak\"}"}}};
    const std::string bytes = envelope.serialized(Dsn::parse(kDsn));
    // The envelope's own header is the first line, so everything up to the first line break must
    // parse by itself.
    const auto firstLine = nlohmann::json::parse(bytes.substr(0, bytes.find('\n')));
    EXPECT_EQ(firstLine["event_id"], "abc");
    EXPECT_EQ(firstLine["dsn"], kDsn);
    const auto back = Envelope::parse(bytes);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->items.size(), 1u);
    EXPECT_EQ(back->items[0].type, "event");
    EXPECT_EQ(back->items[0].payload, envelope.items[0].payload);
    // An event item is written when the envelope is.
    auto event = std::make_shared<Event>();
    event->message = "later";
    // The payload is left empty and the event is passed along instead, so the text "later" can
    // only come from serializing the event at this point.
    const auto deferred = Envelope::parse(Envelope{event->eventId, {EnvelopeItem{"event", {}, event}}}.serialized({}));
    EXPECT_EQ(nlohmann::json::parse(deferred->items.at(0).payload)["message"]["formatted"], "later");
    EXPECT_FALSE(Envelope::parse("not json\n"));
}

TEST(SentryClientTests, AClientWithoutAUsableDsnSendsNothing) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"not a dsn", "The crash-reporting address is not a URL"},
        {"http://0123456789abcdef@ingest.example.test/1", "The crash-reporting address is not an https address"},
    };
    for (const auto& [dsn, error] : cases) {
        SCOPED_TRACE(dsn);
        // A DSN that cannot be used still gives a client object, so callers need no null check. It
        // reports itself disabled and keeps the reason.
        auto s = started([&](Options& o) { o.dsn = dsn; });
        EXPECT_FALSE(s.client->isEnabled());
        EXPECT_EQ(s.client->configurationError(), error);
        s.client->setUser(User{.userId = "user-1"});
        EXPECT_EQ(s.client->capture(Event{}), "");
        s.client->addBreadcrumb(Breadcrumb{});
        // The disabled client does not collect a trail either: the breadcrumb added just before is
        // not in its scope.
        EXPECT_TRUE(s.client->scopeSnapshot().breadcrumbs().empty());
        // A span is returned even here, so code that times its work can call finish() without
        // asking whether reporting is on.
        auto transaction = s.client->startTransaction("t", "op");
        transaction->finish();
        EXPECT_TRUE(s.transport->envelopes().empty());
    }
    EXPECT_EQ(started().client->configurationError(), "");
}

TEST(SentryClientTests, EventsCarryTheScopeAndTheFilteredTrail) {
    auto s = started([](Options& o) {
        // Five breadcrumbs against a limit of three must leave c2, c3 and c4.
        o.maxBreadcrumbs = 3;
        o.beforeBreadcrumb = [](Breadcrumb b) -> std::optional<Breadcrumb> {
            if (b.type == "navigation") return std::nullopt;
            return b;
        };
    });
    for (int i = 0; i < 5; ++i) s.client->addBreadcrumb(Breadcrumb{Level::info, "c" + std::to_string(i)});
    // The filter has to run before the breadcrumb is stored. Otherwise this one would push out c2
    // and the trail would begin at c3.
    s.client->addBreadcrumb(Breadcrumb{Level::info, "nav", "navigation"});
    s.client->configureScope([](Scope& scope) {
        scope.setTagValue("true", "z.flag.a");
        scope.setUser(User{"u1", {{"account_id", "acc"}}});
    });

    Event event;
    event.message = "boom";
    event.logger = "installer";
    event.extra = {{"error", "bad"}};
    // The callback changes the scope for this capture alone, so the user becomes "other" here and
    // is "u1" again for the next event.
    const std::string id = s.client->capture(event, [](Scope& scope) { scope.setUser(User{"other", {}}); });
    EXPECT_EQ(id, event.eventId);
    s.client->capture(Event{});

    const auto events = s.transport->payloads("event");
    // Ends the test on a wrong count, because indexing a missing element below would be undefined.
    ASSERT_EQ(events.size(), 2u);
    const auto& first = events[0];
    EXPECT_EQ(first["message"]["formatted"], "boom");
    EXPECT_EQ(first["logger"], "installer");
    EXPECT_EQ(first["extra"]["error"], "bad");
    EXPECT_EQ(first["tags"]["z.flag.a"], "true");
    EXPECT_EQ(first["user"]["id"], "other");
    EXPECT_EQ(first["release"], "app@1.0+7");
    EXPECT_EQ(first["environment"], "production-macos");
    const auto& trail = first["breadcrumbs"]["values"];
    ASSERT_EQ(trail.size(), 3u);
    EXPECT_EQ(trail[0]["category"], "c2");
    EXPECT_EQ(trail[2]["category"], "c4");
    // The event's own scope change stays with that event.
    EXPECT_EQ(events[1]["user"]["id"], "u1");
    EXPECT_EQ(events[1]["user"]["data"]["account_id"], "acc");
}

TEST(SentryClientTests, TextThatIsNotUtf8IsSentReplaced) {
    auto s = started();
    Event event;
    // The byte 0xFF occurs nowhere in valid UTF-8. It comes out as U+FFFD, whose three bytes are
    // EF BF BD, and the text around it survives.
    event.message = std::string("bad \xff byte");
    s.client->capture(event);
    EXPECT_EQ(s.transport->payloads("event").at(0)["message"]["formatted"], "bad \xEF\xBF\xBD byte");
}

TEST(SentryClientTests, ExceptionsAreCapturedAsHandledErrors) {
    auto s = started();
    s.client->capture(nvk::NSException{"NSInvalidArgumentException", "bad", {0x10, 0x20}});
    const auto exception = s.transport->payloads("event").at(0)["exception"]["values"][0];
    EXPECT_EQ(exception["type"], "NSInvalidArgumentException");
    EXPECT_EQ(exception["value"], "bad");
    EXPECT_EQ(exception["mechanism"]["handled"], true);
    // The addresses went in as 0x10, 0x20 and are sent in reverse, so 0x20 comes first.
    EXPECT_EQ(exception["stacktrace"]["frames"][0]["instruction_addr"], "0x20");
}

TEST(SentryClientTests, SampledTransactionsCarryTheirFinishedChildren) {
    auto s = started([](Options& o) {
        o.tracesSampleRate = 0.5;
        // A fixed draw makes sampling predictable: 0.25 is below the rate of 0.5, so the
        // transaction is sent.
        o.random = [] { return 0.25; };
    });
    auto transaction = s.client->startTransaction("download", "http.client");
    transaction->setOrigin("installer");
    auto child = transaction->startChild("write");
    auto grandchild = child->startChild("fsync");
    // The grandchild ends before its parent, and spans are listed in the order they finish: fsync
    // first, then write.
    grandchild->finish(SpanStatus::cancelled);
    child->finish(SpanStatus::internalError);
    // Still open when its transaction ends, so its record is dropped and only two spans are sent.
    auto late = transaction->startChild("late");
    transaction->finish(SpanStatus::aborted);
    late->finish();
    transaction->finish(SpanStatus::ok);  // a second finish does nothing

    const auto sent = s.transport->payloads("transaction");
    ASSERT_EQ(sent.size(), 1u);
    const auto& trace = sent[0]["contexts"]["trace"];
    EXPECT_EQ(sent[0]["transaction"], "download");
    EXPECT_EQ(trace["op"], "http.client");
    // The first finish decides: "aborted" stays although finish(ok) is called later.
    EXPECT_EQ(trace["status"], "aborted");
    EXPECT_EQ(trace["origin"], "installer");
    const auto& spans = sent[0]["spans"];
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0]["op"], "fsync");
    EXPECT_EQ(spans[0]["status"], "cancelled");
    // The grandchild reports to the root directly but still names the write span as its parent, so
    // the tree can be rebuilt from the flat list.
    EXPECT_EQ(spans[0]["parent_span_id"], spans[1]["span_id"]);
    EXPECT_EQ(spans[1]["status"], "internal_error");
    EXPECT_EQ(spans[1]["parent_span_id"], trace["span_id"]);
    EXPECT_EQ(spans[1]["trace_id"], trace["trace_id"]);
}

TEST(SentryClientTests, SamplingDecidesWhichTransactionsAreSent) {
    struct Case {
        std::optional<double> rate;
        double draw;
        SampleDecision parent;
        bool sent;
    };
    // Without a parent's decision the draw must be strictly below the rate: 0.49 against 0.5 is
    // sent, 0.5 against 0.5 is not, and with no rate set even a draw of 0.0 is not. A parent's
    // decision overrides both: yes is sent at rate 0.0, and no is held back at rate 1.0 with a
    // draw of 0.0.
    const Case cases[] = {
        {std::nullopt, 0.0, SampleDecision::undecided, false}, {0.5, 0.5, SampleDecision::undecided, false},
        {0.5, 0.49, SampleDecision::undecided, true},          {1.0, 0.999, SampleDecision::undecided, true},
        {0.0, 0.0, SampleDecision::yes, true},                 {1.0, 0.0, SampleDecision::no, false},
    };
    for (const auto& c : cases) {
        auto s = started([&](Options& o) {
            o.tracesSampleRate = c.rate;
            o.random = [draw = c.draw] { return draw; };
        });
        TransactionContext context{"t", "op"};
        context.parentSampled = c.parent;
        s.client->startTransaction(context)->finish();
        EXPECT_EQ(s.transport->payloads("transaction").size(), c.sent ? 1u : 0u) << c.draw;
    }
}

}  // namespace sentry_client_tests
