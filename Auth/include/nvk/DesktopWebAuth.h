#pragma once
// Web sign-in on the desktop: the authorize URL opens in the user's
// default browser (GIO's default handler for https), and the sign-in
// completes when the identity service redirects to the custom-scheme
// callback ("com.norvik.chat://<identity host>/ios/com.norvik.chat/callback")
// and the desktop hands that URL to the application, which passes it to
// handleRedirectDeepLink(). The application's .desktop entry claims the
// scheme: "MimeType=x-scheme-handler/com.norvik.chat;" with an Exec line
// taking the URL ("%u"); a running instance receives it through its
// GApplication "open" signal.
//
// The browser cannot be closed from here: finishing the transaction leaves
// the page open. A failure to start the browser ends the sign-in with the
// WebAuthError "other".

#include "nvk/IdentityWebAuth.h"
#include "nvk/URL.h"

namespace nvk {

identity::WebAuthProvider desktopWebAuthProvider();

// Hands a callback URL to the sign-in in progress; true when it took it.
bool handleRedirectDeepLink(const URL& url);

}  // namespace nvk
