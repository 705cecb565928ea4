#include "Transfer.h"

#include "BodyLimits.h"
#include "CurlErrorMapping.h"
#include "ExtraCertificateAuthorities.h"
#include "KeptPartialFiles.h"
#include "TaskAccess.h"
#include "nvk/ContainedCall.h"
#include "nvk/FileManager.h"
#include "nvk/URLError.h"
#include "nvk/URLSession.h"
#include "nvk/URLSessionDelegate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace nvk::detail {

namespace {

std::filesystem::path downloadDirectory(const URLSessionConfiguration& configuration) {
    return configuration.downloadDirectory ? *configuration.downloadDirectory : FileManager::systemTemporaryDirectory();
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

bool answerDownloadHead(Transfer& transfer);

size_t takeHeaderLine(Transfer* transfer, char* data, size_t size, size_t count) {
    const std::string_view line(data, size * count);
    // Every line of the hop counts, trailers and interim heads included: a
    // peer could otherwise send them without end.
    if (line.size() > transfer->maxHeadBytes - std::min(transfer->maxHeadBytes, transfer->headBytes)) {
        transfer->failure =
            headTooLargeError(transfer->maxHeadBytes, transfer->task->originalRequest().url.absoluteString());
        return 0;  // curl stops the load (CURLE_WRITE_ERROR)
    }
    transfer->headBytes += line.size();
    if (line.starts_with("HTTP/")) {
        // Each interim response starts over.
        transfer->responseHeaders.clear();
        transfer->inTrailers = false;
    } else if (transfer->inTrailers) {
        // After a chunked body: nothing reads trailers, so none is kept, and
        // none sets a cookie.
    } else if (line == "\r\n" || line == "\n") {
        // The head is complete: a redirect with somewhere to go is followed
        // (curl names the address once the answer has ended).
        long status = 0;
        curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
        // What follows a final head before another status line is trailers.
        transfer->inTrailers = status >= 200;
        const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        const bool hasLocation =
            std::any_of(transfer->responseHeaders.begin(), transfer->responseHeaders.end(), [](const auto& field) {
                return curl_strequal(field.first.c_str(), "Location") && !field.second.empty();
            });
        transfer->redirectPending = redirect && hasLocation && transfer->task->originalRequest().followsRedirects;
        if (status >= 200 && !transfer->redirectPending && !transfer->dataTask && !answerDownloadHead(*transfer)) {
            return 0;  // curl stops the load (CURLE_WRITE_ERROR)
        }
        if (status >= 200 && !transfer->redirectPending && transfer->declaresTooLongBody()) return 0;
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos && colon > 0 &&
                                                   line.front() != ' ' && line.front() != '\t') {
        transfer->responseHeaders.emplace_back(std::string(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
        if (transfer->cookieStorage && curl_strequal(transfer->responseHeaders.back().first.c_str(), "Set-Cookie")) {
            // Stored against the URL of the answer that set it (a redirect
            // hop's own).
            const char* effective = nullptr;
            curl_easy_getinfo(transfer->easy, CURLINFO_EFFECTIVE_URL, &effective);
            if (auto url = effective ? URL::parse(effective) : std::nullopt) {
                transfer->cookieStorage->setCookies({transfer->responseHeaders.back().second}, *url,
                                                    std::chrono::system_clock::now());
            }
        }
    }
    return size * count;
}

// curl's progress: the request body's bytes as they go out.
int noteUploaded(Transfer* transfer, curl_off_t uploaded) {
    if (transfer->sendsBody && uploaded > transfer->bodyBytesReported) {
        transfer->bodyBytesReported = uploaded;
        TaskAccess::noteBodySent(transfer->task, static_cast<std::int64_t>(uploaded),
                                 static_cast<std::int64_t>(transfer->uploadSize));
    }
    return 0;
}

// The byte range and the complete length of a Content-Range
// "bytes first-last/complete" (complete -1 for "*"); false when malformed.
bool parseContentRange(std::string_view value, std::int64_t& first, std::int64_t& last, std::int64_t& complete) {
    constexpr std::string_view unit = "bytes ";
    if (value.substr(0, unit.size()) != unit) return false;
    value.remove_prefix(unit.size());
    auto number = [&](std::int64_t& out) {
        std::size_t digits = 0;
        out = 0;
        while (digits < value.size() && std::isdigit(static_cast<unsigned char>(value[digits]))) {
            if (digits == 18) return false;
            out = out * 10 + (value[digits] - '0');
            ++digits;
        }
        value.remove_prefix(digits);
        return digits > 0;
    };
    if (!number(first) || value.substr(0, 1) != "-") return false;
    value.remove_prefix(1);
    if (!number(last) || last < first || value.substr(0, 1) != "/") return false;
    value.remove_prefix(1);
    if (value == "*") {
        complete = -1;
        return true;
    }
    return number(complete) && value.empty() && complete > last;
}

// Whether a 206 continues the partial file: its range runs from where the
// file stopped to the last byte of a complete length it states, and it
// names the validator the file was begun under (the entity tag, or the
// Last-Modified date when that was the validator). total is that length.
bool continuesFile(const Transfer& transfer, std::int64_t& total) {
    const auto validator = transfer.task->originalRequest().value("If-Range").value_or("");
    const bool byEntityTag = validator.starts_with('"');
    std::int64_t first = -1, last = -1;
    bool validRange = false, validatorMatches = false;
    for (const auto& [name, value] : transfer.responseHeaders) {
        if (curl_strequal(name.c_str(), "Content-Range")) validRange = parseContentRange(value, first, last, total);
        if (curl_strequal(name.c_str(), byEntityTag ? "ETag" : "Last-Modified")) validatorMatches = value == validator;
    }
    // A range short of the end, or of an unstated length, would leave the
    // file unfinished while the load reports it whole.
    return validRange && validatorMatches && first == transfer.resumeOffset && total >= 0 && last == total - 1;
}

// A download made from resume data has the head of its answer, and decides
// before any body (an answer may have none): a 206 that continues the file
// goes on after it; any other status starts the file over, empty, and
// takes the answer's body as the whole (an error status ends the load as
// that status, with no stale bytes). A 206 of anything else is no file at
// all: the whole is asked for again once (refetchPending), and a 206 to
// that plain request fails the load (answerRefused). A 206 whose announced
// body is not its range fails the load too. False when the load stops
// here.
bool answerResume(Transfer& transfer, long status, std::int64_t expected) {
    transfer.headAnswered = true;
    std::int64_t total = -1;
    if (status == 206) {
        if (transfer.refetching || !continuesFile(transfer, total)) {
            if (transfer.refetching) {
                transfer.refuseAnswer("A range came back to a request for the whole file");
            } else {
                transfer.refetchPending = true;
            }
            return false;
        }
        if (expected >= 0 && expected != total - transfer.resumeOffset) {
            transfer.refuseAnswer("The body of a range answer is not as long as its range");
            return false;
        }
        transfer.resumeBase = transfer.resumeOffset;
        transfer.statedLength = total;
    } else {
        if (::ftruncate(transfer.fd, 0) != 0 || ::lseek(transfer.fd, 0, SEEK_SET) != 0) {
            transfer.writeFailed = true;
            return false;
        }
        transfer.resumeBase = 0;
        total = expected;
    }
    transfer.fileLength = transfer.resumeBase;
    TaskAccess::deliverResumed(std::static_pointer_cast<URLSessionDownloadTask>(transfer.task), transfer.resumeBase,
                               total);
    return true;
}

// A download has the head of a final answer. One made from resume data
// decides whether it goes on (answerResume). A 206 where no range was
// asked for is a server fault, not the whole file. A 200 that states its
// length is held to it (statedLength). False when the load
// stops here.
bool answerDownloadHead(Transfer& transfer) {
    if (transfer.headAnswered) return true;  // the body has begun, or a second head after it
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t expected = -1;
    if (curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected) != CURLE_OK) expected = -1;
    if (transfer.resumeOffset > 0) {
        if (!answerResume(transfer, status, static_cast<std::int64_t>(expected))) return false;
    } else {
        transfer.headAnswered = true;
        if (status == 206 && !transfer.task->originalRequest().value("Range")) {
            transfer.refuseAnswer("A range came back to a request for the whole file");
            return false;
        }
    }
    if (transfer.statedLength < 0 && status == 200 && transfer.method != "HEAD" && expected >= 0) {
        transfer.statedLength = transfer.resumeBase + static_cast<std::int64_t>(expected);
    }
    if (transfer.maxFileBytes && transfer.statedLength >= 0 &&
        static_cast<std::uint64_t>(transfer.statedLength) > *transfer.maxFileBytes) {
        transfer.failure = declaredBodyTooLargeError(static_cast<std::uint64_t>(transfer.statedLength),
                                                     *transfer.maxFileBytes,
                                                     transfer.task->originalRequest().url.absoluteString());
        return false;
    }
    return true;
}

size_t takeBody(Transfer* transfer, char* data, size_t size, size_t count) {
    const size_t length = size * count;
    if (transfer->redirectPending) return length;  // the body of a redirect that is followed
    transfer->publishResponse();
    if (transfer->dataTask) {
        if (transfer->disposition != Transfer::Disposition::allowed) {
            // curl keeps this piece and hands it over again once resumed.
            if (transfer->disposition == Transfer::Disposition::pending &&
                TaskAccess::isResponseAllowedInAdvance(*transfer->dataTask)) {
                // Announced, and the body goes on: no round trip through
                // the delegate queue before it flows.
                transfer->disposition = Transfer::Disposition::allowed;
                TaskAccess::deliverResponse(transfer->dataTask, transfer->task->response(), false, true);
            } else {
                if (transfer->disposition == Transfer::Disposition::pending) {
                    transfer->disposition = Transfer::Disposition::asked;
                    TaskAccess::deliverResponse(transfer->dataTask, transfer->task->response(), false);
                }
                return CURL_WRITEFUNC_PAUSE;
            }
        }
        // curl keeps a piece refused here and hands it over again once resumed.
        if (transfer->readGate && !transfer->readGate->admit(length)) return CURL_WRITEFUNC_PAUSE;
        transfer->bodyBytesReceived += length;
        if (transfer->discardsBody) {
            transfer->bodyBytesDropped += length;
            return length;
        }
        if (transfer->maxBodyBytes && length > *transfer->maxBodyBytes - transfer->bodyBytesKept) {
            transfer->failure =
                bodyTooLargeError(*transfer->maxBodyBytes, transfer->task->originalRequest().url.absoluteString());
            return 0;  // curl stops the load (CURLE_WRITE_ERROR)
        }
        transfer->bodyBytesKept += length;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
        auto& pending = transfer->pendingBody;
        if (!pending.empty() && pending.size + length > pending.capacity) transfer->flushBody();
        if (!pending.bytes) pending = transfer->bodyPool->take(length);
        std::memcpy(pending.bytes.get() + pending.size, bytes, length);
        pending.size += length;
        return length;
    }
    curl_off_t expected = -1;
    if (curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected) != CURLE_OK) expected = -1;
    if (!transfer->headAnswered && !answerDownloadHead(*transfer)) return 0;
    // More than the answer stated is not the file.
    if (transfer->statedLength >= 0 &&
        static_cast<std::int64_t>(length) > transfer->statedLength - transfer->fileLength) {
        transfer->refuseAnswer("The body runs beyond the length the server stated");
        return 0;
    }
    if (transfer->maxFileBytes &&
        length > *transfer->maxFileBytes - std::min(*transfer->maxFileBytes, static_cast<std::uint64_t>(transfer->fileLength))) {
        transfer->failure =
            bodyTooLargeError(*transfer->maxFileBytes, transfer->task->originalRequest().url.absoluteString());
        return 0;  // curl stops the load (CURLE_WRITE_ERROR)
    }
    size_t written = 0;
    while (written < length) {
        const ssize_t n = ::write(transfer->fd, data + written, length - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            transfer->writeFailed = true;
            return 0;  // curl fails the transfer with CURLE_WRITE_ERROR
        }
        written += static_cast<size_t>(n);
    }
    transfer->fileLength += static_cast<std::int64_t>(length);
    TaskAccess::noteProgress(transfer->task, static_cast<std::int64_t>(length),
                             expected >= 0 ? static_cast<std::int64_t>(expected) + transfer->resumeBase : -1);
    return length;
}

size_t readBody(Transfer* transfer, char* buffer, size_t size, size_t count) {
    const auto wanted = static_cast<curl_off_t>(size * count);
    const curl_off_t length = std::min(wanted, transfer->uploadSize - transfer->uploadOffset);
    if (length <= 0) {
        if (!transfer->bodySentAt) transfer->bodySentAt = std::chrono::system_clock::now();
        return 0;
    }
    if (transfer->uploadFd < 0) {
        std::memcpy(buffer, transfer->uploadBytes.data() + transfer->uploadOffset, static_cast<size_t>(length));
        transfer->uploadOffset += length;
        if (transfer->uploadOffset == transfer->uploadSize) transfer->bodySentAt = std::chrono::system_clock::now();
        return static_cast<size_t>(length);
    }
    for (;;) {
        const ssize_t n = ::pread(transfer->uploadFd, buffer, static_cast<size_t>(length), transfer->uploadOffset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Unreadable, or shorter than when the task started.
            transfer->uploadReadFailed = true;
            return CURL_READFUNC_ABORT;
        }
        transfer->uploadOffset += n;
        if (transfer->uploadOffset == transfer->uploadSize) transfer->bodySentAt = std::chrono::system_clock::now();
        return static_cast<size_t>(n);
    }
}

// curl rewinds a body it must send again on a new connection.
int seekBody(Transfer* transfer, curl_off_t offset, int origin) {
    if (origin != SEEK_SET || offset < 0 || offset > transfer->uploadSize) return CURL_SEEKFUNC_CANTSEEK;
    transfer->uploadOffset = offset;
    transfer->bodySentAt.reset();
    return CURL_SEEKFUNC_OK;
}

// RFC 9110 token characters.
bool isToken(std::string_view text) {
    if (text.empty()) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    });
}

bool isFieldValue(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && curl_strnequal(a.data(), b.data(), a.size());
}

bool sameOrigin(const URL& a, const URL& b) {
    const auto port = [](const URL& url) { return url.port().value_or(url.scheme() == "https" ? 443 : 80); };
    return equalIgnoringCase(a.scheme(), b.scheme()) && equalIgnoringCase(a.host().value_or(""), b.host().value_or("")) &&
           port(a) == port(b);
}

bool isAnyOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view other) { return equalIgnoringCase(name, other); });
}

[[noreturn]] void failRequest(const URL& url, const std::string& detail) {
    throw URLError(URLError::Code::badURL, detail, ErrorUserInfo{{URLError::kFailingURLStringKey, url.absoluteString()}});
}

CURLcode prepareTLS(Transfer* transfer, void* context) {
    // The connection is up and its handshake begins.
    transfer->handshakeStartedAt = std::chrono::system_clock::now();
    auto* sslContext = static_cast<SSL_CTX*>(context);
    if (transfer->authorities) {
        transfer->authorities->installInto(sslContext);
    } else {
        ExtraCertificateAuthorities::installSystemStoreInto(sslContext);
    }
    transfer->serverTrust->installInto(sslContext);
    return CURLE_OK;
}

// The host and port of the connection being made: the current hop of a
// redirect chain.
std::pair<std::string, int> currentPeer(const Transfer& transfer) {
    const char* effective = nullptr;
    curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &effective);
    std::optional<URL> url = effective ? URL::parse(effective) : std::nullopt;
    if (!url) url = transfer.task->originalRequest().url;
    long port = 0;
    if (curl_easy_getinfo(transfer.easy, CURLINFO_PRIMARY_PORT, &port) != CURLE_OK || port <= 0) {
        port = url->port().value_or(url->scheme() == "https" ? 443 : 80);
    }
    return {url->host().value_or(""), static_cast<int>(port)};
}

AuthChallengeAnswer askDelegate(const Transfer& transfer, const URLAuthenticationChallenge& challenge) {
    auto session = TaskAccess::session(*transfer.task);
    if (!session) return {AuthChallengeDisposition::cancelAuthenticationChallenge, std::nullopt};
    if (const auto& sessionDelegate = session->delegate()) {
        auto answer = sessionDelegate->didReceiveSessionChallenge(*session, challenge);
        if (answer.disposition == AuthChallengeDisposition::cancelAuthenticationChallenge ||
            answer.disposition == AuthChallengeDisposition::rejectProtectionSpace) {
            return answer;
        }
    }
    std::shared_ptr<URLSessionTaskDelegate> delegate = transfer.task->delegate();
    if (!delegate) delegate = std::dynamic_pointer_cast<URLSessionTaskDelegate>(session->delegate());
    if (!delegate) return {};
    return delegate->didReceiveChallenge(*session, *transfer.task, challenge);
}

[[noreturn]] void failCreation(URLError::Code code, const URL& url, std::string detail) {
    throw URLError(code, describeURLErrorCode(code), ErrorUserInfo{{URLError::kFailingURLStringKey, url.absoluteString()}},
                   std::make_shared<Error>(std::string(kPOSIXErrorDomain), errno, std::move(detail)));
}

// The load's own code for a step threw: the load stops with this.
ErrorPtr callbackThrewError(std::string_view step, const std::string& failingURL) {
    return std::make_shared<URLError>(URLError::Code::unknown,
                                      "The load stopped: its handling of " + std::string(step) + " threw an exception",
                                      ErrorUserInfo{{URLError::kFailingURLStringKey, failingURL}});
}

// Called from a catch block: the load fails with why, and the exception is
// reported once per load.
void failForEscapedException(Transfer& transfer, std::string_view step) noexcept {
    if (transfer.callbackThrew) return;
    transfer.callbackThrew = true;
    reportEscapedException();
    try {
        transfer.failure = callbackThrewError(step, transfer.task->originalRequest().url.absoluteString());
    } catch (...) {
        // Out of memory: the load still stops, with curl's own error.
    }
}

// What curl calls. An exception must not unwind through curl's frames (they
// keep no C++ clean-up, and the multi handle would be left in the middle of
// a call): one that escapes fails the load, and curl is handed the
// callback's abort value.
template <class F>
auto guarded(Transfer* transfer, std::string_view step, std::invoke_result_t<F> abort, F&& f) noexcept
    -> std::invoke_result_t<F> {
    try {
        return f();
    } catch (...) {
        failForEscapedException(*transfer, step);
        return abort;
    }
}

size_t onHeader(char* data, size_t size, size_t count, void* user) noexcept {
    auto* transfer = static_cast<Transfer*>(user);
    // 0 stops the load (CURLE_WRITE_ERROR).
    return guarded(transfer, "the response head", size_t{0},
                   [&] { return takeHeaderLine(transfer, data, size, count); });
}

size_t onWrite(char* data, size_t size, size_t count, void* user) noexcept {
    auto* transfer = static_cast<Transfer*>(user);
    return guarded(transfer, "the response body", size_t{0}, [&] { return takeBody(transfer, data, size, count); });
}

size_t onRead(char* buffer, size_t size, size_t count, void* user) noexcept {
    auto* transfer = static_cast<Transfer*>(user);
    return guarded(transfer, "the request body", size_t{CURL_READFUNC_ABORT},
                   [&] { return readBody(transfer, buffer, size, count); });
}

int onSeek(void* user, curl_off_t offset, int origin) noexcept {
    auto* transfer = static_cast<Transfer*>(user);
    return guarded(transfer, "the request body", int{CURL_SEEKFUNC_FAIL},
                   [&] { return seekBody(transfer, offset, origin); });
}

// Non-zero aborts the load (CURLE_ABORTED_BY_CALLBACK).
int onTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) noexcept {
    auto* transfer = static_cast<Transfer*>(user);
    return guarded(transfer, "upload progress", 1, [&] { return noteUploaded(transfer, uploaded); });
}

CURLcode onSSLContext(CURL*, void* context, void* user) noexcept {
    auto* transfer = static_cast<Transfer*>(user);
    return guarded(transfer, "the TLS set-up", CURLE_ABORTED_BY_CALLBACK,
                   [&] { return prepareTLS(transfer, context); });
}

long wholeSecondsAtLeastOne(double seconds) {
    if (!(seconds > 1)) return 1;
    if (seconds > 1e9) return 1'000'000'000;
    return static_cast<long>(std::ceil(seconds));
}

long milliseconds(double seconds) {
    if (!(seconds > 0)) return 1;
    if (seconds > 1e9) return 0;  // no limit
    return static_cast<long>(std::ceil(seconds * 1000));
}

}  // namespace

EasyHandlePool::~EasyHandlePool() {
    for (CURL* easy : idle_) curl_easy_cleanup(easy);
}

CURL* EasyHandlePool::take() {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            CURL* easy = idle_.back();
            idle_.pop_back();
            return easy;
        }
    }
    return curl_easy_init();
}

void EasyHandlePool::giveBack(CURL* easy) {
    curl_easy_reset(easy);
    {
        std::lock_guard lock(mutex_);
        if (idle_.size() < kKept) {
            idle_.push_back(easy);
            return;
        }
    }
    curl_easy_cleanup(easy);
}

std::unique_ptr<Transfer> Transfer::make(std::shared_ptr<URLSessionTask> task,
                                         const URLSessionConfiguration& configuration,
                                         std::shared_ptr<const ExtraCertificateAuthorities> authorities,
                                         std::shared_ptr<EasyHandlePool> handles) {
    std::unique_ptr<Transfer> transfer(new Transfer());
    transfer->task = std::move(task);
    transfer->authorities = std::move(authorities);
    Transfer* self = transfer.get();
    transfer->serverTrust = std::make_unique<ServerTrustEvaluation>(
        [self] { return currentPeer(*self); },
        [self](const URLAuthenticationChallenge& challenge) -> AuthChallengeAnswer {
            // Runs inside OpenSSL's handshake: a delegate that throws refuses
            // the server, and the load fails with why.
            try {
                return askDelegate(*self, challenge);
            } catch (...) {
                failForEscapedException(*self, "the server-trust challenge");
                return {AuthChallengeDisposition::cancelAuthenticationChallenge, std::nullopt};
            }
        });
    const URLRequest& request = transfer->task->originalRequest();
    transfer->dataTask = std::dynamic_pointer_cast<URLSessionDataTask>(transfer->task);
    if (transfer->dataTask) {
        transfer->readGate = TaskAccess::readGate(*transfer->dataTask);
        if (const auto& options = TaskAccess::dataOptions(*transfer->dataTask)) {
            transfer->discardsBody = options->discardBody;
            if (!options->discardBody) transfer->maxBodyBytes = options->maxBodyBytes;
        }
    } else if (auto download = std::dynamic_pointer_cast<URLSessionDownloadTask>(transfer->task)) {
        transfer->maxFileBytes = download->maxFileBytes();
    }

    if (!isToken(request.httpMethod)) failRequest(request.url, "The HTTP method is not a token");
    for (const auto& [name, value] : request.httpHeaderFields) {
        if (!isToken(name) || !isFieldValue(value)) failRequest(request.url, "A header field is malformed: " + name);
    }
    transfer->cookieStorage = configuration.httpCookieStorage;
    transfer->maxHeadBytes = configuration.maxResponseHeadBytes;

    bool hasBody = false;
    if (auto upload = std::dynamic_pointer_cast<URLSessionUploadTask>(transfer->task)) {
        hasBody = true;
        if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&upload->uploadBody())) {
            transfer->uploadBytes = *bytes;
        } else {
            const auto& path = std::get<std::filesystem::path>(upload->uploadBody());
            transfer->uploadFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            int failure = transfer->uploadFd < 0 ? errno : 0;
            struct stat status {};
            if (!failure && ::fstat(transfer->uploadFd, &status) != 0) failure = errno;
            if (!failure && S_ISDIR(status.st_mode)) failure = EISDIR;
            if (failure) {
                errno = failure;
                const auto code = failure == ENOENT ? URLError::Code::fileDoesNotExist
                                  : failure == EISDIR ? URLError::Code::fileIsDirectory
                                  : failure == EACCES ? URLError::Code::noPermissionsToReadFile
                                                      : URLError::Code::cannotOpenFile;
                failCreation(code, request.url, "open " + path.string());
            }
            transfer->uploadSize = static_cast<curl_off_t>(status.st_size);
        }
    } else if (request.httpBody) {
        hasBody = true;
        transfer->uploadBytes = *request.httpBody;
    }
    if (transfer->uploadFd < 0) transfer->uploadSize = static_cast<curl_off_t>(transfer->uploadBytes.size());
    // curl would send a GET's body as a POST, and a server that reads no
    // body for GET would take the body for the next request on the
    // connection: the request is refused instead, as the platform does.
    if (request.httpMethod == "GET" || request.httpMethod == "HEAD") {
        if (transfer->uploadSize > 0) {
            throw URLError(URLError::Code::dataLengthExceedsMaximum, request.httpMethod + " requests carry no body",
                           ErrorUserInfo{{URLError::kFailingURLStringKey, request.url.absoluteString()}});
        }
        hasBody = false;  // an empty one is no body
    }

    auto download = std::dynamic_pointer_cast<URLSessionDownloadTask>(transfer->task);
    auto [claim, offset] =
        download ? TaskAccess::resumePoint(*download) : std::pair<std::shared_ptr<PartialFileClaim>, std::int64_t>{};
    if (offset > 0) {
        // The transfer takes the file over from the task's hold, once.
        auto [partial, fd] = claim ? claim->release(offset) : std::pair<std::filesystem::path, int>{{}, -1};
        if (fd < 0) {
            throw URLError(URLError::Code::cannotOpenFile,
                           claim ? "The partial file of this resume data is gone or changed"
                                 : "The partial file of this resume data belongs to another download task",
                           ErrorUserInfo{{URLError::kFailingURLStringKey, request.url.absoluteString()}});
        }
        transfer->fd = fd;
        transfer->file = partial;
        transfer->resumeOffset = offset;
    } else if (!transfer->dataTask) {
        std::string pattern = (downloadDirectory(configuration) / "nvk-download-XXXXXX.tmp").string();
        transfer->fd = ::mkostemps(pattern.data(), 4, O_CLOEXEC);
        if (transfer->fd < 0) failCreation(URLError::Code::cannotCreateFile, request.url, "mkostemps " + pattern);
        transfer->file = pattern;
    }

    CURL* easy = handles ? handles->take() : curl_easy_init();
    if (!easy) failCreation(URLError::Code::unknown, request.url, "curl_easy_init");
    transfer->easy = easy;
    transfer->handles = std::move(handles);

    const double idleTimeout = request.timeoutInterval.value_or(configuration.timeoutIntervalForRequest);
    transfer->method = request.httpMethod;
    // POST, PUT and PATCH always carry a body, if only an empty one.
    const std::string& method = request.httpMethod;
    transfer->sendsBody = method != "HEAD" && (hasBody || method == "POST" || method == "PUT" || method == "PATCH");

    bool ok = transfer->configureHop(request.url);
    auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK; };
    set(CURLOPT_PRIVATE, static_cast<void*>(transfer.get()));
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_ERRORBUFFER, transfer->errorBuffer);
    set(CURLOPT_READFUNCTION, &onRead);
    set(CURLOPT_READDATA, static_cast<void*>(transfer.get()));
    set(CURLOPT_SEEKFUNCTION, &onSeek);
    set(CURLOPT_SEEKDATA, static_cast<void*>(transfer.get()));
    set(CURLOPT_HEADERFUNCTION, &onHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(transfer.get()));
    set(CURLOPT_WRITEFUNCTION, &onWrite);
    set(CURLOPT_WRITEDATA, static_cast<void*>(transfer.get()));
    if (transfer->sendsBody) {
        TaskAccess::setBodyLength(*transfer->task, static_cast<std::int64_t>(transfer->uploadSize));
        set(CURLOPT_XFERINFOFUNCTION, &onTransferInfo);
        set(CURLOPT_XFERINFODATA, static_cast<void*>(transfer.get()));
        set(CURLOPT_NOPROGRESS, 0L);
    }
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    // Followed by prepareRedirect; curl only names the next address.
    set(CURLOPT_FOLLOWLOCATION, 0L);
    // Verification is never switched off. The trust store is the system's
    // (OpenSSL's default paths) plus the configured authorities, installed
    // by onSSLContext; curl's own bundle settings are cleared so that a
    // missing bundle file cannot fail the handshake on its own.
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    set(CURLOPT_SSL_CTX_FUNCTION, &onSSLContext);
    set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(transfer.get()));
    set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    // A resumed TLS session skips certificate verification, and with it the
    // server-trust challenge: every new connection makes a full handshake.
    set(CURLOPT_SSL_SESSIONID_CACHE, 0L);
    // The idle time-out: no connection, or no byte for that long.
    set(CURLOPT_CONNECTTIMEOUT_MS, milliseconds(idleTimeout));
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, wholeSecondsAtLeastOne(idleTimeout));
    transfer->resourceTimeoutMs = milliseconds(configuration.timeoutIntervalForResource);
    if (const auto deadline = TaskAccess::deadline(*transfer->task)) {
        // The deadline counts from the task's start, which may lie before
        // this load (a wait for a network path).
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            const auto& options = TaskAccess::dataOptions(*transfer->dataTask);
            throw *std::static_pointer_cast<const URLError>(deadlineError(*options->deadline, request.url.absoluteString()));
        }
        if (transfer->resourceTimeoutMs == 0 || left < transfer->resourceTimeoutMs) {
            transfer->resourceTimeoutMs = static_cast<long>(std::min<std::int64_t>(left, 1'000'000'000));
        }
    }
    set(CURLOPT_TIMEOUT_MS, transfer->resourceTimeoutMs);
    if (!ok) failCreation(URLError::Code::unknown, request.url, "curl_easy_setopt");
    return transfer;
}

bool Transfer::configureHop(const URL& url) {
    const URLRequest& request = task->originalRequest();
    const bool leftOrigin = !sameOrigin(url, request.url);
    // Fields that describe a body the hop no longer sends.
    const bool droppedBody = !sendsBody && method != request.httpMethod;
    curl_slist* fields = nullptr;
    bool hasExpect = false;
    for (const auto& [name, value] : request.httpHeaderFields) {
        if (leftOrigin && (isAnyOf(name, {"Authorization", "Cookie"}) ||
                           std::any_of(request.originBoundHeaderFields.begin(), request.originBoundHeaderFields.end(),
                                       [&](const std::string& bound) { return equalIgnoringCase(name, bound); }))) {
            continue;
        }
        if (droppedBody && isAnyOf(name, {"Content-Type", "Content-Length", "Content-Encoding"})) continue;
        if (refetching && isAnyOf(name, {"Range", "If-Range"})) continue;
        // curl removes a field given without a value; "Name;" sends it empty.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        fields = curl_slist_append(fields, line.c_str());
        hasExpect = hasExpect || equalIgnoringCase(name, "Expect");
    }
    // The store's cookies for this hop's address, unless the caller set the
    // field itself.
    if (cookieStorage && !request.value("Cookie")) {
        const auto cookies = cookieStorage->cookies(url, std::chrono::system_clock::now());
        if (auto header = HTTPCookieStorage::cookieHeader(cookies)) {
            const std::string line = "Cookie: " + *header;
            if (isFieldValue(line)) fields = curl_slist_append(fields, line.c_str());
        }
    }
    // No "Expect: 100-continue" round trip before large bodies.
    if (!hasExpect) fields = curl_slist_append(fields, "Expect:");

    bool ok = fields != nullptr;
    auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK; };
    set(CURLOPT_URL, url.absoluteString().c_str());
    set(CURLOPT_HTTPHEADER, fields);
    if (requestHeaders) curl_slist_free_all(requestHeaders);
    requestHeaders = fields;
    set(CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
    if (method == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    } else if (sendsBody) {
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDSIZE_LARGE, uploadSize);
    } else {
        set(CURLOPT_HTTPGET, 1L);
    }
    if (method != "GET" && method != "HEAD" && method != "POST") set(CURLOPT_CUSTOMREQUEST, method.c_str());
    return ok;
}

CURLcode Transfer::prepareRedirect() {
    redirectPending = false;
    long status = 0;
    const char* location = nullptr;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
    const auto next = location ? URL::parse(location) : std::nullopt;
    if (!next) return CURLE_WEIRD_SERVER_REPLY;  // a Location that names no address
    if (redirectCount >= kMaxRedirects) return CURLE_TOO_MANY_REDIRECTS;
    // Never from https to plain http.
    const bool secure = task->originalRequest().url.scheme() == "https";
    if (next->scheme() != "https" && (secure || next->scheme() != "http")) return CURLE_UNSUPPORTED_PROTOCOL;

    earlierHops.push_back(transaction());
    ++redirectCount;
    if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
        method = "GET";
        sendsBody = false;
    }
    return beginHop(*next);
}

CURLcode Transfer::prepareRefetch() {
    refetchPending = false;
    refetching = true;
    headAnswered = false;
    statedLength = -1;
    fileLength = 0;
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return CURLE_WRITE_ERROR;
    earlierHops.push_back(transaction());
    const char* effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    auto url = effective ? URL::parse(effective) : std::nullopt;
    return beginHop(url ? *url : task->originalRequest().url);
}

CURLcode Transfer::beginHop(const URL& url) {
    uploadOffset = 0;
    bodyBytesReported = 0;
    bodySentAt.reset();
    handshakeStartedAt.reset();
    responseHeaders.clear();
    headBytes = 0;
    inTrailers = false;
    hopStartedAt = std::chrono::system_clock::now();
    // The resource time-out covers the whole chain.
    if (resourceTimeoutMs > 0) {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(hopStartedAt - startedAt).count();
        if (spent >= resourceTimeoutMs) return CURLE_OPERATION_TIMEDOUT;
        if (curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(resourceTimeoutMs - spent)) != CURLE_OK) {
            return CURLE_FAILED_INIT;
        }
    }
    return configureHop(url) ? CURLE_OK : CURLE_FAILED_INIT;
}

Transfer::~Transfer() {
    if (fd >= 0 && !file.empty()) {
        // Only the file written here: another may have been put under its name.
        removeIfSame(file, fd);
    } else if (!file.empty()) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
    if (fd >= 0) ::close(fd);
    if (uploadFd >= 0) ::close(uploadFd);
    if (easy && handles) {
        handles->giveBack(easy);
    } else if (easy) {
        curl_easy_cleanup(easy);
    }
    if (requestHeaders) curl_slist_free_all(requestHeaders);
}

bool Transfer::declaresTooLongBody() {
    if (!dataTask || !maxBodyBytes || discardsBody || method == "HEAD") return false;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status == 204 || status == 304) return false;  // no body, whatever the length names
    curl_off_t declared = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) != CURLE_OK || declared < 0 ||
        static_cast<std::uint64_t>(declared) <= *maxBodyBytes) {
        return false;
    }
    failure = declaredBodyTooLargeError(static_cast<std::uint64_t>(declared), *maxBodyBytes,
                                        task->originalRequest().url.absoluteString());
    return true;
}

ErrorPtr Transfer::curlBoundFailure(CURLcode result) const {
    // curl keeps a line whole before it hands it over: one of the head up
    // to 100 KiB (past that the load fails as out of memory), one of a
    // chunked body's trailers up to 64 KiB (past that, as a receive error
    // that names the chunked encoding).
    const std::string_view message(errorBuffer);
    const bool headLine = result == CURLE_OUT_OF_MEMORY && !inTrailers;
    const bool trailerLine =
        result == CURLE_RECV_ERROR && inTrailers && message.starts_with("Out of memory in chunked-encoding");
    if (!headLine && !trailerLine) return nullptr;
    return headLineTooLongError(trailerLine, task->originalRequest().url.absoluteString());
}

void Transfer::publishResponse() {
    if (responsePublished) return;
    responsePublished = true;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    const char* effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    std::optional<URL> url = effective ? URL::parse(effective) : std::nullopt;
    if (!url) url = task->originalRequest().url;
    TaskAccess::setResponse(*task, std::make_shared<HTTPURLResponse>(std::move(*url), static_cast<int>(status),
                                                                     responseHeaders));
}

void Transfer::flushBody() {
    if (!dataTask) return;
    if (bodyBytesDropped > 0) TaskAccess::noteDiscarded(*dataTask, std::exchange(bodyBytesDropped, 0));
    if (pendingBody.empty()) return;
    TaskAccess::deliverData(dataTask, bodyPool->seal(std::exchange(pendingBody, {})));
}

bool Transfer::takeFile(std::filesystem::path& taken) {
    const int closing = std::exchange(fd, -1);
    if (closing >= 0 && ::close(closing) != 0) return false;
    taken = std::exchange(file, {});
    return true;
}

namespace {

constexpr std::string_view kResumeDataHeader = "nvk-resume-data 1";
constexpr std::string_view kDownloadPrefix = "nvk-download-";
constexpr std::string_view kDownloadSuffix = ".tmp";
constexpr std::size_t kDownloadNameLength = 23;  // the prefix, six characters, the suffix
constexpr std::size_t kMaxResumeData = 16 * 1024;
constexpr std::size_t kMaxValidator = 1024;

bool isDownloadFileName(std::string_view name) {
    if (name.size() != kDownloadNameLength || !name.starts_with(kDownloadPrefix) || !name.ends_with(kDownloadSuffix)) {
        return false;
    }
    const auto middle = name.substr(kDownloadPrefix.size(), 6);
    return std::all_of(middle.begin(), middle.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

}  // namespace

std::optional<std::vector<std::uint8_t>> Transfer::takeResumeData(KeptPartialFiles& kept) {
    if (dataTask || fd < 0 || !responsePublished || redirectPending) return std::nullopt;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200 && status != 206) return std::nullopt;
    // A weak entity tag may not validate a range; Last-Modified is the fallback.
    std::string entityTag, lastModified;
    for (const auto& [name, value] : responseHeaders) {
        if (curl_strequal(name.c_str(), "ETag") && !value.starts_with("W/")) entityTag = value;
        if (curl_strequal(name.c_str(), "Last-Modified")) lastModified = value;
    }
    std::string validator = entityTag.empty() ? lastModified : entityTag;
    if (validator.empty() || validator.size() > kMaxValidator || !isFieldValue(validator)) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size <= 0) return std::nullopt;
    const std::string name = file.filename().string();
    // Kept open, so that only this file is ever gone on from under its name.
    const int keptFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    std::filesystem::path taken;
    if (keptFd < 0) return std::nullopt;
    if (!isDownloadFileName(name) || !takeFile(taken)) {
        ::close(keptFd);
        return std::nullopt;
    }
    kept.keep(taken, keptFd, {task->originalRequest().url.absoluteString(), info.st_size, validator});
    std::string text(kResumeDataHeader);
    text += '\n' + task->originalRequest().url.absoluteString() + '\n' + name + '\n' +
            std::to_string(info.st_size) + '\n' + validator + '\n';
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::optional<ResumePoint> parseResumeData(std::span<const std::uint8_t> data,
                                           const URLSessionConfiguration& configuration) {
    if (data.size() > kMaxResumeData) return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    if (text.find('\0') != std::string_view::npos || !text.ends_with('\n')) return std::nullopt;
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < text.size();) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() != 5 || lines[0] != kResumeDataHeader || !isDownloadFileName(lines[2])) return std::nullopt;
    auto url = URL::parse(std::string(lines[1]));
    if (!url || (url->scheme() != "http" && url->scheme() != "https")) return std::nullopt;
    const auto& digits = lines[3];
    if (digits.empty() || digits.size() > 18 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        return std::nullopt;
    }
    const std::int64_t offset = std::strtoll(std::string(digits).c_str(), nullptr, 10);
    const auto& validator = lines[4];
    if (offset <= 0 || validator.empty() || validator.size() > kMaxValidator || !isFieldValue(validator)) {
        return std::nullopt;
    }
    return ResumePoint{std::move(*url), downloadDirectory(configuration) / std::string(lines[2]), offset, std::string(validator)};
}


}  // namespace nvk::detail

namespace nvk::detail {

namespace {

std::optional<Date> dateAfter(std::chrono::system_clock::time_point start, CURL* easy, CURLINFO info) {
    curl_off_t microseconds = 0;
    if (curl_easy_getinfo(easy, info, &microseconds) != CURLE_OK || microseconds <= 0) return std::nullopt;
    return Date(start + std::chrono::microseconds(microseconds));
}

std::int64_t longInfo(CURL* easy, CURLINFO info) {
    long value = 0;
    if (curl_easy_getinfo(easy, info, &value) != CURLE_OK) return 0;
    return value;
}

std::int64_t sizeInfo(CURL* easy, CURLINFO info) {
    curl_off_t value = 0;
    if (curl_easy_getinfo(easy, info, &value) != CURLE_OK) return 0;
    return static_cast<std::int64_t>(value);
}

}  // namespace

URLSessionTaskTransactionMetrics Transfer::transaction() const {
    URLSessionTaskTransactionMetrics transaction;
    const auto start = hopStartedAt;
    transaction.fetchStartDate = Date(start);
    // curl's times count from the start of the hop; each step's start is
    // the previous step's end.
    transaction.domainLookupStartDate = transaction.fetchStartDate;
    transaction.domainLookupEndDate = dateAfter(start, easy, CURLINFO_NAMELOOKUP_TIME_T);
    const auto connected = dateAfter(start, easy, CURLINFO_CONNECT_TIME_T);
    const auto secured = dateAfter(start, easy, CURLINFO_APPCONNECT_TIME_T);
    const auto requestStart = dateAfter(start, easy, CURLINFO_PRETRANSFER_TIME_T);
    const auto firstByte = dateAfter(start, easy, CURLINFO_STARTTRANSFER_TIME_T);
    const auto ended = dateAfter(start, easy, CURLINFO_TOTAL_TIME_T);
    const bool reused = longInfo(easy, CURLINFO_NUM_CONNECTS) == 0 && requestStart.has_value();
    transaction.isReusedConnection = reused;
    // curl times the connection only once its handshake is done.
    const std::optional<Date> handshakeStart =
        handshakeStartedAt && *handshakeStartedAt >= start ? std::optional<Date>(Date(*handshakeStartedAt)) : std::nullopt;
    if (!reused && transaction.domainLookupEndDate) {
        transaction.connectStartDate = transaction.domainLookupEndDate;
        transaction.connectEndDate = secured ? secured : connected;
        if (connected && secured) {
            transaction.secureConnectionStartDate = connected;
            transaction.secureConnectionEndDate = secured;
        } else if (((connected && task->originalRequest().url.scheme() == "https") || handshakeStart) && !requestStart) {
            // Connected, and the handshake began but never finished.
            transaction.secureConnectionStartDate = connected ? connected : handshakeStart;
            transaction.connectEndDate.reset();
        }
    }
    const std::int64_t headerBytesSent = longInfo(easy, CURLINFO_REQUEST_SIZE);
    const std::int64_t bodyBytesSent = sizeInfo(easy, CURLINFO_SIZE_UPLOAD_T);
    const std::int64_t headerBytesReceived = longInfo(easy, CURLINFO_HEADER_SIZE);
    if (requestStart) {
        transaction.requestStartDate = requestStart;
        // Sent in full: the head, and the whole body when there is one.
        if (headerBytesSent > 0 && (!sendsBody || bodyBytesSent >= uploadSize)) {
            std::optional<Date> sent = sendsBody && bodySentAt ? std::optional<Date>(Date(*bodySentAt)) : requestStart;
            if (firstByte && *firstByte < *sent) sent = firstByte;
            transaction.requestEndDate = sent;
        }
    }
    if (firstByte && headerBytesReceived > 0) {
        transaction.responseStartDate = firstByte;
        if (responsePublished) transaction.responseEndDate = ended;
        switch (longInfo(easy, CURLINFO_HTTP_VERSION)) {
        case CURL_HTTP_VERSION_1_0: transaction.networkProtocolName = "http/1.0"; break;
        case CURL_HTTP_VERSION_1_1: transaction.networkProtocolName = "http/1.1"; break;
        case CURL_HTTP_VERSION_2_0: transaction.networkProtocolName = "h2"; break;
        case CURL_HTTP_VERSION_3: transaction.networkProtocolName = "h3"; break;
        default: break;
        }
    }
    transaction.countOfRequestHeaderBytesSent = headerBytesSent;
    transaction.countOfRequestBodyBytesSent = bodyBytesSent;
    transaction.countOfResponseHeaderBytesReceived = headerBytesReceived;
    transaction.countOfResponseBodyBytesReceived = sizeInfo(easy, CURLINFO_SIZE_DOWNLOAD_T);
    return transaction;
}

URLSessionTaskMetrics Transfer::metrics() const {
    URLSessionTaskMetrics metrics;
    metrics.transactionMetrics = earlierHops;
    metrics.transactionMetrics.push_back(transaction());
    metrics.redirectCount = redirectCount;
    metrics.taskIntervalDuration =
        std::chrono::duration<double>(std::chrono::system_clock::now() - startedAt).count();
    return metrics;
}

}  // namespace nvk::detail
