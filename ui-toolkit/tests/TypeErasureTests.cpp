/*
 * Checks that type-erased shapes, view modifiers and view models behave like the values they wrap.
 * Shapes are compared by the path they produce and modifiers by the frame a HeadlessHost lays out.
 * For view models, a builder turns a string into a row object and then into a view, and the tests
 * look at equality and at whether view state survives a change of object. Row hands its counter
 * out through a shared pointer, which is filled only once a host has run its body.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "nvk/AnyInsettableShape.h"
#include "nvk/AnyViewBuilder.h"
#include "nvk/AnyViewModifier.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

using namespace nvk;

namespace type_erasure_tests {

using namespace nvk::ui;
// The view layer's Color, not the rich-text model's (nvk::Color).
using nvk::ui::Color;

TEST(TypeErasureTests, ErasedShapeInsetsLikeTheShapeItself) {
    Rect r(0, 0, 120, 40);
    RoundedRectangle shape(12);
    AnyInsettableShape erased(shape);
    EXPECT_EQ(erased.path(r), shape.path(r));
    // Chained insets must add up inside the wrapper: 4 and then 6 give the path of an inset of 10,
    // not of the last call alone.
    EXPECT_EQ(erased.inset(4).inset(6).path(r), shape.inset(4).inset(6).path(r));
    AnyInsettableShape capsule(Capsule(RoundedCornerStyle::continuous));
    EXPECT_EQ(capsule.inset(2).path(r), Capsule(RoundedCornerStyle::continuous).inset(2).path(r));
}

TEST(TypeErasureTests, ErasedModifierMatchesTheModifierAndIdentityLeavesContent) {
    // An ordinary modifier type; its identifier is what frameOf looks up afterwards.
    struct Pad {
        View body(View content) const { return content | padding(7) | accessibilityIdentifier("pad"); }
    };
    // Each view gets a fresh host of the same 100 x 100 size, so two frames can be compared
    // directly.
    auto frameOf = [](View v) {
        HeadlessHost::Options o;
        o.size = {100, 100};
        HeadlessHost host(std::move(v), o);
        auto e = host.element("pad");
        return e ? e->frame : Rect();
    };
    View content = Color::red | frame(10, 10);
    EXPECT_EQ(frameOf(content | eraseToAnyViewModifier(Pad{})), frameOf(content | Pad{}));
    // A closure wrapped by initWithBody has to give the same layout as the erased modifier object.
    EXPECT_EQ(frameOf(content | AnyViewModifier::initWithBody([](View v) { return v | Pad{}; })), frameOf(content | Pad{}));
    HeadlessHost::Options o;
    o.size = {100, 100};
    HeadlessHost identity(content | accessibilityIdentifier("c") | AnyViewModifier::identity(), o);
    EXPECT_NEAR(identity.frame("c").width(), 10, 0.01);
}


struct RowModel {
    virtual ~RowModel() = default;
    virtual std::string title() const = 0;
};
struct ConcreteRow final : RowModel {
    explicit ConcreteRow(std::string t) : text(std::move(t)) {}
    std::string title() const override { return text; }
    std::string text;
};
// The types the erased builder and view model are written against: a string to make the model, an
// int passed when the view is made, and a shared RowModel as the model's public face.
struct RowTemplate {
    using ViewModelParams = std::string;
    using ViewParams = int;
    using ViewModelProtocol = std::shared_ptr<RowModel>;
};

// Shows the title with a per-view counter.
struct Row {
    std::shared_ptr<RowModel> model;
    // The pointer is shared with the test, and the optional inside it is empty until body has run.
    std::shared_ptr<std::optional<State<int>>> counter;
    View body(ViewContext& ctx) const {
        // Starts at 0 for a new view and keeps its value while the view keeps its identity, which
        // is what the tagging test measures.
        auto n = ctx.state(0);
        *counter = n;
        return Text(model->title()) | accessibilityIdentifier("row");
    }
};


TEST(TypeErasureTests, ViewModelsCompareByObjectIdentity) {
    AnyViewBuilder<RowTemplate> builder = AnyViewBuilder<RowTemplate>::initWithObjectViewModel(
        [](const std::string& t) { return std::shared_ptr<RowModel>(std::make_shared<ConcreteRow>(t)); }, false,
        [](const std::shared_ptr<RowModel>& m, int) { return Text(m->title()); });
    // Both calls use the title "a" but each makes its own ConcreteRow, so the results are unequal.
    auto a = builder.make("a");
    auto b = builder.make("a");
    EXPECT_FALSE(*a == *b);
    EXPECT_TRUE(*a == *a);

    auto object = std::make_shared<ConcreteRow>("same");
    // x and y share only their first argument. They differ in exposed model, flag and view closure
    // and still compare equal, so that first object alone decides identity.
    auto x = AnyViewModel<RowTemplate>::create(object, object, false, [](auto&, int) { return Text("x"); });
    auto y = AnyViewModel<RowTemplate>::create(object, std::make_shared<ConcreteRow>("other"), true,
                                               [](auto&, int) { return Text("y"); });
    EXPECT_TRUE(*x == *y);
    // Equal values must have equal hashes, or unordered containers would store the same model
    // twice.
    EXPECT_EQ(std::hash<AnyViewModel<RowTemplate>>{}(*x), std::hash<AnyViewModel<RowTemplate>>{}(*y));
    EXPECT_EQ(x->viewModel->title(), "same");
}

TEST(TypeErasureTests, TaggedViewsStartAfreshForANewViewModelObject) {
    for (bool tagged : {true, false}) {
        auto counter = std::make_shared<std::optional<State<int>>>();
        // The steps are string to ConcreteRow, ConcreteRow to RowModel, and ConcreteRow to Row
        // with the shared counter.
        AnyViewBuilder<RowTemplate> builder(
            [](const std::string& t) { return std::make_shared<ConcreteRow>(t); },
            [](const std::shared_ptr<ConcreteRow>& c) { return std::shared_ptr<RowModel>(c); }, tagged,
            [counter](const std::shared_ptr<ConcreteRow>& c, int) { return Row{c, counter}; });
        // The extra pointer level lets the test replace the model that the mounted Root reads.
        auto current = std::make_shared<std::shared_ptr<const AnyViewModel<RowTemplate>>>(builder.make("first"));
        auto version = std::make_shared<std::optional<State<int>>>();
        struct Root {
            std::shared_ptr<std::shared_ptr<const AnyViewModel<RowTemplate>>> current;
            std::shared_ptr<std::optional<State<int>>> version;
            View body(ViewContext& ctx) const {
                // current is plain shared data, so replacing it redraws nothing. Setting this
                // state is what makes body run again and pick up the new model.
                auto v = ctx.state(0);
                *version = v;
                return (*current)->make(0);
            }
        };
        // Building the host runs both bodies and so fills version and counter, which the next
        // lines dereference.
        HeadlessHost host(Root{current, version});
        (*counter)->set(5);
        *current = builder.make("second");
        (*version)->set(1);
        EXPECT_EQ(host.element("row")->label, "second");
        // The title changes either way. When tagged, the new object gets a new view whose counter
        // starts at 0; untagged, the view stays in place and keeps the 5.
        EXPECT_EQ((*counter)->get(), tagged ? 0 : 5) << "tagged " << tagged;
    }
}

}  // namespace type_erasure_tests
