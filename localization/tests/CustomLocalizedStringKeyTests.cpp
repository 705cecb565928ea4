// Format keys resolved through the process-wide SmallStrings, configured
// once for this binary with a Portuguese device table (a pt-BR user).

#include "nvk/CustomLocalizedStringKey.h"
#include "nvk/AttributedString.h"
#include "nvk/Localized.h"
#include "nvk/SmallStrings.h"

#include "CapturingLogSink.h"
#include "TableFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace nvk {
namespace custom_localized_string_key_tests {

using test_support::TemporaryBundle;

// The entries differ from their keys on purpose: some read fewer arguments, some reorder or repeat
// them, some ask for more or for another type. The raw string keeps percent signs and escapes as
// the JSON parser will see them. Changing an entry changes what the tests below expect.
constexpr const char* kPortuguese = R"({
  "Downloading %@ of %@": "Baixando %@ de %@",
  "Off %@%%%%": "Desconto %@%%%%",
  "Plain 50%% off": "Simples 50%% desconto",
  "Swap %@ and %@": "Trocar %2$@ e %1$@",
  "Too many %@": "Demais %@ e %@",
  "Wrong kind %lld": "Tipo errado %@ %d",
  "trial-offer-title": "Experimente %@ de graça",
  "trial-offer-primary-cta": "Experimente %d",
  "Connect %@": "Conectar %@",
  "Talking to %@": "Falando com %s",
  "Used %@": "Usado %1$@ %2$@",
  "%lld tabs": "%lld abas",
  "1 tab": "1 aba",
  "%lld more": "mais %lld",
  "Value %@": "Valor %@",
  "Please try again later.%@": "Tente novamente mais tarde.",
  "Saved %@ to %@": "Salvo em %2$@",
  "Sent %@ to %@": "Enviado para %2$@ [%2$@]",
  "Past %@": "Passado %2$@",
  "Count %lld": "Contagem %d"
})";

// The static initializer runs the setup once, however many tests call this. The bundles are static
// too, so they last beyond the first test and the shared strings can go on using them.
void configureSharedStringsOnce() {
    static const bool configured = [] {
        static TemporaryBundle main;
        main.writeInfo({{"CFBundleDevelopmentRegion", "en"}, {"CFBundleLocalizations", PropertyList::Array{"en", "pt"}}});
        static TemporaryBundle tables;
        tables.writeTable("pt", kPortuguese);
        // The English table holds none of the format keys tested here, so English text in the
        // results comes from the key or the default, not from a translation.
        tables.writeTable("en", R"({"Cancel":"Cancel"})");
        ::unsetenv("LANGUAGE");
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        ::setenv("LANG", "pt_BR.UTF-8", 1);
        // The environment and the main bundle are in place before configure is called, because the
        // result is expected to follow them: a pt_BR user and a main bundle listing en and pt give
        // pt. The variables cleared above would otherwise take precedence over LANG.
        Bundle::setMain(main.bundle());
        const auto configuration = SmallStrings::shared().configure(tables.bundle());
        EXPECT_EQ(configuration.localeIdentifier, "pt");
        return true;
    }();
    ASSERT_TRUE(configured);
}

// Each test gets its own log capture, so the rejected translations it sees are those of its own
// lookups. The shared strings stay configured across tests.
class CustomLocalizedStringKeyTests : public ::testing::Test {
protected:
    // The capture starts after the setup, so entries made while configuring do not count as
    // mismatches.
    void SetUp() override {
        configureSharedStringsOnce();
        log_ = std::make_unique<test_support::CapturedLogEntries>();
    }
    void TearDown() override { log_.reset(); }

    // The English keys whose translation was rejected, from the entries of
    // the "localization" log.
    std::vector<std::string> mismatches() const {
        // The key is what remains after this prefix: an entry ending in "arguments: Used %@"
        // yields "Used %@". Any other entry in the localization log fails the test, so unexpected
        // messages do not go unnoticed.
        static const std::string prefix = "Translation does not match its format arguments: ";
        std::vector<std::string> keys;
        for (const auto& entry : log_->entries()) {
            if (entry.logName != "localization") continue;
            EXPECT_EQ(entry.level, LogLevel::error);
            EXPECT_TRUE(entry.message.starts_with(prefix)) << entry.message;
            // The test is repeated because a failed EXPECT does not stop the loop, and cutting an
            // unrelated message at the prefix length would give nonsense or throw.
            if (entry.message.starts_with(prefix)) keys.push_back(entry.message.substr(prefix.size()));
        }
        return keys;
    }

private:
    std::unique_ptr<test_support::CapturedLogEntries> log_;
};

TEST_F(CustomLocalizedStringKeyTests, InterpolationBuildsTheFormatKey) {
    // Character literals become key text, while std::string values become arguments shown as %@ in
    // the key. Passing "1 MB" as a bare literal would put it into the key and break the lookup.
    const auto key = CustomLocalizedStringKey::interpolated("Downloading ", std::string("1 MB"), " of ", std::string("2 MB"));
    EXPECT_EQ(key.key(), "Downloading %@ of %@");
    ASSERT_EQ(key.arguments().size(), 2u);
    EXPECT_EQ(*key.arguments()[0].plainValue(), FormatArgument("1 MB"));

    // The C++ type picks the conversion: 64-bit integers give %lld, 32-bit ones %d, and a double
    // goes in as %@.
    const auto numbers = CustomLocalizedStringKey::interpolated(std::int64_t{1}, " ", std::int32_t{2}, " ", 2.5);
    EXPECT_EQ(numbers.key(), "%lld %d %@");

    // Each "%%" pair in a literal is doubled to "%%%%", while a single sign, as in "1% x", stays
    // as it is. A key built directly from text is not changed at all.
    const auto percent = CustomLocalizedStringKey::interpolated(std::string("5"), "%%word 1% x");
    EXPECT_EQ(percent.key(), "%@%%%%word 1% x");
    EXPECT_EQ(CustomLocalizedStringKey("100% sure").key(), "100% sure");
}

TEST_F(CustomLocalizedStringKeyTests, ResolvesTranslationsAndFallsBackToTheKey) {
    EXPECT_EQ(CustomLocalizedStringKey::interpolated("Downloading ", std::string("1 MB"), " of ", std::string("2 MB"))
                  .localizedString(),
              "Baixando 1 MB de 2 MB");
    // The table has no entry for "Missing %@ and %lld", so the key itself is used as the format
    // and filled with a and -3.
    EXPECT_EQ(CustomLocalizedStringKey::interpolated("Missing ", std::string("a"), " and ", std::int64_t{-3})
                  .localizedString(),
              "Missing a and -3");
    // The translation reads argument 2 before argument 1, so b comes first.
    EXPECT_EQ(CustomLocalizedStringKey::interpolated("Swap ", std::string("a"), " and ", std::string("b")).localizedString(),
              "Trocar b e a");
    // Neither a missing entry nor reordered positions may be logged as a mismatch.
    EXPECT_TRUE(mismatches().empty());
}

TEST_F(CustomLocalizedStringKeyTests, PercentSigns) {
    // A doubled "%%" in a literal shows as one percent sign after formatting.
    EXPECT_EQ(CustomLocalizedStringKey::interpolated(std::string("5"), "%%word").localizedString(), "5%word");
    // Without arguments nothing is formatted: a key or stored text keeps its signs.
    EXPECT_EQ(CustomLocalizedStringKey("100% sure").localizedString(), "100% sure");
    EXPECT_EQ(CustomLocalizedStringKey("Plain 50%% off").localizedString(), "Simples 50%% desconto");
    // With arguments, a stored "%%%%" becomes "%%" and then one "%".
    const auto off = CustomLocalizedStringKey::interpolated("Off ", std::string("5"), "%%");
    EXPECT_EQ(off.key(), "Off %@%%%%");
    EXPECT_EQ(off.localizedString(), "Desconto 5%");
}

TEST_F(CustomLocalizedStringKeyTests, ADefaultSuppliesTheArguments) {
    // An identifier key has no arguments of its own, so those of the default fill its translation.
    // If the identifier has no entry, the default's own key is formatted, giving "Try Plus". A
    // default without arguments triggers no formatting, so the stored "%%" stays doubled.
    EXPECT_EQ(CustomLocalizedStringKey("trial-offer-title")
                  .localizedString(CustomLocalizedStringKey::interpolated("Try ", std::string("Plus"), " for free")),
              "Experimente Plus de graça");
    EXPECT_EQ(CustomLocalizedStringKey("no-such-id")
                  .localizedString(CustomLocalizedStringKey::interpolated("Try ", std::string("Plus"))),
              "Try Plus");
    EXPECT_EQ(CustomLocalizedStringKey("Plain 50%% off").localizedString(CustomLocalizedStringKey("ignored")),
              "Simples 50%% desconto");
}

// A translation is shown when every conversion it has reads a supplied
// argument of its kind, however many it leaves unread; otherwise the
// English key is filled in instead.
TEST_F(CustomLocalizedStringKeyTests, TranslationsShowUnlessTheyReadMissingOrMistypedArguments) {
    using K = CustomLocalizedStringKey;
    // When fellBack is set, the translation must be rejected and logged, and the shown text must
    // be the filled-in English key.
    struct Case {
        const char* name;
        K key;
        std::optional<K> defaultKey;
        const char* shown;
        bool fellBack;
    };
    // "Past %@" is translated with %2$@ but supplies one argument, so position 2 does not exist
    // and the key is used. "Saved %@ to %@" reads only %2$@ and has two, so it is shown. "Count
    // %lld" is rejected because %d would read a 64-bit integer as 32-bit.
    const Case cases[] = {
        {"fewer: drops the detail", K::interpolated("Please try again later.", std::string(" (503)")), std::nullopt,
         "Tente novamente mais tarde.", false},
        {"fewer: only the second position", K::interpolated("Saved ", std::string("a.txt"), " to ", std::string("Docs")),
         std::nullopt, "Salvo em Docs", false},
        {"fewer: a position read twice", K::interpolated("Sent ", std::string("x"), " to ", std::string("Ana")),
         std::nullopt, "Enviado para Ana [Ana]", false},
        {"equal", K::interpolated("Downloading ", std::string("1 MB"), " of ", std::string("2 MB")), std::nullopt,
         "Baixando 1 MB de 2 MB", false},
        {"equal, swapped positions", K::interpolated("Swap ", std::string("a"), " and ", std::string("b")),
         std::nullopt, "Trocar b e a", false},
        {"more", K::interpolated("Too many ", std::string("x")), std::nullopt, "Too many x", true},
        {"a position past the end", K::interpolated("Past ", std::string("x")), std::nullopt, "Past x", true},
        {"wrong type: 32-bit for a 64-bit integer", K::interpolated("Count ", std::int64_t{5}), std::nullopt, "Count 5",
         true},
        {"wrong type and more", K::interpolated("Wrong kind ", std::int64_t{7}), std::nullopt, "Wrong kind 7", true},
        {"wrong type from a default's arguments", K("trial-offer-primary-cta"),
         K::interpolated("Try ", std::string("Plus")), "Try Plus", true},
    };
    std::vector<std::string> expectedMismatches;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.key.localizedString(c.defaultKey), c.shown);
        // The log names the key whose text was shown instead: with a default that is "Try %@", not
        // the identifier that was looked up.
        if (c.fellBack) expectedMismatches.push_back(c.defaultKey ? c.defaultKey->key() : c.key.key());
    }
    // Comparing whole lists also checks the order, that each rejection is logged once, and that
    // accepted translations log nothing.
    EXPECT_EQ(mismatches(), expectedMismatches);
}

TEST_F(CustomLocalizedStringKeyTests, CatalogueAccessorsUseTranslationsSafely) {
    EXPECT_EQ(Localized::Button::connect("Drive"), "Conectar Drive");
    EXPECT_EQ(Localized::Other::talkingTo("Ana"), "Falando com Ana");  // %s takes text
    EXPECT_EQ(Localized::Other::used("Search"), "Used Search");        // reads a second argument: English
    // One uses its own entry, "1 tab". Zero stays English even though "%lld tabs" is translated,
    // so it does not go through that entry, which would have given "0 abas". Larger counts are
    // written without digit grouping.
    EXPECT_EQ(Localized::Navigation::tabs(1), "1 aba");
    EXPECT_EQ(Localized::Navigation::tabs(0), "0 tabs");
    EXPECT_EQ(Localized::Navigation::tabs(12345), "12345 abas");
    EXPECT_EQ(Localized::Other::more(1), "mais 1");
    // The stored translation wants %d but the argument is text, so the default "Try %@" is filled
    // in, and that is the key logged below.
    EXPECT_EQ(Localized::QuorREL::trialOfferPrimaryAction("Plus"), "Try Plus");
    EXPECT_EQ(mismatches(), (std::vector<std::string>{"Used %@", "Try %@"}));
}

TEST_F(CustomLocalizedStringKeyTests, FormattedArgumentsRenderInTheTablesLocale) {
    // The number is added as a formatted argument and takes its final form only during the lookup.
    // The same steps therefore give 1.234,5 with the Portuguese table and 1,234.5 for an explicit
    // English locale.
    CustomLocalizedStringKey::StringInterpolation builder(8, 1);
    builder.appendLiteral("Value ");
    builder.appendFormatted(localizedNumber(1234.5));
    EXPECT_EQ(CustomLocalizedStringKey(std::move(builder)).localizedString(), "Valor 1.234,5");

    CustomLocalizedStringKey::StringInterpolation english(8, 1);
    english.appendLiteral("Value ");
    english.appendFormatted(localizedNumber(1234.5));
    EXPECT_EQ(CustomLocalizedStringKey(std::move(english)).localizedStringForLocale(std::nullopt, Locale("en")),
              "Value 1,234.5");
}

TEST_F(CustomLocalizedStringKeyTests, ExplicitLocaleLookupsFallBackToTheKey) {
    const auto key = CustomLocalizedStringKey::interpolated("Downloading ", std::string("a"), " of ", std::string("b"));
    // The region falls back to the language: pt-BR finds the pt table. For en_US the key has no
    // entry, so the key is formatted.
    EXPECT_EQ(key.localizedStringForLocale(std::nullopt, Locale("pt-BR")), "Baixando a de b");
    EXPECT_EQ(key.localizedStringForLocale(std::nullopt, Locale("en_US")), "Downloading a of b");
}

TEST_F(CustomLocalizedStringKeyTests, AttributedTextAppliesInlineMarkdownAfterFormatting) {
    configureSharedStringsOnce();
    // The argument itself contains backticks. They turn into styling only because markdown is
    // applied to the finished text, after the arguments are in place.
    auto key = CustomLocalizedStringKey::interpolated("**Sync** ", std::string("`files`"), " now");
    AttributedString s = key.localizedAttributedString("A button title");
    EXPECT_EQ(s.string(), "Sync files now");
    // The space between the two styled words carries no style, so it forms a run of its own. Run 0
    // is the bold text with intent 2 and run 2 the code text with intent 4.
    ASSERT_EQ(s.runs().size(), 4u);  // "Sync", " ", "files", " now"
    EXPECT_EQ(std::get<std::int64_t>(*s.runs()[0].attributes.value("NSInlinePresentationIntent")), 2);
    EXPECT_EQ(std::get<std::int64_t>(*s.runs()[2].attributes.value("NSInlinePresentationIntent")), 4);

    struct Case {
        const char* markdown;
        const char* text;
    };
    // Only inline markup is interpreted: blank lines and indentation survive. An attribute list
    // that cannot be read is dropped but its text stays, and an unclosed marker is kept as typed.
    const Case cases[] = {
        {"line\n\n  two *x*", "line\n\n  two x"},
        {"50% of ^[this](highlightID: 'h')", "50% of this"},
        {"broken ^[form](highlightID h) stays", "broken form stays"},
        {"unclosed **bold", "unclosed **bold"},
    };
    for (const auto& c : cases) EXPECT_EQ(markdownAttributedString(c.markdown).string(), c.text) << c.markdown;
    auto highlighted = markdownAttributedString("^[this](highlightID: 'h')");
    EXPECT_EQ(std::get<std::string>(*highlighted.runs()[0].attributes.value("highlightID")), "h");
}

}  // namespace
}  // namespace nvk
