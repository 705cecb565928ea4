/*
 * Checks how a person's identity gets into log and analytics contexts, and how settings are kept
 * apart from person to person. The context tests push users through a fake repository and read the
 * answers back, first from a provider made by hand and then from the one a user container hands
 * out. The settings test works on one defaults suite, so a value stored for one person can be
 * looked up under another's key. It goes from plain keys to the type-erased form and ends with the
 * member form, which relies on values stored earlier in the same test.
 */
#include "UsersTestSupport.h"
#include "nvk/UserAnalyticsLogContextProvider.h"
#include "nvk/UserScopedSetting.h"

#include <gtest/gtest.h>

using namespace nvk;

namespace user_context_and_settings_tests {

using test_support::FakeUserRepository;

// An identity here is empty both when the context is absent and when it carries no identity
// override, so a step that expects no user accepts either.
struct Answers {
    std::optional<LogUserIdentity> logIdentity;
    bool reportsLoggedIn = false;
    std::optional<AnalyticsUserIdentity> analyticsIdentity;
};

// Besides collecting the answers, this checks what has to hold for any context that is present: no
// additional attributes or properties, log not disabled, and exactly one statsc entry.
Answers answersOf(const UserAnalyticsLogContextProvider& provider) {
    Answers answers;
    if (const auto log = provider.logContext()) {
        answers.logIdentity = log->userIdentityOverride;
        EXPECT_FALSE(log->additionalUserAttributes || log->additionalAttributes || log->isDisabled);
        EXPECT_EQ(log->statscLowCardinalityUserInfo.size(), 1u);
        const auto entry = log->statscLowCardinalityUserInfo.find("ios.user.is_logged_in");
        // The mapped value can itself be empty, so it is tested before it is dereferenced. A
        // missing entry, an empty value and a value other than true all count as not logged in.
        answers.reportsLoggedIn = entry != log->statscLowCardinalityUserInfo.end() && entry->second &&
                                  *entry->second == StatscTagValue(true);
    }
    if (const auto analytics = provider.analyticsContext()) {
        answers.analyticsIdentity = analytics->userIdentityOverride;
        EXPECT_FALSE(analytics->additionalUserProperties || analytics->additionalProperties);
    }
    return answers;
}

TEST(UserContextProviderTests, AnswersFollowTheRepositorysUser) {
    auto withoutEmail = test_support::fullUser("c2");
    withoutEmail.email.reset();
    auto renamed = test_support::fullUser("c1");
    renamed.fullName = "Someone Else";
    struct Step {
        const char* name;
        std::optional<User> user;
        std::optional<std::string> id;
        std::optional<std::string> email;
    };
    // The order matters: the second step compares its log context with the one the first step left
    // in previous, and the last step needs a user before it to show that the identity goes away
    // again.
    const std::vector<Step> steps{
        {"cached user", test_support::fullUser("c1"), "c1", "ada@example.com"},
        {"same ID and e-mail, new name", renamed, "c1", "ada@example.com"},
        {"no e-mail", withoutEmail, "c2", std::nullopt},
        {"no user", std::nullopt, std::nullopt, std::nullopt},
    };
    const auto repository = std::make_shared<FakeUserRepository>(steps[0].user);
    // Filled during construction from the repository's present user.
    const auto provider = UserAnalyticsLogContextProvider::make(repository);
    std::shared_ptr<const LogContext> previous;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        repository->publish(step.user);
        // Read straight after publish with no executor run in between, so the provider has to take
        // over the new user synchronously.
        const auto answers = answersOf(*provider);
        if (!step.id) {
            EXPECT_FALSE(answers.logIdentity);
            EXPECT_FALSE(answers.analyticsIdentity);
            EXPECT_FALSE(answers.reportsLoggedIn);
            continue;
        }
        EXPECT_EQ(answers.logIdentity, (LogUserIdentity{step.id, step.email, std::nullopt}));
        EXPECT_EQ(answers.analyticsIdentity, (AnalyticsUserIdentity{step.id, step.email, std::nullopt}));
        EXPECT_TRUE(answers.reportsLoggedIn);
        // An equal context keeps its snapshot.
        if (std::string_view(step.name) == "same ID and e-mail, new name") {
            // This compares the pointers, not the contents. The renamed user has the same ID and
            // e-mail as the first, so both steps expect equal identities and the provider must
            // return the very object it returned before.
            EXPECT_EQ(provider->logContext(), previous);
        }
        previous = provider->logContext();
    }
    // With no user from the start there is no analytics context at all, rather than one with an
    // empty identity.
    EXPECT_FALSE(UserAnalyticsLogContextProvider::make(std::make_shared<FakeUserRepository>())->analyticsContext());
}

TEST(UserContextProviderTests, TheContainersAnalyticsCarryThePerson) {
    test_support::setUpUsersProcess();
    const auto container = std::make_shared<UserContainer>("c3");
    const auto repository = std::make_shared<FakeUserRepository>(test_support::fullUser("c3"));
    // Registered before the provider is first resolved, so that the container's provider is built
    // on this repository and its user "c3".
    registerMainActor<std::shared_ptr<UserRepository>>(userRepositoryFactoryRegistration(*container),
                                                       [repository] { return repository; });
    const auto provider = mainActorValue(analyticsLogContextProviderRegistration(*container));
    // Resolving twice must give one object; the check on the analytics object below also relies on
    // that identity.
    EXPECT_EQ(mainActorValue(analyticsLogContextProviderRegistration(*container)), provider);
    struct Owner final : UserContainerProviding {
        std::shared_ptr<UserContainer> held;
        std::shared_ptr<UserContainer> userContainer() const override { return held; }
    };
    Owner owner;
    owner.held = container;
    const auto analytics = nvk::analytics(owner);
    // The context provider is reached through the concrete type, so the cast has to succeed before
    // anything else can be checked.
    const auto* typed = dynamic_cast<const DefaultAnalytics*>(analytics.get());
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->contextProvider(), provider);
    EXPECT_EQ(provider->analyticsContext()->userIdentityOverride->id, "c3");
    resetUserContainerCompletely(*container);
}

// The ID can be changed from outside, which lets the test below turn one provider into another
// person between two reads.
struct Person final : UserIDProviding {
    explicit Person(std::string text) : id(std::move(text)) {}
    UserID userID() const override { return UserID(id); }
    std::string id;
};

TEST(UserScopedSettingTests, EachPersonHasAKeyOfTheirOwn) {
    const auto suite = UserDefaults::make("user-scoped-settings", std::nullopt);
    // Shared, because the factory holds its own copy of the pointer while the test reads the count
    // at the end.
    auto factoryCalls = std::make_shared<int>(0);
    const UserScopedSettingKey<bool> flag("example_flag", false, suite,
                                          [factoryCalls](std::string key, bool fallback, UserDefaultsPtr store) {
                                              ++*factoryCalls;
                                              return SettingKey<bool>::boolKey(std::move(key), fallback, store);
                                          });
    // The person's key is the base key, an underscore and the user ID: "example_flag" and "u1"
    // give "example_flag_u1".
    EXPECT_EQ(flag.settingKey(UserID("u1")).key(), "example_flag_u1");
    flag.settingKey(UserID("u1")).setValue(true);
    EXPECT_TRUE(flag.settingKey(UserID("u1")).value());
    EXPECT_FALSE(flag.settingKey(UserID("u2")).value());
    flag.settingKey(UserID("u2")).setValue(true);
    flag.reset(UserID("u1"));
    // Asks the suite itself, because value() would give false both for a removed entry and for a
    // stored false.
    EXPECT_FALSE(suite->object("example_flag_u1"));
    EXPECT_TRUE(flag.settingKey(UserID("u2")).value());

    const UserScopedSettingKey<bool> trailing("trailing_", true, suite, [](std::string key, bool fallback, UserDefaultsPtr store) {
        return SettingKey<bool>::boolKey(std::move(key), fallback, store);
    });
    // The separator is added even when the base key already ends in one, hence two underscores.
    EXPECT_EQ(trailing.settingKey(UserID("u1")).key(), "trailing__u1");

    // An optional setting has no fallback, so its factory takes only the key and the store, and an
    // unset value reads as empty.
    const UserScopedSettingKey<std::optional<std::string>> name("name", suite, [](std::string key, UserDefaultsPtr store) {
        return SettingKey<std::optional<std::string>>::optionalKey(std::move(key), store);
    });
    EXPECT_FALSE(name.settingKey(UserID("u1")).value());

    const AnyUserScopedSettingKey erased(trailing);
    EXPECT_EQ(erased.key, "trailing_");
    // The erased key reads through to the same entry as the typed one: the fallback true first,
    // false once the typed key has stored it, and true again after the reset.
    EXPECT_TRUE(std::any_cast<bool>(erased._valueForUserID(UserID("u9"))));
    trailing.settingKey(UserID("u9")).setValue(false);
    EXPECT_FALSE(std::any_cast<bool>(erased._valueForUserID(UserID("u9"))));
    erased._resetForUserID(UserID("u9"));
    EXPECT_TRUE(std::any_cast<bool>(erased._valueForUserID(UserID("u9"))));

    // The member form fixes its person at the first read and builds once.
    UserScopedSetting<bool> member(flag);
    Person person("u2");
    const int before = *factoryCalls;
    const auto& setting = member.setting(person);
    person.id = "u3";
    EXPECT_EQ(&member.setting(person), &setting);
    EXPECT_EQ(setting.key().key(), "example_flag_u2");
    // True is the value stored for "u2" above, which resetting "u1" left in place; "u3" has
    // nothing stored and would read the fallback false.
    EXPECT_TRUE(setting.wrappedValue());
    // Compared with a count taken beforehand, because the factory has already run for the plain
    // keys above.
    EXPECT_EQ(*factoryCalls, before + 1);
}

}  // namespace user_context_and_settings_tests
