/*
 * Builds the full page around an already sanitised body as one string. The content security policy
 * adds https and http to the style, image and font sources only when show_remote is set. A
 * no-referrer policy and a fixed style sheet follow, then the body verbatim.
 */
#include "mail_render/document.hpp"

namespace ombrelin::render {

std::string wrap_document(std::string_view body, bool show_remote) {
    // The same suffix goes into three directives; with show_remote set, for example, the result is
    // "img-src data: https: http:".
    const std::string_view remote = show_remote ? " https: http:" : "";
    std::string page;
    // The 900 extra bytes leave room for the fixed markup, so the appends usually do not
    // reallocate.
    page.reserve(body.size() + 900);
    page.append("<!DOCTYPE html><html><head><meta charset=\"utf-8\">");
    page.append("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'");
    page.append(remote);
    page.append("; img-src data:");
    page.append(remote);
    page.append("; font-src data:");
    page.append(remote);
    page.append("; form-action 'none'; base-uri 'none'\">");
    page.append("<meta name=\"referrer\" content=\"no-referrer\">");
    page.append(
        "<style>html{color-scheme:light}body{margin:0;padding:24px;font:14px/1.5 system-ui,sans-serif;"
        "color:#1d1d1f;background:#fff;overflow-wrap:anywhere}img{max-width:100%;height:auto}"
        "table{max-width:100%}blockquote{margin:0 0 0 .8ex;padding-left:1ex;border-left:2px solid #ccc}</style>");
    page.append("</head><body>");
    page.append(body);
    page.append("</body></html>");
    return page;
}

}  // namespace ombrelin::render
