/*
 * Hosts a view built from a content configuration, once inside a collection view item and once
 * inside a supplementary view. Setting a configuration stores it and applies it: an empty one
 * removes the content, one that can update the present content does so in place, and otherwise new
 * content is made, added and pinned to the holder. Both classes answer layout fitting by asking
 * the stored configuration for a size. The item also watches the height its content gets in layout
 * and asks the collection for a reconfigure when that departs from the height the layout holds.
 */
#include "nvk/PlatformAgnosticCollectionViewCell.h"

#include "nvk/CollectionViewRegistrations.h"
#include "nvk/NSWindow.h"

#include <cmath>

namespace nvk {

namespace {

// Leading, trailing and top required; bottom one step below, so that a
// self-sized height can win over the holder's current one.
void pinToHolder(const std::shared_ptr<NSView>& content, const std::shared_ptr<NSView>& holder) {
    // Otherwise the constraints made from the autoresizing mask would compete with the four pins
    // below.
    content->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto bottom = NSLayoutConstraint::make(content, NSLayoutAttribute::bottom, holder, NSLayoutAttribute::bottom, 0);
    // Lowered before activation, so the bottom pin never takes part in layout as a required
    // constraint.
    bottom->setPriority(NSLayoutPriorityRequired - 1);
    NSLayoutConstraint::activateConstraints({
        NSLayoutConstraint::make(content, NSLayoutAttribute::leading, holder, NSLayoutAttribute::leading, 0),
        NSLayoutConstraint::make(content, NSLayoutAttribute::trailing, holder, NSLayoutAttribute::trailing, 0),
        NSLayoutConstraint::make(content, NSLayoutAttribute::top, holder, NSLayoutAttribute::top, 0),
        bottom,
    });
}

template <class Holder, class Configuration>
std::shared_ptr<NSCollectionViewLayoutAttributes> sizedToFit(const std::optional<Configuration>& configuration,
                                                             const Holder& content,
                                                             std::shared_ptr<NSCollectionViewLayoutAttributes> result) {
    // Without attributes, a configuration or content there is nothing to measure, and the input
    // goes back as it came.
    if (!result || !configuration || !content) return result;
    // The attributes' present size is the proposal. The answer is written into the same object, so
    // whoever else holds it sees the new size too.
    if (auto size = configuration->sizeThatFits(*content, result->size())) result->setSize(*size);
    return result;
}

}  // namespace

// MARK: Item

std::shared_ptr<NSWindow> PlatformAgnosticCollectionViewCell::window() {
    // Asking an unloaded item for its view would load it, so that case answers null first.
    return isViewLoaded() ? view()->window() : nullptr;
}

void PlatformAgnosticCollectionViewCell::setContentConfiguration(std::optional<ContentConfiguration> configuration) {
    contentConfiguration_ = std::move(configuration);
    applyConfiguration();
}

void PlatformAgnosticCollectionViewCell::setConfigurationUpdateHandler(ConfigurationUpdateHandler handler) {
    configurationUpdateHandler_ = std::move(handler);
    // A new handler runs at once, so it starts from the current state; an empty one just clears
    // the old.
    if (configurationUpdateHandler_) configurationUpdateHandler_(*this, configurationState());
}

PlatformAgnosticCellConfigurationState PlatformAgnosticCollectionViewCell::configurationState() const {
    // Only the selection is read live here; the first field is a constant false.
    return {false, isSelected()};
}

void PlatformAgnosticCollectionViewCell::applyConfiguration() {
    if (!contentConfiguration_) {
        detachContent();
        return;
    }
    // A false answer means this configuration cannot drive the existing content, and control falls
    // through to a full replacement.
    if (contentView_ && contentConfiguration_->updateContentView(*contentView_)) return;
    installContentView(*contentConfiguration_);
}

void PlatformAgnosticCollectionViewCell::detachContent() {
    if (!contentView_) return;
    // The content here is a view controller, so both ties go: the parent link first, then its view
    // in the hierarchy.
    contentView_->removeFromParent();
    contentView_->view()->removeFromSuperview();
    contentView_ = nullptr;
}

void PlatformAgnosticCollectionViewCell::installContentView(const ContentConfiguration& configuration) {
    detachContent();
    contentView_ = configuration.makeContentView();
    // The child joins the controller tree before its view is asked for and added. The pins come
    // last, because constraints between two views need a common ancestor when they are activated.
    addChild(contentView_);
    auto content = contentView_->view();
    view()->addSubview(content);
    pinToHolder(content, view());
}

void PlatformAgnosticCollectionViewCell::viewDidLoad() {
    NSCollectionViewItem::viewDidLoad();
    view()->setCanDrawSubviewsIntoLayer(true);
}

void PlatformAgnosticCollectionViewCell::viewDidLayout() {
    NSCollectionViewItem::viewDidLayout();
    const double height = contentView_ ? contentView_->view()->bounds().height() : 0;
    // Only a change since the last pass leads further, so a layout that keeps disagreeing is not
    // asked again on every pass with the same height.
    if (height != previousContentHeight_) {
        if (auto collection = collectionView()) {
            if (auto path = collection->indexPathForItem(*this)) {
                // Differences of up to one point are tolerated as rounding. With 44 in the layout,
                // a content height of 44.5 passes, while 60 asks for a reconfigure of this one
                // item.
                if (auto attributes = collection->layoutAttributesForItemAtIndexPath(*path);
                    attributes && std::abs(attributes->size().height - height) > 1) {
                    reconfigureItems(*collection, {*path});
                }
            }
        }
    }
    // Recorded whether or not a reconfigure was asked for; removed content counts as height 0.
    previousContentHeight_ = height;
}

std::shared_ptr<NSCollectionViewLayoutAttributes> PlatformAgnosticCollectionViewCell::preferredLayoutAttributesFittingAttributes(
    const std::shared_ptr<NSCollectionViewLayoutAttributes>& attributes) {
    // The superclass makes the starting attributes and the configuration then has the last word on
    // the size.
    return sizedToFit(contentConfiguration_, contentView_,
                      NSCollectionViewItem::preferredLayoutAttributesFittingAttributes(attributes));
}

// MARK: Supplementary view

PlatformAgnosticCollectionSupplementaryView::PlatformAgnosticCollectionSupplementaryView(Rect frame) : NSView(frame) {
    setCanDrawSubviewsIntoLayer(true);
}

std::shared_ptr<NSCollectionViewLayoutAttributes> PlatformAgnosticCollectionSupplementaryView::preferredLayoutAttributesFittingAttributes(
    const std::shared_ptr<NSCollectionViewLayoutAttributes>& attributes) {
    // Unlike the item, this starts straight from the caller's attributes and changes that object
    // in place.
    return sizedToFit(contentConfiguration_, contentView_, attributes);
}

void PlatformAgnosticCollectionSupplementaryView::setContentConfiguration(std::optional<ContentConfiguration> configuration) {
    contentConfiguration_ = std::move(configuration);
    applyConfiguration();
}

void PlatformAgnosticCollectionSupplementaryView::applyConfiguration() {
    if (!contentConfiguration_) {
        detachContent();
        return;
    }
    if (contentView_ && contentConfiguration_->updateContentView(*contentView_)) return;
    installContentView(*contentConfiguration_);
}

void PlatformAgnosticCollectionSupplementaryView::detachContent() {
    if (!contentView_) return;
    contentView_->removeFromSuperview();
    contentView_ = nullptr;
}

void PlatformAgnosticCollectionSupplementaryView::installContentView(const ContentConfiguration& configuration) {
    detachContent();
    contentView_ = configuration.makeContentView();
    addSubview(contentView_);
    pinToHolder(contentView_, sharedView());
}

}  // namespace nvk
