/*
 * Shows a stack of screens in which the top one is visible and the ones below stay in the tree,
 * hidden. StackView rebuilds the screen list from three sources in order: the root, the values of
 * the path, and the views pushed directly. Content registers a builder per value type in a
 * registry handed down through the environment, and DestinationHost looks the builder up when its
 * body is evaluated. Links and the Back button go through one shared set of actions, which change
 * the path or the pushed views and so the state the stack is built from.
 */
#include "nvk/ui/Navigation.h"

#include <algorithm>

#include "nvk/ui/Button.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/DescSupport.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Image.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/Toolbar.h"

#include "InputRouter.h"

namespace nvk::ui {

namespace {

// The destinations registered in one stack's content, by the node that
// registered them; the latest registration for a type wins.
struct DestinationRegistry {
    struct Entry {
        const Node* owner;
        const std::type_info* type;
        detail::DestinationBuilder build;
    };
    // Ordered by registration, oldest first, with at most one entry per owner.
    std::vector<Entry> entries;

    void set(const Node* owner, const std::type_info& type, detail::DestinationBuilder build) {
        // The owner's earlier entry goes first, so a node that updates again replaces its builder
        // instead of adding a second one. It also moves to the end, where find looks first.
        remove(owner);
        entries.push_back({owner, &type, std::move(build)});
    }
    void remove(const Node* owner) {
        std::erase_if(entries, [owner](const Entry& e) { return e.owner == owner; });
    }
    const detail::DestinationBuilder* find(const std::type_info& type) const {
        // Searches backwards, so of two owners that registered one type the later is found. The
        // type_info objects are compared by value, as one type may have several of them. The
        // result points into entries and is valid only until the next set or remove.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            if (*it->type == type) return &it->build;
        return nullptr;
    }
};

struct DestinationRegistryKey {
    using Value = std::shared_ptr<DestinationRegistry>;
    // Content outside a stack reads null here, so readers of this key test the pointer before they
    // use it.
    static Value defaultValue() { return nullptr; }
};

class DestinationDesc final : public detail::TransparentDesc {
public:
    DestinationDesc(View child, const std::type_info& type, detail::DestinationBuilder build)
        : TransparentDesc(std::move(child)), type_(&type), build_(std::move(build)) {}
    void update(Node& node, UpdatePass& pass, const UpdateReason& reason) const override {
        // Registers before the base class updates the child, so the builder is in place before
        // anything below this node is brought up to date.
        if (const auto& registry = node.env.get<DestinationRegistryKey>()) registry->set(&node, *type_, build_);
        TransparentDesc::update(node, pass, reason);
    }
    void unmounted(Node& node, UpdatePass&) const override {
        // The registry knows owners by bare address. The entry has to go with the node, or a later
        // node at the same address would be taken for its owner.
        if (const auto& registry = node.env.get<DestinationRegistryKey>()) registry->remove(&node);
    }

private:
    const std::type_info* type_;
    detail::DestinationBuilder build_;
};

// One screen of a stack, for the keyboard's sake (InputRouter::followNavigation).
class ScreenDesc final : public detail::TransparentDesc, public detail::NavigationScreen {
public:
    ScreenDesc(View child, std::shared_ptr<detail::NavigationFocusMemory> memory, std::size_t depth, bool top)
        : TransparentDesc(std::move(child)), memory_(std::move(memory)), depth_(depth), top_(top) {}
    // The cast needs o to be a ScreenDesc. The memory is compared by pointer: two stacks at the
    // same depth still differ.
    bool sameParameters(const ViewDesc& o) const override {
        const auto& b = static_cast<const ScreenDesc&>(o);
        return b.memory_ == memory_ && b.depth_ == depth_ && b.top_ == top_;
    }
    const std::shared_ptr<detail::NavigationFocusMemory>& focusMemory() const override { return memory_; }
    std::size_t depth() const override { return depth_; }
    bool isTop() const override { return top_; }

private:
    std::shared_ptr<detail::NavigationFocusMemory> memory_;
    std::size_t depth_;
    bool top_;
};

struct DestinationHost {
    std::shared_ptr<DestinationRegistry> registry;
    NavigationValue value;
    View body() const {
        // A value whose type has no builder gives an empty view, yet its screen still counts
        // towards the depth of the stack.
        const auto* build = registry->find(value.type());
        return build ? (*build)(value) : View();
    }
};

// The stack's current path binding, read by actions made once.
struct StackModel {
    std::optional<Binding<NavigationPath>> path{};
    std::shared_ptr<StateBox<std::vector<View>>> views{};
    std::shared_ptr<const NavigationActions> actions{};
};

struct StackView {
    std::optional<Binding<NavigationPath>> path;
    View root;

    View body(ViewContext& ctx) const {
        // Holds the path when the caller supplied no binding; otherwise it stays unused and the
        // caller's path is the one that counts.
        auto own = ctx.state(NavigationPath{});
        auto shownTitle = ctx.state(std::optional<std::string>());
        auto backHidden = ctx.state(false);
        auto views = ctx.state(std::vector<View>{});
        auto registry = ctx.stateObject<DestinationRegistry>([] { return std::make_shared<DestinationRegistry>(); });
        auto model = ctx.stateObject<StackModel>([] { return std::make_shared<StackModel>(); });
        auto focusMemory =
            ctx.stateObject<detail::NavigationFocusMemory>([] { return std::make_shared<detail::NavigationFocusMemory>(); });
        // Set again at every evaluation, because the actions below are made once and reach the
        // path through the model. Had they captured the binding itself, they would keep writing to
        // the first one after the caller passed another.
        model->path = path ? *path : own.binding();
        if (!model->actions) {
            // The model owns the actions, so a strong capture would form a cycle and neither would
            // ever be freed.
            std::weak_ptr<StackModel> weak = model;
            auto viewsHandle = views;
            auto actions = std::make_shared<NavigationActions>();
            actions->push = [weak](NavigationValue v) {
                if (auto m = weak.lock()) {
                    // The path is copied, changed and set as a whole, so that the change goes
                    // through the binding.
                    auto p = m->path->get();
                    p.push_back(std::move(v));
                    m->path->set(std::move(p));
                }
            };
            actions->pushView = [viewsHandle](View v) { viewsHandle.mutate([&](std::vector<View>& all) { all.push_back(std::move(v)); }); };
            actions->pop = [weak, viewsHandle] {
                auto m = weak.lock();
                // Pushed views lie above the path's values, so they are popped first. With path
                // {a, b} and one pushed view, the first pop removes the view, the second removes
                // b, and with both lists empty a pop does nothing.
                if (!viewsHandle->empty()) {
                    viewsHandle.mutate([](std::vector<View>& all) { all.pop_back(); });
                } else if (m && !m->path->get().empty()) {
                    auto p = m->path->get();
                    p.pop_back();
                    m->path->set(std::move(p));
                }
            };
            actions->popToRoot = [weak, viewsHandle] {
                // Each list is written only if it holds something, so calling this at the root
                // changes no state.
                if (!viewsHandle->empty()) viewsHandle.set({});
                if (auto m = weak.lock(); m && !m->path->get().empty()) m->path->set({});
            };
            model->actions = actions;
        }
        NavigationPath values = model->path->get();
        // The root is always there, hence the 1. With two path values and one pushed view count is
        // 4: the root is screen 0, the values are 1 and 2, and the view is 3, the top.
        std::size_t count = 1 + values.size() + views->size();
        std::vector<std::pair<ViewId, View>> screens;
        screens.reserve(count);
        auto screen = [&](std::size_t i, View v) {
            bool top = i + 1 == count;
            v = View(detail::makeDesc<ScreenDesc>(std::move(v), focusMemory, i, top));
            // Covered screens are hidden rather than left out, so they keep their state until they
            // are popped. Their title and back button setting are reset on the way up, so that
            // only the top screen's choices reach the stack.
            screens.emplace_back(ViewId(i), std::move(v) | opacity(top ? 1 : 0) | allowsHitTesting(top) |
                                                accessibilityHidden(!top) |
                                                transformPreference<NavigationTitleKey>([top](NavigationTitleKey::Value& t) {
                                                    if (!top) t.reset();
                                                }) |
                                                transformPreference<NavigationBackButtonHiddenKey>([top](bool& hidden) {
                                                    if (!top) hidden = false;
                                                }));
        };
        screen(0, root);
        // The value's id is part of the screen's identity, so another value at the same depth does
        // not pass for the old one.
        for (std::size_t i = 0; i < values.size(); ++i)
            screen(i + 1, identified(View(DestinationHost{registry, values[i]}), values[i].id()));
        for (std::size_t i = 0; i < views->size(); ++i) screen(1 + values.size() + i, (*views)[i]);
        // The title and the back button setting come up as preferences and are stored in state,
        // which the toolbar items below are then built from.
        View stack = ZStack(Alignment::topLeading, {keyedGroup(std::move(screens))}) |
                     frame(FlexibleFrame{.maxWidth = kInfinity, .maxHeight = kInfinity, .alignment = Alignment::topLeading}) |
                     environment<NavigationActionsKey>(model->actions) | environment<DestinationRegistryKey>(registry) |
                     onPreferenceChange<NavigationTitleKey>([shownTitle](const std::optional<std::string>& t) { shownTitle.set(t); }) |
                     onPreferenceChange<NavigationBackButtonHiddenKey>([backHidden](bool hidden) { backHidden.set(hidden); });
        // One modifier whatever it publishes, so the stack keeps its
        // structure (and its screens their state) as items come and go.
        std::vector<ToolbarItem> items;
        // With count 1 only the root is showing and there is nothing to go back to.
        if (count > 1 && !backHidden.get()) {
            auto actions = model->actions;
            items.push_back({kNavigationBackItem, ToolbarItemPlacement::navigation,
                             Button(HStack({.spacing = 4}, {Image("chevron.compact.left"), Text("Back")}),
                                    [actions] { actions->pop(); }) |
                                 accessibilityLabel("Back")});
        }
        // The identifier carries the title: the bar rebuilds an item only
        // when its identifier changes.
        if (const auto& t = shownTitle.get(); t && !t->empty())
            items.push_back({std::string(kNavigationTitleItem) + ":" + *t, ToolbarItemPlacement::principal,
                             Text(*t) | font(Font::system(13, FontWeight::semibold))});
        // Appended after the items the screens themselves published, which are kept.
        stack = std::move(stack) | transformPreference<ToolbarItemsKey>([items](std::vector<ToolbarItem>& all) {
                    all.insert(all.end(), items.begin(), items.end());
                });
        return stack;
    }
};

struct NavigationLinkView {
    View label;
    std::function<void(const NavigationActions&)> go;
    View body(ViewContext& ctx) const {
        auto actions = ctx.environment<NavigationActionsKey>();
        // Without a stack around the link the actions are null and a press does nothing.
        return Button(label, [actions, go = go] {
            if (actions) go(*actions);
        });
    }
};

}  // namespace

// With no binding given, StackView falls back on a path of its own.
View NavigationStack(View root) { return View(StackView{std::nullopt, std::move(root)}); }
View NavigationStack(Binding<NavigationPath> path, View root) { return View(StackView{std::move(path), std::move(root)}); }

View detail::withNavigationDestination(View content, const std::type_info& type, DestinationBuilder build) {
    return View(detail::makeDesc<DestinationDesc>(std::move(content), type, std::move(build)));
}

View NavigationLink(View label, NavigationValue value) {
    return View(NavigationLinkView{std::move(label), [value](const NavigationActions& a) { a.push(value); }});
}
View NavigationLink(const std::string& title, NavigationValue value) { return NavigationLink(Text(title), std::move(value)); }
View NavigationLinkTo(View label, View destination) {
    // The destination goes on the list of pushed views, not on the path, so a caller's bound path
    // does not show it.
    return View(NavigationLinkView{std::move(label), [destination](const NavigationActions& a) { a.pushView(destination); }});
}

}  // namespace nvk::ui
