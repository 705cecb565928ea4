/*
 * Runs a scripted HTTPS service on a loopback server: one route answers initialize requests from
 * gates, configs and layers set beforehand, the other takes event batches. Setters, readers and
 * route handlers meet in one shared state behind a mutex, with one condition variable for the
 * waits. A handler copies the settings it needs under the lock and then sleeps or answers without
 * it, so a slow answer blocks neither the setters nor other requests. Requests are recorded before
 * they are answered, so a test can wait for an arrival, change the script and know which answer is
 * affected.
 */
#include "FakeStatsigServer.h"

#include "nvk/StatsigWire.h"

#include <httplib.h>
#include "nvk/JSON.h"

namespace nvk::test {

// Shared by the server object and the route handlers, each of which keeps its own pointer to it.
// The mutex guards the other fields. Both it and the condition variable are mutable so that const
// code can lock and wait.
struct FakeStatsigServer::State {
    mutable std::mutex mutex;
    // Serves waits with different conditions (held requests, events, initialize requests, the
    // release), so wake-ups use notify_all: notify_one could wake a thread whose condition is
    // still false and leave the right one asleep.
    mutable std::condition_variable changed;
    nlohmann::json gates = nlohmann::json::object();
    nlohmann::json configs = nlohmann::json::object();
    nlohmann::json layers = nlohmann::json::object();
    std::int64_t time = 1700000000000;
    std::chrono::milliseconds initializeDelay{0};
    std::chrono::milliseconds eventDelay{0};
    int eventFailureStatus = 0;
    std::optional<std::string> eventRetryAfter;
    FakeStatsigAnswerBody eventAnswerBody = FakeStatsigAnswerBody::small;
    bool holdsEvents = false;
    // Handlers waiting in the hold right now, not a running total: it falls again as they are
    // released.
    std::size_t heldEventRequests = 0;
    int initializeFailureStatus = 0;
    std::string initializeBody;
    std::vector<std::string> initializeRequests;
    std::vector<std::string> eventBatches;
    // Both routes append here, so an index does not match one in the request lists: one initialize
    // request and one batch give two keys.
    std::vector<std::string> apiKeys;
    // Filled in step with eventNames: the same index in both is the same event.
    std::vector<std::string> events;
    std::vector<std::string> eventNames;

    // Does not lock: the caller must hold the mutex, which is not recursive. The values are stored
    // under hashed names, and "hash_used" tells the client which hash that is.
    std::string response() const {
        nlohmann::json body{{"feature_gates", gates},  {"dynamic_configs", configs}, {"layer_configs", layers},
                            {"has_updates", true},     {"time", time},               {"hash_used", "sha256"}};
        return body.dump();
    }
};

std::string FakeStatsigServer::authorityFile() { return LoopbackHTTPSServer::authorityFile(); }

FakeStatsigServer::FakeStatsigServer()
    : state_(std::make_shared<State>()), server_([this](httplib::Server& server) { addRoutes(server); }) {}

void FakeStatsigServer::addRoutes(httplib::Server& server) {
    // Copied into both handlers, which then share ownership of the state. The copy needs state_ to
    // be set already; it is, because it is declared before server_.
    auto state = state_;
    server.Post("/v1/initialize", [this, state](const httplib::Request& request, httplib::Response& response) {
        std::chrono::milliseconds delay;
        int failure = 0;
        std::string body;
        {
            // Everything the answer depends on is fixed here, before the delay. With a 40 ms
            // delay, a failure status set 10 ms after arrival changes the next answer, not this
            // one.
            std::lock_guard lock(state->mutex);
            state->initializeRequests.push_back(request.body);
            state->apiKeys.push_back(request.get_header_value("STATSIG-API-KEY"));
            delay = state->initializeDelay;
            failure = state->initializeFailureStatus;
            body = state->initializeBody.empty() ? state->response() : state->initializeBody;
        }
        state->changed.notify_all();
        // The sleep ends early when the server stops, so a long delay does not hold up the
        // shutdown.
        if (delay.count() > 0) server_.sleepUnlessStopped(delay);
        if (failure != 0) {
            response.status = failure;
            response.set_content("{}", "application/json");
            return;
        }
        response.set_content(body, "application/json");
    });
    server.Post("/v1/rgstr", [this, state](const httplib::Request& request, httplib::Response& response) {
        std::chrono::milliseconds delay;
        {
            std::lock_guard lock(state->mutex);
            // Only the delay is read on arrival. The other event settings are read after the delay
            // and the hold, so a test can still change the answer of a request being held.
            delay = state->eventDelay;
        }
        if (delay.count() > 0) server_.sleepUnlessStopped(delay);
        {
            std::unique_lock lock(state->mutex);
            if (state->holdsEvents) {
                ++state->heldEventRequests;
                state->changed.notify_all();
                // The wait gives up the mutex, so setters and other handlers go on meanwhile. The
                // condition is checked again on waking: a new hold set before then keeps this
                // request waiting.
                state->changed.wait(lock, [&] { return !state->holdsEvents; });
                --state->heldEventRequests;
            }
        }
        // Parsed without exceptions: a body that is not JSON gives a discarded value, fails the
        // is_object test below, and is recorded as a batch with no events.
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        int failure = 0;
        std::optional<std::string> retryAfter;
        auto answerBody = FakeStatsigAnswerBody::small;
        {
            std::lock_guard lock(state->mutex);
            failure = state->eventFailureStatus;
            retryAfter = state->eventRetryAfter;
            answerBody = state->eventAnswerBody;
            state->eventBatches.push_back(request.body);
            state->apiKeys.push_back(request.get_header_value("STATSIG-API-KEY"));
            // A batch's events go in under one lock, so a reader sees the whole batch or none of
            // it.
            if (body.is_object() && body.contains("events") && body["events"].is_array()) {
                for (const auto& event : body["events"]) {
                    state->events.push_back(event.dump());
                    // An event object without a name adds an empty string, which keeps the two
                    // lists the same length.
                    state->eventNames.push_back(event.value("eventName", ""));
                }
            }
        }
        state->changed.notify_all();
        // A status of 0 leaves the library's usual success status. The batch has been recorded
        // either way, so refused events also count in waitForEvents.
        if (failure != 0) response.status = failure;
        if (retryAfter) response.set_header("Retry-After", *retryAfter);
        switch (answerBody) {
            case FakeStatsigAnswerBody::small:
                response.set_content(failure != 0 ? R"({"success":false})" : R"({"success":true})", "application/json");
                break;
            case FakeStatsigAnswerBody::drip:
                // The library calls this again for each chunk until it returns false, which ends
                // the answer. Stopping is checked after the sleep, so a stop during the 400 ms
                // sends no further byte. At this pace 10 s bring about 25 bytes.
                response.set_chunked_content_provider("application/json", [this](std::size_t, httplib::DataSink& sink) {
                    server_.sleepUnlessStopped(std::chrono::milliseconds(400));
                    return !server_.isStopping() && sink.write(" ", 1);
                });
                break;
            case FakeStatsigAnswerBody::endless:
                response.set_chunked_content_provider("application/json", [this](std::size_t, httplib::DataSink& sink) {
                    // Built once and shared by all calls, since this provider runs without a
                    // pause.
                    static const std::string piece(64 * 1024, ' ');
                    return !server_.isStopping() && sink.write(piece.data(), piece.size());
                });
                break;
        }
    });
}

// Held requests are let go before the server stops, which waits for them.
FakeStatsigServer::~FakeStatsigServer() { releaseEvents(); }

void FakeStatsigServer::setEventFailureStatus(int status) {
    std::lock_guard lock(state_->mutex);
    state_->eventFailureStatus = status;
}

void FakeStatsigServer::setEventRetryAfter(std::optional<std::string> value) {
    std::lock_guard lock(state_->mutex);
    state_->eventRetryAfter = std::move(value);
}

void FakeStatsigServer::setEventAnswerBody(FakeStatsigAnswerBody body) {
    std::lock_guard lock(state_->mutex);
    state_->eventAnswerBody = body;
}

void FakeStatsigServer::holdEvents() {
    std::lock_guard lock(state_->mutex);
    state_->holdsEvents = true;
}

// The flag changes under the lock, so a handler between its check and its wait cannot miss the
// wake-up. Without a hold this does nothing, which lets the destructor call it unconditionally.
void FakeStatsigServer::releaseEvents() {
    {
        std::lock_guard lock(state_->mutex);
        state_->holdsEvents = false;
    }
    state_->changed.notify_all();
}

bool FakeStatsigServer::waitForHeldEventRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->heldEventRequests >= count; });
}

std::string FakeStatsigServer::baseURL() const { return server_.url(""); }

// Stored under the hashed name, so setting the same name again replaces the gate.
void FakeStatsigServer::setGate(const std::string& name, bool value, const std::string& ruleID) {
    const auto hashed = statsigHashedName(name);
    std::lock_guard lock(state_->mutex);
    state_->gates[hashed] = {{"name", hashed}, {"value", value}, {"rule_id", ruleID}, {"secondary_exposures", nlohmann::json::array()}};
}

// Throws the JSON library's parse error if valueJSON is not JSON text.
void FakeStatsigServer::setConfig(const std::string& name, const std::string& valueJSON, const std::string& ruleID) {
    const auto hashed = statsigHashedName(name);
    std::lock_guard lock(state_->mutex);
    state_->configs[hashed] = {{"name", hashed},
                               {"value", nlohmann::json::parse(valueJSON)},
                               {"rule_id", ruleID},
                               {"group_name", "group"},
                               {"is_experiment_active", true},
                               {"is_user_in_experiment", true}};
}

// The layer's own name is hashed, but the allocated experiment's name is sent as given. valueJSON
// must parse, as for setConfig.
void FakeStatsigServer::setLayer(const std::string& name, const std::string& valueJSON,
                                 const std::string& allocatedExperiment,
                                 const std::vector<std::string>& explicitParameters) {
    const auto hashed = statsigHashedName(name);
    std::lock_guard lock(state_->mutex);
    state_->layers[hashed] = {{"name", hashed},
                              {"value", nlohmann::json::parse(valueJSON)},
                              {"rule_id", "layer_rule"},
                              {"allocated_experiment_name", allocatedExperiment},
                              {"explicit_parameters", explicitParameters}};
}

// Goes back to empty objects rather than null, so the answer keeps its three maps. Delays,
// statuses, the raw body, the time and the records stay.
void FakeStatsigServer::clearValues() {
    std::lock_guard lock(state_->mutex);
    state_->gates = nlohmann::json::object();
    state_->configs = nlohmann::json::object();
    state_->layers = nlohmann::json::object();
}

// The time does not advance by itself: answers repeat this value until it is set again.
void FakeStatsigServer::setEvaluationTime(std::int64_t millisecondsSince1970) {
    std::lock_guard lock(state_->mutex);
    state_->time = millisecondsSince1970;
}

void FakeStatsigServer::setInitializeDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(state_->mutex);
    state_->initializeDelay = delay;
}

void FakeStatsigServer::setEventDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(state_->mutex);
    state_->eventDelay = delay;
}

// Takes precedence over a raw body set with setInitializeBody: the failing answer is "{}".
void FakeStatsigServer::setInitializeFailureStatus(int status) {
    std::lock_guard lock(state_->mutex);
    state_->initializeFailureStatus = status;
}

void FakeStatsigServer::setInitializeBody(std::string body) {
    std::lock_guard lock(state_->mutex);
    state_->initializeBody = std::move(body);
}

// This and the readers below return copies, so a caller can go through one while handlers append.
std::vector<std::string> FakeStatsigServer::initializeRequests() const {
    std::lock_guard lock(state_->mutex);
    return state_->initializeRequests;
}

std::vector<std::string> FakeStatsigServer::eventBatches() const {
    std::lock_guard lock(state_->mutex);
    return state_->eventBatches;
}

std::vector<std::string> FakeStatsigServer::apiKeys() const {
    std::lock_guard lock(state_->mutex);
    return state_->apiKeys;
}

std::vector<std::string> FakeStatsigServer::events() const {
    std::lock_guard lock(state_->mutex);
    return state_->events;
}

std::vector<std::string> FakeStatsigServer::eventNames() const {
    std::lock_guard lock(state_->mutex);
    return state_->eventNames;
}

// Counts from the server's start, not from this call: after 4 events, waiting for 2 more means a
// count of 6. False means the timeout passed first.
bool FakeStatsigServer::waitForEvents(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->events.size() >= count; });
}

// Returns once the request is recorded, which is before its delay and its answer.
bool FakeStatsigServer::waitForInitializeRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->initializeRequests.size() >= count; });
}

// Ignores a raw body, delay or failure status, so a test can take this text, alter it and pass it
// to setInitializeBody.
std::string FakeStatsigServer::initializeResponse() const {
    std::lock_guard lock(state_->mutex);
    return state_->response();
}

}  // namespace nvk::test
