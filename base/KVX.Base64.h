// Base64 of files and texts, for the files and XML texts that travel inside
// other texts (mail requests, REST requests, stamping and validation calls).
//
// Standard alphabet (A-Z, a-z, 0-9, "+", "/") with "=" padding; every text
// produced is one unbroken line. Decoding skips every character outside the
// alphabet (line breaks, blanks, "=") and decodes the rest, so Base64 broken
// into lines decodes like the unbroken form; a lone character left over at
// the end carries less than a byte and is dropped.
//
// "ANSI" is the system's single-byte code page, Windows-1252.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace kvx {

// Base64 of raw bytes, and the bytes of a Base64 text.
std::string Base64EncodeBytes(std::string_view bytes);
std::string Base64DecodeBytes(std::string_view base64);

// Base64 of the file's bytes; "" when the file does not exist. A file that
// exists but cannot be read raises std::system_error.
std::string FileToBase64(const std::string& file_name);

// Creates or replaces the file with exactly the decoded bytes; raises
// std::system_error when it cannot be written.
void Base64ToFile(std::string_view base64, const std::string& file_name);

// Base64 of the text's bytes in the ANSI code page (a character the code page
// lacks becomes "?"), or of its UTF-8 bytes. "" for "".
std::string StringToBase64(std::string_view text);
std::string StringToBase64UTF8(std::string_view text);

// The decoded bytes read in the ANSI code page, or as UTF-8 (malformed
// sequences become U+FFFD); UTF-8 text either way.
std::string Base64ToString(std::string_view base64);
std::string Base64ToStringUTF8(std::string_view base64);

}  // namespace kvx
