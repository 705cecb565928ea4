#pragma once
// Every call the facility makes into a sink, a trace emitter, a span token
// or one of their types goes through contained(): logging never fails its
// caller, so a call that throws is stopped there and the other sinks and
// emitters are still served. The first failure of each class is written
// once to standard error, a channel no sink feeds back into logging; later
// failures of that class are silent. Any thread; no lock is held while the
// call runs.

#include <exception>
#include <string_view>
#include <typeinfo>
#include <utility>

namespace nvk::detail {

// Reports the failure of `operation` on an object of class `type` unless
// that class has failed before. Never throws.
void reportContainedFailure(std::string_view operation, const std::type_info& type,
                            const std::exception_ptr& failure) noexcept;

// Runs call(); false when it threw (then reported). object is what is
// called, for the report.
template <class Object, class Call>
bool contained(std::string_view operation, const Object& object, Call&& call) noexcept {
    try {
        std::forward<Call>(call)();
        return true;
    } catch (...) {
        reportContainedFailure(operation, typeid(object), std::current_exception());
        return false;
    }
}

}  // namespace nvk::detail
