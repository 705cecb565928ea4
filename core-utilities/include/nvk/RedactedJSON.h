#pragma once
// JSON coding of Redacted: exactly the wrapped value's own form.

#include "nvk/JSONDecoding.h"
#include "nvk/Redacted.h"

#include "nvk/JSON.h"

template <class Value>
struct nlohmann::adl_serializer<nvk::Redacted<Value>> {
    template <class Json>
    static void to_json(Json& json, const nvk::Redacted<Value>& redacted) {
        json = redacted.wrappedValue();
    }

    static nvk::Redacted<Value> from_json(const nlohmann::json& json) {
        return nvk::Redacted<Value>(nvk::decodeJSON<Value>(json));
    }
};
