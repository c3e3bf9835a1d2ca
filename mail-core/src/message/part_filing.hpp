#pragma once
// Our own filing of a message's parts into text bodies, HTML bodies and attachments.
//
// Bodies are text/plain and text/html parts meant to be shown: not marked as attachments, the
// first part of a multipart/related, and elsewhere either the first part or one without a file
// name. Inside multipart/alternative the plain and the HTML alternatives go to their own lists;
// an alternative that has only one of the two kinds lends it to the other list. Outside an
// alternative, a body goes to both lists. Every other part (images, attached messages, files)
// is an attachment, inline images included, in the order of the message. Multiparts nested
// deeper than max_multipart_depth are read as plain mixtures, whatever their subtype: the
// alternative and related rules stop there, the parts below are filed all the same. A multipart
// in which the parser found no part (and which a second parse does not split) is filed as a
// plain-text part that holds its body, unless that body is white space only.

#include "gmime_message.hpp"

#include <cstddef>
#include <vector>

namespace ombrelin::core {

inline constexpr std::size_t max_multipart_depth = 64;

// The parser stops splitting multiparts at a nesting depth of its own and keeps what lies below
// as unsplit text; such a multipart is parsed anew on its own, at most this many times per
// message, so that the parts at the bottom are read and the work stays a small multiple of the
// message's size.
inline constexpr int max_multipart_reparses = 4;

struct PartFiling {
    std::vector<GMimeObject*> text_bodies;
    std::vector<GMimeObject*> html_bodies;
    std::vector<GMimeObject*> attachments;
    std::vector<GObjectPtr<GMimeObject>> made;  // owns the parts read anew and the stand-ins
};

// The objects stay owned by the message or by the filing.
PartFiling file_parts(GMimeMessage* message);

}  // namespace ombrelin::core
