#pragma once
// Our own filing of a message's parts into text bodies, HTML bodies and attachments.
//
// Bodies are text/plain and text/html parts meant to be shown: not marked as attachments, the
// first part of a multipart/related, and elsewhere either the first part or one without a file
// name. Inside multipart/alternative the plain and the HTML alternatives go to their own lists;
// an alternative that has only one of the two kinds lends it to the other list. Outside an
// alternative, a body goes to both lists. Every other part (images, attached messages, files)
// is an attachment, inline images included, in the order of the message. Multiparts nested
// deeper than max_multipart_depth are filed whole as one attachment, so the walk stays small.

#include "gmime_message.hpp"

#include <cstddef>
#include <vector>

namespace ombrelin::core {

inline constexpr std::size_t max_multipart_depth = 64;

struct PartFiling {
    std::vector<GMimeObject*> text_bodies;
    std::vector<GMimeObject*> html_bodies;
    std::vector<GMimeObject*> attachments;
};

// The objects stay owned by the message.
PartFiling file_parts(GMimeMessage* message);

}  // namespace ombrelin::core
