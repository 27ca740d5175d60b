#pragma once
// The legacy sites' 8-bit texts, decoded only where a person reads them.

#include <string>
#include <string_view>

namespace core {

// Decodes Windows-1252 bytes (the legacy code page) to UTF-8; the five unassigned bytes map to the
// C1 controls of the same value, so every byte decodes.
std::string Windows1252ToUtf8(std::string_view bytes);

// A failure's text for a person: bytes that are valid UTF-8 as they are (paths and the client
// library's texts on Linux), any other as Windows-1252.
std::string FailureTextToUtf8(std::string_view bytes);

// Encodes UTF-8 text to Windows-1252 bytes; characters the code page lacks become '?'.
std::string Utf8ToWindows1252(std::string_view text);

}  // namespace core
