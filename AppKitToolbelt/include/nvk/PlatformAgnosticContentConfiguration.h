#pragma once
// Content configurations: what a collection-view item or supplementary view
// shows, apart from the object that shows it. A configuration makes that
// object, updates one in place when it is of the right kind, and measures
// it. The hosting configurations show declarative content (with a
// background drawn behind it and under the safe areas) through a hosting
// controller (items) or a hosting view (supplementary views); an object made
// by a configuration of other content or background types is never updated
// in place. Main thread only.

#include "nvk/NSView.h"
#include "nvk/NSViewController.h"
#include "nvk/ui/GeometryReader.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/NSHostingControllerOf.h"

#include <concepts>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace nvk {

template <class C>
concept PlatformAgnosticContentConfigurationType =
    requires(const C& c, typename C::ViewType& object, Size proposed) {
        { c.makeContentView() } -> std::convertible_to<std::shared_ptr<typename C::ViewType>>;
        { c.updateContentView(object) } -> std::same_as<bool>;
        { c.sizeThatFits(object, proposed) } -> std::same_as<std::optional<Size>>;
    };

// A configuration of any type whose objects are ViewType, as holders keep it.
template <class ViewType>
class AnyPlatformAgnosticContentConfiguration {
public:
    template <PlatformAgnosticContentConfigurationType C>
        requires std::same_as<typename C::ViewType, ViewType>
    AnyPlatformAgnosticContentConfiguration(C configuration)  // NOLINT: implicit by design
        : box_(std::make_shared<const Box<C>>(std::move(configuration))) {}

    std::shared_ptr<ViewType> makeContentView() const { return box_->makeContentView(); }
    bool updateContentView(ViewType& object) const { return box_->updateContentView(object); }
    std::optional<Size> sizeThatFits(ViewType& object, Size proposed) const { return box_->sizeThatFits(object, proposed); }
    // The configuration, when it is a C.
    template <class C>
    const C* as() const {
        auto box = dynamic_cast<const Box<C>*>(box_.get());
        return box ? &box->configuration : nullptr;
    }

private:
    struct Concept {
        virtual ~Concept() = default;
        virtual std::shared_ptr<ViewType> makeContentView() const = 0;
        virtual bool updateContentView(ViewType& object) const = 0;
        virtual std::optional<Size> sizeThatFits(ViewType& object, Size proposed) const = 0;
    };
    template <class C>
    struct Box final : Concept {
        explicit Box(C c) : configuration(std::move(c)) {}
        std::shared_ptr<ViewType> makeContentView() const override { return configuration.makeContentView(); }
        bool updateContentView(ViewType& object) const override { return configuration.updateContentView(object); }
        std::optional<Size> sizeThatFits(ViewType& object, Size proposed) const override {
            return configuration.sizeThatFits(object, proposed);
        }
        C configuration;
    };
    std::shared_ptr<const Concept> box_;
};

// The root of every hosted object: the content as wide as it is offered,
// centred, over the background, which reaches under the safe areas.
template <class Content, class Background>
struct WrappedContentView {
    Content content;
    Background background;

    ui::View body() const {
        return ui::View(content) |
               ui::frame(ui::FlexibleFrame{.maxWidth = std::numeric_limits<double>::infinity(),
                                           .alignment = ui::Alignment::center}) |
               ui::background(ui::View(background) | ui::ignoresSafeArea(ui::SafeAreaRegions::all, ui::EdgeSet::all()),
                              ui::Alignment::center);
    }
};

// Content padded by fixed insets: what margins make of the content.
template <class Content>
struct PaddedContent {
    Content content;
    ui::EdgeInsets insets;

    ui::View body() const { return ui::View(content) | ui::padding(insets); }
};

namespace content_configuration_detail {
inline ui::EdgeInsets insetsOn(ui::EdgeSet edges, double length) {
    return {edges.contains(ui::Edge::top) ? length : 0, edges.contains(ui::Edge::leading) ? length : 0,
            edges.contains(ui::Edge::bottom) ? length : 0, edges.contains(ui::Edge::trailing) ? length : 0};
}
inline constexpr unsigned kHostingSizing = ui::NSHostingSizingOptions::minSize | ui::NSHostingSizingOptions::maxSize;
}  // namespace content_configuration_detail

// Declarative content shown through a hosting controller (items).
template <class Content, class Background = ui::View>
struct PlatformAgnosticHostingConfiguration {
    using ViewType = NSViewController;
    using Root = WrappedContentView<Content, Background>;
    using Host = ui::NSHostingControllerOf<Root>;

    Content content;
    Background background{};

    std::shared_ptr<NSViewController> makeContentView() const {
        auto controller = Host::make(Root{content, background});
        controller->setSizingOptions(content_configuration_detail::kHostingSizing);
        return controller;
    }
    bool updateContentView(NSViewController& object) const {
        auto host = dynamic_cast<Host*>(&object);
        if (!host) return false;
        host->setRootView(Root{content, background});
        return true;
    }
    std::optional<Size> sizeThatFits(NSViewController& object, Size proposed) const {
        auto host = dynamic_cast<Host*>(&object);
        if (!host) return std::nullopt;
        return host->sizeThatFits(ui::ProposedViewSize(proposed));
    }

    PlatformAgnosticHostingConfiguration<PaddedContent<Content>, Background> margins(ui::EdgeSet edges, double length) const {
        return {{content, content_configuration_detail::insetsOn(edges, length)}, background};
    }
    PlatformAgnosticHostingConfiguration<PaddedContent<Content>, Background> margins(ui::EdgeInsets insets) const {
        return {{content, insets}, background};
    }
    // The background builder runs once, after the content is copied (the
    // field is named background, so the member takes this name).
    template <class Builder>
    auto withBackground(Builder&& builder) const
        -> PlatformAgnosticHostingConfiguration<Content, std::decay_t<std::invoke_result_t<Builder>>> {
        Content copy = content;
        return {std::move(copy), std::forward<Builder>(builder)()};
    }
};

// Declarative content shown through a hosting view (supplementary views).
template <class Content, class Background = ui::View>
struct PlatformAgnosticHostingViewConfiguration {
    using ViewType = NSView;
    using Root = WrappedContentView<Content, Background>;
    using Host = ui::NSHostingViewOf<Root>;

    Content content;
    Background background{};

    std::shared_ptr<NSView> makeContentView() const {
        auto view = Host::make(Root{content, background});
        view->setSizingOptions(content_configuration_detail::kHostingSizing);
        return view;
    }
    bool updateContentView(NSView& object) const {
        auto host = dynamic_cast<Host*>(&object);
        if (!host) return false;
        host->setRootView(Root{content, background});
        return true;
    }
    // Measured by a controller made for the call around the view's root;
    // the view itself is not asked.
    std::optional<Size> sizeThatFits(NSView& object, Size proposed) const {
        auto host = dynamic_cast<Host*>(&object);
        if (!host) return std::nullopt;
        auto measuring = ui::NSHostingControllerOf<Root>::make(host->rootView());
        return measuring->sizeThatFits(ui::ProposedViewSize(proposed));
    }

    PlatformAgnosticHostingViewConfiguration<PaddedContent<Content>, Background> margins(ui::EdgeSet edges, double length) const {
        return {{content, content_configuration_detail::insetsOn(edges, length)}, background};
    }
};

}  // namespace nvk
