// The site settings file: where it is looked for, what it may say, when its password is taken.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <ostream>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "forms/SiteSettings.h"

namespace {

using forms::SiteSettings;

// Sets or unsets an environment variable for one test, restoring it after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class SiteSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/forms-settings-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& text, mode_t mode = 0600) {
    const std::string path = dir_ + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
    return path;
  }

  std::string dir_;
  ScopedEnv noPassword_{"ISC_PASSWORD", nullptr};
};

TEST_F(SiteSettingsTest, UserFileFollowsXdgConfigHomeElseTheHomeFolder) {
  {
    ScopedEnv config("XDG_CONFIG_HOME", "/srv/conf");
    EXPECT_EQ(SiteSettings::UserFile(), "/srv/conf/velmarotindeca/velmarotindeca.ini");
  }
  ScopedEnv home("HOME", "/home/operador");
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    ScopedEnv config("XDG_CONFIG_HOME", unset);
    EXPECT_EQ(SiteSettings::UserFile(), "/home/operador/.config/velmarotindeca/velmarotindeca.ini");
  }
  EXPECT_STREQ(SiteSettings::kSiteFile, "/etc/xdg/velmarotindeca/velmarotindeca.ini");
}

TEST_F(SiteSettingsTest, LoadReadsTheUserFileUnderXdgConfigHome) {
  Write("velmarotindeca/velmarotindeca.ini", "user_name = contador\n");
  ScopedEnv config("XDG_CONFIG_HOME", dir_.c_str());
  const SiteSettings settings = SiteSettings::Load();
  EXPECT_EQ(settings.userName, "contador");
  EXPECT_EQ(settings.fileRead, dir_ + "/velmarotindeca/velmarotindeca.ini");
}

TEST_F(SiteSettingsTest, SiteFileIsTheFallbackAndTheUserFileWins) {
  const std::string site = Write("site.ini", "user_name = sitio\n", 0644);
  const std::string user = Write("user.ini", "user_name = propio\n");
  EXPECT_EQ(SiteSettings::Load(dir_ + "/missing.ini", site).userName, "sitio");
  EXPECT_EQ(SiteSettings::Load(dir_ + "/missing.ini", site).fileRead, site);
  EXPECT_EQ(SiteSettings::Load(user, site).userName, "propio");
}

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
};
void PrintTo(const FileCase& value, std::ostream* os) {
  *os << value.name;
}

class SiteSettingsFile : public SiteSettingsTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(SiteSettingsFile, ReadsKeysAsWritten) {
  const SiteSettings settings = SiteSettings::LoadFile(Write("s.ini", GetParam().text));
  EXPECT_EQ(settings.companiesDatabase, GetParam().companies);
  EXPECT_EQ(settings.userName, GetParam().user);
  EXPECT_EQ(settings.password, GetParam().password);
  EXPECT_EQ(settings.clientLibrary, GetParam().library);
  EXPECT_FALSE(settings.passwordRefusal);
}

constexpr const char* kDefaultDb = "c:\\tilvar\\contabilidad\\empresas.gdb";

INSTANTIATE_TEST_SUITE_P(
    Files, SiteSettingsFile,
    ::testing::Values(
        FileCase{
            "AllKeys",
            "[velmarotindeca]\ncompanies_database = srv:/datos/empresas.fdb\n"
            "user_name = contador\npassword = clave\nclient_library = /opt/fb/libfbclient.so\n",
            "srv:/datos/empresas.fdb", "contador", "clave", "/opt/fb/libfbclient.so"},
        FileCase{"CommentsBlanksAndUnknownKeys",
                 "# site\n\n; companies\n  \nother = 1\nno equals sign\nuser_name=ana\n",
                 kDefaultDb, "ana", "", ""},
        FileCase{"TrimmedAndQuoted",
                 "  user_name   =   \"  con blancos \"  \r\npassword=\"a=b;c\"\r\n", kDefaultDb,
                 "  con blancos ", "a=b;c", ""},
        FileCase{"BackslashesArePlain", "companies_database = d:\\tilvar\\new\\empresas.gdb\n",
                 "d:\\tilvar\\new\\empresas.gdb", "sysdba", "", ""},
        FileCase{"LastValueHolds", "user_name = a\nuser_name = b\n", kDefaultDb, "b", "", ""},
        FileCase{"EmptyFile", "", kDefaultDb, "sysdba", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SiteSettingsTest, PasswordOfAFileOthersMayReadIsRefused) {
  for (const mode_t mode : {0644, 0640, 0604, 0660}) {
    const SiteSettings settings =
        SiteSettings::LoadFile(Write("s.ini", "password = clave\n", mode));
    EXPECT_EQ(settings.password, "") << std::oct << mode;
    ASSERT_TRUE(settings.passwordRefusal) << std::oct << mode;
    EXPECT_EQ(*settings.passwordRefusal, "otros usuarios pueden leer el archivo");
    EXPECT_EQ(settings.userName, "sysdba");
  }
  const SiteSettings own = SiteSettings::LoadFile(Write("s.ini", "password = clave\n", 0400));
  EXPECT_EQ(own.password, "clave");
  EXPECT_FALSE(own.passwordRefusal);
}

TEST_F(SiteSettingsTest, PasswordOfAFileOfAnotherOwnerIsRefused) {
  const std::string path = Write("s.ini", "password = clave\nuser_name = ana\n");
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  const SiteSettings settings = SiteSettings::LoadFile(path);
  EXPECT_EQ(settings.password, "");
  ASSERT_TRUE(settings.passwordRefusal);
  EXPECT_EQ(*settings.passwordRefusal, "el archivo pertenece a otro usuario");
  EXPECT_EQ(settings.userName, "ana");
}

TEST_F(SiteSettingsTest, EnvironmentPasswordIsTakenInstead) {
  const std::string open = Write("open.ini", "password = del-archivo\n", 0644);
  const std::string own = Write("own.ini", "password = del-archivo\n", 0600);
  ScopedEnv password("ISC_PASSWORD", "del-entorno");
  EXPECT_EQ(SiteSettings::Load(own, "").password, "del-entorno");
  EXPECT_EQ(SiteSettings::Load(open, "").password, "del-entorno");
  EXPECT_EQ(SiteSettings::Load(dir_ + "/none.ini", "").password, "del-entorno");
}

}  // namespace
