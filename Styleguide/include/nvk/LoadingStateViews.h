#pragma once
// Views of an ErrorlessLoadingState: one view for the loaded value,
// another for the loading state. Each is a group holding one conditional
// (loaded first), placed in a centred ZStack when `preserveViewIdentity`.
// The text forms show the string verbatim with OptionalText (nothing for
// an absent string).

#include <functional>
#include <optional>
#include <string>

#include "nvk/ErrorlessLoadingState.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/View.h"

namespace nvk {

namespace loading_state_detail {
ui::View wrap(bool isLoaded, ui::View loaded, ui::View loading, bool preserveViewIdentity);
ui::View optionalText(const std::optional<std::string>& text);
}  // namespace loading_state_detail

template <class V>
ui::View loadingContent(const ErrorlessLoadingState<V>& state, const std::function<ui::View(const V&)>& loaded,
                        bool preserveViewIdentity, const std::function<ui::View(const std::optional<V>&)>& loading) {
    bool isLoaded = !state.isLoading();
    return loading_state_detail::wrap(isLoaded, isLoaded ? loaded(*state.loadedValue()) : ui::View(),
                                      isLoaded ? ui::View() : loading(state.placeholder()), preserveViewIdentity);
}

// Loading with a placeholder value shows `content` of it; without one, the
// placeholder view.
template <class V>
ui::View loadingContentOrPlaceholder(const ErrorlessLoadingState<V>& state,
                                     const std::function<ui::View(const V&)>& content, bool preserveViewIdentity,
                                     const std::function<ui::View()>& placeholder) {
    return loadingContent<V>(
        state, content, preserveViewIdentity, [&](const std::optional<V>& p) {
            return ui::If(p.has_value(), p ? content(*p) : ui::View(), p ? ui::View() : placeholder());
        });
}

using OptionalStringLoadingState = ErrorlessLoadingState<std::optional<std::string>>;
using LoadingPlaceholderText = std::function<ui::View(const std::optional<std::string>&)>;

// An absent placeholder and a placeholder that is an absent string both
// reach `loading` as absent.
ui::View loadingText(const OptionalStringLoadingState& state, bool preserveViewIdentity,
                     const LoadingPlaceholderText& loading);
ui::View loadingText(const ErrorlessLoadingState<std::string>& state, const LoadingPlaceholderText& loading);
// Loading with a placeholder string: that string, with the loading
// treatment (unredacted) when `shimmers`, plain otherwise; without one, the
// placeholder view.
ui::View loadingText(const OptionalStringLoadingState& state, bool shimmers, bool preserveViewIdentity,
                     const std::function<ui::View()>& placeholder);
ui::View loadingText(const ErrorlessLoadingState<std::string>& state, bool shimmers, bool preserveViewIdentity,
                     const std::function<ui::View()>& placeholder);

}  // namespace nvk
