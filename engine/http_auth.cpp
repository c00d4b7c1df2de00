#include "engine/http_auth.h"

#include <utility>

#include "engine/dialog_askers.h"
#include "engine/page_dialog.h"

namespace vitrel {

namespace {

// The realm is the site's own text: shown as its words, and only the start of a long one.
constexpr std::size_t kRealmShown = 200;

std::string OriginOf(const char* uri) {
  if (uri == nullptr) return {};
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
  if (origin == nullptr) return {};
  gchar* text = webkit_security_origin_to_string(origin);
  std::string out = text != nullptr ? text : "";
  g_free(text);
  webkit_security_origin_unref(origin);
  return out;
}

}  // namespace

LoginDialog::LoginDialog(WebKitWebView* view, GtkOverlay* overlay)
    : m_view(view), m_overlay(overlay) {}

LoginDialog::~LoginDialog() {
  // The load must not wait for ever on a dialog that is gone.
  cancel();
}

std::string LoginDialog::pageOrigin() const { return OriginOf(webkit_web_view_get_uri(m_view)); }

void LoginDialog::authenticate(WebKitAuthenticationRequest* request) { open(request); }

void LoginDialog::open(WebKitAuthenticationRequest* request) {
  cancel();
  m_request = WEBKIT_AUTHENTICATION_REQUEST(g_object_ref(request));
  g_signal_connect(request, "cancelled", G_CALLBACK(onRequestCancelled), this);

  const char* host = webkit_authentication_request_get_host(request);
  std::string where = host != nullptr ? host : "";
  const guint port = webkit_authentication_request_get_port(request);
  std::string origin;
  if (WebKitSecurityOrigin* o = webkit_authentication_request_get_security_origin(request)) {
    gchar* text = webkit_security_origin_to_string(o);
    origin = text != nullptr ? text : "";
    g_free(text);
    // The port is part of the site only where it is not the scheme's own.
    if (webkit_security_origin_get_port(o) != 0) {
      where += ':';
      where += std::to_string(port);
    }
    webkit_security_origin_unref(o);
  }
  const std::string heading = policy::LoginHeading(
      where, origin, pageOrigin(), webkit_authentication_request_is_for_proxy(request));

  m_box = gtk_event_box_new();
  gtk_widget_set_halign(m_box, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(m_box, GTK_ALIGN_CENTER);
  PageDialog::StyleBox(m_box);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(column), 14);
  gtk_container_add(GTK_CONTAINER(m_box), column);
  gtk_box_pack_start(GTK_BOX(column), PageDialog::TextLabel(heading, true), FALSE, FALSE, 0);
  std::string realm = webkit_authentication_request_get_realm(request) != nullptr
                          ? webkit_authentication_request_get_realm(request)
                          : "";
  if (realm.size() > kRealmShown) {
    std::size_t cut = kRealmShown;
    while (cut > 0 && (static_cast<unsigned char>(realm[cut]) & 0xC0) == 0x80) --cut;
    realm = realm.substr(0, cut) + "\u2026";
  }
  if (!realm.empty())
    gtk_box_pack_start(GTK_BOX(column),
                       PageDialog::TextLabel("It says: \u201C" + realm + "\u201D", false), FALSE,
                       FALSE, 0);
  if (webkit_authentication_request_is_retry(request))
    gtk_box_pack_start(
        GTK_BOX(column),
        PageDialog::TextLabel("That user name and password were not accepted.", false), FALSE,
        FALSE, 0);

  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
  m_user = gtk_entry_new();
  m_password = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(m_password), FALSE);
  gtk_entry_set_input_purpose(GTK_ENTRY(m_password), GTK_INPUT_PURPOSE_PASSWORD);
  gtk_entry_set_width_chars(GTK_ENTRY(m_user), 28);
  GtkWidget* userLabel = gtk_label_new_with_mnemonic("_User name");
  GtkWidget* passwordLabel = gtk_label_new_with_mnemonic("_Password");
  gtk_label_set_mnemonic_widget(GTK_LABEL(userLabel), m_user);
  gtk_label_set_mnemonic_widget(GTK_LABEL(passwordLabel), m_password);
  gtk_label_set_xalign(GTK_LABEL(userLabel), 0.0f);
  gtk_label_set_xalign(GTK_LABEL(passwordLabel), 0.0f);
  gtk_grid_attach(GTK_GRID(grid), userLabel, 0, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), m_user, 1, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), passwordLabel, 0, 1, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), m_password, 1, 1, 1, 1);
  gtk_box_pack_start(GTK_BOX(column), grid, FALSE, FALSE, 0);
  g_signal_connect(m_user, "activate", G_CALLBACK(onEntryActivate), this);
  g_signal_connect(m_password, "activate", G_CALLBACK(onEntryActivate), this);

  GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
  gtk_box_set_spacing(GTK_BOX(buttons), 8);
  GtkWidget* no = gtk_button_new_with_label("Cancel");
  GtkWidget* ok = gtk_button_new_with_label("Sign in");
  g_signal_connect(no, "clicked", G_CALLBACK(onCancelClicked), this);
  g_signal_connect(ok, "clicked", G_CALLBACK(onSignInClicked), this);
  gtk_container_add(GTK_CONTAINER(buttons), no);
  gtk_container_add(GTK_CONTAINER(buttons), ok);
  gtk_box_pack_start(GTK_BOX(column), buttons, FALSE, FALSE, 0);
  g_signal_connect(m_box, "key-press-event", G_CALLBACK(onKeyPress), this);

  if (AtkObject* a11y = gtk_widget_get_accessible(m_box)) {
    atk_object_set_role(a11y, ATK_ROLE_DIALOG);
    atk_object_set_name(a11y, heading.c_str());
  }
  gtk_overlay_add_overlay(m_overlay, m_box);
  gtk_widget_show_all(m_box);
  // The keyboard comes along only when the user was working in the page: a login a frame asks
  // for while the user types an address must not take what they type.
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(m_view));
  GtkWidget* focus = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
  if (focus == GTK_WIDGET(m_view)) gtk_widget_grab_focus(m_user);
}

void LoginDialog::close() {
  if (m_request != nullptr) {
    g_signal_handlers_disconnect_by_data(m_request, this);
    g_object_unref(std::exchange(m_request, nullptr));
  }
  if (m_box != nullptr) {
    GtkWidget* top = gtk_widget_get_toplevel(m_box);
    GtkWidget* focus = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
    if (focus != nullptr && gtk_widget_is_ancestor(focus, m_box))
      gtk_widget_grab_focus(GTK_WIDGET(m_view));
    gtk_widget_destroy(std::exchange(m_box, nullptr));
  }
  m_user = m_password = nullptr;
}

void LoginDialog::cancel() {
  if (m_request == nullptr) return;
  WebKitAuthenticationRequest* request = WEBKIT_AUTHENTICATION_REQUEST(g_object_ref(m_request));
  close();
  webkit_authentication_request_cancel(request);
  g_object_unref(request);
}

void LoginDialog::signIn() {
  if (m_request == nullptr) return;
  // For the session only: the engine's ephemeral session keeps it in memory until the end of
  // the run, and nothing asks a keyring.
  WebKitCredential* credential = webkit_credential_new(gtk_entry_get_text(GTK_ENTRY(m_user)),
                                                       gtk_entry_get_text(GTK_ENTRY(m_password)),
                                                       WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
  WebKitAuthenticationRequest* request = WEBKIT_AUTHENTICATION_REQUEST(g_object_ref(m_request));
  close();
  webkit_authentication_request_authenticate(request, credential);
  webkit_credential_free(credential);
  g_object_unref(request);
}

void LoginDialog::loadChanged(WebKitLoadEvent event) {
  // The user (or the page) is going elsewhere: what the page left asked for is cancelled.
  if (event == WEBKIT_LOAD_STARTED) cancel();
}

void LoginDialog::onRequestCancelled(WebKitAuthenticationRequest*, gpointer self) {
  static_cast<LoginDialog*>(self)->close();
}

void LoginDialog::onSignInClicked(GtkButton*, gpointer self) {
  static_cast<LoginDialog*>(self)->signIn();
}

void LoginDialog::onCancelClicked(GtkButton*, gpointer self) {
  static_cast<LoginDialog*>(self)->cancel();
}

void LoginDialog::onEntryActivate(GtkEntry*, gpointer self) {
  static_cast<LoginDialog*>(self)->signIn();
}

gboolean LoginDialog::onKeyPress(GtkWidget*, GdkEventKey* event, gpointer self) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  static_cast<LoginDialog*>(self)->cancel();
  return TRUE;
}

}  // namespace vitrel
