/*
 * Gives the tests a way to lock the default keyring collection over D-Bus and to observe unlock
 * and prompt calls on the session bus. Requests go out on the shared session connection, while
 * PromptWatch listens on a private one that it turns into a bus monitor. The filter passes what it
 * sees to record() on a worker thread, and calls() reads it on the test's thread, with a mutex and
 * a condition variable between them. Failures surface as std::runtime_error.
 */
#include "SecretServiceTestSupport.h"

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace nvk::test_support {

namespace {

constexpr const char* kSecrets = "org.freedesktop.secrets";
constexpr const char* kSecretsPath = "/org/freedesktop/secrets";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
// Bounds each call made through call(), so a service that hangs fails the test instead of blocking
// it.
constexpr int kCallTimeoutMs = 5000;

// Takes ownership of error, which may be null; its text is copied into the message before it is
// freed.
[[noreturn]] void fail(const char* what, GError* error) {
    std::string message = std::string(what) + ": " + (error ? error->message : "no answer");
    if (error) g_error_free(error);
    throw std::runtime_error(message);
}

// Returns a reference to the connection GIO shares across the process. The caller must unref it
// and must not close it.
GDBusConnection* sessionBus() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) fail("no session bus", error);
    return bus;
}

// Returns a reply the caller must unref, and never null. A reply that does not match replyType
// counts as an error; a null replyType accepts any.
GVariant* call(GDBusConnection* bus, const char* destination, const char* path, const char* interface,
               const char* method, GVariant* parameters, const GVariantType* replyType) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, destination, path, interface, method, parameters, replyType,
                                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!reply) fail(method, error);
    return reply;
}

// Runs on the monitor connection's worker thread. Monitored calls and
// signals are consumed here: a monitor must never answer them.
GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    // Outgoing messages must pass, or the BecomeMonitor request itself would never leave. Replies
    // pass below for the same reason: the constructor is waiting for one.
    if (!incoming) return message;
    const auto type = g_dbus_message_get_message_type(message);
    if (type != G_DBUS_MESSAGE_TYPE_METHOD_CALL && type != G_DBUS_MESSAGE_TYPE_SIGNAL) return message;
    if (type == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
        // The interface is an optional field of a D-Bus method call, and a string_view must not be
        // built from null.
        const char* interfaceName = g_dbus_message_get_interface(message);
        const char* memberName = g_dbus_message_get_member(message);
        const std::string_view interface = interfaceName ? interfaceName : "";
        const std::string_view member = memberName ? memberName : "";
        auto* watch = static_cast<PromptWatch*>(data);
        // Unlock counts only on the service interface, whereas any member of the Prompt interface
        // is recorded.
        if ((interface == kServiceInterface && member == "Unlock") || interface == "org.freedesktop.Secret.Prompt") {
            watch->record(std::string(interface) + "." + std::string(member), {});
        } else if (interface == "org.freedesktop.DBus" && member == "NameHasOwner") {
            GVariant* body = g_dbus_message_get_body(message);
            const gchar* name = nullptr;
            // Checks the type first because g_variant_get must not be given a format that does not
            // fit. The name points into the message, so it has to be copied before the unref
            // below.
            if (body && g_variant_is_of_type(body, G_VARIANT_TYPE("(s)"))) g_variant_get(body, "(&s)", &name);
            if (name) watch->record({}, name);
        }
    }
    // The filter owns the message it was given: returning null drops it, so its reference must be
    // released here.
    g_object_unref(message);
    return nullptr;
}

}  // namespace

// Tests for presence only: the variable counts even when set to an empty value.
bool throwawayKeyringPresent() { return std::getenv("NVK_KEYCHAIN_REAL_SERVICE") != nullptr; }

void lockDefaultCollection() {
    GDBusConnection* bus = sessionBus();
    GVariant* alias = call(bus, kSecrets, kSecretsPath, kServiceInterface, "ReadAlias", g_variant_new("(s)", "default"),
                           G_VARIANT_TYPE("(o)"));
    const gchar* path = nullptr;
    // Borrows the path from alias, which therefore stays referenced until the Lock call has used
    // it.
    g_variant_get(alias, "(&o)", &path);
    const gchar* paths[] = {path, nullptr};
    GVariant* locked = call(bus, kSecrets, kSecretsPath, kServiceInterface, "Lock", g_variant_new("(^ao)", paths),
                            G_VARIANT_TYPE("(aoo)"));
    const gchar* prompt = nullptr;
    GVariantIter* lockedPaths = nullptr;
    g_variant_get(locked, "(ao&o)", &lockedPaths, &prompt);
    // Success means that exactly one object was locked and the prompt path is "/", the service's
    // way of saying no prompt is needed. Worked out before the unref, since prompt points into the
    // reply.
    const bool done = g_variant_iter_n_children(lockedPaths) == 1 && std::string_view(prompt) == "/";
    g_variant_iter_free(lockedPaths);
    g_variant_unref(locked);
    g_variant_unref(alias);
    g_object_unref(bus);
    if (!done) throw std::runtime_error("the service did not lock the default collection");
}

PromptWatch::PromptWatch() {
    // Stored before the filter is added, since record() may run on the worker thread from then on.
    built_.store(true, std::memory_order_release);
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address) throw std::runtime_error("no session bus address");
    GError* error = nullptr;
    // A monitor connection can no longer send, so this must be a private connection and not the
    // shared one that calls() and the tests need.
    monitor_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!monitor_) fail("no monitor connection", error);
    // Installed before BecomeMonitor, so that no monitored call slips through to GIO's normal
    // handling and gets answered.
    filter_ = g_dbus_connection_add_filter(monitor_, filter, this, nullptr);
    // An empty rule list asks the monitor for every message.
    const gchar* noRules[] = {nullptr};
    GVariant* reply = call(monitor_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus.Monitoring", "BecomeMonitor", g_variant_new("(^asu)", noRules, 0u),
                           nullptr);
    g_variant_unref(reply);
}

PromptWatch::~PromptWatch() {
    g_dbus_connection_remove_filter(monitor_, filter_);
    // Closing is right for this private connection; the shared one is only ever unreferenced.
    g_dbus_connection_close_sync(monitor_, nullptr, nullptr);
    g_object_unref(monitor_);
}

// Either argument may be empty and is then skipped. The wake-up is for calls(), which may be
// waiting for its marker.
void PromptWatch::record(std::string call, std::string marker) {
    (void)built_.load(std::memory_order_acquire);
    std::lock_guard lock(mutex_);
    if (!call.empty()) calls_.push_back(std::move(call));
    if (!marker.empty()) markers_.insert(std::move(marker));
    changed_.notify_all();
}

std::vector<std::string> PromptWatch::calls() {
    // The bus routes messages in order: once the monitor has seen a marker
    // sent now, it has seen everything sent before it.
    std::string marker;
    {
        std::lock_guard lock(mutex_);
        // The number makes each marker new ("...marker1", then "...marker2"), so one left in
        // markers_ by an earlier call cannot end the wait early. The mutex is released before the
        // bus call, as record() needs it to make progress.
        marker = "nvk.prompt.watch.marker" + std::to_string(++nextMarker_);
    }
    GDBusConnection* bus = sessionBus();
    // Whether the name has an owner does not matter; the query merely carries the marker past the
    // monitor.
    GVariant* reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", g_variant_new("(s)", marker.c_str()), G_VARIANT_TYPE("(b)"));
    g_variant_unref(reply);
    g_object_unref(bus);
    std::unique_lock lock(mutex_);
    // The predicate also covers a marker that arrived before the wait began.
    if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return markers_.contains(marker); })) {
        throw std::runtime_error("the bus monitor saw nothing");
    }
    // Copied under the lock. The list is not cleared, so a later call returns these entries again.
    return calls_;
}

}  // namespace nvk::test_support
