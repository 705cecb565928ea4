#pragma once
// The client's scope: tags, the user and the breadcrumb trail that every
// captured event carries. The client's current scope is shared by all
// threads and guarded by the client; a Scope handed to a callback is used
// only for the duration of that callback.

#include "nvk/SentryTypes.h"

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>

namespace nvk::sentry {

class Scope {
public:
    explicit Scope(std::size_t maxBreadcrumbs = 100) : maxBreadcrumbs_(maxBreadcrumbs) {}

    void setTagValue(std::string value, std::string key) { tags_[std::move(key)] = std::move(value); }
    void removeTag(std::string_view key);
    void setUser(std::optional<User> user) { user_ = std::move(user); }
    // Drops the oldest breadcrumb when the trail is full.
    void addBreadcrumb(Breadcrumb breadcrumb);
    void clearBreadcrumbs() { breadcrumbs_.clear(); }

    const std::map<std::string, std::string, std::less<>>& tags() const { return tags_; }
    const std::optional<User>& user() const { return user_; }
    const std::deque<BreadcrumbPtr>& breadcrumbs() const { return breadcrumbs_; }

    // Fills what the event does not set itself: tags the event lacks, the
    // user when it has none, the trail (shared, not copied).
    void applyTo(Event& event) const;

private:
    std::size_t maxBreadcrumbs_;
    std::map<std::string, std::string, std::less<>> tags_;
    std::optional<User> user_;
    std::deque<BreadcrumbPtr> breadcrumbs_;
};

}  // namespace nvk::sentry
