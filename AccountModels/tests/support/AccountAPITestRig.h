#pragma once
// The signed clients against the fake API service, for the tests of the
// account endpoints and of the layers above them: a fixed token, a
// supported attestation provider, the keychain in memory and the main
// executor on its virtual clock.

#include "FakeAPIServer.h"
#include "MainExecutorDriving.h"
#include "nvk/AccountAgnosticAPI.h"
#include "nvk/Async.h"
#include "nvk/Error.h"
#include "nvk/MainExecutor.h"
#include "nvk/Result.h"
#include "nvk/Task.h"

#include <functional>
#include <memory>
#include <string>

namespace nvk::account_api_test {

// Once per process: the keychain in memory, the main executor on its
// virtual clock, an attestation provider the fake accepts.
void setUpProcess();

// The access token every rig's clients send.
inline constexpr const char* kAccessToken = "account-test-token";

struct AccountAPIRig {
    AccountAPIRig();

    std::shared_ptr<AccountAgnosticAPI> accountAgnosticClient() const;
    std::shared_ptr<API> workspaceClient(std::string workspaceID = "ws-1") const;
    URL backendRoot() const;
    // "/backend-api/" + path.
    static std::string backendPath(const std::string& path) { return "/backend-api/" + path; }

    test::FakeAPIServer server;
};

using api_test_support::describe;
using api_test_support::drive;

// Starts operation on the main executor and drives it to its end.
template <class T>
Result<T> runOnMain(std::function<Async<T>()> operation) {
    Task<T> task(TaskOptions{.name = "account-test", .executor = MainExecutor::shared()}, std::move(operation));
    drive([&] { return task.isFinished(); });
    return task.detailState()->result();
}


}  // namespace nvk::account_api_test
