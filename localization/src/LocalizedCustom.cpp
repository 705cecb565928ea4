// The catalogue accessors that do more than one plain or formatted lookup.
// Their declarations are generated with the others (Localized.h).

#include "nvk/Localized.h"

#include "LocalizedResolution.h"

#include <utility>

namespace nvk::Localized {
namespace {

// The help centre's address; only the article paths are fixed by the texts.
constexpr std::string_view kHelpCenter = "https://help.norvik.com";

std::string helpArticle(std::string_view path) { return std::string(kHelpCenter) + std::string(path); }

}  // namespace

namespace QuorREL {

// Returns the key unresolved, leaving the lookup to the caller. The text is a Markdown link cut in
// two around the address, so it becomes a link only once the address is filled in and the result
// parsed.
CustomLocalizedStringKey improveModelExplanation() {
    return CustomLocalizedStringKey::interpolated(
        "Allow your content to be used to train our models, which makes QuorREL better for you and everyone who "
        "uses it. We take steps to protect your privacy. [Learn more](",
        helpArticle("/articles/7730893-data-controls-faq"), ")");
}

// The lookup goes by the fixed identifier, while the interpolated key supplies the English
// fallback and the name. For a name "Plus" with no translation the result is "Try Plus for free".
std::string trialOfferTitle(const std::string& name) {
    return CustomLocalizedStringKey("trial-offer-title")
        .localizedString(CustomLocalizedStringKey::interpolated("Try ", name, " for free"));
}

std::string trialOfferDescription(const std::optional<std::string>& period) {
    // The two cases use separate identifiers because only the first sentence takes an argument. An
    // empty string still counts as a period; only nullopt selects the generic text.
    if (period) {
        return CustomLocalizedStringKey("trial-offer-description")
            .localizedString(CustomLocalizedStringKey::interpolated(
                "Enjoy faster responses, more advanced reasoning, higher file upload limits, and expanded image "
                "creation — all free for the next ",
                *period, "."));
    }
    return CustomLocalizedStringKey("trial-offer-description-generic")
        .localizedString(CustomLocalizedStringKey(
            "Enjoy faster responses, more advanced reasoning, higher file upload limits, and expanded image creation "
            "— all free for a limited time."));
}

std::string trialOfferPrimaryAction(const std::string& name) {
    return CustomLocalizedStringKey("trial-offer-primary-cta")
        .localizedString(CustomLocalizedStringKey::interpolated("Try ", name));
}

std::string messagePrompt(const std::optional<std::string>& name, bool askAnything, bool temporary) {
    // A name that is present and not empty wins over both flags. Without one, temporary is tested
    // before askAnything, so a temporary chat keeps its own prompt when both are set.
    if (name && !name->empty()) return CustomLocalizedStringKey::interpolated("Message ", *name).localizedString();
    if (temporary) return detail::localizedInDeviceLanguage("Temporary chat", "Temporary chat");
    if (askAnything) return detail::localizedInDeviceLanguage("Ask anything", "Ask anything");
    return detail::localizedInDeviceLanguage("Ask QuorREL", "Ask QuorREL");
}

}  // namespace QuorREL

namespace Connectors {

// Builds the Markdown link after the label has been translated, so the address is not part of the
// translated text.
std::string learnMoreLink() {
    return "[" + learnMore() + "](" + helpArticle("/articles/11487775-connectors-in-quorrel") + ")";
}

}  // namespace Connectors

namespace Error {

std::string tryAgainLater() { return tryAgainLater(nullptr); }

std::string tryAgainLater(const ErrorPtr& error) {
    // The suffix is passed even when empty, so the key has the same shape with and without an
    // error. The blank line and brackets belong to the argument and need no translation.
    std::string suffix;
    if (error) suffix = "\n\n(" + error->description() + ")";
    return CustomLocalizedStringKey::interpolated("Please try again later.", std::move(suffix)).localizedString();
}

// Translates and fills the sentence first, then wraps the finished text as a new key for callers
// that expect one. The asterisks mark the query as bold when the text is parsed as Markdown.
CustomLocalizedStringKey noResultsFor(const std::string& query) {
    return CustomLocalizedStringKey(
        CustomLocalizedStringKey::interpolated("No results for **", query, "**").localizedString());
}

}  // namespace Error

namespace Other {

// A product name, returned without a lookup so that it reads the same in every language.
std::string whatsApp() { return "WhatsApp"; }

}  // namespace Other

namespace User {

// Each case is a whole phrase of its own, since a translation may not be able to append "for free"
// to the shorter one.
std::string signUp(bool forFree) {
    return forFree ? detail::localizedInDeviceLanguage("Sign up for free", "Sign up for free")
                   : detail::localizedInDeviceLanguage("Sign up", "Sign up");
}

}  // namespace User

std::string voice() { return Voice::voice(); }

}  // namespace nvk::Localized
