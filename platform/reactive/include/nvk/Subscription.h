#pragma once
// The link between one publisher and one subscriber. The subscriber asks
// for values with request() and ends the link with cancel(); after
// cancel() no more values or completion reach it. Both may be called from
// any thread, also from inside the subscriber's own callbacks.

#include "nvk/Cancellable.h"
#include "nvk/Demand.h"

namespace nvk {

class Subscription : public Cancellable {
public:
    virtual void request(Demand demand) = 0;
};

}  // namespace nvk
