#pragma once
// An attribute or property as breadcrumb data: its JSON form, or its text
// when a wrapped value cannot encode itself, so a sink never throws into
// the caller that logs or tracks.

#include "nvk/LogAttributes.h"

#include "nvk/JSON.h"

namespace nvk::sentry_data {

inline nlohmann::json jsonValue(const LogAttributeValue& value) {
    nlohmann::json json;
    try {
        value.encode(json);
    } catch (...) {
        json = value.description();
    }
    return json;
}

}  // namespace nvk::sentry_data
