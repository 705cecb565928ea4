#include "nvk/ScreenReaderSetting.h"

#include <gio/gio.h>

namespace nvk {

ScreenReaderSetting::ScreenReaderSetting(NotificationCenter& center, const std::string& schemaId, std::string key)
    : center_(center), key_(std::move(key)) {
    // Looked up first: g_settings_new() aborts the process on a missing schema.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId.c_str(), TRUE);
    if (!schema) return;
    if (g_settings_schema_has_key(schema, key_.c_str())) {
        settings_ = g_settings_new_full(schema, nullptr, nullptr);
        const std::string signal = "changed::" + key_;
        handler_ = g_signal_connect(settings_, signal.c_str(), G_CALLBACK(&ScreenReaderSetting::changed), this);
    }
    g_settings_schema_unref(schema);
}

ScreenReaderSetting::~ScreenReaderSetting() {
    if (!settings_) return;
    g_signal_handler_disconnect(settings_, handler_);
    g_object_unref(settings_);
}

bool ScreenReaderSetting::isEnabled() const { return settings_ && g_settings_get_boolean(settings_, key_.c_str()); }

void ScreenReaderSetting::changed(GSettings*, const char*, void* self) {
    static_cast<ScreenReaderSetting*>(self)->center_.post(kDidChangeNotification);
}

}  // namespace nvk
