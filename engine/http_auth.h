#pragma once
// HTTP authentication in the program's own dialog over the page, like the page's dialogs: it
// says who asks (the site shown, an embedded page of another site, or a proxy, by host) and
// the realm as the site's own words, and takes a user name and a password. The user's next
// navigation closes it as cancelled, and so does the engine when the load that asked ends.
// Credentials are kept by the engine's ephemeral session for the run at most, never written.
// A subresource of another site never asks: the engine does not pass those challenges on.
#include <webkit2/webkit2.h>

#include <string>

namespace vitrel {

class LoginDialog {
 public:
  // The dialog goes on `overlay`, over `view`. The page session hands on the view's
  // authentication requests and load events.
  LoginDialog(WebKitWebView* view, GtkOverlay* overlay);
  ~LoginDialog();
  LoginDialog(const LoginDialog&) = delete;
  LoginDialog& operator=(const LoginDialog&) = delete;

  // Shows the dialog for `request`, closing one open for an earlier request as cancelled.
  void authenticate(WebKitAuthenticationRequest* request);
  void loadChanged(WebKitLoadEvent event);
  bool isOpen() const { return m_request != nullptr; }
  // Closes it, telling the engine the user cancelled.
  void cancel();

 private:
  void open(WebKitAuthenticationRequest* request);
  void close();
  void signIn();
  std::string pageOrigin() const;

  static void onRequestCancelled(WebKitAuthenticationRequest*, gpointer self);
  static void onSignInClicked(GtkButton*, gpointer self);
  static void onCancelClicked(GtkButton*, gpointer self);
  static void onEntryActivate(GtkEntry*, gpointer self);
  static gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer self);

  WebKitWebView* m_view;
  GtkOverlay* m_overlay;
  WebKitAuthenticationRequest* m_request = nullptr;  // one reference while open
  GtkWidget* m_box = nullptr;
  GtkWidget* m_user = nullptr;
  GtkWidget* m_password = nullptr;
};

}  // namespace vitrel
