#pragma once
// Mail programs that can compose a message, and the links that open a
// prefilled compose screen in them.
//
// A client is installed when the workspace names an application for its
// scheme ("googlegmail://", "ms-outlook://"); the system mail application
// has no scheme and counts as not installed. composeURL asks afresh on
// every call and falls back to the provider's web mail when its program is
// missing. Compose links never carry attachments.
//
// Web-mail hosts are configuration, not built in: the main bundle's
// information dictionary keys "NVKGmailWebHost" and "NVKOutlookWebHost"
// (bare host names), or values handed in by the caller (a setting). With
// no host the web form is absent.

#include "nvk/NSWorkspace.h"
#include "nvk/PropertyList.h"
#include "nvk/URL.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvk {

enum class EmailClient { mail, gmail, outlook };

constexpr std::array<EmailClient, 3> allCases(std::type_identity<EmailClient>) {
    return {EmailClient::mail, EmailClient::gmail, EmailClient::outlook};
}
std::string_view identifier(EmailClient client);
std::optional<std::string_view> urlScheme(EmailClient client);

struct WebMailHosts {
    std::optional<std::string> gmail;
    std::optional<std::string> outlook;

    static WebMailHosts fromInfoDictionary(const PropertyList::Dictionary* info);
    // From the main bundle, read once per process on first use.
    static const WebMailHosts& current();
    friend bool operator==(const WebMailHosts&, const WebMailHosts&) = default;
};

struct EmailFields {
    struct Attachment {
        std::vector<std::uint8_t> data;
        std::string mimeType;
        std::string filename;
        friend bool operator==(const Attachment&, const Attachment&) = default;
    };

    std::vector<std::string> recipients;
    std::optional<std::string> subject;
    std::string messageBody;
    std::vector<Attachment> attachments;

    friend bool operator==(const EmailFields&, const EmailFields&) = default;

    std::optional<URL> composeURL(EmailClient client, const NSWorkspace& workspace = NSWorkspace::shared(),
                                  const WebMailHosts& hosts = WebMailHosts::current()) const;
    std::optional<URL> gmailAppComposeURL() const;
    std::optional<URL> gmailWebComposeURL(const WebMailHosts& hosts = WebMailHosts::current()) const;
    std::optional<URL> outlookAppComposeURL() const;
    std::optional<URL> outlookWebComposeURL(const WebMailHosts& hosts = WebMailHosts::current()) const;
};

bool isInstalled(EmailClient client, const NSWorkspace& workspace = NSWorkspace::shared());
// The installed outside providers' clients in case order; none when there
// are none (never an empty list); mail is never listed.
std::optional<std::vector<EmailClient>> installedEmailClients(const NSWorkspace& workspace = NSWorkspace::shared());

}  // namespace nvk

template <>
struct std::hash<nvk::EmailFields::Attachment> {
    std::size_t operator()(const nvk::EmailFields::Attachment& attachment) const noexcept;
};
template <>
struct std::hash<nvk::EmailFields> {
    std::size_t operator()(const nvk::EmailFields& fields) const noexcept;
};
