/*
 * Describes views that only hold other views: nothing at all, a list of children, or one child
 * under a key. On update the holders turn their children into entries carrying the node's own
 * environment and an optional key, and give them to the pass to reconcile. The free functions at
 * the end build these descriptions, and explicitIdentity takes one apart again.
 */
#include "nvk/ui/Containers.h"

#include "Internal.h"

namespace nvk::ui {

namespace {

class EmptyDesc final : public ViewDesc {
public:
    const void* typeKey() const override {
        static const char key = 0;
        return &key;
    }
    ViewKind kind() const override { return ViewKind::empty; }
    // There is no state to differ in. The argument's type isn't checked, so callers must compare
    // type keys first.
    bool equalTo(const ViewDesc&) const override { return true; }
};

class GroupDesc final : public ViewDesc {
public:
    explicit GroupDesc(std::vector<std::pair<std::optional<ViewId>, View>> children) : children_(std::move(children)) {}
    const void* typeKey() const override {
        static const char key = 0;
        return &key;
    }
    ViewKind kind() const override { return ViewKind::list; }
    void update(Node& node, UpdatePass& pass, const UpdateReason&) const override {
        std::vector<ChildEntry> entries;
        entries.reserve(children_.size());
        for (const auto& [key, view] : children_) entries.push_back(ChildEntry{view.desc(), node.env, key});
        pass.reconcile(node, std::move(entries));
    }

private:
    std::vector<std::pair<std::optional<ViewId>, View>> children_;
};

// One child whose identity includes a key: a conditional's branch, or an
// explicit id.
class KeyedDesc final : public ViewDesc {
public:
    // The type comes from the caller, so a conditional and an explicit id remain different types
    // even when their keys are equal.
    KeyedDesc(const void* type, ViewId key, View child) : type_(type), key_(std::move(key)), child_(std::move(child)) {}
    const void* typeKey() const override { return type_; }
    const ViewId& key() const { return key_; }
    const View& child() const { return child_; }
    ViewKind kind() const override { return ViewKind::transparent; }
    bool isStructural() const override { return true; }
    void update(Node& node, UpdatePass& pass, const UpdateReason&) const override {
        std::vector<ChildEntry> entries;
        entries.push_back(ChildEntry{child_.desc(), node.env, key_});
        pass.reconcile(node, std::move(entries));
    }

private:
    const void* type_;
    ViewId key_;
    View child_;
};

// Only the addresses of these two count. They must remain separate objects although their values
// are the same.
const char kConditionalType = 0;
const char kIdentifiedType = 0;

}  // namespace

View::View() {
    // All default views share one description, made on first use, so isEmpty can dereference desc_
    // on them.
    static const DescPtr empty = detail::makeDesc<EmptyDesc>();
    desc_ = empty;
}

bool View::isEmpty() const { return desc_->kind() == ViewKind::empty; }

View Group(std::vector<View> children) {
    std::vector<std::pair<std::optional<ViewId>, View>> c;
    c.reserve(children.size());
    for (auto& v : children) c.emplace_back(std::nullopt, std::move(v));
    return View(detail::makeDesc<GroupDesc>(std::move(c)));
}

View keyedGroup(std::vector<std::pair<ViewId, View>> children) {
    std::vector<std::pair<std::optional<ViewId>, View>> c;
    c.reserve(children.size());
    for (auto& [k, v] : children) c.emplace_back(std::move(k), std::move(v));
    return View(detail::makeDesc<GroupDesc>(std::move(c)));
}

// Both views are built by the caller before the call; just the chosen one is kept. The condition
// is the key, so switching branches changes the child's identity even if both branches have the
// same type.
View If(bool condition, View then, View otherwise) {
    return View(detail::makeDesc<KeyedDesc>(&kConditionalType, ViewId(condition), condition ? std::move(then)
                                                                                              : std::move(otherwise)));
}

View identified(View content, ViewId id) {
    return View(detail::makeDesc<KeyedDesc>(&kIdentifiedType, std::move(id), std::move(content)));
}

// If makes the same class, so the cast alone isn't enough and the type key has to be checked too.
// Returns copies of the key and the child.
std::optional<std::pair<ViewId, View>> detail::explicitIdentity(const View& view) {
    auto* keyed = dynamic_cast<const KeyedDesc*>(view.desc().get());
    if (!keyed || keyed->typeKey() != &kIdentifiedType) return std::nullopt;
    return std::pair<ViewId, View>{keyed->key(), keyed->child()};
}

}  // namespace nvk::ui
