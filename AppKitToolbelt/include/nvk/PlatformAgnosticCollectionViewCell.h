#pragma once
// Collection-view elements that show a content configuration: the item
// (a collection-view item hosting a view controller) and the supplementary
// view (hosting a view). Each makes the configuration's object once, updates
// it in place while configurations of its kind arrive, replaces it
// otherwise, pins it to its own edges (the bottom one step below required,
// so a measured height can win) and lets the configuration size it. The item
// also asks its collection view to reconfigure it when its content's height
// moves more than a point away from its layout attributes. Main thread only.

#include "nvk/NSCollectionView.h"
#include "nvk/PlatformAgnosticContentConfiguration.h"

#include <functional>
#include <memory>
#include <optional>

namespace nvk {

struct PlatformAgnosticCellConfigurationState {
    bool isHighlighted = false;
    bool isSelected = false;
    friend bool operator==(const PlatformAgnosticCellConfigurationState&,
                           const PlatformAgnosticCellConfigurationState&) = default;
};

class PlatformAgnosticCollectionViewCell : public NSCollectionViewItem {
public:
    using ContentConfiguration = AnyPlatformAgnosticContentConfiguration<NSViewController>;
    using ConfigurationUpdateHandler =
        std::function<void(PlatformAgnosticCollectionViewCell&, const PlatformAgnosticCellConfigurationState&)>;

    PlatformAgnosticCollectionViewCell() = default;

    // The item view's window.
    virtual std::shared_ptr<NSWindow> window();
    const std::optional<ContentConfiguration>& contentConfiguration() const { return contentConfiguration_; }
    virtual void setContentConfiguration(std::optional<ContentConfiguration> configuration);
    // Reads, lets body change it, writes it back (applied as a write).
    template <class Body>
    void modifyContentConfiguration(Body&& body) {
        auto configuration = contentConfiguration_;
        std::forward<Body>(body)(configuration);
        setContentConfiguration(std::move(configuration));
    }
    const ConfigurationUpdateHandler& configurationUpdateHandler() const { return configurationUpdateHandler_; }
    // Calls a handler that is set at once, with the current state; nothing
    // else calls it.
    virtual void setConfigurationUpdateHandler(ConfigurationUpdateHandler handler);
    virtual PlatformAgnosticCellConfigurationState configurationState() const;
    double previousContentHeight() const { return previousContentHeight_; }
    void setPreviousContentHeight(double height) { previousContentHeight_ = height; }
    const std::shared_ptr<NSViewController>& contentView() const { return contentView_; }
    void setContentView(std::shared_ptr<NSViewController> contentView) { contentView_ = std::move(contentView); }
    virtual void installContentView(const ContentConfiguration& configuration);

    void viewDidLoad() override;
    void viewDidLayout() override;
    std::shared_ptr<NSCollectionViewLayoutAttributes> preferredLayoutAttributesFittingAttributes(
        const std::shared_ptr<NSCollectionViewLayoutAttributes>& attributes) override;

private:
    void applyConfiguration();
    void detachContent();

    std::optional<ContentConfiguration> contentConfiguration_;
    ConfigurationUpdateHandler configurationUpdateHandler_;
    double previousContentHeight_ = 0;
    std::shared_ptr<NSViewController> contentView_;
};

class PlatformAgnosticCollectionSupplementaryView : public NSView, public NSCollectionViewElement {
public:
    using ContentConfiguration = AnyPlatformAgnosticContentConfiguration<NSView>;

    static std::shared_ptr<PlatformAgnosticCollectionSupplementaryView> make(Rect frame = {}) {
        return std::make_shared<PlatformAgnosticCollectionSupplementaryView>(frame);
    }
    explicit PlatformAgnosticCollectionSupplementaryView(Rect frame = {});

    // Resizes and returns the given attributes themselves.
    std::shared_ptr<NSCollectionViewLayoutAttributes> preferredLayoutAttributesFittingAttributes(
        const std::shared_ptr<NSCollectionViewLayoutAttributes>& attributes) override;
    const std::optional<ContentConfiguration>& contentConfiguration() const { return contentConfiguration_; }
    virtual void setContentConfiguration(std::optional<ContentConfiguration> configuration);
    template <class Body>
    void modifyContentConfiguration(Body&& body) {
        auto configuration = contentConfiguration_;
        std::forward<Body>(body)(configuration);
        setContentConfiguration(std::move(configuration));
    }
    const std::shared_ptr<NSView>& contentView() const { return contentView_; }
    void setContentView(std::shared_ptr<NSView> contentView) { contentView_ = std::move(contentView); }
    virtual void installContentView(const ContentConfiguration& configuration);

private:
    void applyConfiguration();
    void detachContent();

    std::optional<ContentConfiguration> contentConfiguration_;
    std::shared_ptr<NSView> contentView_;
};

}  // namespace nvk
