/*
 * Tests cell and supplementary registrations, reconfiguring items in place, and scrolling to an
 * item. RowList supplies the usual setup: a diffable data source dequeues through a registration,
 * whose handler hosts a row of the height stored for its identifier. A reconfiguration test
 * changes a height, asks for the update and reads back the frames, the counters and the flag
 * saying that the view is reconfiguring. Special layouts take over where a test needs chosen
 * content sizes or item frames. Scroll completions arrive only once the main executor runs.
 */
#include "nvk/CollectionViewRegistrations.h"
#include "nvk/MainExecutor.h"
#include "nvk/NSCollectionViewCompositionalLayout.h"
#include "nvk/NSCollectionViewFlowLayout.h"
#include "nvk/PlatformAgnosticCollectionViewCell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using namespace nvk;

namespace collection_view_registrations_tests {

using Cell = PlatformAgnosticCollectionViewCell;
using Header = PlatformAgnosticCollectionSupplementaryView;

struct Row {
    double height;
    ui::View body() const { return ui::View(ui::Color::rgb(1, 0, 1)) | ui::frame(ui::FrameSize{.height = height}); }
};

// One full-width item per group, with no spacing, insets or headers, so each row's y is the plain
// sum of the heights above it.
NSCollectionLayoutSection listSection(NSCollectionLayoutDimension height) {
    return {.group = NSCollectionLayoutGroup::horizontal({NSCollectionLayoutDimension::fractionalWidth(1), height}, {}),
            .interGroupSpacing = 0,
            .contentInsets = {},
            .boundarySupplementaryItems = {}};
}

// A list whose rows are configured through a cell registration, with the
// calls that reached the data source and the handler.
struct RowList {
    std::map<std::string, double> heights;
    int provided = 0;
    int handled = 0;
    bool handledWhileReconfiguring = false;
    std::shared_ptr<NSCollectionView> view;
    std::shared_ptr<NSCollectionViewDiffableDataSource<int, std::string>> source;
    // The handler captures this, so a RowList must stay where it was constructed; copying or
    // moving it would leave the handler pointing at the old object. It also reads view, which has
    // to be set before the first dequeue.
    NSCollectionViewCellRegistration<Cell, std::string> registration{
        [this](const std::shared_ptr<Cell>& cell, IndexPath, const std::string& id) {
            ++handled;
            handledWhileReconfiguring = isReconfiguringItems(*view);
            cell->setContentConfiguration(PlatformAgnosticHostingConfiguration<Row>{Row{heights[id]}});
        }};

    RowList(std::shared_ptr<NSCollectionViewLayout> layout, const std::vector<std::string>& ids, Size viewport) {
        // The heights must be in place before the snapshot is applied, because operator[] in the
        // handler would give a missing row height 0.
        for (const auto& id : ids) heights[id] = 40;
        view = makeCollectionView({{0, 0}, viewport}, std::move(layout));
        source = NSCollectionViewDiffableDataSource<int, std::string>::make(
            view, [this](NSCollectionView& cv, IndexPath path, const std::string& id) {
                ++provided;
                return dequeueConfiguredReusableItem(cv, registration, path, std::optional<std::string>(id));
            });
        NSDiffableDataSourceSnapshot<int, std::string> snapshot;
        // Section 1 has no items; the section lookup in the last test relies on it being there.
        snapshot.appendSections({0, 1});
        snapshot.appendItems(ids, 0);
        source->applySnapshot(snapshot, false);
        // Forces the layout pass, so visible items and their measured frames exist as soon as the
        // constructor returns.
        view->layoutSubtreeIfNeeded();
    }
    std::vector<std::shared_ptr<NSCollectionViewItem>> items() const { return view->visibleItems(); }
};

std::vector<std::string> ids(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("r" + std::to_string(i));
    return out;
}

TEST(CollectionViewRegistrations, ReconfiguringRunsTheHandlerOnTheSameItemsAndRemeasures) {
    RowList list(std::make_shared<NSCollectionViewCompositionalLayout>(listSection(NSCollectionLayoutDimension::estimated(60))),
                 ids(5), {200, 300});
    ASSERT_EQ(list.view->layoutAttributesForItemAtIndexPath({0, 1})->size().height, 40);
    const auto before = list.items();
    const auto content = std::static_pointer_cast<Cell>(before[1])->contentView();
    const auto made = list.view->madeElementCount();
    // The first load ran the handler too, so the count restarts here.
    list.handled = 0;

    list.heights["r1"] = 90;
    // An identifier absent from the data source is skipped: two are passed, one handler call
    // follows.
    reconfigureItems(*list.view, std::vector<std::string>{"r1", "unknown"}, *list.source);

    EXPECT_EQ(list.items(), before) << "the same item objects, at the same paths";
    EXPECT_EQ(list.view->madeElementCount(), made);
    EXPECT_EQ(std::static_pointer_cast<Cell>(before[1])->contentView(), content) << "updated in place";
    EXPECT_EQ(list.handled, 1);
    EXPECT_TRUE(list.handledWhileReconfiguring);
    EXPECT_FALSE(isReconfiguringItems(*list.view));
    EXPECT_EQ(list.view->layoutAttributesForItemAtIndexPath({0, 1})->size().height, 90);
    // Row 2 starts after 40 + 90 = 130, and the content is 4 x 40 + 90 = 250 high.
    EXPECT_EQ(list.view->layoutAttributesForItemAtIndexPath({0, 2})->frame().minY(), 130);
    EXPECT_EQ(list.view->contentSize().height, 250);
}

TEST(CollectionViewRegistrations, ReconfiguringUnderAFlowLayoutInvalidatesWithTheMeasuredSize) {
    auto flow = std::make_shared<NSCollectionViewFlowLayout>();
    flow->estimatedItemSize = {200, 50};
    flow->minimumLineSpacing = 0;
    RowList list(flow, ids(3), {200, 300});
    const auto before = list.items();
    list.heights["r0"] = 75;
    // This overload takes index paths. After the explicit layout pass the measured 75 stands in
    // place of the estimated 50, so the next line starts at y 75.
    reconfigureItems(*list.view, {{0, 0}});
    list.view->layoutSubtreeIfNeeded();
    EXPECT_EQ(list.items(), before);
    EXPECT_EQ(list.view->layoutAttributesForItemAtIndexPath({0, 0})->size().height, 75);
    EXPECT_EQ(list.view->layoutAttributesForItemAtIndexPath({0, 1})->frame().minY(), 75);
}

// A compositional layout whose content height after the first reload is
// scripted, and which counts its preparations.
class ScriptedLayout : public NSCollectionViewCompositionalLayout {
public:
    ScriptedLayout() : NSCollectionViewCompositionalLayout(listSection(NSCollectionLayoutDimension::absolute(40))) {}
    int prepares = 0;
    int mark = -1;  // preparations before the scripted ones
    double shrink = 0;
    bool preparedWhileReconfiguring = false;

    void prepareLayout() override {
        ++prepares;
        // Once true it stays true until a test clears it, so one preparation during a
        // reconfiguration is enough to set it.
        if (auto view = collectionView()) preparedWhileReconfiguring |= isReconfiguringItems(*view);
        NSCollectionViewCompositionalLayout::prepareLayout();
    }
    Size collectionViewContentSize() const override {
        Size size = NSCollectionViewCompositionalLayout::collectionViewContentSize();
        // While mark is negative the real size is reported. Afterwards the height is 1000 until
        // another preparation happens, then 1000 - shrink.
        if (mark < 0) return size;
        return {size.width, prepares > mark ? 1000 - shrink : 1000};
    }
};

TEST(CollectionViewRegistrations, CompositionalContentShrinkingMoreThan100PointsIsReloadedTwice) {
    struct Case {
        double shrink;
        int reloads;
    };
    // A shrink of 150 takes the height from 1000 to 850 and causes a second reload; exactly 100,
    // down to 900, is not more than the limit and leaves it at one.
    for (const auto& c : {Case{150, 2}, Case{100, 1}, Case{0, 1}}) {
        auto layout = std::make_shared<ScriptedLayout>();
        RowList list(layout, ids(30), {200, 200});
        // Set after the list is built, so the preparations of the initial load are not counted and
        // the height before the reload is 1000.
        layout->mark = layout->prepares;
        layout->shrink = c.shrink;
        reconfigureItems(*list.view, {{0, 0}});
        EXPECT_EQ(layout->prepares - layout->mark, c.reloads) << c.shrink;
    }
}

TEST(CollectionViewRegistrations, ReconfiguringInvisiblePathsAsksNothingButStillRunsTheLayoutStep) {
    auto layout = std::make_shared<ScriptedLayout>();
    RowList list(layout, ids(100), {200, 200});
    const int prepares = layout->prepares;
    list.provided = list.handled = 0;
    // Rows are 40 high in a 200-high viewport, so row 50 starts at y 2000, far out of view, and
    // section 3 does not exist in the snapshot. No item is provided, yet the layout is prepared
    // again.
    reconfigureItems(*list.view, {{0, 50}, {0, 99}, {3, 0}});
    EXPECT_EQ(list.provided, 0);
    EXPECT_EQ(list.handled, 0);
    EXPECT_GT(layout->prepares, prepares) << "the empty reload ran";
    EXPECT_TRUE(layout->preparedWhileReconfiguring);
    EXPECT_FALSE(isReconfiguringItems(*list.view));

    // Nothing to do at all: no flag, no reload.
    layout->preparedWhileReconfiguring = false;
    reconfigureItems(*list.view, {});
    reconfigureItems(*list.view, std::vector<std::string>{}, *list.source);
    EXPECT_FALSE(layout->preparedWhileReconfiguring);
}

TEST(CollectionViewRegistrations, AThrowingDataSourceLeavesTheViewNotReconfiguring) {
    RowList list(std::make_shared<NSCollectionViewCompositionalLayout>(listSection(NSCollectionLayoutDimension::absolute(40))),
                 ids(3), {200, 300});
    bool fail = false;
    auto throwing = NSCollectionViewDiffableDataSource<int, std::string>::make(
        list.view, [&](NSCollectionView& cv, IndexPath path, const std::string& id) {
            if (fail) throw std::runtime_error("no item");
            return dequeueConfiguredReusableItem(cv, list.registration, path, std::optional<std::string>(id));
        });
    // This data source shares the list's view, so the same snapshot is applied again and laid out
    // while fail is still false; the throw then happens in the reconfiguration alone.
    throwing->applySnapshot(list.source->snapshot(), false);
    list.view->layoutSubtreeIfNeeded();
    fail = true;
    EXPECT_THROW(reconfigureItems(*list.view, {{0, 0}}), std::runtime_error);
    // The exception passes through to the caller, and the flag must be cleared on that path too.
    // Left set, it would make later dequeues hand back the visible item.
    EXPECT_FALSE(isReconfiguringItems(*list.view));
    // Later dequeues make items again instead of taking the visible one.
    fail = false;
    const auto visible = list.view->itemAtIndexPath({0, 0});
    ASSERT_NE(visible, nullptr);
    EXPECT_NE(throwing->itemForRepresentedObjectAtIndexPath(*list.view, {0, 0}), visible);
}

TEST(CollectionViewRegistrations, EachRegistrationIsRegisteredOnceUnderItsOwnIdentifier) {
    auto view = makeCollectionView({0, 0, 100, 100}, std::make_shared<NSCollectionViewFlowLayout>());
    int calls = 0;
    NSCollectionViewCellRegistration<Cell, std::string> first([&](auto&&...) { ++calls; });
    NSCollectionViewCellRegistration<Cell, std::string> second([&](auto&&...) { ++calls; });
    EXPECT_EQ(first.itemIdentifier.rawValue, "PlatformAgnosticCollectionViewCell-String-" + first.identifier.uuidString());
    EXPECT_EQ(first.identifier.uuidString().find_first_of("abcdef"), std::string::npos) << "upper-case";
    EXPECT_NE(first.itemIdentifier, second.itemIdentifier);

    // No value is passed here, so the handler is skipped; the next dequeue passes one and accounts
    // for the single call. Both share one registered identifier.
    auto a = dequeueConfiguredReusableItem(*view, first, {0, 0});
    auto b = dequeueConfiguredReusableItem(*view, first, {0, 1}, std::optional<std::string>("x"));
    EXPECT_EQ(registeredRegistrationIdentifiers(*view), std::set<UUID>{first.identifier});
    EXPECT_EQ(calls, 1) << "no value, no handler";
    EXPECT_NE(a, b);
    EXPECT_EQ(a->identifier(), first.itemIdentifier);

    dequeueConfiguredReusableItem(*view, second, {0, 2});
    EXPECT_EQ(registeredRegistrationIdentifiers(*view), (std::set<UUID>{first.identifier, second.identifier}));
    EXPECT_TRUE(registeredRegistrationIdentifiers(*makeCollectionView({}, nullptr)).empty());
}

TEST(CollectionViewRegistrations, SupplementaryRegistrationsAlwaysRunTheirHandler) {
    auto view = makeCollectionView({0, 0, 100, 100}, std::make_shared<NSCollectionViewFlowLayout>());
    std::vector<std::pair<std::string, IndexPath>> calls;
    NSCollectionViewSupplementaryRegistration<Header> registration(
        NSCollectionElementKindSectionHeader,
        [&](const std::shared_ptr<Header>&, const std::string& kind, IndexPath path) { calls.emplace_back(kind, path); });
    EXPECT_EQ(registration.itemIdentifier.rawValue,
              "PlatformAgnosticCollectionSupplementaryView-" + registration.identifier.uuidString());
    // Unlike a cell, a supplementary view has no value to wait for, so the handler runs with just
    // the view, the kind and the path.
    auto header = dequeueConfiguredReusableSupplementary(*view, registration, {2, 0});
    ASSERT_TRUE(header);
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, IndexPath>>{{NSCollectionElementKindSectionHeader, {2, 0}}}));
    EXPECT_EQ(registeredRegistrationIdentifiers(*view).size(), 1u);
}

TEST(CollectionViewRegistrations, ItemsWhoseContentHeightMovesMoreThanAPointAskForReconfiguration) {
    RowList list(std::make_shared<NSCollectionViewCompositionalLayout>(listSection(NSCollectionLayoutDimension::estimated(40))),
                 ids(3), {200, 300});
    auto cell = std::static_pointer_cast<Cell>(list.view->itemAtIndexPath({0, 1}));
    auto content = cell->contentView()->view();
    list.handled = 0;
    // The count is cumulative over the steps: 41 and 39 add nothing, 45 is 5 points off and adds
    // one, and a second layout at 45 does not ask again.
    struct Step {
        double height;
        int handled;
    };
    // Attributes say 40: a point either way is noise; more is a change.
    for (const auto& s : {Step{41, 0}, Step{39, 0}, Step{45, 1}, Step{45, 1}}) {
        content->setFrame({0, 0, 200, s.height});
        cell->viewDidLayout();
        EXPECT_EQ(cell->previousContentHeight(), s.height);
        EXPECT_EQ(list.handled, s.handled) << s.height;
    }
}

// Items at (100 i, 50 i), 80 x 40, on a 2000 x 2000 content.
class DiagonalLayout : public NSCollectionViewLayout {
public:
    void prepareLayout() override {
        std::vector<Attributes> all;
        for (int i = 0; i < 10; ++i) {
            auto a = NSCollectionViewLayoutAttributes::forItem({0, i});
            a->setFrame({100.0 * i, 50.0 * i, 80, 40});
            all.push_back(a);
        }
        setPreparedAttributes(std::move(all));
    }
    Size collectionViewContentSize() const override { return {2000, 2000}; }
};

TEST(CollectionViewRegistrations, ScrollToItemPutsTheFramesMaximumXAtTheOrigin) {
    RowList list(std::make_shared<DiagonalLayout>(), ids(10), {300, 200});
    struct Case {
        const char* name;
        unsigned position;
        Point origin;
    };
    // Item 3 has the frame (300, 150, 80, 40), so its maximum x is 380. Top takes its minimum y,
    // 150, and bottom its maximum y, 190. For the other two the origin moves just far enough to
    // bring 380 to the right edge, 380 - 300 = 80, and y stays 0; combining top with left gives
    // this result, not that of top alone.
    const Case cases[] = {
        {"top", NSCollectionViewScrollPosition::top, {380, 150}},
        {"bottom", NSCollectionViewScrollPosition::bottom, {380, 190}},
        {"centred", NSCollectionViewScrollPosition::centeredVertically, {80, 0}},
        {"top and left", NSCollectionViewScrollPosition::top | NSCollectionViewScrollPosition::left, {80, 0}},
    };
    for (const auto& c : cases) {
        list.view->scrollPoint({0, 0});
        scrollToItem(*list.view, {0, 3}, c.position, false);
        EXPECT_EQ(list.view->visibleRect().origin, c.origin) << c.name;
    }
    EXPECT_TRUE(list.view->itemAtIndexPath({0, 3})) << "the view tiled for the new offset";

    // In a vertical list the maximum x is clamped to the document width.
    RowList rows(std::make_shared<NSCollectionViewCompositionalLayout>(listSection(NSCollectionLayoutDimension::absolute(40))),
                 ids(20), {200, 100});
    // Row 5 starts at 5 x 40 = 200. Its maximum x is 200 as well, but a document as wide as the
    // 200-point viewport leaves no room to scroll sideways, so x ends at 0.
    scrollToItem(*rows.view, {0, 5}, NSCollectionViewScrollPosition::top, false);
    EXPECT_EQ(rows.view->visibleRect().origin, (Point{0, 200}));
}

TEST(CollectionViewRegistrations, ScrollCompletionsRunAfterTheCallReturns) {
    RowList list(std::make_shared<DiagonalLayout>(), ids(10), {300, 200});
    int immediate = 0, animated = 0, missing = 0;
    // Completions do not run inside the calls; they wait for the main executor below. The offset
    // reached is that of item 4, x 400 + 80 = 480 and y 200. Item 40 does not exist, yet its
    // completion runs as well.
    scrollToItem(*list.view, {0, 2}, NSCollectionViewScrollPosition::top, false, 0.25, std::nullopt, [&] { ++immediate; });
    scrollToItem(*list.view, {0, 4}, NSCollectionViewScrollPosition::top, true, 0.5, NSAnimationTimingFunction::easeOut,
                 [&] { ++animated; });
    EXPECT_EQ(list.view->visibleRect().origin, (Point{480, 200})) << "the animated change applies at once";
    scrollToItem(*list.view, {0, 40}, NSCollectionViewScrollPosition::top, false, 0.25, std::nullopt, [&] { ++missing; });
    EXPECT_EQ(list.view->visibleRect().origin, (Point{480, 200})) << "no attributes, no scroll";
    EXPECT_EQ(immediate + animated + missing, 0);
    MainExecutor::shared().runUntil([&] { return immediate + animated + missing == 3; });
    EXPECT_EQ(immediate, 1);
    EXPECT_EQ(animated, 1);
    EXPECT_EQ(missing, 1);
}

TEST(CollectionViewRegistrations, SmallConveniences) {
    RowList list(std::make_shared<NSCollectionViewCompositionalLayout>(listSection(NSCollectionLayoutDimension::absolute(40))),
                 ids(3), {200, 300});
    // Sections 0 and 1 carry identifiers equal to their indexes; -1 and 2 lie outside and give
    // nothing.
    for (std::ptrdiff_t i : {-1, 0, 1, 2}) {
        EXPECT_EQ(sectionIdentifier(*list.source, i), i == 0 || i == 1 ? std::optional<int>(static_cast<int>(i)) : std::nullopt)
            << i;
    }
    EXPECT_EQ(cellForItem(*list.view, {0, 2}), list.view->itemAtIndexPath({0, 2})->view());
    EXPECT_FALSE(cellForItem(*list.view, {0, 3}));
    list.view->selectItemsAtIndexPaths({{0, 0}, {0, 1}}, NSCollectionViewScrollPosition::none);
    // Deselecting has to update both the view's selection set and the item's own flag.
    deselectItem(*list.view, {0, 0});
    EXPECT_EQ(list.view->selectionIndexPaths(), (std::set<IndexPath>{{0, 1}}));
    EXPECT_FALSE(list.view->itemAtIndexPath({0, 0})->isSelected());
    auto attributes = layoutAttributesForCell({1, 4});
    EXPECT_EQ(attributes->indexPath(), (IndexPath{1, 4}));
    EXPECT_EQ(attributes->representedElementCategory(), NSCollectionElementCategory::item);
}

}  // namespace collection_view_registrations_tests
