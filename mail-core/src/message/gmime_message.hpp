#pragma once
// GMime objects owned by the caller, and the one parse step every wrapper starts with.

#include <gmime/gmime.h>

#include <memory>
#include <string>
#include <string_view>

namespace ombrelin::core {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Once per process, before any use of the parser's functions.
void initialise_gmime();

// None for bytes without a header section: the parser reads no header field from them (empty
// input, text whose first line is no field, binary data). Content-* fields alone make a section.
GObjectPtr<GMimeMessage> parse_message(std::string_view raw);

// Never none: bytes without a header section are the plain-text body of a message without fields.
GObjectPtr<GMimeMessage> read_message(std::string_view raw);

// A text/plain part that names no charset and holds the text as it stands (no transfer
// encoding): UTF-8 where the bytes are UTF-8, otherwise read as the usual 8-bit charset, as any
// such part.
GObjectPtr<GMimeObject> plain_text_part(std::string_view text);

// The raw value of a header (unfolded, not decoded); none without the header.
const char* raw_header(GMimeObject* object, const char* name);

// The bytes an object writes, in a string: decoded contents of a part, the text of a message.
std::string part_content_bytes(GMimePart* part);
std::string message_text(GMimeMessage* message);

}  // namespace ombrelin::core
