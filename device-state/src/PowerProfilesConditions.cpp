// Low-power mode from the power-profiles daemon (a runtime service: absent
// daemon or bus means "off", never an error).

#include <gio/gio.h>

#include <map>
#include <memory>
#include <vector>

#include "nvk/ContainedCall.h"
#include "nvk/DeviceConditions.h"

namespace nvk {

namespace {

// Mirrors the daemon's active profile into lowPower_ through an asynchronously created D-Bus
// proxy. start() requests the proxy, proxyReady() stores it and connects the change signal, and
// both that callback and propertiesChanged() go through refresh(), which reads the cached property
// and notifies observers on a change. start() must be called once a shared_ptr owns the object,
// because the pending request keeps only a weak reference to it.
class PowerProfilesConditions final : public DeviceConditions,
                                      public std::enable_shared_from_this<PowerProfilesConditions> {
public:
    ~PowerProfilesConditions() override {
        // Cancelling does not suppress the callback: GIO still delivers it later, and proxyReady()
        // then frees the weak handle and returns.
        if (cancellable_) {
            g_cancellable_cancel(cancellable_);
            g_object_unref(cancellable_);
        }
        if (proxy_) {
            // The handlers were connected with the token as their data, so this finds them. It has
            // to happen here, before token_ is destroyed with the members, since something else
            // may still hold the proxy.
            g_signal_handlers_disconnect_by_data(proxy_, token_.get());
            g_object_unref(proxy_);
        }
    }

    void start() {
        cancellable_ = g_cancellable_new();
        // Proxies hold a weak handle: a reply after this object went is dropped.
        auto* weak = new std::weak_ptr<PowerProfilesConditions>(weak_from_this());
        // The flag keeps proxy creation from launching the daemon. The call returns at once, so
        // low power reads as off until the reply arrives.
        g_dbus_proxy_new_for_bus(G_BUS_TYPE_SYSTEM, G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START, nullptr,
                                 "net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "net.hadess.PowerProfiles",
                                 cancellable_, contained<&PowerProfilesConditions::proxyReady>(), weak);
    }

    ThermalState thermalState() const override { return ThermalState::nominal; }
    bool isLowPowerModeEnabled() const override { return lowPower_; }

    Observation observe(Observer observer) override {
        const std::uint64_t id = nextId_++;
        observers_[id] = std::move(observer);
        std::weak_ptr<PowerProfilesConditions> weak = weak_from_this();
        return std::shared_ptr<void>(new char(0), [weak, id](void* token) {
            delete static_cast<char*>(token);
            // The handle can outlive the provider, in which case there is no map left to erase
            // from.
            if (auto self = weak.lock()) self->observers_.erase(id);
        });
    }

private:
    static void proxyReady(GObject*, GAsyncResult* result, gpointer data) {
        // Takes back ownership of the handle allocated in start(), so it is freed on each path out
        // of here.
        std::unique_ptr<std::weak_ptr<PowerProfilesConditions>> weak(
            static_cast<std::weak_ptr<PowerProfilesConditions>*>(data));
        GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, nullptr);
        auto self = weak->lock();
        // Either side can be missing: the provider may have gone, or creation may have failed or
        // been cancelled. A proxy without a provider is released here because nobody else would do
        // it.
        if (!self || !proxy) {
            if (proxy) g_object_unref(proxy);
            return;
        }
        self->proxy_ = proxy;
        g_signal_connect(proxy, "g-properties-changed", G_CALLBACK(contained<&PowerProfilesConditions::propertiesChanged>()),
                         self->token_.get());
        // The signal reports later changes only, so the current profile has to be read once by
        // hand.
        self->refresh();
    }

    static void propertiesChanged(GDBusProxy* proxy, GVariant*, GStrv, gpointer data) {
        auto* self = static_cast<Token*>(data)->owner;
        if (self && self->proxy_ == proxy) self->refresh();
    }

    void refresh() {
        // False is the answer for a missing property or one that is not a string. "power-saver"
        // gives true, while "balanced" gives false.
        bool lowPower = false;
        if (GVariant* value = g_dbus_proxy_get_cached_property(proxy_, "ActiveProfile")) {
            if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
                lowPower = isPowerSaverProfile(g_variant_get_string(value, nullptr));
            }
            g_variant_unref(value);
        }
        if (lowPower == lowPower_) return;
        lowPower_ = lowPower;
        // Observers may release their observations while running, which erases from observers_;
        // the loop walks a copy so its iterators stay valid.
        std::vector<Observer> observers;
        for (auto& [id, o] : observers_) observers.push_back(o);
        for (auto& o : observers) o();
    }

    // What the signal handler is connected with; disconnected before this
    // object goes.
    struct Token {
        PowerProfilesConditions* owner;
    };
    std::unique_ptr<Token> token_ = std::make_unique<Token>(Token{this});
    GCancellable* cancellable_ = nullptr;
    GDBusProxy* proxy_ = nullptr;
    bool lowPower_ = false;
    std::map<std::uint64_t, Observer> observers_;
    std::uint64_t nextId_ = 0;
};

}  // namespace

std::shared_ptr<DeviceConditions> makePowerProfilesDeviceConditions() {
    auto conditions = std::make_shared<PowerProfilesConditions>();
    conditions->start();
    return conditions;
}

}  // namespace nvk
