#pragma once
// Shows a request's state as one of five parts: idle, first load, reload
// (given the value kept), success (given the value) and error (given the
// failure and the retry action). The parts are separate branches, so a
// change of part replaces the view and carries no state across. The idle
// and loading builders run once, when the view value is made.

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "nvk/Error.h"
#include "nvk/RequestState.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/View.h"

namespace nvk {

// A small spinner centred in all the space offered.
struct RequestStateDefaultLoadingPart {
    ui::View body() const;
};

// A content-unavailable panel: the headline (`description`, else the
// localized "Error"), the error's description when asked for, and Retry.
struct RequestStateDefaultErrorPart {
    ErrorPtr error;
    bool showErrorDescription = false;
    std::optional<std::string> description;
    std::function<void()> retryHandler;

    static RequestStateDefaultErrorPart init(ErrorPtr error, bool showErrorDescription, std::function<void()> retryHandler) {
        return {std::move(error), showErrorDescription, std::nullopt, std::move(retryHandler)};
    }
    static RequestStateDefaultErrorPart initDescription(std::string description, std::function<void()> retryHandler) {
        return {nullptr, false, std::move(description), std::move(retryHandler)};
    }
    ui::View body() const;
};

template <class Value, class Failure = ErrorPtr>
struct RequestStateView {
    using State = RequestState<Value, Failure>;
    using Retry = std::function<void()>;

    State requestState;
    ui::View idlePart;
    ui::View loadingPart;
    std::function<ui::View(const Value&)> reloadingPart;
    std::function<ui::View(const Value&)> successPart;
    std::function<ui::View(const Failure&, const Retry&)> errorPart;
    Retry retryHandler;

    template <class Idle, class Loading>
    static RequestStateView init(State state, Idle idle, Loading loading, std::function<ui::View(const Value&)> reloading,
                                 std::function<ui::View(const Value&)> success,
                                 std::function<ui::View(const Failure&, const Retry&)> error, Retry retry) {
        return {std::move(state), ui::View(idle()), ui::View(loading()), std::move(reloading),
                std::move(success), std::move(error), std::move(retry)};
    }
    // The reload part is a second view from the loading builder, whatever the value.
    template <class Idle, class Loading>
    static RequestStateView initReloadingAsLoading(State state, Idle idle, Loading loading,
                                                   std::function<ui::View(const Value&)> success,
                                                   std::function<ui::View(const Failure&, const Retry&)> error, Retry retry) {
        ui::View first(loading());
        ui::View again(loading());
        return {std::move(state), ui::View(idle()), std::move(first), [again](const Value&) { return again; },
                std::move(success), std::move(error), std::move(retry)};
    }
    template <class Idle>
    static RequestStateView initDefaultLoading(State state, Idle idle, std::function<ui::View(const Value&)> success,
                                               std::function<ui::View(const Failure&, const Retry&)> error, Retry retry) {
        return {std::move(state), ui::View(idle()), ui::View(RequestStateDefaultLoadingPart{}),
                [](const Value&) { return ui::View(RequestStateDefaultLoadingPart{}); }, std::move(success),
                std::move(error), std::move(retry)};
    }
    template <class Idle, class Loading>
        requires std::same_as<Failure, ErrorPtr>
    static RequestStateView initDefaultError(State state, Idle idle, Loading loading,
                                             std::function<ui::View(const Value&)> success, Retry retry) {
        return initReloadingAsLoading(std::move(state), std::move(idle), std::move(loading), std::move(success),
                                      defaultError(), std::move(retry));
    }
    template <class Idle>
        requires std::same_as<Failure, ErrorPtr>
    static RequestStateView initDefaultLoadingAndError(State state, Idle idle, std::function<ui::View(const Value&)> success,
                                                       Retry retry) {
        return initDefaultLoading(std::move(state), std::move(idle), std::move(success), defaultError(), std::move(retry));
    }

    // ((idle or first load) or (reload or success)) or error, each a branch of its own.
    ui::View body() const {
        const auto* idle = requestState.idleCase();
        const auto* loading = requestState.loadingCase();
        const auto* failure = idle ? idle->failure() : nullptr;
        const auto* reload = loading ? loading->reloadingReference() : nullptr;
        ui::View request;
        if (!failure) {
            bool idleOrFirst = (idle && idle->isInitial()) || (loading && loading->isFirst());
            request = idleOrFirst ? ui::If(true, ui::If(idle != nullptr, idlePart, loadingPart), ui::View())
                                  : ui::If(false, ui::View(),
                                           ui::If(reload != nullptr, reload ? reloadingPart(reload->value()) : ui::View(),
                                                  reload ? ui::View() : successPart(idle->success()->value.value())));
        }
        return ui::If(failure == nullptr, request, failure ? errorPart(failure->error.value(), retryHandler) : ui::View());
    }

private:
    static std::function<ui::View(const Failure&, const Retry&)> defaultError() {
        return [](const ErrorPtr& e, const Retry& retry) {
            return ui::View(RequestStateDefaultErrorPart::init(e, true, retry));
        };
    }
};

}  // namespace nvk
