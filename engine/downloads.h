#pragma once
// No page can make the program save a file. A response the view can't show, or one sent as an
// attachment, is not loaded, and every download the engine starts anyway (a link's download
// attribute, a context menu) is cancelled before it has a destination. The page that was showing
// stays, and the user is told the name of the file that was refused.
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

namespace vitrel {

// The name of the file of a response that is a download, which is then ignored; nullopt for a
// response the view shows.
std::optional<std::string> RefuseDownloadResponse(WebKitResponsePolicyDecision* decision);

// Refuses a download the engine started: it is cancelled before it has a destination, once the
// engine knows the name the page (a download attribute) or the server gives the file, and
// `refused` is told that name, once (also when the download fails before).
using DownloadRefused = void (*)(WebKitDownload* download, const std::string& fileName,
                                 gpointer data);
void RefuseDownload(WebKitDownload* download, DownloadRefused refused, gpointer data);

namespace policy {

// The name the user knows a refused download by: the suggested file name when there is one,
// else the last segment of the address's path, else "the file". Never empty, no folders, and
// nothing of a data: or blob: address (its rest is the page's own content or a random key).
std::string DownloadFileName(std::string_view suggested, std::string_view uri);

// True when a Content-Disposition header value asks for the body to be saved, not shown.
bool IsAttachmentDisposition(std::string_view contentDisposition);

}  // namespace policy

}  // namespace vitrel
