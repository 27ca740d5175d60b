// The real program, started as a process: its boxes answered and its window worked by the box
// pilot preloaded into it, its exit code and what it showed read back.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "AppHarness.h"

using apptest::Site;

namespace {

struct Outcome {
  int exitCode = -1;
  std::vector<std::string> log;
};

class Program {
 public:
  // Starts the program on the site's settings with the pilot's script and extra arguments.
  Program(const Site& site, const std::string& script, std::vector<std::string> arguments = {})
      : logPath_(site.dir.File("pilot.log")) {
    std::remove(logPath_.c_str());
    pid_ = fork();
    if (pid_ == 0) {
      setenv("LD_PRELOAD", BOXPILOT_LIBRARY, 1);
      setenv("BOXPILOT_SCRIPT", script.c_str(), 1);
      setenv("BOXPILOT_LOG", logPath_.c_str(), 1);
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      std::vector<char*> argv = {const_cast<char*>(VELMAROTINDECA_PROGRAM)};
      for (std::string& a : arguments) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(VELMAROTINDECA_PROGRAM, argv.data());
      _exit(127);
    }
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Waits (bounded) for the program to end and gives its exit code and log.
  Outcome Wait(std::chrono::seconds limit = std::chrono::seconds(120)) {
    Outcome run;
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        ADD_FAILURE() << "the program did not end; log so far:\n" << Text(Log());
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.log = Log();
    return run;
  }
  // Waits (bounded) until the log has a line beginning with `prefix`.
  bool WaitForLine(const std::string& prefix, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      for (const std::string& line : Log()) {
        if (line.rfind(prefix, 0) == 0) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  void Signal(int signal) { kill(pid_, signal); }
  void Kill() {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    killedRunning_ = WIFSIGNALED(status);
    pid_ = -1;
  }
  bool KilledWhileRunning() const { return killedRunning_; }
  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    std::ifstream in(logPath_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static std::string Text(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
  }

 private:
  std::string logPath_;
  pid_t pid_ = -1;
  bool killedRunning_ = false;
};

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, '|');) out.push_back(f);
  return out;
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site.Companies({Site::Local("ALFA", site.Company("alfa")), Site::Local("BETA", "b.fdb")});
    site.Settings();
  }
  Site site;
};

TEST_F(StartupTest, EndsWithExitCodeZeroThroughSalirOrAClose) {
  for (const char* ending : {"main:click:Button3", "main:close"}) {
    Program program(site, std::string("main:log;") + ending);
    const Outcome run = program.Wait();
    EXPECT_EQ(run.exitCode, 0) << ending;
    ASSERT_EQ(run.log.size(), 1u) << Program::Text(run.log);
    const auto main = Fields(run.log[0]);
    // Shown, normal, centred for 696 x 480 on the offscreen platform's 800 x 800 screen, both
    // pickers filled before it became visible.
    EXPECT_EQ(main, (std::vector<std::string>{"main", "1", "normal", "52", "160", "688", "446", "2",
                                              "2"}))
        << run.log[0];
  }
}

// The session's end reaches the program as SIGTERM or SIGHUP, an interrupt as SIGINT: each ends it
// as a close does, also while a box waits for an answer.
TEST_F(StartupTest, EndsWithExitCodeZeroWhenTheSessionEnds) {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    Program program(site, "main:log;main:click:Button2");
    ASSERT_TRUE(program.WaitForLine("main|1|", std::chrono::seconds(60)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    program.Signal(signal);
    const Outcome run = program.Wait(std::chrono::seconds(30));
    EXPECT_EQ(run.exitCode, 0) << "signal " << signal;
  }
  EXPECT_EQ(testsupport::QueryRows(site.CompaniesPath(), "select count(*) from empresas")[0][0],
            "2");
}

TEST_F(StartupTest, AMissingClientLibraryEndsInTheLastChanceBoxAndExitCodeOne) {
  site.Settings("client_library = /nonexistent/libfbclient.so.2\n");
  Program program(site, "box:enter;main:log");
  const Outcome run = program.Wait();
  EXPECT_EQ(run.exitCode, 1);
  ASSERT_EQ(run.log.size(), 1u) << Program::Text(run.log);
  const auto box = Fields(run.log[0]);
  ASSERT_EQ(box.size(), 5u);
  EXPECT_EQ(box[1], "Application Error");
  const std::string prefix = "Exception EIBClientError in module velmarotindeca at ";
  EXPECT_EQ(box[2].substr(0, prefix.size()), prefix) << box[2];
  const std::string rest = box[2].substr(std::min(box[2].size(), prefix.size() + 8));
  EXPECT_EQ(rest,
            ".\\nInterBase library /nonexistent/libfbclient.so.2 not found in the path. "
            "Please install InterBase to use this functionality.\\n")
      << box[2];
  EXPECT_EQ(box[3], "0");
}

TEST_F(StartupTest, AnUnreachableCompaniesDatabaseIsReportedBeforeTheWindowShows) {
  // A folder name in UTF-8, as Linux paths are, shows as written in the client library's text.
  site.companiesDatabase = site.dir.File(
      "compa\xC3\xB1\xC3\xAD"
      "a/empresas.fdb");
  site.Settings();
  Program program(site, "box:enter;main:log;main:click:Button1;box:enter;main:click:Button3");
  const Outcome run = program.Wait();
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.log.size(), 3u) << Program::Text(run.log);
  const auto failure = Fields(run.log[0]);
  EXPECT_EQ(failure[1], "Velmarotindeca");
  EXPECT_NE(failure[2].find("/compa\xC3\xB1\xC3\xAD"
                            "a/empresas.fdb"),
            std::string::npos)
      << failure[2];
  EXPECT_EQ(failure[3], "0");  // before the window is visible
  EXPECT_EQ(Fields(run.log[1]),
            (std::vector<std::string>{"main", "1", "normal", "52", "160", "688", "446", "0", "0"}));
  EXPECT_EQ(Fields(run.log[2])[2], "IBQuery3: Cannot perform this operation on a closed dataset.");
  EXPECT_EQ(Fields(run.log[2])[4], "1");  // the box over the window is transient for it
}

// Started minimised, the companies are read at the first restore, with the window on screen: a
// close asked for while their failure box is open ends the program once the box is answered.
TEST_F(StartupTest, ACloseDuringTheStartUpBoxIsTakenOnceItIsAnswered) {
  site.companiesDatabase = site.dir.File("missing/empresas.fdb");
  site.Settings();
  Program program(site, "main:restore;main:ask-close;wait:200;box:enter", {"--minimized"});
  const Outcome run = program.Wait(std::chrono::seconds(60));
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.log.size(), 1u) << Program::Text(run.log);
  const auto box = Fields(run.log[0]);
  EXPECT_NE(box[2].find("missing/empresas.fdb"), std::string::npos) << box[2];
  EXPECT_EQ(box[3], "1");  // the window stayed up until the box was answered
  EXPECT_EQ(box[4], "1");
}

// A settings file of an old Mac editor ends each line with a CR alone: each line is a setting of
// its own, so the companies path is the path alone and the password stays out of every box.
TEST_F(StartupTest, ASettingsFileWithCrLineEndsKeepsThePasswordOutOfTheBoxes) {
  site.companiesDatabase = site.dir.File("falta/empresas.fdb");
  site.Settings("password = s3cr3t-word\n");
  const std::string ini = site.dir.File("config/velmarotindeca/velmarotindeca.ini");
  std::string text;
  std::getline(std::ifstream(ini), text, '\0');
  std::replace(text.begin(), text.end(), '\n', '\r');
  std::ofstream(ini, std::ios::binary | std::ios::trunc) << text;
  Program program(site, "box:enter;main:log;main:click:Button3");
  const Outcome run = program.Wait();
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.log.size(), 2u) << Program::Text(run.log);
  const std::string failure = Fields(run.log[0])[2];
  EXPECT_NE(failure.find(site.companiesDatabase + "\""), std::string::npos) << failure;
  EXPECT_EQ(failure.find("s3cr3t"), std::string::npos) << failure;
}

TEST_F(StartupTest, OpensMaximisedOrMinimisedFromItsLaunch) {
  {
    Program program(site, "main:log;main:close", {"--maximized"});
    const Outcome run = program.Wait();
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.log.size(), 1u);
    EXPECT_EQ(Fields(run.log[0])[2], "maximized");
    EXPECT_EQ(Fields(run.log[0])[7], "2");
  }
  {
    Program program(site, "main:log;main:restore;wait:200;main:log;main:close", {"--minimized"});
    const Outcome run = program.Wait();
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.log.size(), 2u) << Program::Text(run.log);
    EXPECT_EQ(Fields(run.log[0])[2], "minimized");
    EXPECT_EQ(Fields(run.log[0])[7], "0");  // the pickers fill at the first restore
    EXPECT_EQ(Fields(run.log[1])[2], "normal");
    EXPECT_EQ(Fields(run.log[1])[7], "2");
  }
}

// The clean-up releases each prepared statement explicitly: one that its lost server keeps reaches
// the last-chance box once the window has gone, and the program ends with exit code 1.
TEST(Shutdown, AStatementThatCannotBeReleasedAtTheEndReachesTheLastChanceBox) {
  Site site;
  testsupport::PrivateServer server;
  if (!server.Running()) GTEST_SKIP() << server.Failure();
  const std::string destination =
      testsupport::CreateDatabase(server.File("dest.fdb"), testsupport::CatalogoSchema());
  site.Companies(
      {Site::Local("ORIG", site.Company("origin", apptest::GeneratedAccounts(30))),
       {"'DEST'", "'R'", apptest::Literal(server.Server().host), apptest::Literal(destination)}});
  site.Settings("password = " + server.Server().password + "\n");
  const std::string stopped = site.dir.File("server-stopped");
  Program program(site,
                  "main:pick:ComboBox1:ORIG;main:click:Button1;main:pick:ComboBox2:DEST;"
                  "main:click:Button2;box:enter;box:enter;await:" +
                      stopped + ";main:close;box:enter");
  ASSERT_TRUE(
      program.WaitForLine("box|Velmarotindeca|Proceso ejecutado|", std::chrono::seconds(60)))
      << Program::Text(program.Log());
  server.Stop();
  std::ofstream(stopped).close();
  const Outcome run = program.Wait();
  EXPECT_EQ(run.exitCode, 1);
  ASSERT_EQ(run.log.size(), 3u) << Program::Text(run.log);
  const auto box = Fields(run.log[2]);
  ASSERT_EQ(box.size(), 5u) << run.log[2];
  EXPECT_EQ(box[1], "Application Error");
  const std::string prefix = "Exception EIBInterBaseError in module velmarotindeca at ";
  EXPECT_EQ(box[2].substr(0, prefix.size()), prefix) << box[2];
  EXPECT_NE(box[2].find("connection"), std::string::npos) << box[2];
  EXPECT_EQ(box[3], "0");  // the window has left the screen
}

// A program killed in the middle of a copy leaves the destination with all its former rows.
TEST(Copy, KilledInTheMiddleOfACopyTheDestinationKeepsItsFormerChart) {
  Site site;
  const std::string origin = site.Company("big", apptest::GeneratedAccounts(50000));
  const std::string destination =
      site.Company("dest", apptest::GeneratedAccounts(1234, "Anterior"));
  const auto before = apptest::CatalogRows(destination);
  site.Companies({Site::Local("BIG", origin), Site::Local("DEST", destination)});
  site.Settings();
  Program program(site,
                  "main:pick:ComboBox1:BIG;main:click:Button1;main:pick:ComboBox2:DEST;"
                  "main:click:Button2;box:enter;box:enter");
  ASSERT_TRUE(program.WaitForLine("box|Confirm|", std::chrono::seconds(60)))
      << Program::Text(program.Log());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  program.Kill();
  ASSERT_TRUE(program.KilledWhileRunning());
  const std::string log = Program::Text(program.Log());
  ASSERT_EQ(log.find("Proceso ejecutado"), std::string::npos)
      << "the copy ended before the kill; make the origin larger";
  EXPECT_EQ(apptest::CatalogRows(destination), before);
}

}  // namespace
