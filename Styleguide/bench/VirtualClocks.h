#pragma once
// The main executor on its virtual clock for the life of the object, moved
// in step with a headless host's animation clock, as a frame would move
// both.

#include "nvk/MainExecutor.h"
#include "nvk/ui/HeadlessHost.h"

namespace nvk::ui::bench {

struct VirtualClocks {
    MainExecutor& main = MainExecutor::shared();
    VirtualClocks() { main.useVirtualClock(); }
    ~VirtualClocks() {
        main.runUntilIdle();
        main.useRealClock();
    }
    VirtualClocks(const VirtualClocks&) = delete;
    VirtualClocks& operator=(const VirtualClocks&) = delete;
    // Whether the host still asks for frames.
    bool step(HeadlessHost& host, int ms = 16) {
        main.advance(Duration::milliseconds(ms));
        return host.advanceTime(ms / 1000.0);
    }
};

}  // namespace nvk::ui::bench
