#include "engine/permissions_and_tls.h"

#include <utility>

#include "engine/error_pages.h"

namespace vitrel {

gboolean DenyPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean AnswerPermissionDenied(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer) {
  webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

gboolean RefusePrint(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }

gboolean RefuseFullscreen(WebKitWebView*, gpointer) { return TRUE; }

gboolean KeepCredentialsUnsaved(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) {
  webkit_authentication_request_set_can_save_credentials(request, FALSE);
  return FALSE;  // the engine's own dialog asks
}

namespace {

std::string TlsProblems(GTlsCertificateFlags errors) {
  static const std::pair<GTlsCertificateFlags, const char*> kProblems[] = {
      {G_TLS_CERTIFICATE_UNKNOWN_CA, "it is not signed by a known certificate authority"},
      {G_TLS_CERTIFICATE_BAD_IDENTITY, "it was not issued for this site"},
      {G_TLS_CERTIFICATE_NOT_ACTIVATED, "it is not valid yet"},
      {G_TLS_CERTIFICATE_EXPIRED, "it has expired"},
      {G_TLS_CERTIFICATE_REVOKED, "it has been revoked"},
      {G_TLS_CERTIFICATE_INSECURE, "it uses an algorithm that is not considered secure"},
      {G_TLS_CERTIFICATE_GENERIC_ERROR, "it could not be checked"},
  };
  std::string out;
  for (const auto& [flag, text] : kProblems) {
    if ((errors & flag) == 0) continue;
    if (!out.empty()) out += "; ";
    out += text;
  }
  return out.empty() ? std::string("it could not be checked") : out;
}

}  // namespace

std::string TlsFailurePageHtml(GTlsCertificateFlags errors, std::string_view address) {
  const std::string detail =
      "The site's certificate could not be verified: " + TlsProblems(errors) +
      ". The connection would not be private, so nothing from the site "
      "is shown.";
  return policy::ErrorPageHtml("The page was not loaded", detail, address);
}

}  // namespace vitrel
