/*
 * Flows subviews into rows that wrap at the proposed width. Both sizing and placement go through
 * layoutInfo, which computes frames once per proposed width and caches them, so the reported size
 * and the placed rows come from the same calculation. Row alignment is applied only at placement,
 * because it depends on the final bounds.
 */
#include "nvk/FlowLayout.h"

#include <algorithm>

namespace nvk {

namespace {

// Collects the open row, which runs from rowStart to the end of childFrames; a finished row is
// stored as a half-open index range.
struct RowBuilder {
    std::size_t rowStart = 0;
    double rowHeight = 0;
    double rowWidth = 0;

    void finishRow(FlowLayout::LayoutInfo& info) {
        std::size_t count = info.childFrames.size();
        if (rowStart >= count) return;
        // The row height is known only once the row is complete, so the frames are stretched here,
        // giving placement a common height to align within.
        for (std::size_t i = rowStart; i < count; ++i) info.childFrames[i].size.height = rowHeight;
        info.rows.push_back({rowStart, count, rowWidth});
        rowStart = count;
        rowHeight = 0;
        rowWidth = 0;
    }
};

}  // namespace

const FlowLayout::LayoutInfo& FlowLayout::layoutInfo(ui::ProposedViewSize p, const ui::LayoutSubviews& subviews,
                                                     Cache& cache) const {
    auto& byWidth = cache.layoutInfoByProposedWidth;
    if (auto it = byWidth.find(p.width); it != byWidth.end()) {
        // An entry made for a different number of subviews is stale and gets recomputed.
        if (it->second.childFrames.size() == subviews.size()) return it->second;
        byWidth.erase(it);
    }
    LayoutInfo info;
    RowBuilder row;
    double x = 0, y = 0, containerWidth = 0, containerHeight = 0;
    for (const auto& subview : subviews) {
        ui::Size s = subview.sizeThatFits(p);
        double w = s.width, h = s.height;
        // The last condition keeps a subview wider than the container on a row of its own instead
        // of wrapping forever into empty rows.
        if (p.width && x + w > *p.width && row.rowStart < info.childFrames.size()) {
            if (subview.priority() > 0) {
                // A prioritised subview stays on the row and takes room from its predecessor. At
                // width 100, with a predecessor of 70, spacing 10 and a newcomer of 40, x is 80
                // and the overflow 20: the predecessor shrinks to 50 and the newcomer spans 60 to
                // 100.
                double overflow = w - (*p.width - x);
                info.childFrames.back().size.width -= overflow;
                x -= overflow;
                row.rowWidth = 0;
                for (std::size_t i = row.rowStart; i < info.childFrames.size(); ++i)
                    row.rowWidth = std::max(row.rowWidth, info.childFrames[i].maxX());
            } else {
                // Saved first, since finishRow resets it to zero.
                double height = row.rowHeight;
                row.finishRow(info);
                y += height + verticalSpacing_;
                x = 0;
            }
        }
        info.childFrames.emplace_back(x, y, w, h);
        row.rowHeight = std::max(row.rowHeight, h);
        row.rowWidth = std::max(row.rowWidth, x + w);
        containerWidth = std::max(containerWidth, x + w);
        containerHeight = std::max(containerHeight, y + h);
        x += w + horizontalSpacing_;
    }
    row.finishRow(info);
    info.containerSize = {containerWidth, containerHeight};
    return byWidth[p.width] = std::move(info);
}

ui::Size FlowLayout::sizeThatFits(ui::ProposedViewSize p, const ui::LayoutSubviews& subviews, std::any& cache) const {
    return layoutInfo(p, subviews, std::any_cast<Cache&>(cache)).containerSize;
}

void FlowLayout::placeSubviews(ui::Rect b, ui::ProposedViewSize p, const ui::LayoutSubviews& subviews,
                               std::any& cache) const {
    const LayoutInfo& info = layoutInfo(p, subviews, std::any_cast<Cache&>(cache));
    for (const auto& row : info.rows) {
        std::size_t end = std::min({row.upperBound, info.childFrames.size(), subviews.size()});
        if (end <= row.lowerBound) continue;
        double rowWidth = row.width;
        // If the row was cut short, its stored width no longer applies and is measured again.
        if (end != row.upperBound) {
            rowWidth = 0;
            for (std::size_t i = row.lowerBound; i < end; ++i) rowWidth = std::max(rowWidth, info.childFrames[i].maxX());
        }
        double dx = 0;
        // A row of 150 in bounds of 200 shifts by 25 when centred and 50 when trailing; an
        // overfull row is not shifted left.
        if (horizontalRowAlignment_ == ui::HorizontalAlignment::center)
            dx = std::max(0.0, (b.width() - rowWidth) * 0.5);
        else if (horizontalRowAlignment_ == ui::HorizontalAlignment::trailing)
            dx = std::max(0.0, b.width() - rowWidth);
        for (std::size_t i = row.lowerBound; i < end; ++i) {
            const ui::Rect& f = info.childFrames[i];
            ui::ProposedViewSize proposal{f.width(), f.height()};
            ui::ViewDimensions d = subviews[i].dimensions(proposal);
            // Turns the alignment guide into a fraction, which then distributes the spare height
            // of the row.
            double fraction = d.height() > 0 ? d[alignment_] / d.height() : 0;
            subviews[i].place({b.minX() + f.minX() + dx, b.minY() + f.minY() + fraction * (f.height() - d.height())},
                              ui::UnitPoint::topLeading(), proposal);
        }
    }
}

bool FlowLayout::equalTo(const ui::Layout& o) const {
    auto* other = dynamic_cast<const FlowLayout*>(&o);
    return other && other->horizontalSpacing_ == horizontalSpacing_ && other->verticalSpacing_ == verticalSpacing_ &&
           other->alignment_ == alignment_ && other->horizontalRowAlignment_ == horizontalRowAlignment_;
}

}  // namespace nvk
