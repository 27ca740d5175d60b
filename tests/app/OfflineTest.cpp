// Names that must not reach the network, run by tests/scripts/offline.sh in a network namespace
// of their own with every socket and look-up traced: a Windows drive path, from the default
// setting, the settings file or a local company, fails as a missing file; a remote company goes
// to its server. The Listened tests run with a stand-in listener on 127.0.0.1:3050 and ::1:3050
// of that namespace instead: a name without a server part never reaches it, one with a server
// part does.

#include <gtest/gtest.h>

#include <ibase.h>

#include <QProcess>
#include <QPushButton>
#include <QtTest/QTest>
#include <cstdlib>
#include <fstream>

#include "AppHarness.h"
#include "IbxTestSupport.h"
#include "forms/ComboBox.h"
#include "ibx/IBDatabase.h"

using apptest::Boxes;
using apptest::Literal;
using apptest::Site;

namespace {

// The namespace the script makes holds a loopback interface only; anywhere else these tests would
// send their look-ups out.
class OnlyLoopback : public ::testing::Environment {
 public:
  void SetUp() override {
    std::ifstream devices("/proc/self/net/dev");
    std::string line;
    std::getline(devices, line);
    std::getline(devices, line);
    while (std::getline(devices, line)) {
      const std::string name = line.substr(0, line.find(':'));
      ASSERT_EQ(name.substr(name.find_first_not_of(' ')), "lo")
          << "run under tests/scripts/offline.sh: this namespace has a network";
    }
  }
};
[[maybe_unused]] const auto* const kOnlyLoopback =
    ::testing::AddGlobalTestEnvironment(new OnlyLoopback);

// Opens the window on the site; a box on the way fails the test instead of waiting for an answer.
std::unique_ptr<TForm1> OpenWindowWithoutABox() {
  Boxes boxes;
  auto form = apptest::OpenWindow();
  EXPECT_EQ(boxes.texts(), QStringList{});
  return form;
}

std::string MissingFile(const std::string& name) {
  return "I/O error during \"open\" operation for file \"" + name +
         "\"\r\nError while trying to open file\r\nNo such file or directory";
}

// A drive path raises what the engine raises for a missing file: class, codes and text. (A real
// missing file is no reference here: the client library then tries its loopback provider.)
TEST(Offline, ADrivePathFailsAsAMissingFile) {
  // Also after the blanks the client library drops, and a letter and a colon before anything.
  for (const std::string name :
       {"c:\\tilvar\\contabilidad\\empresas.gdb", "C:/tilvar/empresas.gdb", "z:\\x.fdb", "d:/",
        " c:\\tilvar\\empresas.gdb", "  \tC:/x.gdb", "c:empresas.gdb", "c:", "Q:..\\x.gdb"}) {
    SCOPED_TRACE(name);
    ibxtest::Connection c(name);
    const ibxtest::Raised raised = ibxtest::RaisedBy([&] { c.database.Open(); });
    EXPECT_EQ(raised,
              (ibxtest::Raised{"EIBInterBaseError", MissingFile(name), -902, isc_io_error}));
    EXPECT_FALSE(c.database.Connected());
  }
}

// Without a settings file the companies path is the default drive path.
TEST(Offline, WithoutASettingsFileTheDefaultPathFailsAsAMissingFile) {
  testsupport::TempDir home;
  setenv("XDG_CONFIG_HOME", home.File("config").c_str(), 1);
  setenv("HOME", home.Path().c_str(), 1);
  Boxes boxes;
  auto form = apptest::OpenWindow();
  ASSERT_EQ(boxes.seen().size(), 1u);
  QString shown = QString::fromStdString(MissingFile("c:\\tilvar\\contabilidad\\empresas.gdb"));
  EXPECT_EQ(boxes.seen()[0].text, shown.replace("\r\n", "\n") + ".");
  EXPECT_EQ(form->ComboBox1->count(), 0);
}

TEST(Offline, ACompanyWithADrivePathFailsAsAMissingFile) {
  Site site;
  site.Companies({Site::Local("ALFA", "c:\\contabilidad\\alfa.gdb"),
                  Site::Local("BETA", "B:/contabilidad/beta.gdb")});
  site.Settings();
  auto form = OpenWindowWithoutABox();
  for (const int index : {0, 1}) {
    form->ComboBox1->setCurrentIndex(index);
    Boxes boxes;
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_EQ(boxes.texts(), QStringList{"Favor verificar la empresa ORIGEN"});
    const std::string name = form->IBDatabase1->DatabaseName();
    EXPECT_EQ(ibxtest::RaisedBy([&] { form->IBDatabase1->Open(); }).message, MissingFile(name));
  }
}

// Run with --connects 127.0.0.1:3050: the company's server is asked, whatever its path looks like.
TEST(OfflineRemote, ARemoteCompanyGoesToItsServer) {
  Site site;
  site.Companies({{"'REM'", "'R'", "'127.0.0.1'", Literal("c:\\contabilidad\\rem.gdb")}});
  site.Settings();
  auto form = OpenWindowWithoutABox();
  form->ComboBox1->setCurrentIndex(0);
  Boxes boxes;
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  EXPECT_EQ(boxes.texts(), QStringList{"Favor verificar la empresa ORIGEN"});
  EXPECT_EQ(form->IBDatabase1->DatabaseName(), "127.0.0.1:c:\\contabilidad\\rem.gdb");
  const std::string text = ibxtest::RaisedBy([&] { form->IBDatabase1->Open(); }).message;
  EXPECT_NE(text.find("Unable to complete network request to host \"127.0.0.1\""),
            std::string::npos)
      << text;
}

// --- Listened: run by offline.sh --listener ---

// The connections the stand-in listener has taken so far.
int Connections() {
  const char* record = std::getenv("VELMAROTINDECA_LISTENER_RECORD");
  if (!record) {
    ADD_FAILURE() << "run under tests/scripts/offline.sh --listener";
    return -1;
  }
  std::ifstream lines(record);
  int count = 0;
  for (std::string line; std::getline(lines, line);) ++count;
  return count;
}

// isql-fb in a process of its own, attached to `path` (embedded) until destroyed.
class Holder {
 public:
  explicit Holder(const std::string& path) {
    isql_.setProcessChannelMode(QProcess::MergedChannels);
    isql_.start("isql-fb", {"-q", "-user", "SYSDBA", QString::fromStdString(path)});
    isql_.write("select 'attached' from rdb$database;\n");
    QByteArray output;
    while (!output.contains("attached") && isql_.waitForReadyRead(10000)) {
      output += isql_.readAll();
    }
    EXPECT_TRUE(output.contains("attached")) << output.toStdString();
  }
  ~Holder() {
    isql_.closeWriteChannel();
    if (!isql_.waitForFinished(10000)) isql_.kill();
  }

 private:
  QProcess isql_;
};

struct LocalCase {
  const char* label;
  // The name to open, made in `dir`; may leave a holder of the file in `holder`.
  std::string (*name)(const testsupport::TempDir& dir, std::unique_ptr<Holder>& holder);
  // The engine's own text for it.
  std::string (*text)(const std::string& name);
};

void PrintTo(const LocalCase& c, std::ostream* out) {
  *out << c.label;
}

class LocalName : public ::testing::TestWithParam<LocalCase> {};

// Each is a name the engine cannot open; the client library's default providers would then send
// the login to whoever listens on localhost:3050.
TEST_P(LocalName, FailsWithTheEnginesTextAndNothingReachesTheListener) {
  testsupport::TempDir dir;
  std::unique_ptr<Holder> holder;
  const std::string name = GetParam().name(dir, holder);
  const int before = Connections();
  ibxtest::Connection c(name, "secreto");
  const ibxtest::Raised raised = ibxtest::RaisedBy([&] { c.database.Open(); });
  EXPECT_EQ(raised.className, "EIBInterBaseError");
  EXPECT_EQ(raised.message, GetParam().text(name));
  EXPECT_FALSE(c.database.Connected());
  EXPECT_EQ(Connections(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Listened, LocalName,
    ::testing::Values(
        LocalCase{"a missing file",
                  [](const testsupport::TempDir& dir, std::unique_ptr<Holder>&) {
                    return dir.File("missing.fdb");
                  },
                  MissingFile},
        LocalCase{"a folder",
                  [](const testsupport::TempDir& dir, std::unique_ptr<Holder>&) {
                    return dir.Path().string();
                  },
                  [](const std::string& name) {
                    return "I/O error during \"read\" operation for file \"" + name +
                           "\"\r\nError while trying to read from file\r\nIs a directory";
                  }},
        LocalCase{"a file another process holds",
                  [](const testsupport::TempDir& dir, std::unique_ptr<Holder>& holder) {
                    const std::string path = testsupport::CreateDatabase(dir.File("held.fdb"), "");
                    holder = std::make_unique<Holder>(path);
                    return path;
                  },
                  [](const std::string& name) {
                    return "I/O error during \"lock\" operation for file \"" + name +
                           "\"\r\nDatabase already opened with engine instance, incompatible "
                           "with current";
                  }},
        LocalCase{"a UNC name",
                  [](const testsupport::TempDir&, std::unique_ptr<Holder>&) {
                    return std::string("\\\\srv\\share\\x.gdb");
                  },
                  MissingFile},
        LocalCase{"a name with a newline",
                  [](const testsupport::TempDir& dir, std::unique_ptr<Holder>&) {
                    return dir.File("empresa\n.fdb");
                  },
                  MissingFile},
        LocalCase{"a remote company's name without its server",
                  [](const testsupport::TempDir& dir, std::unique_ptr<Holder>&) {
                    return ":" + dir.File("x.fdb");
                  },
                  MissingFile},
        LocalCase{"a server and a colon with no path",
                  [](const testsupport::TempDir&, std::unique_ptr<Holder>&) {
                    return std::string("localhost:");
                  },
                  MissingFile},
        // The engine refuses these as remote itself; the client library would look the text
        // before the colon up as a host.
        LocalCase{"a path holding a colon",
                  [](const testsupport::TempDir& dir, std::unique_ptr<Holder>&) {
                    return dir.File("2024:01.fdb");
                  },
                  [](const std::string&) { return std::string("unavailable database"); }},
        LocalCase{"a Windows transport",
                  [](const testsupport::TempDir& dir, std::unique_ptr<Holder>&) {
                    return "xnet://" + dir.File("x.fdb");
                  },
                  [](const std::string&) { return std::string("unavailable database"); }}));

// A remote company with an empty remota is named ":basedatos": a local name.
TEST(Listened, ARemoteCompanyWithoutItsServerFailsAsAMissingFile) {
  Site site;
  const std::string path = site.dir.File("rem.fdb");
  site.Companies({{"'REM'", "'R'", "''", Literal(path)}});
  site.Settings();
  auto form = OpenWindowWithoutABox();
  form->ComboBox1->setCurrentIndex(0);
  const int before = Connections();
  Boxes boxes;
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  EXPECT_EQ(boxes.texts(), QStringList{"Favor verificar la empresa ORIGEN"});
  EXPECT_EQ(form->IBDatabase1->DatabaseName(), ":" + path);
  EXPECT_EQ(ibxtest::RaisedBy([&] { form->IBDatabase1->Open(); }).message, MissingFile(":" + path));
  EXPECT_EQ(Connections(), before);
}

class ServerName : public ::testing::TestWithParam<std::string> {};

// Each names a server on this machine in a form the client library reads: the listener takes one
// connection or more (it closes each, so the open fails).
TEST_P(ServerName, ReachesTheServerItNames) {
  const char* addresses = std::getenv("VELMAROTINDECA_LISTENER_ADDRESSES");
  if (GetParam().starts_with("[::1]") && !(addresses && std::string(addresses).ends_with("::1")))
    GTEST_SKIP() << "this namespace's loopback has no ::1";
  const int before = Connections();
  ibxtest::Connection c(GetParam(), "secreto");
  EXPECT_NE(ibxtest::RaisedBy([&] { c.database.Open(); }).className, "");
  EXPECT_GT(Connections(), before);
}

INSTANTIATE_TEST_SUITE_P(Listened, ServerName,
                         ::testing::Values("localhost:/srv/empresas.fdb", " localhost:/x.fdb",
                                           "LOCALHOST:x.fdb", "127.0.0.1:/x.fdb",
                                           "127.0.0.1/3050:/x.fdb", "[::1]:/x.fdb",
                                           "[::1]/3050:/x.fdb", "inet://localhost//x.fdb",
                                           "inet:///x.fdb"));

}  // namespace
