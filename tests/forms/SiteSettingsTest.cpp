// The site settings file: where it is looked for, what it may say, when its password is taken,
// whose it must be and what must stand at its place.

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <ostream>

#include <QString>
#include <QStringList>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "forms/SiteSettings.h"

// Drives SiteSettings::Load and LoadFile against real files, folders, links and sockets made in a
// temporary folder, then compares the resulting fields and the Spanish notices word for word.
// Parsing, write permissions, ownership and the kind of file are each a table of rows run through
// one parameterized body. The fixture hides ISC_PASSWORD and gives each test a folder of its own,
// so no row sees another's files. Cases that need a second user change owners or the effective
// uid, which takes root, and are skipped otherwise. The PrintTo overloads are found by gtest
// through argument-dependent lookup, so the one for QString stands in the global namespace,
// outside the anonymous one.
void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace {

using forms::SiteSettings;

// Sets or unsets an environment variable for one test, restoring it after.
class ScopedEnv {
 public:
  // A null value unsets the variable, while "" sets it to an empty text; the tests use both, as
  // code reading the environment can tell them apart.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied before anything is changed, because setenv and unsetenv may invalidate the pointer
    // that getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Puts back the state found at construction. Nested objects for one variable unwind in reverse
  // order, so an inner one brings back what the outer one had set.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Just the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  // Holds nothing when the variable did not exist, which the destructor must answer by unsetting
  // it rather than by setting it empty.
  std::optional<std::string> old_;
};

// The value-parameterized fixtures below derive from this one too, so their rows get the same
// fresh folder and the same environment without a password.
class SiteSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, not a pointer to a literal, since mkdtemp replaces the six X in place. The
    // folder it makes has mode 0700, so tests that load as another user must open it to 0755
    // first.
    char pattern[] = "/tmp/forms-settings-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  // remove_all deletes a symbolic link itself and does not follow it, so rows that link to
  // /dev/zero or to each other lose just the link.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Makes a file under the test's folder, with any parent folders its name needs, and returns the
  // full path. The mode is set with chmod after writing, so the umask has no say in it and a
  // read-only mode such as 0400 can still be given its text.
  std::string Write(const std::string& name, const std::string& text, mode_t mode = 0600) {
    const std::string path = dir_ + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The unnamed stream is destroyed at the end of this statement, so the text is flushed and the
    // file closed before the mode changes and before a test loads it.
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
    return path;
  }

  // Absolute and without a trailing slash, so paths are built as dir_ + "/" + name and can be
  // compared literally with those in the notices.
  std::string dir_;
  // A password in the environment replaces the one in the file, so a value left in the shell of
  // whoever runs the tests would upset the password checks. As a member it is in force before
  // SetUp and until after TearDown; a test that wants the variable sets it with a ScopedEnv of its
  // own.
  ScopedEnv noPassword_{"ISC_PASSWORD", nullptr};
};

// Notices as the operator reads them, from UTF-8 texts.
QStringList Shown(const std::vector<std::string>& utf8) {
  // The bytes are decoded as UTF-8, so accented letters in the expected texts must be given as
  // UTF-8 bytes, not as Windows-1252.
  QStringList shown;
  for (const std::string& text : utf8) shown.push_back(QString::fromStdString(text));
  return shown;
}

// The variable wins over HOME when it holds something; set but empty it counts as unset, which the
// loop checks by running the same expectation for null and for "".
TEST_F(SiteSettingsTest, UserFileFollowsXdgConfigHomeElseTheHomeFolder) {
  {
    ScopedEnv config("XDG_CONFIG_HOME", "/srv/conf");
    EXPECT_EQ(SiteSettings::UserFile(), "/srv/conf/velmarotindeca/velmarotindeca.ini");
  }
  ScopedEnv home("HOME", "/home/operador");
  // The cast gives both elements the type const char*; without it the braced list would mix
  // nullptr_t with a pointer and the loop's list type could not be deduced.
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    ScopedEnv config("XDG_CONFIG_HOME", unset);
    EXPECT_EQ(SiteSettings::UserFile(), "/home/operador/.config/velmarotindeca/velmarotindeca.ini");
  }
  // STREQ compares the characters; EXPECT_EQ on two char pointers would compare addresses.
  EXPECT_STREQ(SiteSettings::kSiteFile, "/etc/xdg/velmarotindeca/velmarotindeca.ini");
}

// Load without arguments works out its path from the environment during the call, so the variable
// has to be set before it and stay set until it returns.
TEST_F(SiteSettingsTest, LoadReadsTheUserFileUnderXdgConfigHome) {
  Write("velmarotindeca/velmarotindeca.ini", "user_name = contador\n");
  ScopedEnv config("XDG_CONFIG_HOME", dir_.c_str());
  const SiteSettings settings = SiteSettings::Load();
  EXPECT_EQ(settings.userName, "contador");
  EXPECT_EQ(settings.fileRead, dir_ + "/velmarotindeca/velmarotindeca.ini");
}

// The first argument is tried before the second, and fileRead tells which of them was used. The
// site file may be readable by all here because it holds no password.
TEST_F(SiteSettingsTest, SiteFileIsTheFallbackAndTheUserFileWins) {
  const std::string site = Write("site.ini", "user_name = sitio\n", 0644);
  const std::string user = Write("user.ini", "user_name = propio\n");
  EXPECT_EQ(SiteSettings::Load(dir_ + "/missing.ini", site).userName, "sitio");
  EXPECT_EQ(SiteSettings::Load(dir_ + "/missing.ini", site).fileRead, site);
  EXPECT_EQ(SiteSettings::Load(user, site).userName, "propio");
}

TEST_F(SiteSettingsTest, NoFileLeavesTheDefaults) {
  // Both names are absent from the new folder. An empty fileRead is how a caller learns that
  // neither place held a file, as opposed to a file that was found and refused, where fileRead
  // still names it.
  const SiteSettings settings = SiteSettings::Load(dir_ + "/a.ini", dir_ + "/b.ini");
  EXPECT_EQ(settings.companiesDatabase, "c:\\tilvar\\contabilidad\\empresas.gdb");
  EXPECT_EQ(settings.userName, "sysdba");
  EXPECT_EQ(settings.password, "");
  EXPECT_EQ(settings.clientLibrary, "");
  EXPECT_EQ(settings.fileRead, "");
  EXPECT_FALSE(settings.passwordRefusal);
}

// One settings text with the four values it must give. A row spells out the defaults for keys its
// text leaves out, so a key that wrongly took a value is noticed as well. The last member has an
// initializer, so rows without unknown keys can omit it.
struct FileCase {
  const char* name;
  const char* text;
  const char* companies;
  const char* user;
  const char* password;
  const char* library;
  std::vector<std::string> unknown = {};
};
// Without this overload gtest would print the row as raw bytes; the name is enough to find it in
// the table.
void PrintTo(const FileCase& value, std::ostream* os) {
  *os << value.name;
}

// Uses WithParamInterface rather than TestWithParam, because TestWithParam derives from
// testing::Test itself and the base fixture already does.
class SiteSettingsFile : public SiteSettingsTest, public ::testing::WithParamInterface<FileCase> {};

// Write's default mode 0600 matters: with a mode that lets others read, the password would be
// dropped. The two checks at the end make sure that the values were judged on parsing alone.
TEST_P(SiteSettingsFile, ReadsKeysAsWritten) {
  const SiteSettings settings = SiteSettings::LoadFile(Write("s.ini", GetParam().text));
  EXPECT_EQ(settings.companiesDatabase, GetParam().companies);
  EXPECT_EQ(settings.userName, GetParam().user);
  EXPECT_EQ(settings.password, GetParam().password);
  EXPECT_EQ(settings.clientLibrary, GetParam().library);
  EXPECT_EQ(settings.unknownKeys, GetParam().unknown);
  EXPECT_FALSE(settings.passwordRefusal);
  EXPECT_FALSE(settings.writableByOthers);
}

// Written out a second time instead of being read from SiteSettings, so that a changed default
// fails here. The text itself has single backslashes. Rows that refuse a file expect it too, as a
// refused file must leave this value in place.
constexpr const char* kDefaultDb = "c:\\tilvar\\contabilidad\\empresas.gdb";

// The example of the README's Settings section, as it stands there.
constexpr const char* kReadmeExample =
    "# The companies database: a local path, or server:/path, or server/port:/path.\n"
    "companies_database = /srv/contabilidad/empresas.fdb\n"
    "user_name = sysdba\n"
    "password = ********\n"
    "# Optional: the Firebird client library to load.\n"
    "client_library = /usr/lib/x86_64-linux-gnu/libfbclient.so.2\n";

// Some rows carry rules that are easy to miss. A line without an equals sign is skipped and not
// reported. "other" appears twice but is listed once, and unknown keys keep their order and their
// case. In password="a=b;c" the first equals sign splits the line and the quotes come off, giving
// a=b;c; quotes also keep blanks at the ends of a value. The byte order mark is a literal of its
// own because the c of companies_database is a hex digit and would be read as part of the \xBF
// escape.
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
        FileCase{"EmptyFile", "", kDefaultDb, "sysdba", "", ""},
        FileCase{"LfLineEnds",
                 "companies_database = /srv/e.fdb\npassword = clave\nuser_name = ana\n",
                 "/srv/e.fdb", "ana", "clave", ""},
        FileCase{"CrLfLineEnds",
                 "companies_database = /srv/e.fdb\r\npassword = clave\r\nuser_name = ana\r\n",
                 "/srv/e.fdb", "ana", "clave", ""},
        FileCase{"CrLineEndsOfOldMacEditors",
                 "companies_database = /srv/e.fdb\rpassword = clave\ruser_name = ana\r",
                 "/srv/e.fdb", "ana", "clave", ""},
        FileCase{"MixedLineEnds",
                 "companies_database = /srv/e.fdb\r\npassword = clave\ruser_name = ana\n",
                 "/srv/e.fdb", "ana", "clave", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Ties the documentation to the table: the README block must equal kReadmeExample byte for byte,
// and the row ReadmeExample proves that this text parses. A change to one has to be made in the
// other.
TEST(SiteSettingsReadme, ItsExampleIsTheRowReadmeExample) {
  std::ifstream readme(VELMAROTINDECA_README);
  std::stringstream text;
  // If the README can't be opened nothing is copied, the text stays empty, and the assertion on
  // start ends the test before any substring is taken.
  text << readme.rdbuf();
  const std::string all = text.str();
  const auto start = all.find("```ini\n");
  ASSERT_NE(start, std::string::npos);
  // The opening fence with its line end is 7 characters long; starting the search behind it keeps
  // the opening backticks from being found as the closing ones.
  const auto end = all.find("```", start + 7);
  EXPECT_EQ(all.substr(start + 7, end - start - 7), kReadmeExample);
}

TEST_F(SiteSettingsTest, PasswordOfAFileOthersMayReadIsRefused) {
  // 0640 and 0440 open the file to the group alone, 0604 to the others alone, so either read bit
  // must be enough for the refusal. Octal output in the messages shows a failing mode as it is
  // written here.
  for (const mode_t mode : {0644, 0640, 0604, 0440}) {
    const SiteSettings settings =
        SiteSettings::LoadFile(Write("s.ini", "password = clave\n", mode));
    EXPECT_EQ(settings.password, "") << std::oct << mode;
    ASSERT_TRUE(settings.passwordRefusal) << std::oct << mode;
    EXPECT_EQ(*settings.passwordRefusal, "otros usuarios pueden leer el archivo");
    EXPECT_EQ(settings.userName, "sysdba");
  }
  // The same text is used throughout on purpose. An ordinary user can't reopen the file for
  // writing once the loop has left it at 0440, but the text already there is the one wanted, and
  // its owner may still change the mode to 0400.
  const SiteSettings own = SiteSettings::LoadFile(Write("s.ini", "password = clave\n", 0400));
  EXPECT_EQ(own.password, "clave");
  EXPECT_FALSE(own.passwordRefusal);
}

// The uid that places are given to and that some tests act as. It needs no account on the machine,
// since NameOf falls back on the number.
constexpr uid_t kOtherUser = 65534;

// Gives the owner as the notices are expected to show it: the account's name, or the number in
// decimal when the uid has no account. The name is copied at once, as getpwuid may reuse its
// storage on the next call.
std::string NameOf(uid_t uid) {
  const passwd* entry = ::getpwuid(uid);
  return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

// A file of root's is trusted, but its password is the operator's only when the operator is root.
TEST_F(SiteSettingsTest, PasswordOfAFileOfRootIsRefusedToAnotherUser) {
  const std::string path = Write("s.ini", "password = clave\nuser_name = ana\n", 0644);
  if (::geteuid() != 0) GTEST_SKIP() << "reading as another user needs root";
  // The folder was made with mode 0700 and belongs to root, so without this the other user could
  // not reach the file at all and the test would not get as far as its owner.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  // Changes just the effective uid; the real one stays 0, which is what allows the way back.
  // Nothing between the two calls may leave the test, or the tests after it would go on running as
  // the other user.
  ASSERT_EQ(::seteuid(kOtherUser), 0);
  const SiteSettings settings = SiteSettings::LoadFile(path);
  ASSERT_EQ(::seteuid(0), 0);
  EXPECT_EQ(settings.password, "");
  ASSERT_TRUE(settings.passwordRefusal);
  EXPECT_EQ(*settings.passwordRefusal, "el archivo pertenece a otro usuario");
  // The other settings of root's file are still used; the refusal covers the password alone.
  EXPECT_EQ(settings.userName, "ana");
}

// The variable decides in three situations: a file whose password would be taken, one whose
// password would be refused, and no file at all.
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

// Loads arriba/conf/s.ini with the modes of the row. In a refusal fileRead still names the file,
// writableByOthers names the place at fault, all values stay at their defaults and a single notice
// is given.
TEST_P(SiteSettingsWritable, IsRefusedAsAWhole) {
  const WritableCase& c = GetParam();
  const std::string above = dir_ + "/arriba", folder = above + "/conf";
  const std::string path =
      Write("arriba/conf/s.ini", "companies_database = /srv/e.fdb\npassword = clave\n", c.file);
  // Both folders get their modes explicitly, since create_directories leaves them subject to the
  // umask.
  ASSERT_EQ(::chmod(folder.c_str(), c.folder), 0);
  ASSERT_EQ(::chmod(above.c_str(), c.above), 0);
  const SiteSettings settings = SiteSettings::Load(path, "");
  EXPECT_EQ(settings.fileRead, path);
  if (c.place == nullptr) {
    // gtest evaluates the streamed text just when the check fails, and then the optional holds a
    // value, so it can be dereferenced here.
    EXPECT_FALSE(settings.writableByOthers) << *settings.writableByOthers;
    // The password is left out of this branch, because the row OthersMayRead is accepted as a file
    // and yet loses its password.
    EXPECT_EQ(settings.companiesDatabase, "/srv/e.fdb");
    return;
  }
  const std::string place = std::string(c.place) == "file"     ? path
                            : std::string(c.place) == "folder" ? folder
                                                               : above;
  ASSERT_TRUE(settings.writableByOthers);
  EXPECT_EQ(*settings.writableByOthers, place);
  EXPECT_EQ(settings.companiesDatabase, kDefaultDb);
  EXPECT_EQ(settings.password, "");
  // The sentence differs for the file itself and for a folder above it, while the chmod at the end
  // names the offending place in both.
  const std::string what = place == path ? "modificarlo. Solo su propietario debe poder modificarlo"
                                         : "escribir en la carpeta " + place +
                                               ", que lo contiene. Solo su propietario debe "
                                               "poder escribir en ella";
  EXPECT_EQ(
      settings.Notices(),
      Shown({"El archivo " + path + " no se usa: otros usuarios pueden " + what + " (chmod go-w " +
             place + "); mientras tanto el programa usa los valores predeterminados."}));
}

// Modes run from the file outwards, each refused row loosening one of the three. StickyFolderAbove
// passes although anyone may write there: in a sticky folder users can't rename or delete entries
// that belong to others, so the conf folder can't be swapped. /tmp, where the tests build their
// layouts, is normally such a folder.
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

// The link and the folder holding it are in order; it is the folder of the target that anyone may
// write. The place reported must be that folder, under its own path and not the link's.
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

// A refusal ends the search. If Load went on to the site file, the operator would silently get
// settings other than those in the file they wrote, so user_name must be neither "propio" nor
// "sitio".
TEST_F(SiteSettingsTest, ARefusedUserFileLeavesTheDefaultsNotTheSiteFile) {
  const std::string user = Write("user.ini", "user_name = propio\n", 0666);
  const std::string site = Write("site.ini", "user_name = sitio\n", 0644);
  const SiteSettings settings = SiteSettings::Load(user, site);
  EXPECT_EQ(settings.fileRead, user);
  EXPECT_EQ(settings.userName, "sysdba");
  // Nor does a folder that stands at the user file's place.
  std::filesystem::create_directories(dir_ + "/carpeta.ini");
  const SiteSettings folder = SiteSettings::Load(dir_ + "/carpeta.ini", site);
  EXPECT_EQ(folder.fileRead, dir_ + "/carpeta.ini");
  EXPECT_EQ(folder.userName, "sysdba");
}

// Builds layouts in the test's folder: files, folders, links, places given to another user.
struct Tree {
  std::string dir;
  // Turns a name relative to the test's folder into a full path. The names in the tables go
  // through it, so the rows can be written before any folder exists.
  std::string operator()(const std::string& name) const { return dir + "/" + name; }
  // Like the fixture's Write, but usable from the tables' build functions, which are no members of
  // the fixture and can't reach its protected part. A failed chmod is reported here with the name.
  void Write(const std::string& name, const std::string& text, mode_t mode = 0600) const {
    std::filesystem::create_directories(std::filesystem::path((*this)(name)).parent_path());
    std::ofstream((*this)(name), std::ios::binary) << text;
    EXPECT_EQ(::chmod((*this)(name).c_str(), mode), 0) << name;
  }
  // create_directories accepts a folder that is already there, so this also serves to change the
  // mode of one made earlier, as with "a" and 01777.
  void Folder(const std::string& name, mode_t mode = 0755) const {
    std::filesystem::create_directories((*this)(name));
    EXPECT_EQ(::chmod((*this)(name).c_str(), mode), 0) << name;
  }
  // The target is stored just as given. A relative one is later resolved from the folder that
  // holds the link, not from the test's folder or the current one.
  void Link(const std::string& name, const std::string& target) const {
    EXPECT_EQ(::symlink(target.c_str(), (*this)(name).c_str()), 0) << name;
  }
  // Needs root. lchown acts on the named entry itself, so a link given away would change hands
  // without touching its target.
  void GiveAway(const std::string& name) const {
    EXPECT_EQ(::lchown((*this)(name).c_str(), kOtherUser, kOtherUser), 0) << name;
  }
};

// The database differs from the default and there is a password, so it shows in both fields
// whether any of a refused file was taken.
constexpr const char* kTrustedText = "companies_database = /srv/e.fdb\npassword = clave\n";

// The file and every folder above it, as named and through links, must be the operator's or
// root's: else nothing of it is taken, and the notice names the place, its owner and the chown.
struct TrustCase {
  const char* name;
  const char* load;  // the name loaded
  // Changes the layout of a/b/s.ini (folders 0755 and 0700, file 0600), or leaves it.
  std::function<void(const Tree&)> build;
  const char* ownedByOther;  // given to another user, and so refused for its owner; or nullptr
  const char* writable;      // the place refused because others may write it, or nullptr
};
void PrintTo(const TrustCase& value, std::ostream* os) {
  *os << value.name;
}

class SiteSettingsOwners : public SiteSettingsTest,
                           public ::testing::WithParamInterface<TrustCase> {};

// Builds the base layout, lets the row change it, then loads. Each row falls into one of three
// outcomes: accepted without a notice, refused because others may write a place, or refused
// because a place belongs to someone else. In the two refusals the other reason must be absent.
TEST_P(SiteSettingsOwners, AreTheOperatorOrRoot) {
  const TrustCase& c = GetParam();
  if (c.ownedByOther != nullptr && ::geteuid() != 0) {
    GTEST_SKIP() << "giving a file or a folder to another user needs root";
  }
  const Tree tree{dir_};
  tree.Write("a/b/s.ini", kTrustedText);
  tree.Folder("a", 0755);
  tree.Folder("a/b", 0700);
  // Rows that keep the base layout pass nullptr, which makes an empty std::function; calling that
  // would throw.
  if (c.build) c.build(tree);
  // Comes after build, because the place to give away may be one that build has just made, such as
  // ajena.
  if (c.ownedByOther != nullptr) tree.GiveAway(c.ownedByOther);
  const std::string path = tree(c.load);
  const SiteSettings settings = SiteSettings::LoadFile(path);
  EXPECT_EQ(settings.fileRead, path);
  if (c.ownedByOther == nullptr && c.writable == nullptr) {
    EXPECT_FALSE(settings.ownedByOther) << settings.ownedByOther->place;
    EXPECT_FALSE(settings.writableByOthers) << *settings.writableByOthers;
    EXPECT_EQ(settings.companiesDatabase, "/srv/e.fdb");
    EXPECT_EQ(settings.Notices(), QStringList{});
    return;
  }
  EXPECT_EQ(settings.companiesDatabase, kDefaultDb);
  EXPECT_EQ(settings.password, "");
  if (c.writable != nullptr) {
    ASSERT_TRUE(settings.writableByOthers);
    EXPECT_EQ(*settings.writableByOthers, tree(c.writable));
    EXPECT_FALSE(settings.ownedByOther);
    return;
  }
  const std::string place = tree(c.ownedByOther), owner = NameOf(kOtherUser);
  ASSERT_TRUE(settings.ownedByOther);
  // The extra parentheses keep the comma inside the braces from being taken for a separator of
  // macro arguments.
  EXPECT_EQ(*settings.ownedByOther, (SiteSettings::ForeignOwner{place, owner}));
  EXPECT_FALSE(settings.writableByOthers);
  const std::string whose =
      place == path ? "pertenece al usuario " + owner + ". Debe ser de su usuario o de root"
                    : "la carpeta " + place + ", que lo contiene, pertenece al usuario " + owner +
                          ". Debe ser de su usuario o de root";
  EXPECT_EQ(settings.Notices(),
            Shown({"El archivo " + path + " no se usa: " + whose + " (chown root " + place +
                   "); mientras tanto el programa usa los valores predeterminados."}));
}

// Columns are name, path loaded, change to the layout, place given away, and place others may
// write. The sticky bit excuses a folder of the operator's, but not one of another user, since a
// sticky folder's owner may still replace what lies in it. Links are judged at both ends:
// LinkIntoAFolderOfAnother fails for where it leads, LinkInAFolderOfAnother for where it stands.
const TrustCase kTrustCases[] = {
    {"AllTheOperators", "a/b/s.ini", nullptr, nullptr, nullptr},
    {"FileOfAnother", "a/b/s.ini", nullptr, "a/b/s.ini", nullptr},
    {"ItsFolderOfAnother", "a/b/s.ini", nullptr, "a/b", nullptr},
    {"FolderTwoAboveOfAnother", "a/b/s.ini", nullptr, "a", nullptr},
    {"InsideAStickyFolderOfAnother", "a/b/s.ini", [](const Tree& t) { t.Folder("a", 01777); }, "a",
     nullptr},
    {"InsideAStickyFolderOfTheOperator", "a/b/s.ini", [](const Tree& t) { t.Folder("a", 01777); },
     nullptr, nullptr},
    {"LinkIntoAFolderOfAnother", "a/b/enlace.ini",
     [](const Tree& t) {
       t.Write("ajena/s.ini", kTrustedText);
       t.Link("a/b/enlace.ini", t("ajena/s.ini"));
     },
     "ajena", nullptr},
    {"RelativeLinkUpAndIntoAFolderOfAnother", "a/b/enlace.ini",
     [](const Tree& t) {
       t.Write("ajena/s.ini", kTrustedText);
       // Read from a/b, the two steps up lead to the test's folder and then into ajena. The place
       // reported must be that resolved path, without any dots.
       t.Link("a/b/enlace.ini", "../../ajena/s.ini");
     },
     "ajena", nullptr},
    {"LinkInAFolderOfAnother", "ajena/s.ini",
     [](const Tree& t) {
       // The folder has to come first, as symlink does not create missing parents.
       t.Folder("ajena");
       t.Link("ajena/s.ini", t("a/b/s.ini"));
     },
     "ajena", nullptr},
    {"LinkInAnOpenFolder", "abierta/s.ini",
     [](const Tree& t) {
       // 0777 lacks the sticky bit, so anyone could put another link in this one's place, even
       // though the target a/b/s.ini is in order.
       t.Folder("abierta", 0777);
       t.Link("abierta/s.ini", t("a/b/s.ini"));
     },
     nullptr, "abierta"},
    {"LinkOfTheOperatorToAFileOfTheOperator", "enlace.ini",
     [](const Tree& t) { t.Link("enlace.ini", "a/b/s.ini"); }, nullptr, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Places, SiteSettingsOwners, ::testing::ValuesIn(kTrustCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Only root can give a place away: the mend gives a place in the operator's home to the operator,
// any other to root.
TEST_F(SiteSettingsTest, TheChownGivesAPlaceInTheHomeToTheOperatorAndAnyOtherToRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  // Three users take part: root runs the test, kOtherUser plays the operator, and this one owns
  // the files. With two alone, the owner of the file could not differ from both the operator and
  // root.
  constexpr uid_t kThirdUser = 65533;
  const Tree tree{dir_};
  tree.Write("casa/s.ini", kTrustedText, 0644);
  tree.Write("sitio/s.ini", kTrustedText, 0644);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  // The home folder becomes the operator's own, leaving the file inside it as the one place that
  // is wrong.
  ASSERT_EQ(::chown(tree("casa").c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(::chown(tree("casa/s.ini").c_str(), kThirdUser, kThirdUser), 0);
  ASSERT_EQ(::chown(tree("sitio/s.ini").c_str(), kThirdUser, kThirdUser), 0);
  ScopedEnv home("HOME", tree("casa").c_str());
  ASSERT_EQ(::seteuid(kOtherUser), 0);
  // Notices is also called before going back to root, so that loading and wording both run with
  // the operator as effective user and HOME pointing to casa.
  const QStringList inHome = SiteSettings::LoadFile(tree("casa/s.ini")).Notices();
  const QStringList elsewhere = SiteSettings::LoadFile(tree("sitio/s.ini")).Notices();
  ASSERT_EQ(::seteuid(0), 0);
  // Asserted before the first element is used, as indexing an empty list would be out of range.
  ASSERT_EQ(inHome.size(), 1);
  EXPECT_TRUE(inHome[0].contains(
      QString::fromStdString("(chown " + NameOf(kOtherUser) + " " + tree("casa/s.ini") + ")")))
      << inHome[0].toStdString();
  ASSERT_EQ(elsewhere.size(), 1);
  EXPECT_TRUE(
      elsewhere[0].contains(QString::fromStdString("(chown root " + tree("sitio/s.ini") + ")")))
      << elsewhere[0].toStdString();
}

// While alive, a blocking call is interrupted (EINTR) after a few seconds, so that an open that
// waits for a FIFO's writer fails the test instead of hanging it.
class InterruptAfter {
 public:
  explicit InterruptAfter(unsigned seconds) {
    struct sigaction action {};
    // An empty handler is enough: the signal just has to be caught, as the default action of
    // SIGALRM would end the whole test program. SA_RESTART is not among the flags, so a blocked
    // open returns with EINTR instead of being started again.
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, &old_);
    ::alarm(seconds);
  }
  // The alarm is cancelled before the old action returns; the other way round, a late signal could
  // meet the default action and end the program.
  ~InterruptAfter() {
    ::alarm(0);
    ::sigaction(SIGALRM, &old_, nullptr);
  }

 private:
  // The word struct is required, because the function sigaction hides the type of the same name.
  struct sigaction old_ {};
};

// A settings text of exactly `size` bytes that sets user_name.
std::string TextOfSize(std::size_t size) {
  const std::string key = "user_name = ana\n#";
  return key + std::string(size - key.size() - 1, 'x') + "\n";
}

// Only a regular file of at most 1 MiB is read; whatever else stands at the place is named in a
// notice, and the program goes on as with no file.
struct PlaceCase {
  const char* name;
  std::function<void(const Tree&)> build;      // makes what stands at s.ini
  std::optional<SiteSettings::NotAFile> what;  // nothing: the file is read
  const char* words;                           // what the notice says of it
};
void PrintTo(const PlaceCase& value, std::ostream* os) {
  *os << value.name;
}

class SiteSettingsPlace : public SiteSettingsTest,
                          public ::testing::WithParamInterface<PlaceCase> {};

// fileRead is set in every row, even where nothing could be read, so that the notice can name the
// place. The words of the row go into one fixed sentence around the path.
TEST_P(SiteSettingsPlace, HoldsARegularFileOfAtMostOneMiB) {
  const PlaceCase& c = GetParam();
  const Tree tree{dir_};
  c.build(tree);
  const std::string path = tree("s.ini");
  // Must exist before the load: opening a FIFO for reading can block until a writer appears, and
  // none does here.
  const InterruptAfter guard(5);
  const SiteSettings settings = SiteSettings::LoadFile(path);
  EXPECT_EQ(settings.fileRead, path);
  EXPECT_EQ(settings.notAFile, c.what);
  if (!c.what) {
    EXPECT_EQ(settings.userName, "ana");
    EXPECT_EQ(settings.Notices(), QStringList{});
    return;
  }
  EXPECT_EQ(settings.userName, "sysdba");
  EXPECT_EQ(settings.Notices(), Shown({"El archivo " + path + " no se usa: " + c.words +
                                       "; el programa usa los valores predeterminados."}));
}

using NotAFile = SiteSettings::NotAFile;

// The rows go from things that are no file, through links that lead nowhere, to the size limit.
// /dev/zero would supply bytes without end, and the limit is tested on both sides: exactly
// kMaxFileSize is read, one byte more is refused. Some Spanish texts are split after an escape
// because the letter a that follows would count as a hex digit.
const PlaceCase kPlaceCases[] = {
    PlaceCase{"Fifo", [](const Tree& t) { EXPECT_EQ(::mkfifo(t("s.ini").c_str(), 0600), 0); },
              NotAFile::kFifo,
              "en su lugar hay una tuber\xC3\xAD"
              "a con nombre (FIFO)"},
    PlaceCase{"Folder", [](const Tree& t) { t.Folder("s.ini", 0700); }, NotAFile::kFolder,
              "en su lugar hay una carpeta"},
    PlaceCase{"Socket",
              [](const Tree& t) {
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                // The structure was zeroed and one byte is left out of the copy, so the path stays
                // terminated.
                std::strncpy(address.sun_path, t("s.ini").c_str(), sizeof address.sun_path - 1);
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                // bind creates the entry in the file system, and closing the descriptor does not
                // remove it, so the socket file is still there when the settings are loaded.
                EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
                ::close(fd);
              },
              NotAFile::kSocket, "en su lugar hay un socket"},
    PlaceCase{"LinkToDevZero", [](const Tree& t) { t.Link("s.ini", "/dev/zero"); },
              NotAFile::kDevice, "en su lugar hay un dispositivo"},
    PlaceCase{"DanglingLink", [](const Tree& t) { t.Link("s.ini", t("nada/s.ini")); },
              NotAFile::kDanglingLink,
              "en su lugar hay un enlace simb\xC3\xB3lico que no lleva a ning\xC3\xBAn "
              "archivo"},
    PlaceCase{"LinkToItself", [](const Tree& t) { t.Link("s.ini", "s.ini"); }, NotAFile::kLinkLoop,
              "en su lugar hay un enlace simb\xC3\xB3lico que no termina (un ciclo, o "
              "m\xC3\xA1s de 40 enlaces seguidos)"},
    PlaceCase{"TwoLinksInACycle",
              [](const Tree& t) {
                // One link is relative and the other absolute, so the cycle must be noticed across
                // both ways of resolving a target.
                t.Link("s.ini", "otro.ini");
                t.Link("otro.ini", t("s.ini"));
              },
              NotAFile::kLinkLoop,
              "en su lugar hay un enlace simb\xC3\xB3lico que no termina (un ciclo, o "
              "m\xC3\xA1s de 40 enlaces seguidos)"},
    PlaceCase{"OneMiBAndOneByte",
              [](const Tree& t) { t.Write("s.ini", TextOfSize(SiteSettings::kMaxFileSize + 1)); },
              NotAFile::kTooLarge,
              "mide m\xC3\xA1s de 1 MiB, el l\xC3\xADmite de un archivo de ajustes"},
    PlaceCase{"ExactlyOneMiB",
              [](const Tree& t) { t.Write("s.ini", TextOfSize(SiteSettings::kMaxFileSize)); },
              std::nullopt, ""},
    PlaceCase{"LinkToAFile",
              [](const Tree& t) {
                t.Write("real.ini", "user_name = ana\n");
                t.Link("s.ini", "real.ini");
              },
              std::nullopt, ""}};

INSTANTIATE_TEST_SUITE_P(Kinds, SiteSettingsPlace, ::testing::ValuesIn(kPlaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Paths and the file's own words are UTF-8, the program's own texts Windows-1252: each notice
// shows both as written.
TEST_F(SiteSettingsTest, NoticesShowUtf8PathsAndKeysAsWritten) {
  const std::string folder = dir_ + "/configuraci\xC3\xB3n";
  const std::string path = folder + "/s.ini";
  const struct {
    const char* text;
    mode_t file;
    mode_t folder;
    std::string notice;  // @ the file's path, # its folder's
  } table[] = {
      {"contrase\xC3\xB1"
       "a = x\n",
       0600, 0700,
       "El archivo @ nombra ajustes que el programa no conoce: contrase\xC3\xB1"
       "a. Se usan solo los que conoce."},
      {"password = x\n", 0644, 0700,
       "La clave del archivo @ no se usa: otros usuarios pueden leer el archivo. El archivo debe "
       "ser de su usuario y solo este debe poder leerlo (chmod 600 @)."},
      {"user_name = ana\n", 0622, 0700,
       "El archivo @ no se usa: otros usuarios pueden modificarlo. Solo su propietario debe poder "
       "modificarlo (chmod go-w @); mientras tanto el programa usa los valores predeterminados."},
      {"user_name = ana\n", 0600, 0777,
       "El archivo @ no se usa: otros usuarios pueden escribir en la carpeta #, que lo contiene. "
       "Solo su propietario debe poder escribir en ella (chmod go-w #); mientras tanto el "
       "programa usa los valores predeterminados."},
  };
  for (const auto& row : table) {
    // Removed for each row, so that the modes and text of the row before can't affect the next.
    std::filesystem::remove_all(folder);
    const Tree tree{dir_};
    tree.Write("configuraci\xC3\xB3n/s.ini", row.text, row.file);
    tree.Folder("configuraci\xC3\xB3n", row.folder);
    std::string notice = row.notice;
    // Fills in the marks from left to right until none is left. It ends because neither path
    // contains a mark, and it can't split a letter, since both marks are ASCII and don't occur
    // inside a UTF-8 sequence.
    for (std::size_t at; (at = notice.find_first_of("@#")) != std::string::npos;) {
      notice.replace(at, 1, notice[at] == '@' ? path : folder);
    }
    EXPECT_EQ(SiteSettings::LoadFile(path).Notices(), Shown({notice})) << row.text;
  }
}

// The misspelt key is shown with the capitals it has in the file, though known keys match in any
// case. Unknown keys don't cause a refusal: user_name from the same file is still taken.
TEST_F(SiteSettingsTest, UnknownKeysAreNamedWithTheFile) {
  const std::string path =
      Write("s.ini", "Companies_Databse = /srv/e.fdb\nclave = x\nuser_name = a\n");
  const SiteSettings settings = SiteSettings::LoadFile(path);
  EXPECT_EQ(settings.Notices(), Shown({"El archivo " + path +
                                       " nombra ajustes que el programa no conoce: "
                                       "Companies_Databse, clave. Se usan solo los que conoce."}));
  EXPECT_EQ(settings.userName, "a");
}

}  // namespace
