#include "ibx/ClientLibrary.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>

#include "core/Exceptions.h"
#include "ibx/ClientApi.h"

namespace ibx {
namespace {

// The program is single-threaded (every call comes from the GUI thread), so plain statics do.
std::string& FileName() {
  static std::string name = "libfbclient.so.2";
  return name;
}

std::unique_ptr<ClientApi>& Loaded() {
  static std::unique_ptr<ClientApi> api;
  return api;
}

[[noreturn]] void ThrowMissingEntryPoint(void* library) {
  const char* reason = dlerror();
  std::string description = reason ? reason : "undefined symbol";
  dlclose(library);
  char head[64];
  std::snprintf(head, sizeof head, "System Error.  Code: %d.\r\n", ENOSYS);
  throw EOSError(head + description, ENOSYS);
}

// The client library catches SIGTERM and SIGINT and shuts the engine down under the open
// attachments; refused here, so that the program ends as at any close, its transactions ended.
int RefuseShutdownOnSignal(const int reason, const int, void*) {
  return reason == fb_shutrsn_signal ? 1 : 0;
}

}  // namespace

void SetClientLibraryFileName(std::string fileName) {
  if (!Loaded()) FileName() = std::move(fileName);
}

void LoadClientLibrary() {
  if (Loaded()) return;
  void* library = dlopen(FileName().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    throw EIBClientError("InterBase library " + FileName() +
                         " not found in the path. Please install InterBase to use this "
                         "functionality");
  }
  auto api = std::make_unique<ClientApi>();
#define IBX_LOOK_UP_ENTRY_POINT(name)                                     \
  dlerror();                                                              \
  api->name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
  if (!api->name) ThrowMissingEntryPoint(library);
  IBX_CLIENT_ENTRY_POINTS(IBX_LOOK_UP_ENTRY_POINT)
#undef IBX_LOOK_UP_ENTRY_POINT
  ISC_STATUS_ARRAY status = {};
  api->fb_shutdown_callback(status, RefuseShutdownOnSignal, fb_shut_confirmation, nullptr);
  // The library is never closed: it must outlive every handle and the engine's own exit handlers.
  Loaded() = std::move(api);
}

const ClientApi& Client() {
  if (!Loaded()) LoadClientLibrary();
  return *Loaded();
}

}  // namespace ibx
