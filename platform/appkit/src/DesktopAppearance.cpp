/*
 * Keeps an application's effective appearance in step with a desktop setting, once at construction
 * and again whenever the setting reports a change.
 */
#include "nvk/DesktopAppearance.h"

#include "nvk/NSApplication.h"

#include <utility>

namespace nvk {

DesktopAppearance::DesktopAppearance(std::shared_ptr<NSApplication> application, const std::string& schemaId,
                                     std::string key)
    : application_(application), setting_(schemaId, std::move(key), [this] {
          // The weak reference lets the application go away first.
          if (auto app = application_.lock()) app->setEffectiveAppearance(appearance());
      }) {
    if (application) application->setEffectiveAppearance(appearance());
}

DesktopAppearance::~DesktopAppearance() = default;

NSAppearance DesktopAppearance::appearance() const {
    // A setting that cannot be read gives no value, which compares unequal, so the result is aqua.
    return setting_.stringValue() == "prefer-dark" ? NSAppearance::darkAqua() : NSAppearance::aqua();
}

DesktopAppearance& DesktopAppearance::shared() {
    static auto* desktop = new DesktopAppearance(NSApplication::shared());
    return *desktop;
}

}  // namespace nvk
