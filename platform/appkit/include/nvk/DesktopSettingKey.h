#pragma once
// One key of a desktop GSettings schema, when the schema is installed and
// has that key (looked up first: g_settings_new() aborts the process on a
// missing schema). Reads ask GSettings each time; onChange runs on every
// change GSettings reports, on the thread-default main context of the
// thread that made the object.

#include <functional>
#include <optional>
#include <string>

typedef struct _GSettings GSettings;

namespace nvk {

class DesktopSettingKey {
public:
    DesktopSettingKey(const std::string& schemaId, std::string key, std::function<void()> onChange = nullptr);
    ~DesktopSettingKey();
    DesktopSettingKey(const DesktopSettingKey&) = delete;
    DesktopSettingKey& operator=(const DesktopSettingKey&) = delete;

    bool isAvailable() const { return settings_ != nullptr; }
    // False when not available.
    bool boolValue() const;
    // An enumerated key reads as its nick; none when not available.
    std::optional<std::string> stringValue() const;

private:
    static void changed(GSettings*, const char*, void* self);
    std::string key_;
    std::function<void()> onChange_;
    GSettings* settings_ = nullptr;
    unsigned long handler_ = 0;
};

}  // namespace nvk
