#pragma once

#include <functional>
#include <memory>
#include <string>

namespace nvk {

// A serial dispatch queue: jobs run one at a time in submission order on
// a serial executor. sync() runs its body on the calling thread, as the
// platform's synchronous dispatch does, once nothing submitted before it
// is waiting or running (it takes the queue's turn); async() never runs
// the job inside the call.
class SerialDispatchQueue {
public:
    explicit SerialDispatchQueue(std::string label);
    void async(std::function<void()> job);
    void sync(const std::function<void()>& body);
    const std::string& label() const noexcept { return label_; }

private:
    struct State;
    std::string label_;
    std::shared_ptr<State> state_;
};

}  // namespace nvk
