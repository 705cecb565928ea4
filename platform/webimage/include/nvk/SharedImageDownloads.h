#pragma once
// One download per cache key, shared by everyone who asks for the key while
// it runs. The first request starts the download in a task of its own; the
// others wait for its bytes (or its error). A waiter that is cancelled stops
// waiting at once with a CancellationError and leaves the download to the
// rest; when the last waiter has gone the download is cancelled and
// forgotten, so a later request starts a new one. A finished download is
// forgotten as soon as it has handed out its result.
//
// Any thread. Owned by the image manager (nvk/ImageManager.h).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "nvk/Async.h"

namespace nvk {

class SharedImageDownloads : public std::enable_shared_from_this<SharedImageDownloads> {
public:
    using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;
    using Start = std::function<Async<std::vector<std::uint8_t>>()>;

    static std::shared_ptr<SharedImageDownloads> make() { return std::make_shared<SharedImageDownloads>(); }

    // `start` runs only when no download of `key` is under way.
    Async<Bytes> bytes(std::string key, Start start);

    // Requests waiting for the download of `key`; 0 when none runs.
    std::size_t waiterCount(const std::string& key) const;

    struct Entry;

private:
    void leave(const std::string& key, const std::shared_ptr<Entry>& entry, std::uint64_t waiter);

    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Entry>, std::less<>> entries_;
};

}  // namespace nvk
