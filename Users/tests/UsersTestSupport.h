#pragma once
// Shared by the user layer's tests: the process set-up (logs into one
// journal, the default keychain in memory, analytics recorded: the sign-in
// tests' environment), the "user" log's entries, users to store, and a
// signed client of the fake API service with the main executor's driver.

#include "FakeAPIServer.h"
#include "RecordingSink.h"
#include "nvk/AccountAgnosticAPI.h"
#include "nvk/Keychain.h"
#include "nvk/MainExecutor.h"
#include "nvk/Result.h"
#include "nvk/Task.h"
#include "nvk/TokenProviding.h"
#include "nvk/User.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nvk::test_support {

// Once per process (see above). Returns the process's keychain back-end.
const std::shared_ptr<InMemoryKeychainBackend>& setUpUsersProcess();

// The "log" and "assertion" entries of the "user" log since the last call.
std::vector<JournalEvent> takeUserLog();

// The app-group keychain "user_data_store" over a back-end.
Keychain userDataKeychain(std::shared_ptr<KeychainBackend> backend);

// A user with every field set.
User fullUser(const std::string& id, const std::string& email = "ada@example.com");

// A token provider answering a fixed token, or throwing error when set.
class FixedTokenProvider final : public TokenProviding {
public:
    explicit FixedTokenProvider(ErrorPtr error = nullptr) : error_(std::move(error)) {}
    Async<Token> token() override;
    std::atomic<int> calls{0};

private:
    ErrorPtr error_;
};

// A signed client of the fake service (its test authority trusted and
// pinned, a cookie store of its own, a supported attestation provider
// installed for the process) with the given token provider.
std::shared_ptr<AccountAgnosticAPI> fakeServiceAPI(const test::FakeAPIServer& server,
                                                   std::shared_ptr<TokenProviding> tokens);

// A user-response body.
std::string userBody(const std::string& id, const std::string& name, const std::string& email);

// Runs the main executor until done() holds, moving the virtual clock to
// each timer that falls due once nothing else can run (network threads are
// waited for in real time). Needs the virtual clock.
void drive(const std::function<bool()>& done);

// Starts operation on the main executor and drives it to its end.
template <class T>
Result<T> runOnMain(std::function<Async<T>()> operation) {
    Task<T> task(TaskOptions{.name = "test", .executor = MainExecutor::shared()}, std::move(operation));
    drive([&] { return task.isFinished(); });
    return task.detailState()->result();
}

}  // namespace nvk::test_support

#include "nvk/UserRepository.h"

namespace nvk::test_support {

// A repository whose user the test sets.
class FakeUserRepository final : public UserRepository {
public:
    explicit FakeUserRepository(std::optional<User> user = std::nullopt) : user_(std::move(user)) {}
    std::optional<User> currentUser() const override { return user_.value(); }
    AnyPublisher<std::optional<User>, Never> currentUserPublisher() const override { return eraseToAnyPublisher(user_); }
    bool isRefreshingUser() const override { return false; }
    AnyPublisher<bool, Never> isRefreshingUserPublisher() const override { return eraseToAnyPublisher(refreshing_); }
    Async<void> refreshCurrentUser() override { co_return; }
    void clearCurrentUser() override {}
    void publish(std::optional<User> user) { user_.send(user); }
    std::size_t subscriberCount() const { return user_.subscriberCount(); }

private:
    CurrentValueSubject<std::optional<User>> user_;
    CurrentValueSubject<bool> refreshing_{false};
};

// A token naming a user (no user-ID claim when id is empty).
Token tokenFor(const std::string& id);

}  // namespace nvk::test_support
