#pragma once
// The site's settings: where the companies database is, who logs in, which client library.

#include <optional>
#include <string>
#include <vector>

namespace forms {

struct SiteSettings {
  std::string companiesDatabase = "c:\\tilvar\\contabilidad\\empresas.gdb";
  std::string userName = "sysdba";
  std::string password;       // never shown, logged or put into a failure text
  std::string clientLibrary;  // empty: libfbclient.so.2 on the library path
  std::string fileRead;       // the settings file found (read, or refused), empty when none
  // Set when the file held a password that was ignored because others may read the file, or
  // because it belongs to another user: why, in Spanish.
  std::optional<std::string> passwordRefusal;
  // Set when the file was not read at all because others than its owner may change it, or the
  // folder that holds it: the path they may write (the file or a folder above it).
  std::optional<std::string> writableByOthers;
  // Keys of the file the program does not know, each once, as written.
  std::vector<std::string> unknownKeys;

  // What the operator must be told about the file before the window opens, in Spanish: a
  // refused file, unknown keys, a password not taken. Never holds the password.
  std::vector<std::string> Notices() const;

  // Reads $XDG_CONFIG_HOME/velmarotindeca/velmarotindeca.ini (default ~/.config), else
  // /etc/xdg/velmarotindeca/velmarotindeca.ini; ISC_PASSWORD in the environment supplies the
  // password instead. A missing file leaves the defaults.
  static SiteSettings Load();
  // As Load, with the two places given: the first file that can be read, then ISC_PASSWORD.
  static SiteSettings Load(const std::string& userFile, const std::string& siteFile);
  // One file, or the defaults when it cannot be read or others may change it; the environment
  // is not consulted. A leading UTF-8 byte-order mark is skipped; keys match without regard to
  // case.
  static SiteSettings LoadFile(const std::string& path);

  // The operator's own settings file, from XDG_CONFIG_HOME or the home folder.
  static std::string UserFile();
  static constexpr const char* kSiteFile = "/etc/xdg/velmarotindeca/velmarotindeca.ini";
};

}  // namespace forms
