/*
 * Wraps content in a confirmation dialog that displays a link before it is opened or copied. The
 * message splits the URL into scheme, host and rest through unverifiedLinkText, which runs its
 * text through visibleLinkPart so that hidden characters appear as percent escapes. The message
 * also points to a help article, whose base address is process-wide state behind a mutex and can
 * be replaced at run time.
 */
#include "nvk/UnverifiedURLWarning.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdio>
#include <mutex>

#include "nvk/CustomLocalizedStringKey.h"
#include "nvk/Localized.h"
#include "nvk/LocalizedFormat.h"
#include "nvk/StandardConfirmationDialog.h"
#include "nvk/URLComponents.h"
#include "nvk/AssetTokens.h"
#include "nvk/WebHosts.h"
#include "nvk/ui/Animation.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/RichText.h"
#include "nvk/ui/Text.h"

namespace nvk {

namespace {

constexpr std::string_view kArticlePath = "/articles/10984597-quorrel-generated-links";

// The help centre lives on the main website's "help." host unless the
// application sets another.
struct HelpCenter {
    std::mutex mutex;
    std::optional<std::string> baseURL;
};
HelpCenter& helpCenter() {
    // Allocated once and not deleted, so the mutex stays usable while other static objects are
    // destroyed at exit.
    static auto* h = new HelpCenter();
    return *h;
}

struct UnverifiedURLWarningAlertMessage {
    URL url;
    ui::View body(ui::ViewContext& ctx) const {
        // Starts folded; the tap below sets it to true and nothing sets it back.
        auto expanded = ctx.state(false);
        CustomLocalizedStringKey::StringInterpolation key(235, 1);
        // The literal stops inside a Markdown link target. The article's address and the closing
        // parenthesis complete it, so the three appends must keep this order.
        key.appendLiteral(
            "Some sites restrict our ability to check links. This link isn\u2019t verified and may include information "
            "from your conversation that could be shared with a third-party site. Make sure you trust this link before "
            "proceeding. [Learn more](");
        key.appendString(unverifiedLinkHelpArticleURL());
        key.appendLiteral(")");
        ui::View message = localizedFormat(CustomLocalizedStringKey(std::move(key)), "Unverified URL warning alert message") |
                           ui::foregroundStyle(ui::Color::secondary) | ui::tint(Assets::Color::OneOff::accent());
        const UnverifiedLinkText parts = unverifiedLinkText(url);
        // The bold host stands out between the dimmed scheme and rest, since it tells the reader
        // where the link leads.
        ui::RichText link = ui::RichText(parts.scheme).foregroundColor(ui::Color::secondary) +
                            ui::RichText(parts.host).bold() +
                            ui::RichText(parts.rest).foregroundColor(ui::Color::secondary);
        // Left without a value once expanded, so the link is no longer held to four lines.
        std::optional<int> limit;
        if (!expanded.get()) limit = 4;
        ui::View linkButton = ui::Button(ui::Text(link) | ui::lineLimit(limit),
                                         [expanded] {
                                             ui::withAnimation(ui::Animation::spring(0.2, 1, 0), [&] { expanded.set(true); });
                                         }) |
                              ui::buttonStyle(ui::PlainButtonStyle{});
        auto row = [](ui::View v) {
            return std::move(v) | ui::multilineTextAlignment(ui::TextAlignment::leading) |
                   ui::frame(ui::FlexibleFrame{.maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading});
        };
        return ui::VStack({.alignment = ui::HorizontalAlignment::leading, .spacing = 20}, {row(message), row(linkButton)});
    }
};

// Characters that change how text around them is ordered or laid out but
// show nothing themselves: the bidirectional marks, embeddings, overrides
// and isolates, line and paragraph separators, the C0 and C1 controls, and
// every format or default-ignorable character (zero-width space and
// joiners, word joiner, soft hyphen, byte-order mark, variation selectors,
// invisible operators, tags).
bool isInvisibleControl(UChar32 c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || u_charType(c) == U_FORMAT_CHAR ||
           u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

void appendPercentEncoded(std::string& out, std::string_view bytes) {
    // An unsigned byte matters here: a signed 0xE2 would be widened to a negative int and
    // formatted as FFFFFFE2 instead of E2.
    for (unsigned char b : bytes) {
        // Room for the percent sign, two hex digits and the terminator.
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", b);
        out += escaped;
    }
}

// The text with every invisible control, and every byte that is not UTF-8,
// percent-encoded, so that a link's text shows what it holds and cannot be
// reordered (a right-to-left override in an address would otherwise turn
// "evil.com/moc.knab" into something that reads like another site).
std::string visibleLinkPart(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    // U8_NEXT moves i past the sequence it reads, at least one byte even when ill-formed, so the
    // loop header has no increment.
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(data, i, length, c);
        const std::string_view bytes = text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
        // U8_NEXT gives a negative c for ill-formed bytes. The right-to-left override U+202E
        // arrives as the bytes E2 80 AE and comes out as %E2%80%AE, while an accented letter is
        // copied unchanged.
        if (c < 0 || isInvisibleControl(c))
            appendPercentEncoded(out, bytes);
        else
            out += bytes;
    }
    return out;
}

}  // namespace

// Give the base without a trailing slash, because kArticlePath begins with one.
void setHelpCenterBaseURL(std::string baseURL) {
    std::lock_guard lock(helpCenter().mutex);
    helpCenter().baseURL = std::move(baseURL);
}

std::string unverifiedLinkHelpArticleURL() {
    std::lock_guard lock(helpCenter().mutex);
    // The argument of value_or is built even when a base is set, so WebHosts::current() runs with
    // the mutex held and must not call back into either of these functions.
    const std::string base = helpCenter().baseURL.value_or("https://help." + WebHosts::current().mainWebsite);
    return base + std::string(kArticlePath);
}

UnverifiedLinkText unverifiedLinkText(const URL& url) {
    UnverifiedLinkText t;
    t.scheme = visibleLinkPart(url.scheme().empty() ? std::string("http") : url.scheme()) + "://";
    t.host = visibleLinkPart(url.host().value_or(""));
    if (url.port()) t.rest += ":" + std::to_string(*url.port());
    t.rest += visibleLinkPart(url.path());
    if (url.fragment()) t.rest += "#" + visibleLinkPart(*url.fragment());
    // Decoding comes before visibleLinkPart. In the other order an encoded %E2%80%AE would pass as
    // plain text and then decode into a working override.
    if (url.query()) t.rest += "?" + visibleLinkPart(URLComponents::removingPercentEncoding(*url.query()));
    return t;
}

ui::View unverifiedURLWarning(ui::View content, ui::Binding<std::optional<Reference<URL>>> url,
                              std::function<void(const URL&)> openURL, std::function<void(const URL&)> copyURL) {
    const std::string title = CustomLocalizedStringKey("Check this link is safe").localizedString();
    return standardConfirmationDialog<Reference<URL>>(
        std::move(content), std::move(url), title,
        [](const Reference<URL>& item) { return ui::View(UnverifiedURLWarningAlertMessage{item.value()}); },
        [openURL, copyURL](const Reference<URL>& item) {
            // The actions below capture this copy, so they do not depend on the item once the list
            // has been returned.
            const URL u = item.value();
            return std::vector<StandardConfirmationDialogAction>{
                {Localized::Button::openLink(), StandardConfirmationDialogAction::Style::primary, true,
                 [openURL, u] {
                     if (openURL) openURL(u);
                 }},
                {Localized::Button::copyLink(), StandardConfirmationDialogAction::Style::secondary, true,
                 [copyURL, u] {
                     if (copyURL) copyURL(u);
                 }}};
        });
}

}  // namespace nvk
