#pragma once
// assign(p, member, object): writes every value of p into object->*member
// (a data member, or a setter called with the value) on the sending
// thread. The object is held strongly until the subscription ends, as in
// the original; use the weak form of the publisher utilities where the
// object must not be kept alive. Returns the subscription's token.

#include "nvk/AnyCancellable.h"
#include "nvk/Sink.h"

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace nvk {

template <Publisher P, class Object, class Member>
    requires std::is_same_v<typename P::Failure, Never> &&
             (std::is_assignable_v<std::invoke_result_t<Member, Object&>, const typename P::Output&> ||
              std::is_invocable_v<Member, Object&, const typename P::Output&>)
AnyCancellable assign(const P& publisher, Member member, std::shared_ptr<Object> object) {
    return sink(publisher, [member, object](const typename P::Output& value) {
        if constexpr (std::is_member_object_pointer_v<Member>) {
            (*object).*member = value;
        } else {
            std::invoke(member, *object, value);
        }
    });
}

}  // namespace nvk
