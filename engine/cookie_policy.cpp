#include "engine/cookie_policy.h"

namespace vitrel {

void KeepCookiesFirstParty(WebKitWebsiteDataManager* data) {
  // The cookie store refuses cookies that a response to another site's page tries to set.
  webkit_cookie_manager_set_accept_policy(webkit_website_data_manager_get_cookie_manager(data),
                                          WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
  // That policy leaves cookies a site set while it was the page shown, and sends them with
  // every request other sites' pages make to it: tracking across sites within the run. The
  // engine's tracking prevention blocks every third-party cookie, sent or set, unless the
  // user lets a frame have its own through the storage access prompt, which this program
  // denies with every other permission. In an ephemeral data manager it keeps what it learns
  // in memory only.
  webkit_website_data_manager_set_itp_enabled(data, TRUE);
}

}  // namespace vitrel
