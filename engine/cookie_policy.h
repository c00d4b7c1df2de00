#pragma once
// Cookies stay with the site the user is on. A request that a page of one site makes to another
// (an image, a frame, a script, a fetch, a form) carries none of that other site's cookies and
// sets none; what a site sets while the user is on it works as ever, in memory for the run.
#include <webkit2/webkit2.h>

namespace vitrel {

// Before the first page loads, on the context's ephemeral data manager.
void KeepCookiesFirstParty(WebKitWebsiteDataManager* data);

}  // namespace vitrel
