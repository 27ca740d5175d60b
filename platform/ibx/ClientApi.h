#pragma once
// The entry points of the Firebird client library, typed from <ibase.h> and looked up at load time.

#include <ibase.h>

namespace ibx {

// Every entry point the layer calls; each is looked up by name when the library is loaded.
#define IBX_CLIENT_ENTRY_POINTS(X) \
  X(isc_attach_database)           \
  X(isc_detach_database)           \
  X(isc_database_info)             \
  X(isc_start_multiple)            \
  X(isc_commit_transaction)        \
  X(isc_commit_retaining)          \
  X(isc_rollback_transaction)      \
  X(isc_rollback_retaining)        \
  X(isc_dsql_alloc_statement2)     \
  X(isc_dsql_prepare)              \
  X(isc_dsql_sql_info)             \
  X(isc_dsql_describe_bind)        \
  X(isc_dsql_describe)             \
  X(isc_dsql_execute)              \
  X(isc_dsql_execute2)             \
  X(isc_dsql_set_cursor_name)      \
  X(isc_dsql_fetch)                \
  X(isc_dsql_free_statement)       \
  X(isc_open_blob2)                \
  X(isc_create_blob2)              \
  X(isc_get_segment)               \
  X(isc_put_segment)               \
  X(isc_close_blob)                \
  X(isc_cancel_blob)               \
  X(isc_vax_integer)               \
  X(isc_sqlcode)                   \
  X(fb_interpret)                  \
  X(fb_shutdown_callback)

struct ClientApi {
#define IBX_DECLARE_ENTRY_POINT(name) decltype(&::name) name = nullptr;
  IBX_CLIENT_ENTRY_POINTS(IBX_DECLARE_ENTRY_POINT)
#undef IBX_DECLARE_ENTRY_POINT
};

// Loads the library once per process (later calls find it loaded; it stays loaded to the end).
// Throws EIBClientError when the file cannot be loaded, EOSError when it lacks an entry point;
// after a failure nothing is loaded and the next call tries again.
void LoadClientLibrary();

// The loaded library's entry points, loading it first when needed (throws as LoadClientLibrary).
const ClientApi& Client();

}  // namespace ibx
