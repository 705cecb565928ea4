#pragma once
// Pointer gestures, continuous hover, cursors and hit shapes.
//
// A gesture is a recogniser description attached to a view:
//
//   Color::red | gesture(DragGesture{.minimumDistance = 0}
//                            .onChanged([](const DragValue& v) { ... })
//                            .onEnded([](const DragValue& v) { ... }));
//
// When a press begins, the graph collects the gestures (and the button)
// along the hit path. Exclusive candidates are ranked: high-priority
// gestures outermost first, then the rest innermost first (a button counts
// as a tap at its own level). A candidate that recognises wins once every
// candidate ranked above it has failed, and the ones below are cancelled;
// simultaneous gestures run beside the winner. Times come from the host's
// clock (virtual in the headless host).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "nvk/ui/GeometryProxy.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/State.h"
#include "nvk/ui/View.h"

namespace nvk::ui {

// Gesture locations are reported in the view's own frame (local, origin
// at its top-left corner) or the window's (global, and named spaces).

struct DragValue {
    Point startLocation;
    Point location;
    Size translation;
    // Where the drag would end if the pointer kept its recent velocity
    // while decelerating (see DragGesture).
    Point predictedEndLocation;
    Size predictedEndTranslation;
    Size velocity;  // points per second
    double time = 0;
};

// View state driven by a gesture: its value returns to the initial one as
// soon as the gesture ends or is cancelled.
template <class T>
class GestureState {
public:
    GestureState(State<T> state, T initial) : state_(std::move(state)), initial_(std::move(initial)) {}
    const T& get() const { return state_.get(); }
    const T& operator*() const { return state_.get(); }
    void set(T v) const { state_.set(std::move(v)); }
    void reset() const { state_.set(initial_); }

private:
    State<T> state_;
    T initial_;
};
template <class T>
GestureState<T> gestureState(ViewContext& ctx, T initial) {
    return GestureState<T>(ctx.state<T>(initial), initial);
}

struct TapGesture {
    int count = 1;
    std::function<void()> ended{};
    TapGesture onEnded(std::function<void()> f) const {
        auto g = *this;
        g.ended = std::move(f);
        return g;
    }
};

struct LongPressGesture {
    double minimumDuration = 0.5;
    double maximumDistance = 10;
    std::function<void(bool)> pressing{};
    std::function<void()> ended{};
    LongPressGesture onPressingChanged(std::function<void(bool)> f) const {
        auto g = *this;
        g.pressing = std::move(f);
        return g;
    }
    LongPressGesture onEnded(std::function<void()> f) const {
        auto g = *this;
        g.ended = std::move(f);
        return g;
    }
};

struct DragGesture {
    double minimumDistance = 10;
    CoordinateSpace coordinateSpace = CoordinateSpace::local;
    std::function<void(const DragValue&)> changed{};
    std::function<void(const DragValue&)> ended{};
    // Called with each change, and with nothing when the drag ends or is
    // cancelled (GestureState resets there).
    std::function<void(const DragValue*)> update{};
    // A running drag the window lost (the press cancelled, the window
    // minimised or hidden): called after `update(nullptr)`, and `ended`
    // never runs for it.
    std::function<void()> cancelled{};
    DragGesture onChanged(std::function<void(const DragValue&)> f) const {
        auto g = *this;
        g.changed = std::move(f);
        return g;
    }
    DragGesture onEnded(std::function<void(const DragValue&)> f) const {
        auto g = *this;
        g.ended = std::move(f);
        return g;
    }
    // Keeps `state` up to date while the drag runs; it returns to its
    // initial value when the drag ends or is cancelled.
    template <class T, class F>
    DragGesture updating(const GestureState<T>& state, F body) const;
};

// Seconds over which the predicted end decelerates to rest.
inline constexpr double kDragPredictionHorizon = 0.25;

template <class T, class F>
DragGesture DragGesture::updating(const GestureState<T>& state, F body) const {
    auto g = *this;
    g.update = [state, body](const DragValue* v) {
        if (!v) return state.reset();
        T value = state.get();
        body(*v, value);
        state.set(std::move(value));
    };
    return g;
}

using Gesture = std::variant<TapGesture, LongPressGesture, DragGesture>;

// Which gestures take part: the view's own, those of its subviews, both or
// none.
enum class GestureMask { none = 0, gesture = 1, subviews = 2, all = 3 };
inline bool contains(GestureMask m, GestureMask part) { return (static_cast<int>(m) & static_cast<int>(part)) != 0; }

enum class GesturePriority { normal, simultaneous, high };

View withGesture(View content, Gesture gesture, GesturePriority priority, GestureMask mask);
inline auto gesture(Gesture g, GestureMask mask = GestureMask::all) {
    return decorator([g = std::move(g), mask](View c) { return withGesture(std::move(c), g, GesturePriority::normal, mask); });
}
inline auto simultaneousGesture(Gesture g, GestureMask mask = GestureMask::all) {
    return decorator([g = std::move(g), mask](View c) {
        return withGesture(std::move(c), g, GesturePriority::simultaneous, mask);
    });
}
inline auto highPriorityGesture(Gesture g, GestureMask mask = GestureMask::all) {
    return decorator([g = std::move(g), mask](View c) { return withGesture(std::move(c), g, GesturePriority::high, mask); });
}
inline auto onTapGesture(int count, std::function<void()> action) {
    return gesture(TapGesture{count, std::move(action)});
}
inline auto onTapGesture(std::function<void()> action) { return onTapGesture(1, std::move(action)); }

// A gesture handed down through the environment: views that read it attach
// it with `environmentGesture()`.
struct EnvironmentGestureKey {
    using Value = std::shared_ptr<const Gesture>;
    static Value defaultValue() { return nullptr; }
};
View withEnvironmentGesture(View content);
inline auto environmentGesture() {
    return decorator([](View c) { return withEnvironmentGesture(std::move(c)); });
}

// Continuous hover: `active` with the location at every move over the
// view, `ended` when the pointer leaves.
struct HoverPhase {
    bool active = false;
    Point location{};
};
View continuousHoverTracked(View content, CoordinateSpace space, std::function<void(HoverPhase)> action);
inline auto onContinuousHover(CoordinateSpace space, std::function<void(HoverPhase)> action) {
    return decorator([space, action = std::move(action)](View c) {
        return continuousHoverTracked(std::move(c), space, action);
    });
}

// Cursors by their freedesktop names ("default", "ew-resize", "ns-resize",
// "pointer", ...). The innermost cursor under the pointer is shown; a
// handler may also set one outright through the CursorKey action.
View withCursor(View content, std::string name);
inline auto cursor(std::string name) {
    return decorator([n = std::move(name)](View c) { return withCursor(std::move(c), n); });
}
// Sets the window's cursor by name; the host installs it.
struct CursorKey {
    using Value = std::function<void(const std::string&)>;
    static Value defaultValue() { return [](const std::string&) {}; }
};

// The shape that takes hits: the whole frame for rectangles (clear areas
// included), the shape's interior otherwise.
View withContentShape(View content, AnyShape shape, bool isRectangle);
template <Shape S>
auto contentShape(S shape) {
    bool rect = std::same_as<S, Rectangle>;
    AnyShape s(std::move(shape));
    return decorator([s, rect](View c) { return withContentShape(std::move(c), s, rect); });
}

}  // namespace nvk::ui
