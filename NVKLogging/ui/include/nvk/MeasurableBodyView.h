#pragma once
// Design-system views whose body is written as a separate measured body
// (the banner, the navigation bar). A view adopts it by deriving from
// MeasurableBody<Self> and supplying `measuredBody()` (or
// `measuredBody(ViewContext&)` when it keeps state); the body it gets is that
// measured body, unchanged:
//
//   struct Banner : MeasurableBody<Banner> {
//       std::string title;
//       ui::View measuredBody() const { return ui::Text(title) | ui::padding(8); }
//       bool operator==(const Banner&) const = default;
//   };
//   ui::View v = Banner{{}, "Saved"};

#include "nvk/ui/View.h"

#include <concepts>

namespace nvk {

// `MeasurableBodyView`: a view whose measured body is itself a view.
template <class V>
concept MeasurableBodyView = requires(const V& view) {
    { view.measuredBody() } -> std::convertible_to<ui::View>;
} || requires(const V& view, ui::ViewContext& context) {
    { view.measuredBody(context) } -> std::convertible_to<ui::View>;
};

// `MeasurableBodyView.body`, the default body.
template <class Self>
struct MeasurableBody {
    ui::View body(ui::ViewContext& context) const {
        const auto& self = static_cast<const Self&>(*this);
        static_assert(MeasurableBodyView<Self>, "a MeasurableBody supplies measuredBody()");
        if constexpr (requires { self.measuredBody(context); }) {
            return ui::View(self.measuredBody(context));
        } else {
            return ui::View(self.measuredBody());
        }
    }

    // Lets adopters default their own comparison.
    friend bool operator==(const MeasurableBody&, const MeasurableBody&) = default;
};

}  // namespace nvk
