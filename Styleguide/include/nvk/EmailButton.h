#pragma once
// Sends a prepared e-mail with one of the mail applications the caller
// offers: "Send email" as a plain button with exactly one application, a
// menu of them under "Open in" otherwise. It composes nothing: the handler
// opens the unchanged fields in the chosen application.

#include <functional>
#include <string>
#include <vector>

#include "nvk/EmailClient.h"
#include "nvk/ui/View.h"

namespace nvk {

// "Mail" localized; the other firms' names as they are.
std::string emailClientTitle(EmailClient client);

struct EmailButton {
    std::vector<EmailClient> clients;
    EmailFields fields;
    std::function<void(EmailClient, const EmailFields&)> handler;

    ui::View body() const;
};

}  // namespace nvk
