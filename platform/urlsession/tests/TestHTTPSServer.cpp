/*
 * Registers the routes that the session tests load from, with bodies computed from a repeating
 * alphabet so that a byte's offset fixes its value. Handlers either set a whole body or install a
 * provider, which the HTTP library calls again with the offset reached so far until the body is
 * complete. Routes that hold back wait on one gate, which releaseGate opens from the test's side.
 * The gate, the version of the resumable file, the way ranges are answered and the count of cached
 * answers are atomics, because tests change or read them while server threads run handlers.
 */
#include "TestHTTPSServer.h"

#include <httplib.h>

#include <chrono>
#include <thread>

namespace nvk::test {

namespace {

// Gives the half-open range [from, to) of the pattern, so body(24, 28) is "yzab". from must not
// exceed to: the unsigned difference passed to reserve would wrap to a huge size. There is no
// upper end, which lets the resumable route produce bytes beyond the file's length.
std::string body(std::size_t from, std::size_t to) {
    std::string text;
    text.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) text.push_back(TestHTTPSServer::bodyByte(i));
    return text;
}

// 64 KiB of the body pattern, plus one period so any offset can start it.
const std::string& patternBlock() {
    // Built on first use and then shared by all requests; the language makes the initialisation of
    // a local static thread-safe.
    static const std::string block = body(0, 65536 + 26);
    return block;
}

void echo(const httplib::Request& request, httplib::Response& response) {
    response.set_header("Echo-Method", request.method);
    for (const auto& [name, value] : request.headers) {
        // The size check leaves out a bare "X-". The name keeps the case it arrived in, so x-test
        // comes back as Echo-x-test.
        if (name.size() > 2 && (name[0] == 'X' || name[0] == 'x') && name[1] == '-') response.set_header("Echo-" + name, value);
    }
    response.set_content(request.body, "application/octet-stream");
}

// Reads the first capture group of the route's pattern. The routes that use it capture \d+, so the
// text is all digits and stoul can throw only for a number out of range.
std::size_t sizeParameter(const httplib::Request& request) { return std::stoul(request.matches[1].str()); }

// Failure guard only: a gate that is never released frees its worker.
constexpr auto kGateGuard = std::chrono::seconds(60);

}  // namespace

// server_ is declared last in the class, so the atomics that the handlers reach through this are
// initialised before it and destroyed after it.
TestHTTPSServer::TestHTTPSServer(const std::string& certificate)
    : server_([this](httplib::Server& server) { addRoutes(server); }, certificate) {}

void TestHTTPSServer::addRoutes(httplib::Server& server) {
    server.Get(R"(/bytes/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(body(0, sizeParameter(request)), "application/octet-stream");
    });
    server.Get(R"(/chunked/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        const std::size_t total = sizeParameter(request);
        response.set_chunked_content_provider("application/octet-stream",
                                              [total](std::size_t offset, httplib::DataSink& sink) {
                                                  // Without a Content-Length the end has to be
                                                  // signalled: done() writes the closing chunk. A
                                                  // total of 0 gets here on the first call.
                                                  if (offset >= total) {
                                                      sink.done();
                                                      return true;
                                                  }
                                                  // Pieces of at most 4096 bytes: a total of 5000 goes
                                                  // out as 4096 and then 904.
                                                  const std::size_t end = std::min(total, offset + 4096);
                                                  const std::string part = body(offset, end);
                                                  return sink.write(part.data(), part.size());
                                              });
    });
    server.Get(R"(/gated/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
        const std::size_t total = sizeParameter(request);
        response.set_content_provider(total, "application/octet-stream",
                                      [this, total](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          // The first call passes without waiting, so the client
                                          // has up to 1000 bytes in hand while the rest is held. A
                                          // body of 1000 bytes or fewer is complete by then and
                                          // doesn't meet the gate. Returning false when the guard
                                          // runs out abandons the response.
                                          if (offset > 0 && !waitForGate()) return false;
                                          const std::size_t end = offset == 0 ? std::min<std::size_t>(1000, total) : total;
                                          const std::string part = body(offset, end);
                                          return sink.write(part.data(), part.size());
                                      });
    });
    server.Get(R"(/resumable/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
        const std::size_t total = sizeParameter(request);
        // Read once per request, so the tag sent and the one compared with If-Range agree even if
        // the file changes meanwhile. The quotes are part of an ETag's syntax.
        const std::string entityTag = "\"v" + std::to_string(resumableVersion_.load()) + "\"";
        const std::string range = request.get_header_value("Range");
        const auto answer = rangeAnswer_.load();
        // The two "Always" answers take this branch even without a Range, so a plain request gets
        // a 206 as well.
        if (!range.empty() || answer == RangeAnswer::earlierRangeAlways || answer == RangeAnswer::shortRangeAlways) {
            // Answered here, not by the library's own range handling.
            const_cast<httplib::Request&>(request).ranges.clear();
            // Drops "bytes=" and lets stoul stop at the dash: "bytes=1000-" gives 1000. Any end
            // after the dash is ignored. Without a Range the offset is taken as 1000.
            const std::size_t first =
                range.empty() ? 1000 : std::stoul(range.substr(std::string("bytes=").size()));
            // to is exclusive but Content-Range names the last byte, hence the minus one: from
            // 1000 to 3000 of 3000 reads "bytes 1000-2999/3000".
            auto rangeHead = [&](std::size_t from, std::size_t to) {
                response.status = 206;
                response.set_header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(to - 1) +
                                                         "/" + std::to_string(total));
            };
            // The content and the range it claims are passed separately, so a body can be longer
            // than its Content-Range says.
            auto partial = [&](std::size_t from, std::string content, std::size_t to) {
                rangeHead(from, to);
                response.set_content(std::move(content), "application/octet-stream");
            };
            // A missing If-Range reads as an empty string and doesn't match the tag, so such a
            // request falls through to the whole body, as does an offset at or past the end.
            const bool honest = request.get_header_value("If-Range") == entityTag && first < total;
            if (answer == RangeAnswer::emptyOK) {
                response.set_content("", "application/octet-stream");
            } else if (answer == RangeAnswer::notSatisfiable) {
                response.status = 416;
                // The size named is 500 whatever the total in the path.
                response.set_header("Content-Range", "bytes */500");
            } else if ((answer == RangeAnswer::earlierRange || answer == RangeAnswer::earlierRangeAlways) &&
                       first >= 500) {
                // The check for first >= 500 keeps the unsigned subtraction from wrapping. A
                // request from 1000 gets bytes from 500 on, with a Content-Range that admits it;
                // one from 400 is answered by the later branches.
                partial(first - 500, body(first - 500, total), total);
            } else if (answer == RangeAnswer::otherVersion && first < total) {
                // Returns early because the common ETag below would otherwise be added next to
                // this one. Capital X doesn't occur in the pattern, so bytes joined from two
                // versions show up in a comparison.
                response.set_header("ETag", "\"v" + std::to_string(resumableVersion_.load() + 100) + "\"");
                partial(first, std::string(total - first, 'X'), total);
                return;
            } else if ((answer == RangeAnswer::shortRange || answer == RangeAnswer::shortRangeAlways) &&
                       first + 1000 < total) {
                // Content-Range names just the 1000 bytes sent. With a total of 5000, a request
                // from 1000 gets 1000-1999, and one from 4000 fails the condition and gets the
                // honest rest, so a client that keeps asking reaches the end.
                partial(first, body(first, first + 1000), first + 1000);
            } else if (answer == RangeAnswer::longBody && honest) {
                partial(first, body(first, total + 5000), total);
            } else if ((answer == RangeAnswer::longChunkedBody || answer == RangeAnswer::shortChunkedBody) &&
                       honest && first + 1000 < total) {
                // Only the head names the range here; the chunked body carries no length to
                // contradict it. From 1000 of 5000, the short form promises 4000 bytes and ends
                // properly after 3000, so the shortfall shows only against Content-Range.
                rangeHead(first, total);
                const std::size_t end = answer == RangeAnswer::longChunkedBody ? total + 5000 : total - 1000;
                response.set_chunked_content_provider("application/octet-stream",
                                                      [first, end](std::size_t offset, httplib::DataSink& sink) {
                                                          // offset counts from the start of this response's
                                                          // body, so the position in the file is first +
                                                          // offset.
                                                          if (first + offset >= end) {
                                                              sink.done();
                                                              return true;
                                                          }
                                                          const std::string part =
                                                              body(first + offset, std::min(end, first + offset + 4096));
                                                          return sink.write(part.data(), part.size());
                                                      });
            } else if (honest) {
                partial(first, body(first, total), total);
            } else {
                // The status is left alone, so this is a plain 200 with the file from its first
                // byte.
                response.set_content(body(0, total), "application/octet-stream");
            }
            response.set_header("ETag", entityTag);
            return;
        }
        response.set_header("ETag", entityTag);
        response.set_content_provider(total, "application/octet-stream",
                                      [this, total](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          if (offset > 0 && !waitForGate()) return false;
                                          const std::size_t end = offset == 0 ? std::min<std::size_t>(1000, total) : total;
                                          const std::string part = body(offset, end);
                                          return sink.write(part.data(), part.size());
                                      });
    });
    server.Get(R"(/drop/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        const std::size_t total = sizeParameter(request);
        response.set_content_provider(total, "application/octet-stream",
                                      [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          // The cut needs a total above 1000, as only then is the
                                          // provider called a second time.
                                          if (offset > 0) return false;  // closes the connection
                                          const std::string part = body(0, 1000);
                                          return sink.write(part.data(), part.size());
                                      });
    });
    server.Get(R"(/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        response.status = static_cast<int>(sizeParameter(request));
        response.set_content("status " + request.matches[1].str(), "text/plain; charset=utf-8");
    });
    server.Get("/stall", [this](const httplib::Request&, httplib::Response& response) {
        // The result is ignored: "late" is sent after the release or once the guard has run out.
        waitForGate();
        response.set_content("late", "text/plain");
    });
    server.Get(R"(/redirect/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        response.set_redirect("/bytes/" + request.matches[1].str());
    });

    server.Get(R"(/stream/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        const std::size_t total = sizeParameter(request);
        response.set_content_provider(total, "application/octet-stream",
                                      [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                          const std::size_t piece = std::min<std::size_t>(length, 65536);
                                          // Starting at offset % 26 keeps the pattern continuous
                                          // between writes. The second write begins at offset
                                          // 65536, which leaves 16, so it starts with 'q'; the
                                          // extra period in the block covers the highest start,
                                          // 25.
                                          return sink.write(patternBlock().data() + offset % 26, piece);
                                      });
    });
    server.Get(R"(/slow/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        const std::size_t total = sizeParameter(request);
        response.set_chunked_content_provider("application/octet-stream",
                                              [total](std::size_t offset, httplib::DataSink& sink) {
                                                  if (offset >= total) {
                                                      sink.done();
                                                      return true;
                                                  }
                                                  // The first piece goes out at once, so /slow/5000
                                                  // sends five pieces with four pauses, at least 8 ms
                                                  // in all.
                                                  if (offset > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                                  const std::string part = body(offset, std::min(total, offset + 1000));
                                                  return sink.write(part.data(), part.size());
                                              });
    });
    // A body that counts the answers given, fresh for N seconds.
    server.Get(R"(/cached/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
        response.set_header("Cache-Control", "max-age=" + request.matches[1].str());
        // One counter serves every lifetime, and the increment comes first, so a server's first
        // answer is "1". A repeated number tells a test that the request didn't reach this
        // handler.
        response.set_content(std::to_string(++cachedAnswers_), "text/plain");
    });
    server.Get("/empty", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("", "application/octet-stream");
    });
    server.Get("/echo", echo);
    server.Post("/echo", echo);
    server.Put("/echo", echo);
    server.Patch("/echo", echo);
    server.Delete("/echo", echo);
    server.Post("/redirect-echo", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/echo", 307);
    });
    // The target echoes the method and body it receives, so a test can see what the client changed
    // when it followed a given status.
    const auto redirectToEcho = [](const httplib::Request& request, httplib::Response& response) {
        response.set_redirect("/echo", std::stoi(request.matches[1].str()));
        response.set_content("moved", "text/plain");
    };
    const std::string redirectPath = R"(/redirect-echo/(\d+))";
    server.Get(redirectPath, redirectToEcho);
    server.Post(redirectPath, redirectToEcho);
    server.Put(redirectPath, redirectToEcho);
    server.Patch(redirectPath, redirectToEcho);
    server.Delete(redirectPath, redirectToEcho);
}

void TestHTTPSServer::releaseGate() {
    // The flag is set before the wake, so a waiter that checks again on waking finds the gate
    // open. Nothing closes it afterwards: later gated requests on this server run straight
    // through.
    gateOpen_ = true;
    server_.wake();
}

// The body providers take false as a reason to give up the response.
bool TestHTTPSServer::waitForGate() const {
    return server_.waitUntil([this] { return gateOpen_.load(); }, kGateGuard);
}

}  // namespace nvk::test
