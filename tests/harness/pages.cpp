#include "pages.h"

#include <string>
#include <vector>

namespace e2e {

namespace pages {

std::string coloured(const std::string& title, const std::string& cssColour,
                     const std::string& letter) {
  // Some text beside the letter: the engine paints a page that is still loading only once it
  // holds a few hundred characters of text. It counts a run of text once, when it first lays
  // the run out, so a run split by the network counts only up to the split. The engine hands
  // the parser the first 512 bytes of a page on their own; in one long run they ended short of
  // the count, and a layout between the two parts left a slow page unpainted until it had all
  // come in. In short runs of their own, a split costs one of them.
  std::string words;
  for (std::size_t shown = 0; shown < 800; shown += 17) words += "<span>vitrel test page </span>";
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
         "</title></head><body style=\"margin:0;background:" + cssColour +
         ";color:#ffffff;font:bold 140px sans-serif\"><div style=\"padding:20px\">" + letter +
         "</div><div style=\"position:absolute;left:0;top:180px;width:260px;"
         "font:10px sans-serif\">" + words + "</div>";
}

HttpServer::Handler fixed(const std::string& html) {
  return [html](const HttpRequest&, HttpConnection& c) {
    return c.respond(200, "text/html; charset=utf-8", html) ? Outcome::Completed
                                                            : Outcome::ClientClosed;
  };
}

HttpServer::Handler slow(const std::string& title, const std::string& cssColour,
                         std::chrono::milliseconds total, int pieces, std::size_t firstBytes) {
  // Long enough for the program to lay out what came so far before the rest of it comes.
  constexpr auto kSplitPause = std::chrono::milliseconds(300);
  return [=](const HttpRequest&, HttpConnection& c) {
    // The first send carries all that shows and a little more than half of the announced
    // length; the rest, comments only, comes in `pieces`.
    const std::string filler = "<!--" + std::string(2000, 'x') + "-->\n";
    std::string start = coloured(title, cssColour, "S");
    for (int i = 0; i < pieces + 1; ++i) start += filler;
    std::vector<std::string> rest(static_cast<std::size_t>(pieces), filler);
    rest.back() += "</body></html>";
    std::size_t length = start.size();
    for (const auto& r : rest) length += r.size();
    const std::string head = responseHead(200, "text/html; charset=utf-8", length);
    if (firstBytes > 0 && firstBytes < start.size()) {
      if (!c.send(head + start.substr(0, firstBytes)) || c.waitOrHangUp(kSplitPause))
        return Outcome::ClientClosed;
      start.erase(0, firstBytes);
    } else {
      start.insert(0, head);
    }
    if (!c.send(start)) return Outcome::ClientClosed;
    const auto step = total / pieces;
    for (const auto& r : rest) {
      if (c.waitOrHangUp(step) || !c.send(r)) return Outcome::ClientClosed;
    }
    return Outcome::Completed;
  };
}

std::string colourPage(const std::string& title, const Rgb& colour, const std::string& body) {
  return coloured(title, css(colour), title.substr(0, 1)) + body;
}

HttpServer::Handler raw(int status, const std::string& contentType, const std::string& body,
                        const std::vector<std::string>& headers) {
  return [=](const HttpRequest&, HttpConnection& c) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " +
                       contentType + "\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nConnection: close\r\n";
    for (const auto& h : headers) head += h + "\r\n";
    return c.send(head + "\r\n" + body) ? Outcome::Completed : Outcome::ClientClosed;
  };
}

}  // namespace pages

}  // namespace e2e
