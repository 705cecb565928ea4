/*
 * Holds tags, a user and a bounded breadcrumb trail, and merges them into an event without
 * replacing a tag or user the event already has.
 */
#include "nvk/SentryScope.h"

namespace nvk::sentry {

void Scope::removeTag(std::string_view key) {
    if (auto it = tags_.find(key); it != tags_.end()) tags_.erase(it);
}

void Scope::addBreadcrumb(Breadcrumb breadcrumb) {
    // With a limit of zero, the loop below would pop an empty container.
    if (maxBreadcrumbs_ == 0) return;
    while (breadcrumbs_.size() >= maxBreadcrumbs_) breadcrumbs_.pop_front();
    breadcrumbs_.push_back(std::make_shared<const Breadcrumb>(std::move(breadcrumb)));
}

void Scope::applyTo(Event& event) const {
    for (const auto& [key, value] : tags_) event.tags.try_emplace(key, value);
    if (!event.user) event.user = user_;
    event.breadcrumbs.insert(event.breadcrumbs.begin(), breadcrumbs_.begin(), breadcrumbs_.end());
}

}  // namespace nvk::sentry
