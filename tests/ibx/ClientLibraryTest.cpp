// Loading the client library, once per process: each test here runs before any library is
// loaded, so they live in an executable of their own, in this order.

#include <gtest/gtest.h>

#include <cerrno>

#include "IbxTestSupport.h"
#include "ibx/ClientLibrary.h"

namespace {

TEST(ClientLibrary, AMissingLibraryIsAClientErrorNamingTheFile) {
  ibx::SetClientLibraryFileName("/nonexistent/libfbclient.so.2");
  EXPECT_RAISES(TIBDatabase database("IBDatabase1"), "EIBClientError",
                "InterBase library /nonexistent/libfbclient.so.2 not found in the path. Please "
                "install InterBase to use this functionality");
}

TEST(ClientLibrary, ALibraryLackingAnEntryPointIsAnOSError) {
  ibx::SetClientLibraryFileName(FBCLIENT_STUB);
  try {
    TIBDatabase database("IBDatabase1");
    FAIL() << "the stub library loaded";
  } catch (const EOSError& failure) {
    EXPECT_STREQ(failure.ClassName(), "EOSError");
    EXPECT_EQ(failure.ErrorCode(), ENOSYS);
    EXPECT_EQ(failure.Message(), std::string("System Error.  Code: 38.\r\n") + FBCLIENT_STUB +
                                     ": undefined symbol: isc_database_info");
  }
}

TEST(ClientLibrary, AfterAFailedLoadTheNextComponentLoadsAndLaterNamesChangeNothing) {
  ibx::SetClientLibraryFileName("libfbclient.so.2");
  ASSERT_DB_OK(TIBDatabase first("IBDatabase1"));
  ibx::SetClientLibraryFileName("/nonexistent/libfbclient.so.2");
  EXPECT_DB_OK(TIBDatabase second("IBDatabase2"));
}

}  // namespace
