// Names that must not reach the network, run by tests/scripts/offline.sh in a network namespace
// of their own with every socket and look-up traced: a Windows drive path, from the default
// setting, the settings file or a local company, fails as a missing file; a remote company goes
// to its server.

#include <gtest/gtest.h>

#include <ibase.h>

#include <QPushButton>
#include <QtTest/QTest>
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
  for (const std::string name :
       {"c:\\tilvar\\contabilidad\\empresas.gdb", "C:/tilvar/empresas.gdb", "z:\\x.fdb", "d:/"}) {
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

}  // namespace
