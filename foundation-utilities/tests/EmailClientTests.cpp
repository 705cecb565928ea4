/*
 * Checks which mail clients count as installed and which compose link each one gets for a set of
 * fields. A fake workspace decides which URL schemes have an application, and that steers the
 * choice between a client's app link and its web form. The web form also needs a configured host,
 * which the last test reads from a property list.
 */
#include "nvk/EmailClient.h"
#include "nvk/URLComponents.h"

#include <gtest/gtest.h>

#include <set>

namespace email_client_tests {

using namespace nvk;

class FakeWorkspace : public NSWorkspace {
public:
    explicit FakeWorkspace(std::set<std::string> schemes) : schemes_(std::move(schemes)) {}
    // Only the scheme of the URL is looked at; its path and query play no part in the answer.
    std::optional<URL> urlForApplicationToOpen(const URL& url) const override {
        if (!schemes_.contains(url.scheme())) return std::nullopt;
        return URL::parse("application:" + url.scheme() + ".desktop");
    }

private:
    std::set<std::string> schemes_;
};

const WebMailHosts kHosts{"mail.gmail.example", "outlook.mail.example"};

TEST(EmailClientTests, InstalledClients) {
    // With no client found the result is nullopt, not an empty list. Gmail comes before Outlook,
    // and a handler for "mailto" adds no client.
    const std::vector<std::pair<std::set<std::string>, std::optional<std::vector<EmailClient>>>> cases = {
        {{}, std::nullopt},
        {{"ms-outlook"}, std::vector{EmailClient::outlook}},
        {{"ms-outlook", "googlegmail", "mailto"}, std::vector{EmailClient::gmail, EmailClient::outlook}},
    };
    for (const auto& [schemes, expected] : cases) EXPECT_EQ(installedEmailClients(FakeWorkspace(schemes)), expected);
    // The mail client is not reported as installed even when both of these schemes have a handler.
    EXPECT_FALSE(isInstalled(EmailClient::mail, FakeWorkspace({"mail", "mailto"})));
}

TEST(EmailClientTests, ComposeLinks) {
    // The missing subject, the two recipients and the newline and ampersand in the body each test
    // a separate rule of building the link.
    EmailFields fields{{"a@x.example", "b@x.example"}, std::nullopt, "Hi there,\nline two & more", {}};
    const FakeWorkspace none({});
    const FakeWorkspace both({"googlegmail", "ms-outlook"});
    // The ampersand must become %26, or it would end the body item early; the comma stays as it
    // is.
    const std::string body = "Hi%20there,%0Aline%20two%20%26%20more";
    // Mail has no compose link, whatever is installed. The others use their app when its scheme is
    // handled and the web form otherwise. A missing subject still yields its key with an empty
    // value, and Gmail's web form names it "su".
    const std::vector<std::tuple<EmailClient, const NSWorkspace*, std::optional<std::string>>> cases = {
        {EmailClient::mail, &both, std::nullopt},
        {EmailClient::gmail, &both, "googlegmail:///co?to=a@x.example,b@x.example&subject=&body=" + body},
        {EmailClient::gmail, &none,
         "https://mail.gmail.example/mail/?view=cm&fs=1&to=a@x.example,b@x.example&su=&body=" + body},
        {EmailClient::outlook, &both, "ms-outlook:///compose?to=a@x.example,b@x.example&subject=&body=" + body},
        {EmailClient::outlook, &none,
         "https://outlook.mail.example/mail/deeplink/compose?to=a@x.example,b@x.example&subject=&body=" + body},
    };
    for (const auto& [client, workspace, expected] : cases) {
        const auto url = fields.composeURL(client, *workspace, kHosts);
        EXPECT_EQ(url ? std::optional(url->absoluteString()) : std::nullopt, expected) << identifier(client);
    }

    // One "to" item, the body decoded back whole; attachments change nothing.
    const auto items = URLComponents(*fields.gmailAppComposeURL()).queryItems();
    // Recipients share one item, joined by a comma, rather than repeating the key.
    EXPECT_EQ((*items)[0], (URLQueryItem{"to", "a@x.example,b@x.example"}));
    EXPECT_EQ((*items)[2], (URLQueryItem{"body", "Hi there,\nline two & more"}));
    EmailFields withAttachment = fields;
    withAttachment.attachments.push_back({{1, 2}, "image/png", "a.png"});
    EXPECT_EQ(withAttachment.composeURL(EmailClient::gmail, none, kHosts), fields.composeURL(EmailClient::gmail, none, kHosts));
    // Attachments leave the link alone but still count in equality.
    EXPECT_NE(withAttachment, fields);

    // An empty recipient list and an empty body keep their keys too.
    EmailFields empty{{}, "S", "", {}};
    EXPECT_EQ(empty.outlookAppComposeURL()->absoluteString(), "ms-outlook:///compose?to=&subject=S&body=");
    // Without a configured web-mail host there is no web form.
    EXPECT_EQ(fields.composeURL(EmailClient::gmail, none, WebMailHosts{}), std::nullopt);
}

TEST(EmailClientTests, WebMailHostsComeFromConfiguration) {
    // The slash makes the second value unusable as a host, so it is dropped without affecting the
    // first.
    PropertyList::Dictionary info{{"NVKGmailWebHost", PropertyList(std::string("mail.g.example"))},
                                  {"NVKOutlookWebHost", PropertyList(std::string("bad/host"))}};
    EXPECT_EQ(WebMailHosts::fromInfoDictionary(&info), (WebMailHosts{"mail.g.example", std::nullopt}));
    EXPECT_EQ(WebMailHosts::fromInfoDictionary(nullptr), WebMailHosts{});
}

}  // namespace email_client_tests
