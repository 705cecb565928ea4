/*
 * Builds compose links for mail clients from a message's fields, and finds out which clients are
 * installed. For Gmail and Outlook, composeURL prefers the app's own scheme when the workspace has
 * an application for it, and otherwise falls back to a web link on a host read from the main
 * bundle's info dictionary. Without a usable host there is no web link and the result is nullopt.
 * The links carry recipients, subject and body, but no attachments. The hashes at the end cover
 * the attachments too.
 */
#include "nvk/EmailClient.h"

#include "nvk/Bundle.h"
#include "nvk/Hashing.h"
#include "nvk/URLComponents.h"

namespace nvk {
namespace {

// Reads a bare host name from the dictionary. A missing, non-string or empty value gives nullopt,
// and so does one holding a character that would add a port, path, user or query to the link:
// "host:8443" is refused for its colon.
std::optional<std::string> hostFor(const PropertyList::Dictionary* info, const char* key) {
    if (!info) return std::nullopt;
    const auto* value = info->find(key);
    if (!value || !value->string() || value->string()->empty()) return std::nullopt;
    const std::string& host = *value->string();
    if (host.find_first_of("/?#@:[] \t\r\n\\%") != std::string::npos) return std::nullopt;
    auto url = URL::parse("https://" + host + "/");
    // The parser must give back exactly the same host, so a value it would reject or rewrite is
    // refused too.
    if (!url || url->host() != host) return std::nullopt;
    return host;
}

// Puts a comma between addresses and none at the ends: "a" and "b" give "a,b", and an empty list
// gives an empty string.
std::string joinedRecipients(const std::vector<std::string>& recipients) {
    std::string joined;
    for (const auto& recipient : recipients) joined += (joined.empty() ? "" : ",") + recipient;
    return joined;
}

std::optional<URL> composeLink(std::string scheme, std::string host, std::string_view path,
                               std::vector<URLQueryItem> items) {
    URLComponents components;
    components.scheme = std::move(scheme);
    components.host = std::move(host);
    components.setPath(path);
    components.setQueryItems(std::move(items));
    return components.url();
}

}  // namespace

// The return after the switch covers a value outside the enumerators, which a cast can produce.
std::string_view identifier(EmailClient client) {
    switch (client) {
    case EmailClient::mail: return "mail";
    case EmailClient::gmail: return "gmail";
    case EmailClient::outlook: return "outlook";
    }
    return "mail";
}

// nullopt means that the client has no scheme to look up, which makes isInstalled answer false for
// mail.
std::optional<std::string_view> urlScheme(EmailClient client) {
    switch (client) {
    case EmailClient::mail: return std::nullopt;
    case EmailClient::gmail: return "googlegmail";
    case EmailClient::outlook: return "ms-outlook";
    }
    return std::nullopt;
}

WebMailHosts WebMailHosts::fromInfoDictionary(const PropertyList::Dictionary* info) {
    return {hostFor(info, "NVKGmailWebHost"), hostFor(info, "NVKOutlookWebHost")};
}

// Read once, on the first call, and kept for the life of the process. The static's initialization
// is thread-safe, and later changes to the dictionary go unseen.
const WebMailHosts& WebMailHosts::current() {
    static const WebMailHosts hosts = [] {
        const auto& info = Bundle::main()->infoDictionary();
        return fromInfoDictionary(info ? &*info : nullptr);
    }();
    return hosts;
}

bool isInstalled(EmailClient client, const NSWorkspace& workspace) {
    const auto scheme = urlScheme(client);
    if (!scheme) return false;
    const auto url = URL::parse(std::string(*scheme) + "://");
    if (!url) return false;
    return workspace.urlForApplicationToOpen(*url).has_value();
}

// Lists only clients found through their scheme, in the order of allCases. Mail is left out, and
// finding none gives nullopt, not an empty list.
std::optional<std::vector<EmailClient>> installedEmailClients(const NSWorkspace& workspace) {
    std::vector<EmailClient> installed;
    for (const EmailClient client : allCases(std::type_identity<EmailClient>{})) {
        if (client != EmailClient::mail && isInstalled(client, workspace)) installed.push_back(client);
    }
    if (installed.empty()) return std::nullopt;
    return installed;
}

std::optional<URL> EmailFields::composeURL(EmailClient client, const NSWorkspace& workspace,
                                           const WebMailHosts& hosts) const {
    switch (client) {
    // Mail gets no link from here, so the caller needs another way to compose for it.
    case EmailClient::mail: return std::nullopt;
    case EmailClient::gmail:
        return isInstalled(EmailClient::gmail, workspace) ? gmailAppComposeURL() : gmailWebComposeURL(hosts);
    case EmailClient::outlook:
        return isInstalled(EmailClient::outlook, workspace) ? outlookAppComposeURL() : outlookWebComposeURL(hosts);
    }
    return std::nullopt;
}

std::optional<URL> EmailFields::gmailAppComposeURL() const {
    return composeLink("googlegmail", "", "/co",
                       {{"to", joinedRecipients(recipients)}, {"subject", subject.value_or("")}, {"body", messageBody}});
}

// The web form names the subject "su", while the app link uses "subject". A missing subject is
// sent as an empty value.
std::optional<URL> EmailFields::gmailWebComposeURL(const WebMailHosts& hosts) const {
    if (!hosts.gmail) return std::nullopt;
    return composeLink("https", *hosts.gmail, "/mail/",
                       {{"view", "cm"},
                        {"fs", "1"},
                        {"to", joinedRecipients(recipients)},
                        {"su", subject.value_or("")},
                        {"body", messageBody}});
}

std::optional<URL> EmailFields::outlookAppComposeURL() const {
    return composeLink("ms-outlook", "", "/compose",
                       {{"to", joinedRecipients(recipients)}, {"subject", subject.value_or("")}, {"body", messageBody}});
}

std::optional<URL> EmailFields::outlookWebComposeURL(const WebMailHosts& hosts) const {
    if (!hosts.outlook) return std::nullopt;
    return composeLink("https", *hosts.outlook, "/mail/deeplink/compose",
                       {{"to", joinedRecipients(recipients)}, {"subject", subject.value_or("")}, {"body", messageBody}});
}

}  // namespace nvk

std::size_t std::hash<nvk::EmailFields::Attachment>::operator()(const nvk::EmailFields::Attachment& a) const noexcept {
    std::size_t seed = 0;
    // Views the raw bytes as characters so that the whole content is hashed, without a copy.
    nvk::hashCombine(seed, std::string_view(reinterpret_cast<const char*>(a.data.data()), a.data.size()));
    nvk::hashCombine(seed, a.mimeType);
    nvk::hashCombine(seed, a.filename);
    return seed;
}

std::size_t std::hash<nvk::EmailFields>::operator()(const nvk::EmailFields& f) const noexcept {
    std::size_t seed = 0;
    for (const auto& r : f.recipients) nvk::hashCombine(seed, r);
    // The count marks where the recipients end, so that a recipient and a subject with the same
    // text don't feed the same sequence into the seed.
    nvk::hashCombine(seed, f.recipients.size());
    // Tells a missing subject from an empty one.
    nvk::hashCombine(seed, f.subject.has_value());
    if (f.subject) nvk::hashCombine(seed, *f.subject);
    nvk::hashCombine(seed, f.messageBody);
    for (const auto& a : f.attachments) nvk::hashCombine(seed, std::hash<nvk::EmailFields::Attachment>{}(a));
    return seed;
}
