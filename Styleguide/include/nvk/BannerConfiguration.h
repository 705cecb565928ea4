#pragma once
// What one banner shows and how it closes: the leading visual, texts,
// buttons, tap action, closing style, auto-dismiss delay and the colours,
// padding and alignments that replace the banner view's defaults.
// BannerStyle pairs a configuration with the kind (error or info). Nothing
// here draws; BannerView does.

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "nvk/URL.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/Geometry.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/View.h"

namespace nvk {

enum class CloseableStyle { not_, leadingButton, trailingButton, tapBanner };

struct BottomButtonStyle {
    enum class ButtonStyle { staticDark, standard };
    // None: the underlined text form.
    std::optional<ButtonStyle> button;
    static BottomButtonStyle textUnderline() { return {}; }
    static BottomButtonStyle filled(ButtonStyle style) { return {style}; }
};

struct BannerConfiguration {
    struct Action {
        // openURL (through the environment's open-URL action) or a closure.
        std::variant<URL, std::function<void()>> value;
        static Action openURL(URL url) { return {std::move(url)}; }
        static Action custom(std::function<void()> f) { return {std::move(f)}; }
        bool isOpenURL() const { return value.index() == 0; }
    };
    // A local image (drawn as an icon) or the URL of a remote thumbnail.
    using ImageOrURL = std::variant<ui::View, URL>;

    std::string id;
    std::optional<ImageOrURL> imageOrURL;
    std::optional<std::string> title;
    std::optional<std::string> subtitle;
    std::optional<int> subtitleLineLimit;
    std::optional<std::string> trailingButtonTitle;
    BottomButtonStyle bottomButtonStyle;
    std::optional<std::string> bottomButtonTitle;
    ui::HorizontalAlignment horizontalAlignment = ui::HorizontalAlignment::leading;
    ui::VerticalAlignment verticalAlignment = ui::VerticalAlignment::center;
    std::optional<Action> tapAction;
    CloseableStyle closeableStyle = CloseableStyle::not_;
    // None, zero or negative: never.
    std::optional<double> autoDismissDelay;
    bool showsChevron = false;
    std::optional<ui::Color> backgroundColor;
    std::optional<ui::EdgeInsets> padding;
    std::optional<ui::Color> primaryForegroundColor;
    std::optional<ui::Color> secondaryForegroundColor;
    std::optional<double> imageOpacity;
    std::string analyticsName;
};

struct BannerStyle {
    enum class Kind { error, info };
    Kind kind;
    BannerConfiguration configuration;

    static BannerStyle error(BannerConfiguration c) { return {Kind::error, std::move(c)}; }
    static BannerStyle info(BannerConfiguration c) { return {Kind::info, std::move(c)}; }
    std::string name() const { return kind == Kind::error ? "error" : "info"; }
    const std::string& analyticsName() const { return configuration.analyticsName; }
    const std::string& id() const { return configuration.id; }
};

}  // namespace nvk
