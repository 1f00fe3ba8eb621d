// What the libcurl-based seams share (HttpClient, SmtpClient); private to
// platform/, and free of libcurl's own headers so it can sit beside them.
#pragma once

#include <string>

namespace platform::curl_shared {

// Initialises libcurl for the whole program once, whichever thread asks
// first.
void EnsureReady();

// A text for people from a libcurl result code and its error buffer:
// "Couldn't connect to server: Failed to connect to ... Connection refused".
std::string ErrorText(int code, const char* detail);

// Whether a file can be opened for reading (checked before a transfer so that
// a missing CA file is reported as such, not as a TLS failure).
bool IsReadableFile(const std::string& path);

// Opaque to callers: installs `extra_ca_file` as further trusted roots on a
// libcurl easy handle (void* to keep libcurl's types out of this header).
// Answers false when the handle refused the option.
bool TrustExtraCaFile(void* easy_handle, const std::string& extra_ca_file);

}  // namespace platform::curl_shared
