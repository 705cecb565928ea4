#include "nvk/TitleBarDoubleClickSetting.h"

#include <gio/gio.h>

namespace nvk {

namespace {
TitleBarDoubleClickSetting::Reader& reader() {
    static auto* r = new TitleBarDoubleClickSetting::Reader();
    return *r;
}
}  // namespace

std::optional<std::string> TitleBarDoubleClickSetting::action() {
    if (reader()) return reader()();
    return desktopAction();
}

void TitleBarDoubleClickSetting::setReader(Reader r) { reader() = std::move(r); }

std::string TitleBarDoubleClickSetting::platformValue(const std::string& desktopChoice) {
    if (desktopChoice == "toggle-maximize") return "Maximize";
    if (desktopChoice == "minimize") return "Minimize";
    return desktopChoice;
}

std::optional<std::string> TitleBarDoubleClickSetting::desktopAction(const std::string& schemaId, const std::string& key) {
    // Looked up first: g_settings_new() aborts the process on a missing schema.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return std::nullopt;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId.c_str(), TRUE);
    if (!schema) return std::nullopt;
    std::optional<std::string> value;
    if (g_settings_schema_has_key(schema, key.c_str())) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        // An enumerated key reads as its nick.
        gchar* text = g_settings_get_string(settings, key.c_str());
        if (text) value = platformValue(text);
        g_free(text);
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return value;
}

}  // namespace nvk
