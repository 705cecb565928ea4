/*
 * Turns a collection view's sections and item counts into a flat list of frames plus a total
 * content size, stacking everything down one running y. Both layouts build the list locally and
 * hand it over with setPreparedAttributes at the end of the pass. The flow layout wraps items of
 * varying width into lines, while the compositional one asks a provider for each section's
 * description and cuts its rows into equal columns. Where sizes are estimated, measuredSize
 * supplies the real one if it has it and the estimate stands in otherwise, so a new measurement
 * can shift everything below it on the next pass.
 */
#include "nvk/NSCollectionViewCompositionalLayout.h"
#include "nvk/NSCollectionViewFlowLayout.h"

#include <algorithm>

namespace nvk {

// MARK: Flow

void NSCollectionViewFlowLayout::prepareLayout() {
    std::vector<Attributes> out;
    auto view = collectionView();
    if (!view) {
        // With no view, both results are cleared so that frames from an earlier pass don't linger.
        setPreparedAttributes({});
        contentSize_ = {};
        return;
    }
    const double width = view->bounds().width();
    const bool selfSizing = usesSelfSizing();
    double y = 0;
    const int sections = view->numberOfSections();
    for (int s = 0; s < sections; ++s) {
        if (headerReferenceSize.height > 0) {
            auto header = NSCollectionViewLayoutAttributes::forSupplementaryView(NSCollectionElementKindSectionHeader, {s, 0});
            header->setFrame({0, y, width, headerReferenceSize.height});
            out.push_back(header);
            y += headerReferenceSize.height;
        }
        y += sectionInset.top;
        const double left = sectionInset.leading;
        const double right = width - sectionInset.trailing;
        double x = left;
        double lineHeight = 0;
        bool lineEmpty = true;
        const int count = view->numberOfItemsInSection(s);
        for (int i = 0; i < count; ++i) {
            const IndexPath path{s, i};
            Size size = sizeForItem ? sizeForItem(path) : itemSize;
            // Self-sizing overrides both sizeForItem and itemSize: an item takes its measured
            // size, or estimatedItemSize while it has none.
            if (selfSizing) size = measuredSize({}, path).value_or(estimatedItemSize);
            // Only the item itself must fit, not the spacing after it. With width 320, insets of
            // 10, items 100 wide and spacing 10, x runs 10, 120, 230; the third item would end at
            // 330, past 310, so it wraps. The lineEmpty test keeps an item wider than the section
            // on its own line instead of adding a blank line before it.
            if (!lineEmpty && x + size.width > right) {
                y += lineHeight + minimumLineSpacing;
                x = left;
                lineHeight = 0;
                lineEmpty = true;
            }
            auto item = NSCollectionViewLayoutAttributes::forItem(path);
            item->setFrame({x, y, size.width, size.height});
            out.push_back(item);
            x += size.width + minimumInteritemSpacing;
            lineHeight = std::max(lineHeight, size.height);
            lineEmpty = false;
        }
        // Adds the last line, which the wrap branch has not counted. A section without items has
        // lineHeight 0 but still takes up both insets.
        y += lineHeight + sectionInset.bottom;
        if (footerReferenceSize.height > 0) {
            auto footer = NSCollectionViewLayoutAttributes::forSupplementaryView(NSCollectionElementKindSectionFooter, {s, 0});
            footer->setFrame({0, y, width, footerReferenceSize.height});
            out.push_back(footer);
            y += footerReferenceSize.height;
        }
    }
    contentSize_ = {width, y};
    setPreparedAttributes(std::move(out));
}

// MARK: Compositional

namespace {

// Fractions scale the container's width or height whichever axis is being sized, so a height may
// be a fraction of the width. An estimate resolves to its plain value, and callers replace it once
// a measurement exists.
double resolve(const NSCollectionLayoutDimension& d, Size container) {
    switch (d.kind) {
        case NSCollectionLayoutDimension::Kind::fractionalWidth: return d.value * container.width;
        case NSCollectionLayoutDimension::Kind::fractionalHeight: return d.value * container.height;
        case NSCollectionLayoutDimension::Kind::absolute:
        case NSCollectionLayoutDimension::Kind::estimated: return d.value;
    }
    return d.value;
}

}  // namespace

// A fixed section becomes a provider that ignores its arguments, so prepareLayout has a single
// path for both cases.
NSCollectionViewCompositionalLayout::NSCollectionViewCompositionalLayout(NSCollectionLayoutSection section)
    : provider_([section](int, double) { return section; }) {}

void NSCollectionViewCompositionalLayout::prepareLayout() {
    std::vector<Attributes> out;
    auto view = collectionView();
    // Reset first because the pass only ever turns it on, when it meets an estimated height.
    selfSizing_ = false;
    if (!view || !provider_) {
        setPreparedAttributes({});
        contentSize_ = {};
        return;
    }
    const Size viewport = view->bounds().size;
    double y = 0;
    const int sections = view->numberOfSections();
    for (int s = 0; s < sections; ++s) {
        const NSCollectionLayoutSection section = provider_(s, viewport.width);
        const double left = section.contentInsets.leading;
        const double innerWidth = std::max(0.0, viewport.width - left - section.contentInsets.trailing);
        // Insets narrow the width that fractions refer to, but the height stays that of the whole
        // viewport.
        const Size container{innerWidth, viewport.height};
        // Places the section's supplementary items of one alignment in list order, each pushing y
        // down by its height. It is called before the top inset and again after the bottom one, so
        // both sets lie outside the vertical insets.
        auto boundary = [&](NSCollectionLayoutBoundarySupplementaryItem::Alignment alignment) {
            for (const auto& b : section.boundarySupplementaryItems) {
                if (b.alignment != alignment) continue;
                const IndexPath path{s, 0};
                double height = resolve(b.layoutSize.heightDimension, container);
                if (b.layoutSize.heightDimension.isEstimated()) {
                    selfSizing_ = true;
                    if (auto m = measuredSize(b.elementKind, path)) height = m->height;
                }
                auto a = NSCollectionViewLayoutAttributes::forSupplementaryView(b.elementKind, path);
                a->setFrame({left, y, resolve(b.layoutSize.widthDimension, container), height});
                out.push_back(a);
                y += height;
            }
        };
        boundary(NSCollectionLayoutBoundarySupplementaryItem::Alignment::top);
        y += section.contentInsets.top;
        const auto& group = section.group;
        const double groupWidth = resolve(group.layoutSize.widthDimension, container);
        const int columns = group.count;
        // Gaps are taken off before dividing: 3 columns in 320 with spacing 10 give (320 - 20) / 3
        // = 100, at offsets 0, 110 and 220. The count is both divisor and row step, so it must be
        // at least 1.
        const double itemWidth = std::max(0.0, (groupWidth - group.interItemSpacing * (columns - 1)) / columns);
        const bool estimated = group.layoutSize.heightDimension.isEstimated() || group.subitem.layoutSize.heightDimension.isEstimated();
        selfSizing_ = selfSizing_ || estimated;
        const double rowEstimate = resolve(group.layoutSize.heightDimension, container);
        const int count = view->numberOfItemsInSection(s);
        for (int first = 0; first < count; first += columns) {
            const int last = std::min(count, first + columns);
            double rowHeight = rowEstimate;
            if (estimated) {
                double tallest = 0;
                bool any = false;
                for (int i = first; i < last; ++i) {
                    if (auto m = measuredSize({}, {s, i})) {
                        tallest = std::max(tallest, m->height);
                        any = true;
                    }
                }
                // One height serves the whole row: the tallest measured item wins, even if it is
                // below the estimate, and unmeasured items have no say. The estimate stays only
                // while nothing in the row is measured.
                if (any) rowHeight = tallest;
            }
            for (int i = first; i < last; ++i) {
                auto a = NSCollectionViewLayoutAttributes::forItem({s, i});
                a->setFrame({left + (i - first) * (itemWidth + group.interItemSpacing), y, itemWidth, rowHeight});
                out.push_back(a);
            }
            y += rowHeight;
            // Spacing goes between rows only, so none follows the last one.
            if (last < count) y += section.interGroupSpacing;
        }
        y += section.contentInsets.bottom;
        boundary(NSCollectionLayoutBoundarySupplementaryItem::Alignment::bottom);
    }
    contentSize_ = {viewport.width, y};
    setPreparedAttributes(std::move(out));
}

}  // namespace nvk
