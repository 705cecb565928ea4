/*
 * Builds a control for sending an email through one of the given clients. A single client gives a
 * direct button; otherwise a menu lists them in the given order. Either way the handler receives
 * the chosen client and the message fields.
 */
#include "nvk/EmailButton.h"

#include "nvk/AssetTokens.h"
#include "nvk/LabelConveniences.h"
#include "nvk/Localized.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Menu.h"

namespace nvk {

std::string emailClientTitle(EmailClient client) {
    switch (client) {
    case EmailClient::mail: return Localized::Button::mail();
    case EmailClient::gmail: return "Gmail";
    case EmailClient::outlook: return "Outlook";
    }
    return {};
}

ui::View EmailButton::body() const {
    ui::View label = labelWithTitleAndImage(Localized::Button::sendEmail(), Assets::Image::NorvIK::Symbols::messaging());
    auto send = handler;
    auto message = fields;
    // An empty list also takes the menu path and yields a menu without entries.
    if (clients.size() == 1) {
        const EmailClient only = clients.front();
        return ui::Button(label, [send, message, only] {
            // An empty handler makes the press a no-op; calling it would throw
            // std::bad_function_call.
            if (send) send(only, message);
        });
    }
    // The stand-in menu shows titles only; the applications' icons are the
    // design system's own (Image.NorvIK.Icons) where menus show images.
    std::vector<ui::MenuItem> entries;
    for (EmailClient client : clients)
        entries.push_back(ui::MenuButton(emailClientTitle(client), [send, message, client] {
            if (send) send(client, message);
        }));
    return ui::Menu(label, {ui::MenuSection(Localized::Label::openIn(), std::move(entries))});
}

}  // namespace nvk
