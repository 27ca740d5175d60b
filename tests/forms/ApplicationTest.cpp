// The main block in a child process of its own: exit codes, the last-chance box, the launch
// options, the password notice.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "BoxAnswer.h"
#include "Desktop.h"
#include "core/Exceptions.h"
#include "forms/Application.h"
#include "forms/Dialogs.h"
#include "forms/Form.h"

// Runs the application's main block in a process of its own for each run and judges it by exit
// code, standard output and standard error. The fixture starts the running test binary again with
// --child= and a scenario name, in a private home folder; RunChildScenario is the child's side and
// prints one line per event. Nobody sits at the child, so timers work it: one answers boxes,
// another restores and closes the main window. They have to be started before the step that waits
// on them, and the parent reads the output only after the child has ended.
extern char** environ;

namespace {

void Say(const std::string& line) {
  // The flush matters because stdout is a file here: lines held in a buffer would be lost if the
  // parent had to kill a hung child.
  std::cout << line << std::endl;
}

std::string OneLine(const QString& text) {
  std::string out = text.toStdString();
  // Keeps a box on one output line, so a text "a\nb" is reported as "a|b". The loop ends because
  // the replacement holds no newline.
  for (std::size_t at; (at = out.find('\n')) != std::string::npos;) out.replace(at, 1, "|");
  return out;
}

// Every box that opens in the child is reported on stdout and answered with Enter.
void ReportBoxes() {
  // Owned by Application and not by a window, so it goes on ticking when there is no main form, as
  // in the "fail" scenario, where it answers the last-chance box.
  auto* timer = new QTimer(Application);
  QObject::connect(timer, &QTimer::timeout, [] {
    QWidget* box = testsupport::OpenBox();
    // A box can stay open over several ticks; the property set on it makes sure it is reported and
    // answered once.
    if (box == nullptr || !box->isVisible() || box->property("reported").toBool()) return;
    box->setProperty("reported", true);
    const formstest::SeenBox seen = formstest::Describe(box);
    // There is no main form until CreateForm has run, so a box that opens earlier is reported with
    // main-visible=0.
    const TForm* main = Application->MainForm();
    Say("box caption=" + seen.caption.toStdString() + " text=" + OneLine(seen.text) +
        " icon=" + std::to_string(seen.icon) +
        " main-visible=" + std::to_string(main != nullptr && main->isVisible()));
    // Comes last, since the key may close the box and everything about it has to be read before
    // that.
    formstest::PressKey(box, Qt::Key_Return);
  });
  timer->start(10);
}

class ProbeForm : public TForm {
 protected:
  void DoShow() override {
    ++shows;
    // Visibility at this moment tells the two paths apart: 0 in an ordinary start, where the
    // handler runs ahead of the window, and 1 when a minimised window is restored.
    Say("doshow visible=" + std::to_string(isVisible()));
  }

 public:
  int shows = 0;
};

// Restores a minimised start once, then closes the main window as soon as it is up.
void DriveMainWindow(ProbeForm* form) {
  auto* timer = new QTimer(Application);
  // The flag lives in the lambda's own copy, hence mutable. It covers the ticks between asking for
  // the restore and the window leaving its minimised state.
  QObject::connect(timer, &QTimer::timeout, [form, restored = false]() mutable {
    // Leaves an open box to the other timer, and does nothing once the window has been closed, so
    // the "shown" line is not repeated.
    if (!form->isVisible() || testsupport::OpenBox() != nullptr) return;
    if (form->isMinimized()) {
      if (restored) return;
      restored = true;
      Say("minimized shows=" + std::to_string(form->shows));
      form->showNormal();
      return;
    }
    Say("shown maximized=" + std::to_string(form->isMaximized()) +
        " shows=" + std::to_string(form->shows));
    form->close();
  });
  timer->start(20);
}

// A window of the legacy layout, shown once; its font, window size and one control's geometry.
void ReportScaledLayout() {
  TForm form;
  // This size and the label's geometry below are the unscaled values that the density test scales
  // for itself; change them in both places.
  form.resize(688, 446);
  auto* label = new QLabel("Empresa ORIGEN", &form);
  label->setGeometry(24, 32, 86, 13);
  form.ShowFirst(Qt::WindowNoState);
  const QRect r = label->geometry();
  Say("font=" + std::to_string(form.font().pixelSize()) +
      " window=" + std::to_string(form.width()) + "x" + std::to_string(form.height()) +
      " label=" + std::to_string(r.x()) + "," + std::to_string(r.y()) + "," +
      std::to_string(r.width()) + "," + std::to_string(r.height()));
}

}  // namespace

int RunChildScenario(int& argc, char** argv) {
  // Needs argv[1] to begin with the prefix: "--child=run" gives "run". The name is copied before
  // the main block gets hold of argc and argv.
  const std::string name = argv[1] + std::strlen("--child=");
  const int code = forms::RunMainBlock(argc, argv, [&] {
    Application->Initialize();
    Application->SetTitle("Velmarotindeca");
    // Has to precede the throw and Run: a box opened with no timer going would wait until the
    // parent's time limit.
    ReportBoxes();
    if (name == "fail") throw EDatabaseError("La base no responde");
    if (name == "scaled") return ReportScaledLayout();
    // Any name other than "fail" and "scaled" ends up here, with a real main window and event
    // loop.
    ProbeForm* form = nullptr;
    Application->CreateForm(form);
    DriveMainWindow(form);
    Application->Run();
    Say("run returned terminated=" + std::to_string(Application->Terminated()));
  });
  // Shows that RunMainBlock returned normally, also after a failure, instead of letting the
  // exception out or ending the process itself.
  Say("exit");
  return code;
}

namespace {

struct Child {
  // Stays -1 if the child could not be started, a value no ended child gives.
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class MainBlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the final name in place of the X's.
    char pattern[] = "/tmp/forms-main-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;  // mode 0700, as a runtime folder must be
    config_ = dir_ + "/config";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A settings file in the child's own config folder, under the folder named `config`.
  void WriteSettings(const std::string& text, mode_t mode, const std::string& config = "config") {
    // Run passes this folder to the child, so settings have to be written before the child is
    // started.
    config_ = dir_ + "/" + config;
    std::filesystem::create_directories(config_ + "/velmarotindeca");
    settings_ = config_ + "/velmarotindeca/velmarotindeca.ini";
    // The temporary stream is closed at the end of the statement. The mode is then set with chmod
    // because the umask would cut bits from a newly created file: 0622 under a umask of 022 would
    // become 0600.
    std::ofstream(settings_) << text;
    ::chmod(settings_.c_str(), mode);
  }

  Child Run(const std::string& scenario, const std::vector<std::string>& options = {},
            const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> args = {"/proc/self/exe", "--child=" + scenario};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    // These pointers go into the strings of args, which must not grow or change from here until
    // the spawn.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + config_,
                                    "HOME=" + dir_, "XDG_RUNTIME_DIR=" + dir_};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      // Drops the inherited values that are replaced above. Matching at position 0 keeps "HOME="
      // from also hitting "XDG_CONFIG_HOME=". ISC_PASSWORD gets no replacement, so a password from
      // the tester's session stays out of the child.
      if (entry.rfind("QT_QPA_PLATFORM=", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0 &&
          entry.rfind("HOME=", 0) != 0 && entry.rfind("ISC_PASSWORD=", 0) != 0) {
        env.push_back(entry);
      }
    }
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    // Files instead of pipes: a child that writes a lot cannot block on a full pipe while the
    // parent only waits for its end.
    const std::string out = dir_ + "/out", err = dir_ + "/err";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    Child child;
    // The error number is the return value, not errno, which is why strerror below is given this
    // variable.
    const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start the child: " << std::strerror(spawned);
      return child;
    }
    // Bounded: a child that hangs before its window fails the test instead of stopping it.
    int status = 0;
    // WNOHANG gives 0 while the child runs. Each round adds its 20 ms sleep, so the limit is about
    // a minute; a killed child is then reaped so that status holds how it ended.
    for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; waited += 20) {
      if (waited > 60000) {
        ADD_FAILURE() << "the child did not end";
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        break;
      }
      ::usleep(20000);
    }
    // A death by signal maps to 128 plus its number, as in a shell: SIGKILL, 9, gives 137.
    child.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    child.out = Slurp(out);
    child.err = Slurp(err);
    return child;
  }

  std::string dir_;
  std::string config_;
  std::string settings_;
};

TEST_F(MainBlockTest, FailureInTheBlockShowsTheLastChanceBoxAndGivesOne) {
  const Child child = Run("fail");
  EXPECT_EQ(child.exitCode, 1) << child.out << child.err;
  EXPECT_NE(child.out.find("box caption=Application Error text=Exception EDatabaseError in module "
                           "forms_tests at "),
            std::string::npos)
      << child.out;
  // The bars are the newlines around the message, turned by OneLine; standard error below keeps
  // them as real newlines.
  EXPECT_NE(child.out.find("|La base no responde.| icon=1"), std::string::npos) << child.out;
  EXPECT_NE(child.err.find("Exception EDatabaseError in module forms_tests at "), std::string::npos)
      << child.err;
  EXPECT_NE(child.err.find("La base no responde.\n"), std::string::npos) << child.err;
  EXPECT_NE(child.out.find("exit"), std::string::npos) << child.out;
}

TEST_F(MainBlockTest, ClosingTheMainWindowEndsTheRunWithZero) {
  const Child child = Run("run");
  EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
  // Comparing the whole output also proves that no box opened and that the show handler ran once.
  EXPECT_EQ(child.out,
            "doshow visible=0\n"
            "shown maximized=0 shows=1\n"
            "run returned terminated=1\n"
            "exit\n");
  EXPECT_EQ(child.err.find("Exception"), std::string::npos) << child.err;
}

TEST_F(MainBlockTest, MaximizedOptionOpensTheWindowMaximisedAfterTheShowHandler) {
  const Child child = Run("run", {"--maximized"});
  EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
  EXPECT_EQ(child.out,
            "doshow visible=0\n"
            "shown maximized=1 shows=1\n"
            "run returned terminated=1\n"
            "exit\n");
}

TEST_F(MainBlockTest, MinimizedOptionDefersTheShowHandlerToTheFirstRestore) {
  // The unknown option rides along to show that it neither stops the start nor opens a box.
  const Child child = Run("run", {"--minimized", "--unknown-option"});
  EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
  EXPECT_EQ(child.out,
            "minimized shows=0\n"
            "doshow visible=1\n"
            "shown maximized=0 shows=1\n"
            "run returned terminated=1\n"
            "exit\n");
}

TEST_F(MainBlockTest, AnotherDensityScalesTheFontThenTheLayoutByTheNewTextHeight) {
  const Child child = Run("scaled", {}, {"QT_ENABLE_HIGHDPI_SCALING=0", "QT_FONT_DPI=120"});
  ASSERT_EQ(child.exitCode, 0) << child.out << child.err;
  // 11 px at 96 dpi is 14 px at 120 dpi; the layout then follows that font's text height.
  const TForm probe;  // the window font, with its substitute where the legacy one is missing
  QFont font = probe.font();
  // Set in pixels, so the height measured here in the parent does not depend on its own density,
  // which differs from the child's.
  font.setPixelSize(14);
  const int height = QFontMetrics(font).height();
  // Adding 6, half of 13 rounded down, makes the integer division round to the nearest. With a
  // text height of 16, 24 becomes (384 + 6) / 13 = 30, where plain division would give 29.
  const auto scaled = [height](int v) { return std::to_string((v * height + 6) / 13); };
  EXPECT_EQ(child.out, "font=14 window=" + scaled(688) + "x" + scaled(446) +
                           " label=" + scaled(24) + "," + scaled(32) + "," + scaled(86) + "," +
                           scaled(13) + "\nexit\n");
}

TEST_F(MainBlockTest, PasswordInAFileOthersCanReadIsRefusedAndSaidBeforeTheWindow) {
  WriteSettings("password = s3cr3t-word\n", 0644);
  const Child child = Run("run");
  EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
  const std::string expected = "box caption=Velmarotindeca text=La clave del archivo " + settings_ +
                               " no se usa: otros usuarios pueden leer el archivo. El archivo debe "
                               "ser de su usuario y solo este debe poder leerlo (chmod 600 " +
                               settings_ + "). icon=0 main-visible=0\n";
  // Position 0 means the notice is the very first output, ahead of the show handler's line.
  EXPECT_EQ(child.out.rfind(expected, 0), 0u) << child.out;
  EXPECT_NE(child.err.find(settings_), std::string::npos) << child.err;
  EXPECT_NE(child.err.find("chmod 600"), std::string::npos) << child.err;
  EXPECT_EQ(child.out.find("s3cr3t"), std::string::npos);
  EXPECT_EQ(child.err.find("s3cr3t"), std::string::npos);
}

TEST_F(MainBlockTest, PasswordInAPrivateFileIsTakenWithoutANotice) {
  WriteSettings("password = s3cr3t-word\n", 0600);
  const Child child = Run("run");
  EXPECT_EQ(child.out.find("box "), std::string::npos) << child.out;
  EXPECT_EQ(child.err.find("chmod"), std::string::npos) << child.err;
}

// The other notices about the settings file come the same way: a box before the window, and the
// same text on standard error; a UTF-8 path or key in them shows as written.
TEST_F(MainBlockTest, SettingsFileNoticesAreSaidBeforeTheWindow) {
  const std::string utf8Folder = "configuraci\xC3\xB3n";
  const struct {
    const char* text;  // nullptr: a FIFO stands at the file's place
    mode_t mode;
    std::string notice;  // after the file's path; @ stands for the path
    std::string config = "config";
  } table[] = {
      {"user_name = ana\nCompanies_Databse = /srv/e.fdb\n", 0600,
       " nombra ajustes que el programa no conoce: Companies_Databse. Se usan solo los que "
       "conoce."},
      {"password = s3cr3t-word\n", 0622,
       " no se usa: otros usuarios pueden modificarlo. Solo su propietario debe poder modificarlo "
       "(chmod go-w @); mientras tanto el programa usa los valores predeterminados."},
      {"contrase\xC3\xB1"
       "a = s3cr3t-word\n",
       0600,
       " nombra ajustes que el programa no conoce: contrase\xC3\xB1"
       "a. Se usan solo los que conoce.",
       utf8Folder},
      {"password = s3cr3t-word\n", 0622,
       " no se usa: otros usuarios pueden modificarlo. Solo su propietario debe poder modificarlo "
       "(chmod go-w @); mientras tanto el programa usa los valores predeterminados.",
       utf8Folder},
      {nullptr, 0600,
       " no se usa: en su lugar hay una tuber\xC3\xAD"
       "a con nombre (FIFO); el programa usa los valores predeterminados."},
  };
  for (const auto& row : table) {
    // For the FIFO row this still creates the folders and sets the path; the empty file then makes
    // way for the pipe.
    WriteSettings(row.text == nullptr ? "" : row.text, row.mode, row.config);
    if (row.text == nullptr) {
      std::filesystem::remove(settings_);
      // Opening a FIFO to read normally blocks until a writer comes, so a child that did that
      // would run into the time limit in Run.
      ASSERT_EQ(::mkfifo(settings_.c_str(), 0600), 0);
    }
    std::string notice = "El archivo " + settings_ + row.notice;
    if (const auto at = notice.find('@'); at != std::string::npos) notice.replace(at, 1, settings_);
    const Child child = Run("run");
    EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
    EXPECT_EQ(child.out.rfind(
                  "box caption=Velmarotindeca text=" + notice + " icon=0 main-visible=0\n", 0),
              0u)
        << child.out;
    EXPECT_EQ(child.err.rfind(notice + "\n", 0), 0u) << child.err;
    EXPECT_EQ(child.out.find("s3cr3t"), std::string::npos);
    // The rows share one fixture folder, so each has to take its settings away before the next
    // writes its own.
    std::filesystem::remove_all(config_);
  }
}

}  // namespace
