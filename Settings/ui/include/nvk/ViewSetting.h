#pragma once
// A setting as a view property: the view shows the stored value and is
// evaluated again whenever the key is written, by anyone; controls edit it
// through a binding whose writes go straight to the store.
//
//     struct SoundRow {
//         SettingKey<bool> key;
//         View body(ui::ViewContext& ctx) const {
//             ViewSetting<bool> sounds(ctx, key);
//             return ui::Button(sounds.wrappedValue() ? "Sounds on" : "Sounds off",
//                               [binding = sounds.projectedValue()] { binding.set(!binding.get()); });
//         }
//     };
//
// Made in a body like state (in the same order on every evaluation): the
// first evaluation of a view identity creates its BackingObject, whose
// KVOTrampoline observes the key for as long as the view is shown; each
// change report sends the object's will-change notification, which
// re-evaluates the view (from a writer on another thread, on the next turn
// of the main executor). The value itself is never cached: wrappedValue()
// reads the store through the key's binding, so a wrong-typed entry gives
// the default and logs the key's cast error.
//
// ViewSetting belongs to its view and the main thread; the store may be
// written from any thread.

#include "nvk/AnyCancellable.h"
#include "nvk/ObservableObject.h"
#include "nvk/SettingKey.h"
#include "nvk/SettingObservation.h"
#include "nvk/Sink.h"
#include "nvk/ui/View.h"

#include <concepts>
#include <memory>
#include <utility>

namespace nvk {

template <class Value>
    requires std::equality_comparable<Value>
class ViewSetting {
public:
    // The change source of one view's setting.
    class BackingObject final : public ObservableObject {
    public:
        // The object starts without a trampoline; the trampoline it then
        // gets holds it weakly, so releasing the object ends the
        // observation.
        static std::shared_ptr<BackingObject> make(const SettingKey<Value>& key) {
            auto object = std::shared_ptr<BackingObject>(new BackingObject());
            std::weak_ptr<BackingObject> weak = object;
            object->trampoline = std::make_unique<KVOTrampoline>(key.store(), key.key(), [weak] {
                if (auto strong = weak.lock()) {
                    if (auto willChange = strong->standardObjectWillChange()) willChange->send();
                }
            });
            return object;
        }

        std::unique_ptr<KVOTrampoline> trampoline;

    private:
        BackingObject() = default;
    };

    ViewSetting(ui::ViewContext& ctx, const SettingKey<Value>& key)
        : backingBinding_([get = key.binding().get] { return get(); },
                          [set = key.binding().set](Value value) { set(value); }),
          backingObject_(ctx.stateObject<Installed>([&ctx, &key] { return std::make_shared<Installed>(ctx, key); })) {}

    // The stored value, read now.
    Value wrappedValue() const { return backingBinding_.get(); }
    // For controls that edit the setting: writes go through the key to the
    // store.
    const ui::Binding<Value>& projectedValue() const { return backingBinding_; }
    const std::shared_ptr<BackingObject>& backingObject() const { return backingObject_->object; }

private:
    // What the view keeps per identity: the object, and its will-change
    // notifications turned into re-evaluations of the view.
    struct Installed {
        Installed(ui::ViewContext& ctx, const SettingKey<Value>& key)
            : object(BackingObject::make(key)),
              redraw(sink(object->objectWillChange(), [invalidate = ctx.invalidator()](const Void&) { invalidate(); })) {}

        std::shared_ptr<BackingObject> object;
        AnyCancellable redraw;
    };

    ui::Binding<Value> backingBinding_;
    std::shared_ptr<Installed> backingObject_;
};

}  // namespace nvk
