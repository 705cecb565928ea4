/*
 * Reads one GSettings key and runs a callback when it changes. Without the schema or the key no
 * settings object is made, and the readers answer false or nothing.
 */
#include "nvk/DesktopSettingKey.h"

#include <gio/gio.h>

#include <utility>

#include "nvk/ContainedCall.h"

namespace nvk {

DesktopSettingKey::DesktopSettingKey(const std::string& schemaId, std::string key, std::function<void()> onChange)
    : key_(std::move(key)), onChange_(std::move(onChange)) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId.c_str(), TRUE);
    if (!schema) return;
    // GLib ends the program over a missing schema or key, so both are looked up before anything is
    // created or read.
    if (g_settings_schema_has_key(schema, key_.c_str())) {
        settings_ = g_settings_new_full(schema, nullptr, nullptr);
        if (onChange_) {
            // The detail after the colons narrows the signal to this one key.
            const std::string signal = "changed::" + key_;
            handler_ = g_signal_connect(settings_, signal.c_str(), G_CALLBACK(contained<&DesktopSettingKey::changed>()), this);
        }
    }
    g_settings_schema_unref(schema);
}

DesktopSettingKey::~DesktopSettingKey() {
    if (!settings_) return;
    // The handler carries a raw this pointer, so it must go before this object does.
    if (handler_) g_signal_handler_disconnect(settings_, handler_);
    g_object_unref(settings_);
}

bool DesktopSettingKey::boolValue() const { return settings_ && g_settings_get_boolean(settings_, key_.c_str()); }

std::optional<std::string> DesktopSettingKey::stringValue() const {
    if (!settings_) return std::nullopt;
    gchar* text = g_settings_get_string(settings_, key_.c_str());
    if (!text) return std::nullopt;
    std::string value(text);
    g_free(text);
    return value;
}

void DesktopSettingKey::changed(GSettings*, const char*, void* self) { static_cast<DesktopSettingKey*>(self)->onChange_(); }

}  // namespace nvk
