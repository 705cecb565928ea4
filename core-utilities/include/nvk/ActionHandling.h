#pragma once
// Anything that handles the actions of one type (typically a view's or a
// screen's), and the operations every such handler offers.
//
// A type H conforms when it has `using Action = ...;`, `identity()` (which
// object, if any, the handler stands for) and `handle(const Action&)`.
// Conformers are used either as values (copied into what the operations
// make; no identity of their own) or as objects held by std::shared_ptr
// (kept alive, strongly, by what the operations make; identified by their
// address).
//
// The operations are free functions; call them qualified (nvk::bind,
// nvk::map) so that argument-dependent lookup cannot pick std::bind.
// Nothing synchronises: a handler runs on the caller's thread, and one made
// from an object calls that object directly, so call it where the object
// expects (the main thread for user-interface objects).

#include <concepts>
#include <memory>
#include <optional>
#include <type_traits>

namespace nvk {

// The identity of an object: its address.
using ObjectIdentifier = const void*;

template <class H>
concept ActionHandling = requires(const H& handler, const typename H::Action& action) {
    typename H::Action;
    { handler.identity() } -> std::convertible_to<std::optional<ObjectIdentifier>>;
    handler.handle(action);
};

namespace detail {

template <class R>
struct ActionReceiver;

// A value conformer.
template <ActionHandling H>
struct ActionReceiver<H> {
    using Action = typename H::Action;
    static std::optional<ObjectIdentifier> identity(const H& receiver) { return receiver.identity(); }
    static void handle(const H& receiver, const Action& action) { receiver.handle(action); }
    static std::optional<ObjectIdentifier> objectIdentity(const H&) { return std::nullopt; }
};

// An object conformer.
template <ActionHandling H>
struct ActionReceiver<std::shared_ptr<H>> {
    using Action = typename H::Action;
    static std::optional<ObjectIdentifier> identity(const std::shared_ptr<H>& receiver) {
        return receiver->identity();
    }
    static void handle(const std::shared_ptr<H>& receiver, const Action& action) { receiver->handle(action); }
    static std::optional<ObjectIdentifier> objectIdentity(const std::shared_ptr<H>& receiver) {
        return static_cast<ObjectIdentifier>(receiver.get());
    }
};

}  // namespace detail

// A conformer used as a value, or a shared_ptr to one used as an object.
template <class R>
concept ActionReceiver = requires { typename detail::ActionReceiver<std::remove_cvref_t<R>>::Action; };

template <ActionReceiver R>
using ReceiverAction = typename detail::ActionReceiver<std::remove_cvref_t<R>>::Action;

}  // namespace nvk
