#pragma once
// The Firebird client library, loaded once per process when the first connection is created.

#include <string>

namespace ibx {

// The file looked up when the library is first loaded: "libfbclient.so.2" on the system's library
// path unless set (the site's client_library setting). Has no effect once the library is loaded.
void SetClientLibraryFileName(std::string fileName);

}  // namespace ibx
