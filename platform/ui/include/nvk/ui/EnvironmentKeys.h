#pragma once
// The built-in environment keys and the modifiers that set them.

#include <optional>
#include <string>

#include "nvk/ui/Color.h"
#include "nvk/ui/Environment.h"
#include "nvk/ui/Font.h"
#include "nvk/ui/LayoutDirection.h"
#include "nvk/ui/View.h"

namespace nvk::ui {

enum class ControlSize { mini, small, regular, large, extraLarge };
enum class TextAlignment { leading, center, trailing };

struct ColorSchemeKey {
    using Value = ColorScheme;
    static Value defaultValue() { return ColorScheme::light; }
};
// The font of texts; absent means Font::body().
struct FontKey {
    using Value = std::optional<Font>;
    static Value defaultValue() { return std::nullopt; }
};
// The family of fonts that name none. Empty means the fontconfig "Sans"
// alias; tests pin an installed family here.
struct FontFamilyKey {
    using Value = std::string;
    static Value defaultValue() { return {}; }
};
// The foreground of text and of shapes without their own fill; absent
// means Color::primary.
struct ForegroundStyleKey {
    using Value = std::optional<Color>;
    static Value defaultValue() { return std::nullopt; }
};
struct TintKey {
    using Value = std::optional<Color>;
    static Value defaultValue() { return std::nullopt; }
};
struct ControlSizeKey {
    using Value = ControlSize;
    static Value defaultValue() { return ControlSize::regular; }
};
struct IsEnabledKey {
    using Value = bool;
    static Value defaultValue() { return true; }
};
struct LineLimitKey {
    using Value = std::optional<int>;
    static Value defaultValue() { return std::nullopt; }
};
// Whether text that its line limit would cut off may first tighten its
// letter spacing (a little: TextStyle::allowsTightening) to fit.
struct AllowsTighteningKey {
    using Value = bool;
    static Value defaultValue() { return false; }
};
struct MultilineTextAlignmentKey {
    using Value = TextAlignment;
    static Value defaultValue() { return TextAlignment::leading; }
};
// Right to left, containers mirror what they place: the first view of an
// HStack is at the right, leading edges, padding and alignment are on the
// right, and leading text alignment is right alignment. Shapes and images
// draw unmirrored.
struct LayoutDirectionKey {
    using Value = LayoutDirection;
    static Value defaultValue() { return systemLayoutDirection(); }
};
struct DisplayScaleKey {
    using Value = double;
    static Value defaultValue() { return 1; }
};

// Sets one key for the subtree.
template <EnvironmentKey K>
auto environment(typename K::Value value);
// Changes one key for the subtree in place.
template <EnvironmentKey K, class F>
auto transformEnvironment(F transform);

View environmentWriter(View content, std::function<void(EnvironmentValues&)> write);

template <EnvironmentKey K>
auto environment(typename K::Value value) {
    return decorator([value = std::move(value)](View content) {
        return environmentWriter(std::move(content), [value](EnvironmentValues& env) { env.set<K>(value); });
    });
}
template <EnvironmentKey K, class F>
auto transformEnvironment(F transform) {
    return decorator([transform = std::move(transform)](View content) {
        return environmentWriter(std::move(content), [transform](EnvironmentValues& env) {
            typename K::Value v = env.get<K>();
            transform(v);
            env.set<K>(std::move(v));
        });
    });
}

inline auto colorScheme(ColorScheme scheme) { return environment<ColorSchemeKey>(scheme); }
inline auto font(Font f) { return environment<FontKey>(std::move(f)); }
inline auto fontFamily(std::string family) { return environment<FontFamilyKey>(std::move(family)); }
inline auto foregroundStyle(Color c) { return environment<ForegroundStyleKey>(c); }
inline auto tint(std::optional<Color> c) { return environment<TintKey>(c); }
inline auto controlSize(ControlSize s) { return environment<ControlSizeKey>(s); }
inline auto disabled(bool isDisabled) {
    return transformEnvironment<IsEnabledKey>([isDisabled](bool& enabled) { enabled = enabled && !isDisabled; });
}
inline auto lineLimit(std::optional<int> n) { return environment<LineLimitKey>(n); }
inline auto multilineTextAlignment(TextAlignment a) { return environment<MultilineTextAlignmentKey>(a); }
inline auto allowsTightening(bool flag) { return environment<AllowsTighteningKey>(flag); }

}  // namespace nvk::ui
