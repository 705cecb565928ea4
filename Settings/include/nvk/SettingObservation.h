#pragma once
// Change notifications of settings.
//
// KVOTrampoline observes one key of one suite and calls didChange after
// every write of that key, on the writer's thread; the observation lasts
// exactly as long as the trampoline. A key containing "." reports the
// assertion "KVOTrampoline cannot observe key with dot: <key>" (the
// observation is still made).
//
// settingPublisher(setting) is deferred: each subscription gets its own
// subject and trampoline, receives the current value at once, then each
// new value after a write, with values equal to the one before dropped.
// Cancelling the subscription ends its observation. Values are delivered
// on the writing thread.

#include "nvk/AnyPublisher.h"
#include "nvk/Concatenate.h"
#include "nvk/Deferred.h"
#include "nvk/HandleEvents.h"
#include "nvk/Map.h"
#include "nvk/Never.h"
#include "nvk/PassthroughSubject.h"
#include "nvk/SettingKey.h"

#include <functional>
#include <memory>
#include <string>

namespace nvk {

class KVOTrampoline {
public:
    KVOTrampoline(UserDefaultsPtr store, std::string key, std::function<void()> didChange);
    KVOTrampoline(const KVOTrampoline&) = delete;
    KVOTrampoline& operator=(const KVOTrampoline&) = delete;

    const UserDefaultsPtr& store() const { return store_; }
    const std::string& key() const { return key_; }

private:
    UserDefaultsPtr store_;
    std::string key_;
    std::shared_ptr<std::function<void()>> didChange_;
    UserDefaultsObservation observation_;
};

template <class Value>
AnyPublisher<Value, Never> settingPublisher(const Setting<Value>& setting) {
    SettingKey<Value> key = setting.key();
    auto factory = [key] {
        PassthroughSubject<Value, Never> subject;
        auto trampoline = std::make_shared<std::shared_ptr<KVOTrampoline>>(std::make_shared<KVOTrampoline>(
            key.store(), key.key(), [subject, get = key.binding().get] { subject.send(get()); }));
        EventHooks<Value, Never> hooks;
        hooks.receiveCancel = [trampoline] { trampoline->reset(); };
        return eraseToAnyPublisher(removeDuplicates(prepend(handleEvents(subject, std::move(hooks)), key.value())));
    };
    return eraseToAnyPublisher(Deferred<decltype(factory)>(std::move(factory)));
}

}  // namespace nvk
