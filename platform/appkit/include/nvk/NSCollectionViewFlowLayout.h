#pragma once
// A layout that fills lines from the leading edge and wraps, section after
// section, scrolling vertically: per section an optional header, the
// items inside the section inset, an optional footer. An item's size is the
// delegate's answer, else the item size; with a non-zero estimated item
// size the items size themselves (their measured size wins, the estimate
// stands in until then).

#include "nvk/NSCollectionView.h"

#include <functional>

namespace nvk {

class NSCollectionViewFlowLayout : public NSCollectionViewLayout {
public:
    Size itemSize{50, 50};
    Size estimatedItemSize{0, 0};
    double minimumLineSpacing = 10;
    double minimumInteritemSpacing = 10;
    NSCollectionLayoutEdgeInsets sectionInset;
    // A zero height means no header (footer).
    Size headerReferenceSize{0, 0};
    Size footerReferenceSize{0, 0};
    // The flow-layout delegate's size for an item, when set.
    std::function<Size(IndexPath)> sizeForItem;

    void prepareLayout() override;
    Size collectionViewContentSize() const override { return contentSize_; }
    bool usesSelfSizing() const override { return estimatedItemSize.width > 0 && estimatedItemSize.height > 0; }

private:
    Size contentSize_;
};

}  // namespace nvk
