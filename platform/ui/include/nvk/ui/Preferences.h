#pragma once
// Preferences: values that views publish upwards to their ancestors.
//
// A key is a type with a value, a default and a rule that folds the
// values of siblings together, in tree order:
//
//   struct HeightKey {
//       using Value = double;
//       static Value defaultValue() { return 0; }
//       static void reduce(Value& value, const auto& next) { value = std::max(value, next()); }
//   };
//
// A view with `preference<K>(v)` publishes v (hiding what its content
// published under K); views that publish nothing add nothing. A subtree
// with no publisher reads the default. Values are gathered after each
// layout, so anchors (a view's bounds, resolved in a GeometryProxy) are
// current. `onPreferenceChange` is called after a layout when the folded
// value differs (==) from the one it last saw, the first layout included.

#include <functional>
#include <memory>

#include "nvk/ui/Alignment.h"
#include "nvk/ui/GeometryProxy.h"
#include "nvk/ui/View.h"

namespace nvk::ui {

template <class K>
concept PreferenceKey = requires(typename K::Value& v) {
    { K::defaultValue() } -> std::convertible_to<typename K::Value>;
    K::reduce(v, [] { return K::defaultValue(); });
};

using PreferenceValue = std::shared_ptr<const void>;

// A key's operations, type-erased so the machinery lives in one .cpp.
struct PreferenceOps {
    PreferenceValue (*makeDefault)();
    PreferenceValue (*reduce)(const PreferenceValue& value, const std::function<PreferenceValue()>& next);
    bool (*equal)(const void* a, const void* b);
};

template <PreferenceKey K>
const PreferenceOps& preferenceOps() {
    using V = typename K::Value;
    static const PreferenceOps ops{
        [] { return PreferenceValue(std::make_shared<const V>(K::defaultValue())); },
        [](const PreferenceValue& value, const std::function<PreferenceValue()>& next) {
            V v = *static_cast<const V*>(value.get());
            K::reduce(v, [&] { return *static_cast<const V*>(next().get()); });
            return PreferenceValue(std::make_shared<const V>(std::move(v)));
        },
        [](const void* a, const void* b) {
            if constexpr (std::equality_comparable<V>) {
                return *static_cast<const V*>(a) == *static_cast<const V*>(b);
            } else {
                return false;
            }
        }};
    return ops;
}

View withPreference(View content, const PreferenceOps& key, std::function<PreferenceValue(const Node&)> value);
View withPreferenceTransform(View content, const PreferenceOps& key,
                             std::function<PreferenceValue(const PreferenceValue&)> transform);
View withPreferenceObserver(View content, const PreferenceOps& key, std::function<void(const PreferenceValue&)> action);
View withPreferenceLayer(View content, const PreferenceOps& key, std::function<View(const PreferenceValue&)> layer,
                         Alignment alignment, bool behind);
// The anchor of a node's bounds (window coordinates).
Anchor<Rect> boundsAnchor(const Node& node);

template <PreferenceKey K>
auto preference(typename K::Value value) {
    auto v = std::make_shared<const typename K::Value>(std::move(value));
    return decorator([v](View c) { return withPreference(std::move(c), preferenceOps<K>(), [v](const Node&) { return PreferenceValue(v); }); });
}

// Publishes a value made from the view's bounds as an anchor.
template <PreferenceKey K, class F>
auto anchorPreference(F transform) {
    return decorator([transform = std::move(transform)](View c) {
        return withPreference(std::move(c), preferenceOps<K>(), [transform](const Node& n) {
            return PreferenceValue(std::make_shared<const typename K::Value>(transform(boundsAnchor(n))));
        });
    });
}

// Changes the value the content publishes under K (which may be the default).
template <PreferenceKey K, class F>
auto transformPreference(F transform) {
    return decorator([transform = std::move(transform)](View c) {
        return withPreferenceTransform(std::move(c), preferenceOps<K>(), [transform](const PreferenceValue& v) {
            typename K::Value copy = *static_cast<const typename K::Value*>(v.get());
            transform(copy);
            return PreferenceValue(std::make_shared<const typename K::Value>(std::move(copy)));
        });
    });
}

template <PreferenceKey K, class F>
auto onPreferenceChange(F action) {
    return decorator([action = std::move(action)](View c) {
        return withPreferenceObserver(std::move(c), preferenceOps<K>(), [action](const PreferenceValue& v) {
            action(*static_cast<const typename K::Value*>(v.get()));
        });
    });
}

// A view built from the content's value under K, laid over (or under) the
// content in its frame.
template <PreferenceKey K, class F>
auto overlayPreferenceValue(F layer, Alignment alignment = Alignment::center) {
    return decorator([layer = std::move(layer), alignment](View c) {
        return withPreferenceLayer(std::move(c), preferenceOps<K>(), [layer](const PreferenceValue& v) {
            return View(layer(*static_cast<const typename K::Value*>(v.get())));
        }, alignment, false);
    });
}
template <PreferenceKey K, class F>
auto backgroundPreferenceValue(F layer, Alignment alignment = Alignment::center) {
    return decorator([layer = std::move(layer), alignment](View c) {
        return withPreferenceLayer(std::move(c), preferenceOps<K>(), [layer](const PreferenceValue& v) {
            return View(layer(*static_cast<const typename K::Value*>(v.get())));
        }, alignment, true);
    });
}

}  // namespace nvk::ui
