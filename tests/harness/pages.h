#pragma once
// Pages the tests serve: plain colours that a screenshot recognises, pages that come slowly,
// responses as they stand.
#include <chrono>
#include <string>
#include <vector>

#include "colour.h"
#include "http_server.h"

namespace e2e {

namespace pages {
// A page titled `title` filled with `cssColour`, showing `letter` in big white type.
std::string coloured(const std::string& title, const std::string& cssColour,
                     const std::string& letter);
// Sends headers and a little more than half of a coloured page at once, then the rest in
// `pieces` over `total`; gives up when the client hangs up. With `firstBytes`, that first part
// comes as two: its first `firstBytes` bytes, and the others a moment later.
HttpServer::Handler slow(const std::string& title, const std::string& cssColour,
                         std::chrono::milliseconds total, int pieces = 20,
                         std::size_t firstBytes = 0);
HttpServer::Handler fixed(const std::string& html);
// A page filled with one colour, titled `title`, showing its first letter, with `body` after.
std::string colourPage(const std::string& title, const Rgb& colour, const std::string& body = "");
// A whole response with extra headers ("Name: value" each), as it stands: nothing is added.
HttpServer::Handler raw(int status, const std::string& contentType, const std::string& body,
                        const std::vector<std::string>& headers = {});
}  // namespace pages

}  // namespace e2e
