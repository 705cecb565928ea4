/*
 * Turns the loading state of a text into a view of the text or of a placeholder. States of plain
 * strings are first lifted to states of optional strings, so both kinds share one path through
 * loadingContent. The overloads differ in what they show while loading: one passes the placeholder
 * text to the caller's builder, the other dims and shimmers it or falls back to a given view.
 */
#include "nvk/LoadingStateViews.h"

#include "nvk/AssetTokens.h"
#include "nvk/OptionalText.h"
#include "nvk/View+Loading.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/Layout.h"

namespace nvk {

namespace loading_state_detail {

ui::View wrap(bool isLoaded, ui::View loaded, ui::View loading, bool preserveViewIdentity) {
    ui::View group = ui::Group({ui::If(isLoaded, std::move(loaded), std::move(loading))});
    // Both arguments of If are built before the call, so the side not chosen gets an empty view.
    // Preserving identity puts the switching group inside a ZStack, a container that stays the
    // same when loading ends.
    return ui::If(preserveViewIdentity, preserveViewIdentity ? ui::ZStack({group}) : ui::View(),
                  preserveViewIdentity ? ui::View() : group);
}

ui::View optionalText(const std::optional<std::string>& text) { return ui::View(OptionalText(text)); }

}  // namespace loading_state_detail

namespace {

OptionalStringLoadingState lifted(const ErrorlessLoadingState<std::string>& state) {
    if (auto value = state.loadedValue()) return OptionalStringLoadingState::loaded(*value);
    auto placeholder = state.placeholder();
    // The outer optional says whether there is a placeholder, the inner whether it has text. A
    // plain string fills both levels or neither.
    return OptionalStringLoadingState::loading(placeholder ? std::optional<std::optional<std::string>>(*placeholder)
                                                           : std::nullopt);
}

}  // namespace

ui::View loadingText(const OptionalStringLoadingState& state, bool preserveViewIdentity,
                     const LoadingPlaceholderText& loading) {
    return loadingContent<std::optional<std::string>>(
        state, loading_state_detail::optionalText, preserveViewIdentity,
        [&](const std::optional<std::optional<std::string>>& p) {
            // A missing placeholder and one without text look the same to the builder: both arrive
            // as nullopt.
            return loading(p ? *p : std::optional<std::string>{});
        });
}

ui::View loadingText(const ErrorlessLoadingState<std::string>& state, const LoadingPlaceholderText& loading) {
    return loadingText(lifted(state), false, loading);
}

ui::View loadingText(const OptionalStringLoadingState& state, bool shimmers, bool preserveViewIdentity,
                     const std::function<ui::View()>& placeholder) {
    return loadingContent<std::optional<std::string>>(
        state, loading_state_detail::optionalText, preserveViewIdentity,
        [&](const std::optional<std::optional<std::string>>& p) {
            // An empty string still counts as text here, since only its presence is tested.
            bool hasText = p && p->has_value();
            // The test is repeated inside the arguments because they are evaluated whichever side
            // is shown: without it, p would be dereferenced when empty, and placeholder would be
            // called even when there is text.
            return ui::If(hasText,
                          hasText ? loading_state_detail::optionalText(*p) |
                                        loading(shimmers, std::nullopt, std::nullopt,
                                                Assets::Color::OneOff::loadingForeground(), false, preserveViewIdentity)
                                  : ui::View(),
                          hasText ? ui::View() : placeholder());
        });
}

ui::View loadingText(const ErrorlessLoadingState<std::string>& state, bool shimmers, bool preserveViewIdentity,
                     const std::function<ui::View()>& placeholder) {
    return loadingText(lifted(state), shimmers, preserveViewIdentity, placeholder);
}

}  // namespace nvk
