/*
 * Generates the benchmark inputs from fixed text and a seeded pseudo-random generator, so every
 * run sees the same bytes. newsletter_html puts repeated items between a fixed head and tail, and
 * message_with_attachments builds a multipart/mixed message around it: a plain-text part, the HTML
 * part, a 64 KiB base64 image and base64 attachments until the requested size is passed. Both grow
 * in whole pieces, so the result is a little larger than asked.
 */
#include "sample_mail.hpp"

#include <algorithm>
#include <string_view>

namespace ombrelin::bench {
namespace {

constexpr std::string_view newsletter_head =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Wochen&uuml;bersicht</title>"
    "<style>body{margin:0}.btn{background:#0a6;color:#fff;padding:8px 16px}@media (max-width:600px)"
    "{.col{display:block!important;width:100%!important}}</style></head>"
    "<body><!--[if mso]><table><tr><td><![endif]-->";

std::string newsletter_item(std::size_t n) {
    const std::string id = std::to_string(n);
    return "<table role=\"presentation\" width=\"600\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\" "
           "align=\"center\" style=\"max-width:600px;background:#ffffff\"><tr><td class=\"col\" valign=\"top\" "
           "style=\"padding:16px 24px;font-family:Helvetica,Arial,sans-serif;font-size:15px;color:#333\">"
           "<a href=\"https://click.example.com/track?u=8f3a&amp;id=" + id + "&amp;src=newsletter\" target=\"_blank\">"
           "<img src=\"https://img.example.com/news/" + id + ".jpg\" width=\"552\" height=\"276\" alt=\"Bild " + id +
           "\" style=\"display:block;border:0\"></a><h2 style=\"margin:12px 0 4px\">Artikel " + id +
           ": Neues aus der Stadt</h2><p style=\"margin:0 0 12px;line-height:1.5\">Lorem ipsum dolor sit amet, "
           "<strong>consectetur</strong> adipiscing elit, sed do eiusmod tempor&nbsp;incididunt ut labore et "
           "dolore magna aliqua. <span style=\"color:#0a6\">Ut enim ad minim veniam</span>, quis nostrud "
           "exercitation ullamco laboris &amp; nisi ut aliquip ex ea commodo consequat. Gr&uuml;&szlig;e aus "
           "K&ouml;ln.</p><table cellpadding=\"0\" cellspacing=\"0\"><tr><td class=\"btn\" bgcolor=\"#00aa66\">"
           "<a href=\"https://click.example.com/track?u=8f3a&amp;id=" + id + "&amp;cta=1\" style=\"color:#fff;"
           "text-decoration:none\" onclick=\"track(" + id + ")\">Weiterlesen &rarr;</a></td></tr></table>"
           "<!-- item " + id + " --></td></tr></table>\n";
}

constexpr std::string_view newsletter_tail =
    "<!--[if mso]></td></tr></table><![endif]--><img src=\"https://open.example.com/pixel.gif?u=8f3a\" width=\"1\" "
    "height=\"1\"></body></html>";

std::string base64_block(std::size_t size, unsigned seed) {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string block;
    // Room for size characters, one newline per 76 of them and the final newline, plus one: 152
    // characters get 2 inner newlines and 1 final, 155 bytes within a reservation of 156.
    block.reserve(size + size / 76 + 2);
    unsigned state = seed;
    for (std::size_t i = 0; i < size; ++i) {
        // A linear congruential step that wraps at the width of unsigned; the bits from 16 upward
        // choose one of the 64 characters, and the seed gives each block its own sequence.
        state = state * 1103515245u + 12345u;
        block.push_back(alphabet[(state >> 16) % 64]);
        if (i % 76 == 75) block.push_back('\n');
    }
    block.push_back('\n');
    return block;
}

}  // namespace

std::string newsletter_html(std::size_t size) {
    std::string html(newsletter_head);
    // Items are added while the text is shorter than size, so it overshoots by up to one item plus
    // the tail; size 0 still gives the head and tail.
    for (std::size_t n = 0; html.size() < size; ++n) html += newsletter_item(n);
    html += newsletter_tail;
    return html;
}

std::string message_with_attachments(std::size_t size) {
    const std::string html = newsletter_html(size / 20);
    std::string message =
        "From: Newsletter <news@example.com>\nTo: Anna <anna@example.org>\nSubject: =?UTF-8?Q?Wochen=C3=BCbersicht?=\n"
        "Date: Tue, 15 Dec 2026 10:00:00 +0200\nMessage-ID: <bench@example.com>\nMIME-Version: 1.0\n"
        "Content-Type: multipart/mixed; boundary=\"outer\"\n\n--outer\n"
        "Content-Type: multipart/alternative; boundary=\"alt\"\n\n--alt\nContent-Type: text/plain; charset=utf-8\n\n";
    // size / 400 lines of text holding non-ASCII UTF-8 bytes, 26,214 lines for 10 << 20.
    for (std::size_t i = 0; i < size / 400; ++i) message += "Zeile " + std::to_string(i) + " des Textes mit Umlauten: \xC3\xA4\xC3\xB6\xC3\xBC.\n";
    message += "--alt\nContent-Type: text/html; charset=utf-8\n\n" + html + "\n--alt--\n";
    message += "--outer\nContent-Type: image/png\nContent-ID: <logo@example.com>\nContent-Transfer-Encoding: base64\n\n" +
               base64_block(64 * 1024, 1);
    // Attachments of at most 3 MiB are added until the message passes size; the last one takes
    // what is left plus 100, so the loop always ends, and seeds from 2 upward make each differ
    // from the image's seed 1 and from each other.
    for (unsigned n = 0; message.size() < size; ++n) {
        message += "--outer\nContent-Type: application/pdf; name=\"anhang" + std::to_string(n) +
                   ".pdf\"\nContent-Disposition: attachment\nContent-Transfer-Encoding: base64\n\n" +
                   base64_block(std::min<std::size_t>(3 * 1024 * 1024, size - message.size() + 100), n + 2);
    }
    message += "--outer--\n";
    return message;
}

}  // namespace ombrelin::bench
