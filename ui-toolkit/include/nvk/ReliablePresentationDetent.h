#pragma once
// A sheet detent as a plain value with structural equality and hashing,
// converted to the layer's detent when a sheet is configured and mapped
// back from the sheet's selection. Custom detents are types with
//   static std::optional<double> height(const ReliablePresentationDetent::Context&);

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "nvk/ui/Presentation.h"
#include "nvk/ui/State.h"

namespace nvk {

class ReliablePresentationDetent {
public:
    struct Context {
        double maxDetentValue = 0;
    };
    enum class Kind { large, medium, height, fraction, custom };

    static ReliablePresentationDetent large() { return ReliablePresentationDetent(Kind::large); }
    static ReliablePresentationDetent medium() { return ReliablePresentationDetent(Kind::medium); }
    static ReliablePresentationDetent height(double points) { return ReliablePresentationDetent(Kind::height, points); }
    static ReliablePresentationDetent fraction(double f) { return ReliablePresentationDetent(Kind::fraction, f); }
    template <class D>
    static ReliablePresentationDetent custom() {
        ReliablePresentationDetent d(Kind::custom);
        d.type_ = &typeTag<D>;
        d.height_ = [](double maxDetentValue) { return D::height(Context{maxDetentValue}); };
        return d;
    }

    Kind kind() const { return kind_; }
    ui::PresentationDetent presentationDetent() const;

    // Floating-point payloads: NaN is never equal, +0 equals -0.
    friend bool operator==(const ReliablePresentationDetent& a, const ReliablePresentationDetent& b) {
        return a.kind_ == b.kind_ && a.value_ == b.value_ && a.type_ == b.type_;
    }
    std::size_t hashValue() const;

    // The caller's value for a sheet's selection `d`: large and medium
    // first, then the first of `set` that converts to d, else `current`.
    static ReliablePresentationDetent fromSelection(const std::vector<ReliablePresentationDetent>& set,
                                                    const ReliablePresentationDetent& current,
                                                    const ui::PresentationDetent& d);

private:
    template <class D>
    static inline const char typeTag = 0;
    explicit ReliablePresentationDetent(Kind k, double v = 0) : kind_(k), value_(v) {}
    Kind kind_;
    double value_ = 0;
    const void* type_ = nullptr;
    std::function<std::optional<double>(double)> height_;
};

inline auto reliablePresentationDetents(const std::vector<ReliablePresentationDetent>& set) {
    std::vector<ui::PresentationDetent> converted;
    converted.reserve(set.size());
    for (const auto& d : set) converted.push_back(d.presentationDetent());
    return ui::presentationDetents(std::move(converted));
}
// With a selection: the sheet's choice is written back through fromSelection.
inline auto reliablePresentationDetents(const std::vector<ReliablePresentationDetent>& set,
                                        ui::Binding<ReliablePresentationDetent> selection) {
    std::vector<ui::PresentationDetent> converted;
    converted.reserve(set.size());
    for (const auto& d : set) converted.push_back(d.presentationDetent());
    return ui::presentationDetents(
        std::move(converted),
        [set, selection](const ui::PresentationDetent& d) {
            selection.set(ReliablePresentationDetent::fromSelection(set, selection.get(), d));
        },
        selection.get().presentationDetent());
}

}  // namespace nvk

template <>
struct std::hash<nvk::ReliablePresentationDetent> {
    std::size_t operator()(const nvk::ReliablePresentationDetent& d) const noexcept { return d.hashValue(); }
};
