#include "nvk/ActionReferences.h"

#include "nvk/NSWorkspace.h"
#include "nvk/URL.h"
#include "nvk/ui/EnvironmentKeys.h"

namespace nvk {

RandomID DismissActionReference::sharedFallbackID() {
    static const RandomID id;
    return id;
}

RandomID OpenURLActionReference::sharedFallbackID() {
    static const RandomID id;
    return id;
}

const ui::OpenURLAction& OpenURLActionReference::defaultAction() {
    static const ui::OpenURLAction action([](const std::string& url) {
        if (auto parsed = URL::parse(url)) NSWorkspace::shared().open(*parsed, {});
        return ui::OpenURLAction::Result::handled;
    });
    return action;
}

std::shared_ptr<DismissActionReference> dismissActionReference(ui::ViewContext& ctx) {
    if (auto installed = ctx.environment<InstalledDismissActionReferenceKey>()) return installed;
    const bool enabled = ctx.environment<EnvironmentActionReferenceEnabledKey>().value_or(false);
    return std::make_shared<DismissActionReference>(enabled, [dismiss = ctx.environment<ui::DismissActionKey>()] { dismiss(); });
}

std::shared_ptr<OpenURLActionReference> openURLActionReference(ui::ViewContext& ctx) {
    if (auto installed = ctx.environment<InstalledOpenURLActionReferenceKey>()) return installed;
    const bool enabled = ctx.environment<EnvironmentActionReferenceEnabledKey>().value_or(false);
    return std::make_shared<OpenURLActionReference>(OpenURLActionReference::sharedFallbackID(), enabled,
                                                    OpenURLActionReference::defaultAction());
}

namespace {

// Installs a reference for the content, with an id kept for the life of
// the view. While references are enabled, a later evaluation's reference
// equals the earlier one, so readers keep the object they hold: that object
// takes the newest action (the framework keeps an equal environment value
// and the inner transform updates it in place). Disabled, every evaluation
// installs a new object.
template <class Reference, class Action>
struct CustomActionInstaller {
    Action action;
    ui::View body(ui::ViewContext& ctx, ui::View content) const {
        struct Installed {
            RandomID id;
            std::shared_ptr<Reference> last;
        };
        auto installed = ctx.stateObject<Installed>([] { return std::make_shared<Installed>(); });
        const bool enabled = ctx.environment<EnvironmentActionReferenceEnabledKey>().value_or(false);
        auto reference = std::make_shared<Reference>(installed->id, enabled, action);
        if (enabled && installed->last && *installed->last == *reference) {
            reference = installed->last;
        }
        installed->last = reference;
        return std::move(content) |
               ui::transformEnvironment<InstalledReferenceKey<Reference>>([a = action](std::shared_ptr<Reference>& r) {
                   if (r) r->setAction(a);
               }) |
               ui::environment<InstalledReferenceKey<Reference>>(std::move(reference));
    }
};

}  // namespace

ui::View withCustomDismissAction(ui::View content, DismissActionReference::Action action) {
    return std::move(content) | CustomActionInstaller<DismissActionReference, DismissActionReference::Action>{std::move(action)};
}

ui::View withCustomOpenURLAction(ui::View content, ui::OpenURLAction action) {
    return std::move(content) | ui::environment<ui::OpenURLKey>(action) |
           CustomActionInstaller<OpenURLActionReference, ui::OpenURLAction>{action};
}

}  // namespace nvk
