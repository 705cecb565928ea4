// Reconfiguring the 100 visible items of a list (compositional layout,
// estimated row heights, each row a hosted declarative view) after their
// data changed, in place on the same item objects; next to it, the same
// change shown by reloading the data (every visible item made again).
#include "nvk/CollectionViewRegistrations.h"
#include "nvk/NSCollectionViewCompositionalLayout.h"
#include "nvk/PlatformAgnosticCollectionViewCell.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace collection_view_bench {

using namespace nvk;

// The hosted view fixes only its height, so changing that value changes the size the row reports
// to the layout.
struct Row {
    double height;
    ui::View body() const { return ui::View(ui::Color::rgb(0.2, 0.4, 0.8)) | ui::frame(ui::FrameSize{.height = height}); }
};

// The list under test together with its data. The registration and the data source both capture
// this, so a List must stay at the address where it was built.
struct List {
    std::vector<double> heights;
    std::shared_ptr<NSCollectionView> view;
    std::shared_ptr<NSCollectionViewDiffableDataSource<int, int>> source;
    NSCollectionViewCellRegistration<PlatformAgnosticCollectionViewCell, int> registration{
        [this](const std::shared_ptr<PlatformAgnosticCollectionViewCell>& cell, IndexPath, const int& id) {
            // Looks the height up when the cell is configured, with the item identifier as index;
            // a changed entry in heights therefore shows only after the item is configured again.
            cell->setContentConfiguration(PlatformAgnosticHostingConfiguration<Row>{Row{heights[id]}});
        }};

    // 1,000 rows of 8 points in an 800-point viewport: 100 visible.
    List() : heights(1000, 8) {
        // Rows span the full width, and their 8-point height is only an estimate that the hosted
        // view's own height may replace.
        NSCollectionLayoutSection section{
            .group = NSCollectionLayoutGroup::horizontal(
                {NSCollectionLayoutDimension::fractionalWidth(1), NSCollectionLayoutDimension::estimated(8)}, {}),
            .interGroupSpacing = 0,
            .contentInsets = {},
            .boundarySupplementaryItems = {}};
        view = makeCollectionView({0, 0, 400, 800}, std::make_shared<NSCollectionViewCompositionalLayout>(section));
        source = NSCollectionViewDiffableDataSource<int, int>::make(view, [this](NSCollectionView& cv, IndexPath path, const int& id) {
            return dequeueConfiguredReusableItem(cv, registration, path, std::optional<int>(id));
        });
        NSDiffableDataSourceSnapshot<int, int> snapshot;
        snapshot.appendSections({0});
        std::vector<int> ids(1000);
        // Identifiers run from 0 to 999 and double as indices into heights.
        for (int i = 0; i < 1000; ++i) ids[i] = i;
        snapshot.appendItems(ids);
        source->applySnapshot(snapshot, false);
        // Lays out before any timing starts, so the first visible items already exist when the
        // loop begins.
        view->layoutSubtreeIfNeeded();
    }
    void toggleVisibleHeights(int round) {
        // Even rounds give 7 and odd rounds 8. The rows start at 8, so round 0 is already a real
        // change and no round repeats the previous heights. At 7 points the 100 rows fill 700 of
        // the 800 points, and further rows of 8 come into view below them.
        for (int i = 0; i < 100; ++i) heights[i] = round % 2 ? 8 : 7;
    }
};

void BM_ReconfigureHundredVisibleItems(benchmark::State& state) {
    List list;
    std::vector<int> visible(100);
    // The first 100 identifiers, the same rows whose heights toggleVisibleHeights() changes.
    for (int i = 0; i < 100; ++i) visible[i] = i;
    int round = 0;
    for (auto _ : state) {
        list.toggleVisibleHeights(round++);
        reconfigureItems(*list.view, visible, *list.source);
    }
    // Checked after the loop: with fewer visible items the timing would not describe the work its
    // name promises.
    if (list.view->indexPathsForVisibleItems().size() < 100) state.SkipWithError("fewer than 100 visible");
    // Counts elements made over the list's whole life, set-up included; comparing it with the
    // reload benchmark shows how far items were reused.
    state.counters["made"] = static_cast<double>(list.view->madeElementCount());
}
BENCHMARK(BM_ReconfigureHundredVisibleItems)->Unit(benchmark::kMicrosecond);

void BM_ReloadDataHundredVisibleItems(benchmark::State& state) {
    List list;
    int round = 0;
    for (auto _ : state) {
        list.toggleVisibleHeights(round++);
        list.view->reloadData();
        // Kept inside the timed loop so that the layout following the reload is part of the
        // measurement.
        list.view->layoutSubtreeIfNeeded();
    }
    state.counters["made"] = static_cast<double>(list.view->madeElementCount());
}
BENCHMARK(BM_ReloadDataHundredVisibleItems)->Unit(benchmark::kMicrosecond);

}  // namespace collection_view_bench
