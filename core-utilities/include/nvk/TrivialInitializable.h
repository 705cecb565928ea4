#pragma once
// Types that generic code can create without arguments (the default of a
// missing decoded value, a settings record's initial state).

#include <concepts>

namespace nvk {

template <class T>
concept TrivialInitializable = std::default_initializable<T>;

}  // namespace nvk
