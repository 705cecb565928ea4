#pragma once
// Web sign-in on the desktop: the authorize URL opens in the user's
// default browser (GIO's default handler for https), and the sign-in
// completes when the identity service's redirect to the custom-scheme
// callback ("com.norvik.chat://<identity host>/ios/com.norvik.chat/callback")
// reaches handleRedirectDeepLink().
//
// What is wired and what is not: nothing in this tree claims the callback
// scheme (no .desktop entry with "x-scheme-handler/com.norvik.chat", no
// GApplication "open" handler) and the installer never starts a sign-in.
// An application that signs people in on the desktop has to add both and
// pass the URL it is opened with to handleRedirectDeepLink(). Nothing sees
// the user close the browser either (the page is not ours), so closing it
// does not end the sign-in with userCancelled: the sign-in waits until it
// is cancelled (WebAuthentication::cancel(), cancelling the awaiting task,
// or the next login, which cancels the one in progress).
//
// The browser cannot be closed from here: finishing the transaction leaves
// the page open. A failure to start the browser ends the sign-in with the
// WebAuthError "other".
//
// Any page in the browser can open the callback scheme: a callback that
// does not return the state of the sign-in in progress is not taken (the
// sign-in goes on waiting) and is logged as "Ignored a sign-in callback
// that is not the sign-in's in progress" (error level), without any of its
// text.

#include "nvk/IdentityWebAuth.h"
#include "nvk/URL.h"

namespace nvk {

identity::WebAuthProvider desktopWebAuthProvider();

// Hands a callback URL to the sign-in in progress; true when it took it.
// Any thread.
bool handleRedirectDeepLink(const URL& url);

}  // namespace nvk
