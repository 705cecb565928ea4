#pragma once
// Lays subviews out left to right in rows, starting a new row when the
// next one would cross the proposed width. Rows are placed by a horizontal
// alignment, the subviews of a row against each other by a vertical guide.
// A subview with a positive layout priority that does not fit stays on its
// row, taking the missing width from the subview before it. The
// arrangement is kept per proposed width (the height is not part of the
// key) until the subviews change.

#include <optional>
#include <unordered_map>
#include <vector>

#include "nvk/LayoutValueTypes.h"
#include "nvk/ui/Layout.h"

namespace nvk {

class FlowLayout final : public ui::Layout {
public:
    struct RowInfo {
        std::size_t lowerBound = 0;
        std::size_t upperBound = 0;
        double width = 0;
    };
    struct LayoutInfo {
        std::vector<ui::Rect> childFrames;
        ui::Size containerSize;
        std::vector<RowInfo> rows;
    };
    struct Cache {
        // NaN widths share one entry (see ProposedDimensionEqual).
        std::unordered_map<std::optional<double>, LayoutInfo, ProposedDimensionHash, ProposedDimensionEqual>
            layoutInfoByProposedWidth;
    };

    FlowLayout(double horizontalSpacing, double verticalSpacing,
               ui::VerticalAlignment alignment = ui::VerticalAlignment::center,
               ui::HorizontalAlignment horizontalRowAlignment = ui::HorizontalAlignment::leading)
        : horizontalSpacing_(horizontalSpacing), verticalSpacing_(verticalSpacing), alignment_(alignment),
          horizontalRowAlignment_(horizontalRowAlignment) {}

    const LayoutInfo& layoutInfo(ui::ProposedViewSize proposal, const ui::LayoutSubviews& subviews, Cache& cache) const;

    ui::Size sizeThatFits(ui::ProposedViewSize, const ui::LayoutSubviews&, std::any&) const override;
    void placeSubviews(ui::Rect, ui::ProposedViewSize, const ui::LayoutSubviews&, std::any&) const override;
    std::any makeCache(const ui::LayoutSubviews&) const override { return Cache{}; }
    bool equalTo(const ui::Layout& o) const override;

private:
    double horizontalSpacing_;
    double verticalSpacing_;
    ui::VerticalAlignment alignment_;
    ui::HorizontalAlignment horizontalRowAlignment_;
};

}  // namespace nvk
