/*
 * Carries values from views up to the views around them. Writers and transforms are marker nodes
 * in the tree; gather() walks down from a node and folds what it finds for one key, and an
 * observer does this when layout has finished, queueing its action if the result changed.
 * PreferenceLayerView feeds such a result back through state to build a layer over or behind its
 * content. Keys are matched by address, so a PreferenceOps must outlive the views that refer to
 * it.
 */
#include "nvk/ui/Preferences.h"

#include "nvk/ui/DescSupport.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/Modifiers.h"

namespace nvk::ui {

namespace {

class PreferenceWriterDesc final : public detail::TransparentDesc {
public:
    PreferenceWriterDesc(View child, const PreferenceOps& key, std::function<PreferenceValue(const Node&)> value)
        : TransparentDesc(std::move(child)), key_(&key), value_(std::move(value)) {}
    const PreferenceOps* key() const { return key_; }
    // Computed from the node at gathering time, so for an observer the function sees the frame
    // that layout has just given.
    PreferenceValue value(const Node& node) const { return value_(node); }

private:
    const PreferenceOps* key_;
    std::function<PreferenceValue(const Node&)> value_;
};

// Rewrites what its subtree publishes for its own key; values for other keys pass through
// unchanged.
class PreferenceTransformDesc final : public detail::TransparentDesc {
public:
    PreferenceTransformDesc(View child, const PreferenceOps& key, std::function<PreferenceValue(const PreferenceValue&)> f)
        : TransparentDesc(std::move(child)), key_(&key), transform_(std::move(f)) {}
    const PreferenceOps* key() const { return key_; }
    PreferenceValue apply(const PreferenceValue& v) const { return transform_(v); }

private:
    const PreferenceOps* key_;
    std::function<PreferenceValue(const PreferenceValue&)> transform_;
};

PreferenceValue gather(const Node& node, const PreferenceOps& key);

// The children's values folded in tree order; null when none published.
PreferenceValue gatherChildren(const Node& node, const PreferenceOps& key) {
    PreferenceValue acc;
    auto visit = [&](const Node& child) {
        PreferenceValue v = gather(child, key);
        if (!v) return;
        // The first value is taken as it is, and reduce runs from the second on, so the default is
        // not mixed in. If three children give a, nothing and b, the result is reduce(a, b).
        acc = acc ? key.reduce(acc, [&] { return v; }) : v;
    };
    // An alias is followed through its target instead of its children; without a target it
    // publishes nothing.
    if (node.desc->kind() == ViewKind::alias) {
        if (auto t = node.desc->aliasTarget(node)) visit(*t);
    } else {
        for (const auto& c : node.children) visit(*c);
    }
    return acc;
}

PreferenceValue gather(const Node& node, const PreferenceOps& key) {
    // A writer for this key ends the descent, so its value replaces whatever its subtree publishes
    // for the key.
    if (auto* w = dynamic_cast<const PreferenceWriterDesc*>(node.desc.get()); w && w->key() == &key) return w->value(node);
    PreferenceValue v = gatherChildren(node, key);
    // The transform runs even when nothing below it published, starting from the key's default.
    if (auto* t = dynamic_cast<const PreferenceTransformDesc*>(node.desc.get()); t && t->key() == &key)
        return t->apply(v ? v : key.makeDefault());
    return v;
}

class PreferenceObserverDesc final : public LayoutObserverDesc {
public:
    PreferenceObserverDesc(View child, const PreferenceOps& key, std::function<void(const PreferenceValue&)> action)
        : LayoutObserverDesc(std::move(child)), key_(&key), action_(std::move(action)) {}
    void layoutFinished(Node& node, std::vector<std::function<void()>>& actions) const override {
        struct Last {
            PreferenceValue value;
        };
        auto& last = node.dataAs<Last>();
        PreferenceValue v = gatherChildren(node, *key_);
        if (!v) v = key_->makeDefault();
        // The first pass has no stored value and so reports even a default. After that, equal
        // values stay silent, which lets an action that causes another layout settle instead of
        // repeating.
        if (last.value && key_->equal(last.value.get(), v.get())) return;
        last.value = v;
        // The queued call owns copies of the action and the value, so it does not rely on this
        // desc.
        actions.push_back([action = action_, v] { action(v); });
    }

private:
    const PreferenceOps* key_;
    std::function<void(const PreferenceValue&)> action_;
};

struct PreferenceLayerView {
    View content;
    const PreferenceOps* key;
    std::function<View(const PreferenceValue&)> layer;
    Alignment alignment;
    bool behind;

    View body(ViewContext& ctx) const {
        auto value = ctx.state<PreferenceValue>(nullptr);
        // Only the content is observed, so what the layer publishes cannot feed back into its own
        // value. Until the first report is stored, the layer is built from the default.
        View observed = withPreferenceObserver(content, *key, [value](const PreferenceValue& v) { value.set(v); });
        PreferenceValue v = value.get() ? value.get() : key->makeDefault();
        return overlaid(std::move(observed), layer(v), alignment, behind);
    }
};

}  // namespace

Anchor<Rect> boundsAnchor(const Node& node) { return {node.frame}; }

View withPreference(View content, const PreferenceOps& key, std::function<PreferenceValue(const Node&)> value) {
    return View(detail::makeDesc<PreferenceWriterDesc>(std::move(content), key, std::move(value)));
}
View withPreferenceTransform(View content, const PreferenceOps& key,
                             std::function<PreferenceValue(const PreferenceValue&)> transform) {
    return View(detail::makeDesc<PreferenceTransformDesc>(std::move(content), key, std::move(transform)));
}
View withPreferenceObserver(View content, const PreferenceOps& key, std::function<void(const PreferenceValue&)> action) {
    return View(detail::makeDesc<PreferenceObserverDesc>(std::move(content), key, std::move(action)));
}
View withPreferenceLayer(View content, const PreferenceOps& key, std::function<View(const PreferenceValue&)> layer,
                         Alignment alignment, bool behind) {
    return View(PreferenceLayerView{std::move(content), &key, std::move(layer), alignment, behind});
}

}  // namespace nvk::ui
