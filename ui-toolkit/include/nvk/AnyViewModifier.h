#pragma once
// A type-erased view modifier: one stored function from the content to a
// type-erased view. Applied like any modifier, `content | modifier`.
// `_body` is a main-actor function (called where views are evaluated).

#include <functional>
#include <utility>

#include "nvk/ui/View.h"

namespace nvk {

struct AnyViewModifier {
    std::function<ui::AnyView(ui::View)> _body;

    // Keeps a copy of the modifier and applies it to the content.
    template <class M>
        requires(!std::same_as<M, AnyViewModifier> && (ui::ViewModifier<M> || ui::StatefulViewModifier<M>))
    explicit AnyViewModifier(M modifier)
        : _body([modifier = std::move(modifier)](ui::View content) { return ui::AnyView(std::move(content) | modifier); }) {}

    template <class F>
    static AnyViewModifier initWithBody(F body) {
        return AnyViewModifier(BodyTag{}, [body = std::move(body)](ui::View content) { return ui::AnyView(body(std::move(content))); });
    }
    static AnyViewModifier identity() {
        return AnyViewModifier(BodyTag{}, [](ui::View content) { return content; });
    }

    ui::View body(ui::View content) const { return _body(std::move(content)); }

private:
    struct BodyTag {};
    AnyViewModifier(BodyTag, std::function<ui::AnyView(ui::View)> body) : _body(std::move(body)) {}
};

template <class M>
AnyViewModifier eraseToAnyViewModifier(const M& modifier) {
    return AnyViewModifier(modifier);
}

}  // namespace nvk
