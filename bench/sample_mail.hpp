#pragma once
// Generated sample inputs of a given size: newsletter-style HTML and a message with attachments.

#include <cstddef>
#include <string>

namespace ombrelin::bench {

// Tables in tables, inline styles, tracking links, remote images, conditional comments and
// character references, repeated up to about `size` bytes.
std::string newsletter_html(std::size_t size);

// multipart/mixed: an alternative of plain text and the newsletter, an inline image and
// base64 attachments, about `size` bytes in all.
std::string message_with_attachments(std::size_t size);

}  // namespace ombrelin::bench
