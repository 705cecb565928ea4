#include "nvk/RepeatingTimer.h"

#include "nvk/Just.h"
#include "nvk/MainExecutor.h"
#include "nvk/Map.h"
#include "nvk/Merge.h"
#include "nvk/Multicast.h"
#include "nvk/PassthroughSubject.h"
#include "nvk/ReceiveOn.h"
#include "nvk/TimerPublisher.h"

#include <chrono>

namespace nvk {
namespace {

AnyPublisher<Void, Never> makeSharedTicks(double intervalSeconds) {
    using Tick = TimerPublisher::Output;
    MainExecutor& main = MainExecutor::shared();
    // The immediate value is taken once, here: a restarted timer replays it,
    // which is all its subscribers need (they look at the tick, not the date).
    auto immediate = receiveOn(Just<Tick>(std::chrono::system_clock::now()), main);
    auto toTick = [](const Tick&) { return Void{}; };
    // No caller asks for a non-positive interval; such a timer gives only
    // the immediate tick rather than spinning the main loop.
    if (!(intervalSeconds > 0)) return eraseToAnyPublisher(map(immediate, toTick));
    auto firings = autoconnect(TimerPublisher(Duration::seconds(intervalSeconds), main));
    auto shared = autoconnect(multicast(merge(immediate, firings), PassthroughSubject<Tick>()));
    return eraseToAnyPublisher(map(shared, toTick));
}

}  // namespace

SharedRepeatingTimer::SharedRepeatingTimer(double intervalSeconds) : ticks_(makeSharedTicks(intervalSeconds)) {}

}  // namespace nvk
