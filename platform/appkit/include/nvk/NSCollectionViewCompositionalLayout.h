#pragma once
// A layout composed of sections, each a group repeated down the section:
// the group is one row of a fixed number of equal items side by side.
// Dimensions are fractions of the container or of the group, absolute
// points, or estimates that the measured size of the elements replaces
// (a row is as tall as its tallest item). Sections carry boundary
// supplementary items (headers above, footers below the items), insets
// and the spacing between groups. Vertical scrolling only.

#include "nvk/NSCollectionView.h"

#include <functional>
#include <string>
#include <vector>

namespace nvk {

struct NSCollectionLayoutDimension {
    enum class Kind { fractionalWidth, fractionalHeight, absolute, estimated };
    Kind kind = Kind::absolute;
    double value = 0;

    static NSCollectionLayoutDimension fractionalWidth(double f) { return {Kind::fractionalWidth, f}; }
    static NSCollectionLayoutDimension fractionalHeight(double f) { return {Kind::fractionalHeight, f}; }
    static NSCollectionLayoutDimension absolute(double points) { return {Kind::absolute, points}; }
    static NSCollectionLayoutDimension estimated(double points) { return {Kind::estimated, points}; }
    bool isEstimated() const { return kind == Kind::estimated; }
};

struct NSCollectionLayoutSize {
    NSCollectionLayoutDimension widthDimension = NSCollectionLayoutDimension::fractionalWidth(1);
    NSCollectionLayoutDimension heightDimension = NSCollectionLayoutDimension::fractionalHeight(1);
};

struct NSCollectionLayoutItem {
    NSCollectionLayoutSize layoutSize;
};

struct NSCollectionLayoutGroup {
    NSCollectionLayoutSize layoutSize;
    NSCollectionLayoutItem subitem;
    int count = 1;
    double interItemSpacing = 0;

    // A row of count items (at least one) across the group's width.
    static NSCollectionLayoutGroup horizontal(NSCollectionLayoutSize size, NSCollectionLayoutItem subitem, int count = 1) {
        return {size, subitem, count < 1 ? 1 : count, 0};
    }
};

struct NSCollectionLayoutBoundarySupplementaryItem {
    enum class Alignment { top, bottom };
    NSCollectionLayoutSize layoutSize;
    std::string elementKind;
    Alignment alignment = Alignment::top;
};

struct NSCollectionLayoutSection {
    NSCollectionLayoutGroup group;
    double interGroupSpacing = 0;
    NSCollectionLayoutEdgeInsets contentInsets;
    std::vector<NSCollectionLayoutBoundarySupplementaryItem> boundarySupplementaryItems;
};

class NSCollectionViewCompositionalLayout : public NSCollectionViewLayout {
public:
    // The section for a section index and the container's width.
    using SectionProvider = std::function<NSCollectionLayoutSection(int section, double containerWidth)>;

    explicit NSCollectionViewCompositionalLayout(NSCollectionLayoutSection section);
    explicit NSCollectionViewCompositionalLayout(SectionProvider provider) : provider_(std::move(provider)) {}

    void prepareLayout() override;
    Size collectionViewContentSize() const override { return contentSize_; }
    bool usesSelfSizing() const override { return selfSizing_; }

private:
    SectionProvider provider_;
    Size contentSize_;
    bool selfSizing_ = false;
};

}  // namespace nvk
