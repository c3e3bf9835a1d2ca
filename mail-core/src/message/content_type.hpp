#pragma once
// A part's Content-Type as the body walk reads it.

#include "gmime_message.hpp"

namespace ombrelin::core {

// The parser's reading, except for a Content-Type that is syntactically invalid or names a type
// without a subtype ("text; charset=us-ascii"): that reads as text/plain with the parameters it
// has, as RFC 2045 has it for an invalid Content-Type (the parser would make such a part
// application/octet-stream, and its text would be lost).
GObjectPtr<GMimeContentType> readable_content_type(GMimeObject* part);

}  // namespace ombrelin::core
