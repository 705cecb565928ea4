#pragma once
// combineLatest beyond four sources.
//
// - combineLatest(a, b, c, d, e[, ... j]): CombineLatest5 to CombineLatest10,
//   tuples of the latest value of each source in argument order, with the
//   sources readable as a() ... j().
// - combineLatest(collection): arrays of the latest values of any number
//   of publishers of one type, in collection order; an empty collection
//   finishes at once without a value.
//
// Both behave as the two- to four-way combineLatest: nothing until every
// source has a value, then one emission per source value; finished when
// all have finished; the first failure ends it. They combine all sources
// in one step instead of chaining two-way combines, so an emission costs
// one copy of the n latest values (O(n)), not a copy per chain level
// (O(n^2)).

#include "nvk/AnyPublisher.h"
#include "nvk/CombineLatest.h"
#include "nvk/Empty.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace nvk {

namespace detail {

template <Publisher... Ps>
class CombineLatestMany {
public:
    using Output = std::tuple<typename Ps::Output...>;
    using Failure = typename CombineLatest<Ps...>::Failure;

    explicit CombineLatestMany(Ps... sources) : sources_(std::move(sources)...) {}

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        std::make_from_tuple<CombineLatest<Ps...>>(sources_).subscribe(std::move(subscriber));
    }

    const auto& a() const { return std::get<0>(sources_); }
    const auto& b() const { return std::get<1>(sources_); }
    const auto& c() const { return std::get<2>(sources_); }
    const auto& d() const { return std::get<3>(sources_); }
    const auto& e() const { return std::get<4>(sources_); }
    const auto& f() const requires(sizeof...(Ps) > 5) { return std::get<5>(sources_); }
    const auto& g() const requires(sizeof...(Ps) > 6) { return std::get<6>(sources_); }
    const auto& h() const requires(sizeof...(Ps) > 7) { return std::get<7>(sources_); }
    const auto& i() const requires(sizeof...(Ps) > 8) { return std::get<8>(sources_); }
    const auto& j() const requires(sizeof...(Ps) > 9) { return std::get<9>(sources_); }

private:
    std::tuple<Ps...> sources_;
};

template <class T, class Failure>
class CombineLatestArrayCore final : public CombineLatestCore<std::vector<T>, Failure> {
    using Base = CombineLatestCore<std::vector<T>, Failure>;

public:
    CombineLatestArrayCore(SubscriberPtr<std::vector<T>, Failure> down, std::size_t count)
        : Base(std::move(down), count), latest_(count) {}

    // Writes `value` to slot `index`; called with the lock held.
    void store(std::size_t index, const T& value) { latest_[index] = value; }

private:
    std::vector<T> snapshot() const override {
        std::vector<T> out;
        out.reserve(latest_.size());
        for (const auto& v : latest_) out.push_back(*v);
        return out;
    }
    std::vector<std::optional<T>> latest_;
};

template <Publisher P>
class CombineLatestArray {
public:
    using Output = std::vector<typename P::Output>;
    using Failure = typename P::Failure;

    explicit CombineLatestArray(std::vector<P> sources) : sources_(std::make_shared<const std::vector<P>>(std::move(sources))) {}

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        using Core = CombineLatestArrayCore<typename P::Output, Failure>;
        auto core = std::make_shared<Core>(subscriber, sources_->size());
        subscriber->receive(std::static_pointer_cast<Subscription>(core));
        for (std::size_t index = 0; index < sources_->size(); ++index) {
            (*sources_)[index].subscribe(
                std::make_shared<typename Core::template Source<typename P::Output, Core>>(core, index));
        }
    }

private:
    std::shared_ptr<const std::vector<P>> sources_;
};

}  // namespace detail

template <Publisher A, Publisher B, Publisher C, Publisher D, Publisher E>
class CombineLatest5 : public detail::CombineLatestMany<A, B, C, D, E> {
public:
    using detail::CombineLatestMany<A, B, C, D, E>::CombineLatestMany;
};
template <Publisher A, Publisher B, Publisher C, Publisher D, Publisher E, Publisher F>
class CombineLatest6 : public detail::CombineLatestMany<A, B, C, D, E, F> {
public:
    using detail::CombineLatestMany<A, B, C, D, E, F>::CombineLatestMany;
};
template <Publisher A, Publisher B, Publisher C, Publisher D, Publisher E, Publisher F, Publisher G>
class CombineLatest7 : public detail::CombineLatestMany<A, B, C, D, E, F, G> {
public:
    using detail::CombineLatestMany<A, B, C, D, E, F, G>::CombineLatestMany;
};
template <Publisher A, Publisher B, Publisher C, Publisher D, Publisher E, Publisher F, Publisher G, Publisher H>
class CombineLatest8 : public detail::CombineLatestMany<A, B, C, D, E, F, G, H> {
public:
    using detail::CombineLatestMany<A, B, C, D, E, F, G, H>::CombineLatestMany;
};
template <Publisher A, Publisher B, Publisher C, Publisher D, Publisher E, Publisher F, Publisher G, Publisher H, Publisher I>
class CombineLatest9 : public detail::CombineLatestMany<A, B, C, D, E, F, G, H, I> {
public:
    using detail::CombineLatestMany<A, B, C, D, E, F, G, H, I>::CombineLatestMany;
};
template <Publisher A, Publisher B, Publisher C, Publisher D, Publisher E, Publisher F, Publisher G, Publisher H, Publisher I,
          Publisher J>
class CombineLatest10 : public detail::CombineLatestMany<A, B, C, D, E, F, G, H, I, J> {
public:
    using detail::CombineLatestMany<A, B, C, D, E, F, G, H, I, J>::CombineLatestMany;
};

namespace detail {
template <class... Ps>
struct CombineLatestFor;
template <class A, class B, class C, class D, class E>
struct CombineLatestFor<A, B, C, D, E> { using type = CombineLatest5<A, B, C, D, E>; };
template <class A, class B, class C, class D, class E, class F>
struct CombineLatestFor<A, B, C, D, E, F> { using type = CombineLatest6<A, B, C, D, E, F>; };
template <class A, class B, class C, class D, class E, class F, class G>
struct CombineLatestFor<A, B, C, D, E, F, G> { using type = CombineLatest7<A, B, C, D, E, F, G>; };
template <class A, class B, class C, class D, class E, class F, class G, class H>
struct CombineLatestFor<A, B, C, D, E, F, G, H> { using type = CombineLatest8<A, B, C, D, E, F, G, H>; };
template <class A, class B, class C, class D, class E, class F, class G, class H, class I>
struct CombineLatestFor<A, B, C, D, E, F, G, H, I> { using type = CombineLatest9<A, B, C, D, E, F, G, H, I>; };
template <class A, class B, class C, class D, class E, class F, class G, class H, class I, class J>
struct CombineLatestFor<A, B, C, D, E, F, G, H, I, J> { using type = CombineLatest10<A, B, C, D, E, F, G, H, I, J>; };
}  // namespace detail

template <Publisher P, Publisher... More>
    requires(sizeof...(More) >= 4 && sizeof...(More) <= 9)
typename detail::CombineLatestFor<P, More...>::type combineLatest(P first, More... more) {
    return typename detail::CombineLatestFor<P, More...>::type(std::move(first), std::move(more)...);
}

template <Publisher P>
AnyPublisher<std::vector<typename P::Output>, typename P::Failure> combineLatest(std::vector<P> publishers) {
    if (publishers.empty()) return eraseToAnyPublisher(Empty<std::vector<typename P::Output>, typename P::Failure>());
    return eraseToAnyPublisher(detail::CombineLatestArray<P>(std::move(publishers)));
}

}  // namespace nvk
