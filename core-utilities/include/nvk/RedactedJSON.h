#pragma once
// JSON coding of Redacted: exactly the wrapped value's own form.

#include "nvk/Redacted.h"

#include <nlohmann/json.hpp>

template <class Value>
struct nlohmann::adl_serializer<nvk::Redacted<Value>> {
    template <class Json>
    static void to_json(Json& json, const nvk::Redacted<Value>& redacted) {
        json = redacted.wrappedValue();
    }

    template <class Json>
    static nvk::Redacted<Value> from_json(const Json& json) {
        return nvk::Redacted<Value>(json.template get<Value>());
    }
};
