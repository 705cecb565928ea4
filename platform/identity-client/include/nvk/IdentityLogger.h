#pragma once
// The identity client's trace hook: told of every request it sends and
// every answer it receives. The client never logs by itself; bodies are
// handed over only for the implementer to ignore (they carry tokens).

#include <cstdint>
#include <string_view>
#include <vector>

namespace nvk {
class URL;
class URLResponse;
class URLSession;
struct URLRequest;
}  // namespace nvk

namespace nvk::identity {

class IdentityLogger {
public:
    virtual ~IdentityLogger() = default;
    virtual void trace(const URLRequest& request, const URLSession& session) = 0;
    // response is null when the request failed before an answer.
    virtual void trace(const URLResponse* response, const std::vector<std::uint8_t>& data) = 0;
    virtual void trace(const URL& url, std::string_view source) = 0;
};

}  // namespace nvk::identity
