// A client library that offers only the first two entry points, for the missing-entry-point test.

extern "C" {
int isc_attach_database() {
  return 0;
}
int isc_detach_database() {
  return 0;
}
}
