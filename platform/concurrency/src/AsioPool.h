#pragma once
// Internal: the shared pool's asio thread_pool, for the other asio-backed
// executors. Includes asio: only for .cpp files of this library.

#include "nvk/GlobalConcurrentExecutor.h"

#include <asio/thread_pool.hpp>

namespace nvk {

struct GlobalConcurrentExecutor::Impl {
    explicit Impl(std::size_t threads) : pool(threads), threadCount(threads) {}
    asio::thread_pool pool;
    std::size_t threadCount;
};

}  // namespace nvk
