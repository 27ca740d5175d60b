// The site settings file: where it is looked for, what it may say, when its password is taken.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <ostream>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "forms/SiteSettings.h"

namespace {

using forms::SiteSettings;

// Sets or unsets an environment variable for one test, restoring it after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied at once, because the pointer from getenv may no longer be valid
    // after the variable is changed.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // A variable that was unset before is unset again, not set to an empty text; the optional keeps
  // the two apart.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Gives each test an empty folder of its own, removed with all its contents afterwards, and an
// environment without ISC_PASSWORD.
class SiteSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/forms-settings-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Creates or overwrites a file below the test's folder, makes the folders named in the path, and
  // returns the full path. The default mode, readable and writable by the owner alone, is one
  // whose password is accepted.
  std::string Write(const std::string& name, const std::string& text, mode_t mode = 0600) {
    const std::string path = dir_ + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the mode changes. The mode is then set explicitly because the one a new file gets depends on
    // the umask.
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
    return path;
  }

  std::string dir_;
  // A password in the environment of whoever runs the tests would replace the one from the file
  // and falsify the results. It is removed before SetUp and put back when the fixture is
  // destroyed.
  ScopedEnv noPassword_{"ISC_PASSWORD", nullptr};
};

TEST_F(SiteSettingsTest, UserFileFollowsXdgConfigHomeElseTheHomeFolder) {
  {
    ScopedEnv config("XDG_CONFIG_HOME", "/srv/conf");
    EXPECT_EQ(SiteSettings::UserFile(), "/srv/conf/velmarotindeca/velmarotindeca.ini");
  }
  ScopedEnv home("HOME", "/home/operador");
  // An empty XDG_CONFIG_HOME has to count as an unset one; taken literally it would give a path
  // starting at the root.
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    ScopedEnv config("XDG_CONFIG_HOME", unset);
    EXPECT_EQ(SiteSettings::UserFile(), "/home/operador/.config/velmarotindeca/velmarotindeca.ini");
  }
  EXPECT_STREQ(SiteSettings::kSiteFile, "/etc/xdg/velmarotindeca/velmarotindeca.ini");
}

// The only test of Load without arguments: it must find the user file by itself through
// UserFile().
TEST_F(SiteSettingsTest, LoadReadsTheUserFileUnderXdgConfigHome) {
  Write("velmarotindeca/velmarotindeca.ini", "user_name = contador\n");
  ScopedEnv config("XDG_CONFIG_HOME", dir_.c_str());
  const SiteSettings settings = SiteSettings::Load();
  EXPECT_EQ(settings.userName, "contador");
  EXPECT_EQ(settings.fileRead, dir_ + "/velmarotindeca/velmarotindeca.ini");
}

// The site file is consulted when the user file does not exist, and fileRead tells which of the
// two was used.
TEST_F(SiteSettingsTest, SiteFileIsTheFallbackAndTheUserFileWins) {
  const std::string site = Write("site.ini", "user_name = sitio\n", 0644);
  const std::string user = Write("user.ini", "user_name = propio\n");
  EXPECT_EQ(SiteSettings::Load(dir_ + "/missing.ini", site).userName, "sitio");
  EXPECT_EQ(SiteSettings::Load(dir_ + "/missing.ini", site).fileRead, site);
  EXPECT_EQ(SiteSettings::Load(user, site).userName, "propio");
}

// With neither file present the defaults hold, fileRead stays empty and no refusal is reported, so
// a missing file is not an error.
TEST_F(SiteSettingsTest, NoFileLeavesTheDefaults) {
  const SiteSettings settings = SiteSettings::Load(dir_ + "/a.ini", dir_ + "/b.ini");
  EXPECT_EQ(settings.companiesDatabase, "c:\\tilvar\\contabilidad\\empresas.gdb");
  EXPECT_EQ(settings.userName, "sysdba");
  EXPECT_EQ(settings.password, "");
  EXPECT_EQ(settings.clientLibrary, "");
  EXPECT_EQ(settings.fileRead, "");
  EXPECT_FALSE(settings.passwordRefusal);
}

struct FileCase {
  const char* name;
  const char* text;
  const char* companies;
  const char* user;
  const char* password;
  const char* library;
  // Has a default so that rows without unknown keys can leave it out.
  std::vector<std::string> unknown = {};
};
void PrintTo(const FileCase& value, std::ostream* os) {
  *os << value.name;
}

// Combines the folder fixture, which is not parameterised itself, with access to the table's rows.
class SiteSettingsFile : public SiteSettingsTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(SiteSettingsFile, ReadsKeysAsWritten) {
  const SiteSettings settings = SiteSettings::LoadFile(Write("s.ini", GetParam().text));
  EXPECT_EQ(settings.companiesDatabase, GetParam().companies);
  EXPECT_EQ(settings.userName, GetParam().user);
  EXPECT_EQ(settings.password, GetParam().password);
  EXPECT_EQ(settings.clientLibrary, GetParam().library);
  EXPECT_EQ(settings.unknownKeys, GetParam().unknown);
  // The file is written with mode 0600, so neither the password nor the file as a whole may be
  // refused here.
  EXPECT_FALSE(settings.passwordRefusal);
  EXPECT_FALSE(settings.writableByOthers);
}

// The database path in force when no file sets one or when the file is refused; it has to match
// the literal in NoFileLeavesTheDefaults.
constexpr const char* kDefaultDb = "c:\\tilvar\\contabilidad\\empresas.gdb";

// The example of the README's Settings section, as it stands there.
constexpr const char* kReadmeExample =
    "# The companies database: a local path, or server:/path, or server/port:/path.\n"
    "companies_database = /srv/contabilidad/empresas.fdb\n"
    "user_name = sysdba\n"
    "password = ********\n"
    "# Optional: the Firebird client library to load.\n"
    "client_library = /usr/lib/x86_64-linux-gnu/libfbclient.so.2\n";

// Unknown keys are listed in the order first met, with their own spelling and once each: "other"
// appears twice in its row but is reported once, and a line without an equals sign is not reported
// at all. Only the first equals sign divides key from value, so the password "a=b;c" stays whole.
// Blanks round a value are trimmed, but those inside quotation marks are kept while the marks go.
// A "#" after a value does not start a comment. Of repeated keys the last one holds.
INSTANTIATE_TEST_SUITE_P(
    Files, SiteSettingsFile,
    ::testing::Values(
        FileCase{
            "AllKeys",
            "[velmarotindeca]\ncompanies_database = srv:/datos/empresas.fdb\n"
            "user_name = contador\npassword = clave\nclient_library = /opt/fb/libfbclient.so\n",
            "srv:/datos/empresas.fdb", "contador", "clave", "/opt/fb/libfbclient.so"},
        FileCase{"CommentsBlanksAndUnknownKeys",
                 "# site\n\n; companies\n  \nother = 1\nno equals sign\nuser_name=ana\n"
                 "Otra Clave = 2\nother = 3\n",
                 kDefaultDb,
                 "ana",
                 "",
                 "",
                 {"other", "Otra Clave"}},
        FileCase{"ReadmeExample", kReadmeExample, "/srv/contabilidad/empresas.fdb", "sysdba",
                 "********", "/usr/lib/x86_64-linux-gnu/libfbclient.so.2"},
        FileCase{"ByteOrderMarkSkipped",
                 "\xEF\xBB\xBF"
                 "companies_database = /srv/e.fdb\n",
                 "/srv/e.fdb", "sysdba", "", ""},
        FileCase{"KeysWithoutRegardToCase",
                 "Companies_Database = /srv/e.fdb\nUSER_NAME = ana\nPassword = x\n"
                 "client_LIBRARY = /l.so\n",
                 "/srv/e.fdb", "ana", "x", "/l.so"},
        FileCase{"CommentAfterAValueIsPartOfIt", "client_library = /opt/lib.so   # optional\n",
                 kDefaultDb, "sysdba", "", "/opt/lib.so   # optional"},
        FileCase{"TrimmedAndQuoted",
                 "  user_name   =   \"  con blancos \"  \r\npassword=\"a=b;c\"\r\n", kDefaultDb,
                 "  con blancos ", "a=b;c", ""},
        FileCase{"BackslashesArePlain", "companies_database = d:\\tilvar\\new\\empresas.gdb\n",
                 "d:\\tilvar\\new\\empresas.gdb", "sysdba", "", ""},
        FileCase{"LastValueHolds", "user_name = a\nuser_name = b\n", kDefaultDb, "b", "", ""},
        FileCase{"EmptyFile", "", kDefaultDb, "sysdba", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Ties the README's first ini block to kReadmeExample, which the table above feeds through the
// parser; a change to either one alone fails here.
TEST(SiteSettingsReadme, ItsExampleIsTheRowReadmeExample) {
  std::ifstream readme(VELMAROTINDECA_README);
  std::stringstream text;
  text << readme.rdbuf();
  const std::string all = text.str();
  const auto start = all.find("```ini\n");
  // Without the block the searches below would start from npos, so the test stops here.
  ASSERT_NE(start, std::string::npos);
  // Seven is the length of the opening line: three backticks, "ini" and the line feed.
  const auto end = all.find("```", start + 7);
  EXPECT_EQ(all.substr(start + 7, end - start - 7), kReadmeExample);
}

// Read permission for the group or for others is enough on its own, so 0640 and 0604 are both
// refused. 0440 shows that a file nobody may write is refused just the same.
TEST_F(SiteSettingsTest, PasswordOfAFileOthersMayReadIsRefused) {
  for (const mode_t mode : {0644, 0640, 0604, 0440}) {
    const SiteSettings settings =
        SiteSettings::LoadFile(Write("s.ini", "password = clave\n", mode));
    EXPECT_EQ(settings.password, "") << std::oct << mode;
    ASSERT_TRUE(settings.passwordRefusal) << std::oct << mode;
    EXPECT_EQ(*settings.passwordRefusal, "otros usuarios pueden leer el archivo");
    EXPECT_EQ(settings.userName, "sysdba");
  }
  // Mode 0400, readable by the owner alone, is accepted: write permission is not required.
  const SiteSettings own = SiteSettings::LoadFile(Write("s.ini", "password = clave\n", 0400));
  EXPECT_EQ(own.password, "clave");
  EXPECT_FALSE(own.passwordRefusal);
}

TEST_F(SiteSettingsTest, PasswordOfAFileOfAnotherOwnerIsRefused) {
  const std::string path = Write("s.ini", "password = clave\nuser_name = ana\n");
  // Only root may give a file away, so the test is skipped for other users instead of failing.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  const SiteSettings settings = SiteSettings::LoadFile(path);
  EXPECT_EQ(settings.password, "");
  ASSERT_TRUE(settings.passwordRefusal);
  EXPECT_EQ(*settings.passwordRefusal, "el archivo pertenece a otro usuario");
  // Only the password is withheld; the other settings of the file still apply.
  EXPECT_EQ(settings.userName, "ana");
}

// The variable wins over a password the file could supply, over one that is refused for the file's
// mode, and when there is no file.
TEST_F(SiteSettingsTest, EnvironmentPasswordIsTakenInstead) {
  const std::string open = Write("open.ini", "password = del-archivo\n", 0644);
  const std::string own = Write("own.ini", "password = del-archivo\n", 0600);
  ScopedEnv password("ISC_PASSWORD", "del-entorno");
  EXPECT_EQ(SiteSettings::Load(own, "").password, "del-entorno");
  EXPECT_EQ(SiteSettings::Load(open, "").password, "del-entorno");
  EXPECT_EQ(SiteSettings::Load(dir_ + "/none.ini", "").password, "del-entorno");
}

// Others than the owner (and root) may change the file, or a folder above it: nothing of it is
// taken, and the notice names the place and the chmod that mends it.
struct WritableCase {
  const char* name;
  mode_t file;
  mode_t folder;      // the file's folder
  mode_t above;       // the folder above that
  const char* place;  // "file", "folder", "above", or nullptr when the file is taken
};
void PrintTo(const WritableCase& value, std::ostream* os) {
  *os << value.name;
}

class SiteSettingsWritable : public SiteSettingsTest,
                             public ::testing::WithParamInterface<WritableCase> {};

// Refusal is total: even the database path falls back to its default, not just the password.
// fileRead still names the refused file, so that the notice can refer to it.
TEST_P(SiteSettingsWritable, IsRefusedAsAWhole) {
  const WritableCase& c = GetParam();
  const std::string above = dir_ + "/arriba", folder = above + "/conf";
  const std::string path =
      Write("arriba/conf/s.ini", "companies_database = /srv/e.fdb\npassword = clave\n", c.file);
  // The folders exist only once Write has made them, and their modes must be exact whatever the
  // umask, so they are set here and not at creation.
  ASSERT_EQ(::chmod(folder.c_str(), c.folder), 0);
  ASSERT_EQ(::chmod(above.c_str(), c.above), 0);
  const SiteSettings settings = SiteSettings::Load(path, "");
  EXPECT_EQ(settings.fileRead, path);
  if (c.place == nullptr) {
    // The streamed text is evaluated only when the expectation fails, that is, when the optional
    // holds a value to dereference.
    EXPECT_FALSE(settings.writableByOthers) << *settings.writableByOthers;
    EXPECT_EQ(settings.companiesDatabase, "/srv/e.fdb");
    return;
  }
  // Turns the row's word into the real path, which both the setting and the chmod in the notice
  // have to name.
  const std::string place = std::string(c.place) == "file"     ? path
                            : std::string(c.place) == "folder" ? folder
                                                               : above;
  ASSERT_TRUE(settings.writableByOthers);
  EXPECT_EQ(*settings.writableByOthers, place);
  EXPECT_EQ(settings.companiesDatabase, kDefaultDb);
  EXPECT_EQ(settings.password, "");
  const std::string what = place == path ? "modificarlo. Solo su propietario debe poder modificarlo"
                                         : "escribir en la carpeta " + place +
                                               ", que lo contiene. Solo su propietario debe "
                                               "poder escribir en ella";
  // Exactly one notice is expected. Its wording depends on the place: for the file itself it
  // speaks of modifying it, for a folder of writing in it, and it ends with the command for that
  // very path.
  EXPECT_EQ(settings.Notices(),
            std::vector<std::string>{"El archivo " + path + " no se usa: otros usuarios pueden " +
                                     what + " (chmod go-w " + place +
                                     "); mientras tanto el programa usa los valores "
                                     "predeterminados."});
}

// Reading by others does not make a file refused as a whole; write permission for the group or for
// anyone does, on the file or on a folder above it. The sticky bit in 01777 lifts the refusal of a
// folder, because there users cannot rename or remove entries that belong to others.
INSTANTIATE_TEST_SUITE_P(
    Modes, SiteSettingsWritable,
    ::testing::Values(WritableCase{"OwnerOnly", 0600, 0700, 0755, nullptr},
                      WritableCase{"OthersMayRead", 0644, 0755, 0755, nullptr},
                      WritableCase{"GroupMayWriteTheFile", 0620, 0700, 0755, "file"},
                      WritableCase{"AnyoneMayWriteTheFile", 0602, 0700, 0755, "file"},
                      WritableCase{"GroupMayWriteTheFolder", 0600, 0770, 0755, "folder"},
                      WritableCase{"AnyoneMayWriteTheFolderAbove", 0600, 0700, 0777, "above"},
                      WritableCase{"StickyFolderAbove", 0600, 0700, 01777, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The link lies in a folder of its own, while its target lies in one that anyone may write. The
// folder reported must be the target's, which shows that the link is resolved before the folders
// are examined.
TEST_F(SiteSettingsTest, AFileReachedThroughALinkIsJudgedWhereItLies) {
  const std::string target = Write("abierta/s.ini", "user_name = otro\n");
  ASSERT_EQ(::chmod((dir_ + "/abierta").c_str(), 0777), 0);
  std::filesystem::create_directories(dir_ + "/propia");
  const std::string link = dir_ + "/propia/s.ini";
  std::filesystem::create_symlink(target, link);
  const SiteSettings settings = SiteSettings::LoadFile(link);
  ASSERT_TRUE(settings.writableByOthers);
  EXPECT_EQ(*settings.writableByOthers, dir_ + "/abierta");
  EXPECT_EQ(settings.userName, "sysdba");
}

// Falling back to the site file is reserved for a missing user file. A refused one ends the
// search, so the name is "sysdba" and not "sitio".
TEST_F(SiteSettingsTest, ARefusedUserFileLeavesTheDefaultsNotTheSiteFile) {
  const std::string user = Write("user.ini", "user_name = propio\n", 0666);
  const std::string site = Write("site.ini", "user_name = sitio\n", 0644);
  const SiteSettings settings = SiteSettings::Load(user, site);
  EXPECT_EQ(settings.fileRead, user);
  EXPECT_EQ(settings.userName, "sysdba");
}

// A misspelt key would otherwise leave its default in force without a sign. The notice lists the
// keys as written, in file order, and the known key beside them is still applied.
TEST_F(SiteSettingsTest, UnknownKeysAreNamedWithTheFile) {
  const std::string path =
      Write("s.ini", "Companies_Databse = /srv/e.fdb\nclave = x\nuser_name = a\n");
  const SiteSettings settings = SiteSettings::LoadFile(path);
  EXPECT_EQ(settings.Notices(),
            std::vector<std::string>{"El archivo " + path +
                                     " nombra ajustes que el programa no conoce: "
                                     "Companies_Databse, clave. Se usan solo los que conoce."});
  EXPECT_EQ(settings.userName, "a");
}

}  // namespace
