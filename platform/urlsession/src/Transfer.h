#pragma once
// One download on the session thread: the curl easy handle, the temporary
// file the body streams into, and the response header being collected.
// Owned by the session engine and touched only on its thread.

#include "nvk/URLResponse.h"
#include "nvk/URLSessionConfiguration.h"
#include "nvk/URLSessionTask.h"

#include <curl/curl.h>

#include <filesystem>
#include <memory>

namespace nvk::detail {

class ExtraCertificateAuthorities;

struct Transfer {
    // A configured easy handle with its download file created; throws a
    // URLError when the file cannot be created or curl refuses the options.
    static std::unique_ptr<Transfer> make(std::shared_ptr<URLSessionTask> task,
                                          const URLSessionConfiguration& configuration,
                                          std::shared_ptr<const ExtraCertificateAuthorities> authorities);
    // Closes and deletes the file unless it was taken; frees the handle
    // (which must no longer be in a multi handle).
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Sets the task's response from what curl received, once.
    void publishResponse();
    // Closes the file and hands it over; false when closing failed.
    bool takeFile(std::filesystem::path& file);

    std::shared_ptr<URLSessionTask> task;
    CURL* easy = nullptr;
    curl_slist* requestHeaders = nullptr;
    int fd = -1;
    std::filesystem::path file;
    HTTPURLResponse::HeaderFields responseHeaders;
    bool responsePublished = false;
    bool writeFailed = false;
    std::shared_ptr<const ExtraCertificateAuthorities> authorities;
    char errorBuffer[CURL_ERROR_SIZE] = {};

private:
    Transfer() = default;
};

}  // namespace nvk::detail
