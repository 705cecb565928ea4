#include "nvk/DesktopAppearance.h"

#include "nvk/NSApplication.h"

#include <gio/gio.h>

#include <cstring>

namespace nvk {

DesktopAppearance::DesktopAppearance(std::shared_ptr<NSApplication> application, const std::string& schemaId,
                                     std::string key)
    : application_(application), key_(std::move(key)) {
    // Looked up first: g_settings_new() aborts the process on a missing schema.
    if (GSettingsSchemaSource* source = g_settings_schema_source_get_default()) {
        if (GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId.c_str(), TRUE)) {
            if (g_settings_schema_has_key(schema, key_.c_str())) {
                settings_ = g_settings_new_full(schema, nullptr, nullptr);
                const std::string signal = "changed::" + key_;
                handler_ = g_signal_connect(settings_, signal.c_str(), G_CALLBACK(&DesktopAppearance::changed), this);
            }
            g_settings_schema_unref(schema);
        }
    }
    if (application) application->setEffectiveAppearance(appearance());
}

DesktopAppearance::~DesktopAppearance() {
    if (!settings_) return;
    g_signal_handler_disconnect(settings_, handler_);
    g_object_unref(settings_);
}

NSAppearance DesktopAppearance::appearance() const {
    if (!settings_) return NSAppearance::aqua();
    // An enumeration key; reading it as a string gives the nick.
    gchar* value = g_settings_get_string(settings_, key_.c_str());
    const bool dark = value && std::strcmp(value, "prefer-dark") == 0;
    g_free(value);
    return dark ? NSAppearance::darkAqua() : NSAppearance::aqua();
}

DesktopAppearance& DesktopAppearance::shared() {
    static auto* desktop = new DesktopAppearance(NSApplication::shared());
    return *desktop;
}

void DesktopAppearance::changed(GSettings*, const char*, void* self) {
    auto* desktop = static_cast<DesktopAppearance*>(self);
    if (auto app = desktop->application_.lock()) app->setEffectiveAppearance(desktop->appearance());
}

}  // namespace nvk
