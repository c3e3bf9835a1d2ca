#pragma once
// Windows-1252, the 8-bit charset of text that names none, decoded without iconv: iconv refuses
// the five bytes the code page leaves undefined, and one of them would cost the whole text its
// reading.

#include <string>
#include <string_view>

namespace ombrelin::core {

// Every byte is a character: 0x80-0x9F as the code page has them, the five undefined bytes (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) as the C1 controls of the same value, every other byte as in Latin-1.
std::string windows_1252_to_utf8(std::string_view bytes);

// One of the five bytes the code page leaves undefined occurs.
bool has_undefined_windows_1252_byte(std::string_view bytes);

// A charset name (as the parser gives it for iconv) that iconv reads as Windows-1252.
bool is_windows_1252(const char* charset);

}  // namespace ombrelin::core
