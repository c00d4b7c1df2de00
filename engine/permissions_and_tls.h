#pragma once
// A page gets nothing beyond showing itself, and nothing it shows is taken on trust:
//
//   permissions   every request (location, camera, microphone, notifications, clipboard reads,
//                 pointer lock, ...) is denied without asking; queries answer "denied"
//   the window    fullscreen is refused (the window is the skin's shape and size); a page's move,
//                 resize and close do nothing
//   printing      refused (it would open a dialog window and could write a file)
//   credentials   the engine's own dialog asks for them, and they never go to a keyring
//   TLS           a certificate that does not verify fails the load (the engine's failing
//                 policy, set on the context), and the view shows a page that says why
//
// The page session (page_session.h) connects these handlers to its view.
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace vitrel {

gboolean DenyPermission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer);
gboolean AnswerPermissionDenied(WebKitWebView* view, WebKitPermissionStateQuery* query, gpointer);
gboolean RefusePrint(WebKitWebView* view, WebKitPrintOperation* operation, gpointer);
gboolean RefuseFullscreen(WebKitWebView* view, gpointer);
gboolean KeepCredentialsUnsaved(WebKitWebView* view, WebKitAuthenticationRequest* request,
                                gpointer);

// The page shown for a load whose certificate did not verify.
std::string TlsFailurePageHtml(GTlsCertificateFlags errors, std::string_view address);

}  // namespace vitrel
