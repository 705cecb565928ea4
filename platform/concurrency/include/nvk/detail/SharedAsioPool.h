#pragma once
// Internal: the shared pool's asio thread_pool, for platform libraries
// whose own I/O (sockets, timers) should complete on the pool's threads.
// Only .cpp files that include asio themselves use it.

namespace asio {
class thread_pool;
}

namespace nvk::detail {

asio::thread_pool& sharedAsioPool();

}  // namespace nvk::detail
