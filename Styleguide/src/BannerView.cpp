/*
 * Lays out a banner as a row of optional parts: leading close button, image or error symbol, texts
 * with an optional bottom button, and a trailing chevron, button or close mark. The configuration
 * decides which parts appear. User actions, closing, swiping and the automatic timer all end in
 * the one dismissBanner callback, told apart by a DismissSource. The row is then wrapped, in
 * order, with background, tap and swipe gestures, timer and identity.
 */
#include "nvk/BannerView.h"

#include "nvk/ActionReferences.h"
#include "nvk/AssetTokens.h"
#include "nvk/BannerLayout.h"
#include "nvk/Localized.h"
#include "nvk/MainExecutor.h"
#include "nvk/NorvIKFontView.h"
#include "nvk/RemoteImagePart.h"
#include "nvk/Sleep.h"
#include "nvk/Task.h"
#include "nvk/ui/AccessibilityActions.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Effects.h"
#include "nvk/ui/Gesture.h"
#include "nvk/ui/Image.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/TextDecoration.h"

namespace nvk {

// The timer case leaves the switch and shares the final return, which also gives the function a
// result on every path.
std::string_view BannerView::rawValue(DismissSource source) {
    switch (source) {
    case DismissSource::userAction: return "userAction";
    case DismissSource::userDismiss: return "userDismiss";
    case DismissSource::timer: break;
    }
    return "timer";
}

// Looks the text up by running each source through rawValue, so the strings are spelled in one
// place only. The match is exact and case-sensitive, and unknown text gives nullopt. A new source
// must be added to this list as well as to the switch.
std::optional<BannerView::DismissSource> BannerView::dismissSource(std::string_view raw) {
    for (auto s : {DismissSource::userAction, DismissSource::userDismiss, DismissSource::timer})
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

namespace {

using Source = BannerView::DismissSource;

// One style object shared by the plain buttons here. It is allocated once and never freed, so no
// destructor runs at program exit while a view might still use it.
std::shared_ptr<const ui::ButtonStyle> plain() {
    static const auto* style = new std::shared_ptr<const ui::ButtonStyle>(std::make_shared<ui::PlainButtonStyle>());
    return *style;
}

// Without an icon size the symbol takes the body text font; with one it is drawn at that size in
// regular weight.
ui::View closeSymbol(const std::string& name, std::optional<double> iconSize, ui::Color color) {
    auto symbol = ui::Image(name) | ui::symbolRenderingMode(ui::SymbolRenderingMode::hierarchical) | ui::foregroundStyle(color);
    if (!iconSize) return std::move(symbol) | font(NorvIKFont::body());
    return std::move(symbol) |
           font(NorvIKFont::size(*iconSize, Font::Weight::regular(), NorvIKFont::SizeDesign::fontDesign(Font::Design::standard)));
}

ui::View textLabel(const std::string& title, ui::Color color, bool underlined) {
    return ui::Text(title) | font(NorvIKFont::footnote().weight(Font::Weight::bold())) | ui::foregroundStyle(color) |
           ui::lineLimit(1) | ui::underline(underlined);
}

ui::View filledLabel(const std::string& title, BottomButtonStyle::ButtonStyle style) {
    // The staticDark style pins the primary text colour to its light value for the label and its
    // dark value for the fill, so the button looks the same in both colour schemes. The other
    // style uses the adaptive tokens and changes with the scheme.
    ui::Color label = style == BottomButtonStyle::ButtonStyle::staticDark
                          ? ui::Color(Assets::Color::QuorREL::Text::primary().resolve(ui::ColorScheme::light))
                          : Assets::Color::QuorREL::Text::secondary();
    ui::Color fill = style == BottomButtonStyle::ButtonStyle::staticDark
                         ? ui::Color(Assets::Color::QuorREL::Text::primary().resolve(ui::ColorScheme::dark))
                         : Assets::Color::QuorREL::Text::primary();
    return ui::Text(title) | font(NorvIKFont::footnote()) | ui::foregroundStyle(label) | ui::lineLimit(1) |
           ui::padding(ui::EdgeInsets{8, 0, 8, 0}) | ui::padding(ui::EdgeInsets{0, 12, 0, 12}) |
           ui::background(ui::RoundedRectangle(18).fill(fill));
}

}  // namespace

ui::View BannerView::body(ui::ViewContext& ctx) const {
    // A reference into this view's own style, good only while body runs. The closures below that
    // may run later therefore capture copies of what they need, not c.
    const BannerConfiguration& c = bannerStyle.configuration;
    const ui::Color primary = c.primaryForegroundColor.value_or(Assets::Color::QuorREL::Text::primary());
    const ui::Color secondary = c.secondaryForegroundColor.value_or(Assets::Color::QuorREL::Text::secondary());
    const double thumbnailSize = 40, imageIconSize = 16;
    auto dismiss = dismissBanner;

    // Stays empty when the banner has no tap action, so later code tests tap to learn whether
    // there is anything to run.
    std::function<void()> tap;
    if (c.tapAction) {
        if (c.tapAction->isOpenURL()) {
            auto reference = openURLActionReference(ctx);
            // The URL is copied into the closure, and the open action is called through its
            // reference at the moment of the tap.
            tap = [reference, url = std::get<URL>(c.tapAction->value)] { (*reference)(url.absoluteString()); };
        } else {
            tap = std::get<std::function<void()>>(c.tapAction->value);
        }
    }
    // Shared by the bottom and trailing buttons. The action runs before the dismissal is reported,
    // and either may be absent: a button without a tap action still dismisses the banner.
    auto runAndDismiss = [tap, dismiss] {
        if (tap) tap();
        if (dismiss) dismiss(Source::userAction);
    };
    // Shared by both close buttons and the swipe, so all of them report userDismiss.
    auto userDismiss = [dismiss] {
        if (dismiss) dismiss(Source::userDismiss);
    };

    std::vector<ui::View> row;
    if (c.closeableStyle == CloseableStyle::leadingButton)
        row.push_back(ui::Button(closeSymbol("xmark.circle.fill", std::nullopt, secondary), userDismiss) |
                      ui::buttonStyle(plain()) | ui::accessibilityLabel(Localized::Navigation::close()));
    // A supplied image or URL takes precedence over the error symbol: an error banner with its own
    // image shows no warning triangle. These pictures are decoration and are hidden from
    // accessibility.
    if (c.imageOrURL) {
        if (const auto* image = std::get_if<ui::View>(&*c.imageOrURL)) {
            row.push_back(*image |
                          font(NorvIKFont::size(imageIconSize, Font::Weight::regular(),
                                                NorvIKFont::SizeDesign::fontDesign(Font::Design::standard))) |
                          ui::foregroundStyle(primary) | ui::opacity(c.imageOpacity.value_or(0.75)) |
                          ui::accessibilityHidden(true));
        } else {
            RemoteImagePart thumbnail;
            thumbnail.url = std::get<URL>(*c.imageOrURL);
            thumbnail.size = RemoteImagePart::SizeConstraint::fixed({thumbnailSize, thumbnailSize}, ui::ContentMode::fill);
            thumbnail.fadeInDuration = 0.1;
            // The fill mode can make the picture larger than its 40 by 40 box; the mask rounds the
            // corners of what is shown.
            row.push_back(ui::View(std::move(thumbnail)) | ui::mask(ui::RoundedRectangle(4).fill(ui::Color::black)) | ui::accessibilityHidden(true));
        }
    } else if (bannerStyle.kind == BannerStyle::Kind::error) {
        row.push_back(ui::Image("exclamationmark.triangle.fill") | ui::foregroundStyle(primary) |
                      font(NorvIKFont::footnote().weight(Font::Weight::semibold())) | ui::accessibilityHidden(true));
    }

    ui::TextAlignment alignment = ui::TextAlignment::leading;
    std::vector<ui::View> texts;
    // An empty title or subtitle counts as missing, so it leaves no blank line or stray spacing in
    // the stack.
    if (c.title && !c.title->empty())
        texts.push_back(ui::Text(*c.title) | ui::multilineTextAlignment(alignment) |
                        font(NorvIKFont::headline().weight(Font::Weight::semibold())) | ui::foregroundStyle(primary));
    if (c.subtitle && !c.subtitle->empty())
        texts.push_back(ui::Text(*c.subtitle) | ui::multilineTextAlignment(alignment) | ui::lineLimit(c.subtitleLineLimit) |
                        font(NorvIKFont::footnote()) | ui::foregroundStyle(secondary));
    if (c.bottomButtonTitle) {
        // The plain style applies to the underlined text button alone, because the pipe binds
        // tighter than the conditional operator. The filled button is left with the style in its
        // environment.
        ui::View button = c.bottomButtonStyle.button
                              ? ui::Button(filledLabel(*c.bottomButtonTitle, *c.bottomButtonStyle.button), runAndDismiss)
                              : ui::Button(textLabel(*c.bottomButtonTitle, primary, true), runAndDismiss) | ui::buttonStyle(plain());
        texts.push_back(std::move(button) | ui::padding(ui::EdgeInsets{8, 0, 0, 0}));
    }
    // The unlimited width makes the text column take the free space, which pushes anything after
    // it to the trailing edge. The combined accessibility element lets the texts be read as one.
    row.push_back(ui::VStack({.alignment = c.horizontalAlignment, .spacing = 2}, std::move(texts)) |
                  ui::accessibilityElement(ui::AccessibilityChildBehavior::combine) |
                  ui::frame(ui::FlexibleFrame{.maxWidth = ui::kInfinity,
                                              .alignment = ui::Alignment{c.horizontalAlignment, ui::VerticalAlignment::center}}));

    // An action that opens a URL shows a chevron even when showsChevron is off, but any trailing
    // title, bottom button or trailing close button suppresses it. An openURL banner with a bottom
    // button, for example, has none.
    const bool chevron = (c.showsChevron || (c.tapAction && c.tapAction->isOpenURL())) && !c.trailingButtonTitle &&
                         !c.bottomButtonTitle && c.closeableStyle != CloseableStyle::trailingButton;
    if (chevron) row.push_back(ui::Image("chevron.forward") | ui::foregroundStyle(primary));
    // The trailing title is tested first, so the row ends in at most one button, and the close
    // mark appears only when there is no title.
    if (c.trailingButtonTitle)
        row.push_back(ui::Button(textLabel(*c.trailingButtonTitle, primary, false), runAndDismiss) | ui::buttonStyle(plain()));
    else if (c.closeableStyle == CloseableStyle::trailingButton)
        row.push_back(ui::Button(closeSymbol("xmark", imageIconSize, secondary), userDismiss) | ui::buttonStyle(plain()) |
                      ui::accessibilityLabel(Localized::Navigation::close()));

    const double r = kCornerRadius;
    // A given colour replaces the whole default look, including the hairline border drawn over the
    // thick material.
    ui::View background = c.backgroundColor
                              ? ui::View(ui::RoundedRectangle(r).fill(*c.backgroundColor))
                              : ui::View(ui::ZStack({ui::View(ui::RoundedRectangle(r).fill(ui::Color::clear)) |
                                                         ui::background(ui::Material::thick, ui::RoundedRectangle(r)),
                                                     ui::RoundedRectangle(r).stroke(primary.opacity(0.1), 1)}));
    // Padding is applied before the background so that the rounded box encloses it, and the
    // content shape makes the gaps between the parts respond to touches as well.
    ui::View banner = ui::HStack({.alignment = c.verticalAlignment, .spacing = 12}, std::move(row)) |
                      ui::padding(c.padding.value_or(ui::EdgeInsets{16, 12, 16, 12})) | ui::background(std::move(background)) |
                      ui::contentShape(ui::RoundedRectangle(r)) | ui::shadow(ui::Color::black.opacity(0.1), 12, 0, 4);
    if (c.closeableStyle == CloseableStyle::tapBanner) {
        banner = std::move(banner) | ui::gesture(ui::TapGesture{}.onEnded([tap, dismiss] {
                     if (tap) tap();
                     // The reported source depends on whether the tap had something to run:
                     // userAction with an action, userDismiss without.
                     if (dismiss) dismiss(tap ? Source::userAction : Source::userDismiss);
                 }));
    }
    // Swiping is enabled for every closeable style except not_, including those that also draw a
    // close button.
    banner = std::move(banner) | swipeToDismiss(c.closeableStyle != CloseableStyle::not_, 40, nullptr, userDismiss) |
             ui::onAppear([dismiss, delay = c.autoDismissDelay] {
                 // A missing, zero or negative delay, or NaN, means the banner stays until
                 // something else dismisses it.
                 if (!delay || !(*delay > 0)) return;
                 // Not tied to the banner: nothing cancels it (see the header).
                 Task(TaskOptions{.executor = ExecutorRef(MainExecutor::shared())}, [dismiss, seconds = *delay]() -> Async<void> {
                     // A failed sleep is swallowed and the dismissal still goes out. Since the
                     // timer does not check for an earlier dismissal, the callback can receive
                     // timer after another source.
                     try {
                         co_await sleep(Duration::seconds(seconds));
                     } catch (const Error&) {
                     }
                     if (dismiss) dismiss(Source::timer);
                 });
             }) |
             ui::id(ui::ViewId(bannerStyle.id()));
    if (tap) return ui::Button(std::move(banner), tap) | ui::buttonStyle(plain());
    return banner;
}

}  // namespace nvk
