#pragma once
// The site's settings: where the companies database is, who logs in, which client library.

#include <optional>
#include <string>

namespace forms {

struct SiteSettings {
  std::string companiesDatabase = "c:\\tilvar\\contabilidad\\empresas.gdb";
  std::string userName = "sysdba";
  std::string password;       // never shown, logged or put into a failure text
  std::string clientLibrary;  // empty: libfbclient.so.2 on the library path
  std::string fileRead;       // the settings file read, empty when none
  // Set when the file held a password that was ignored because others may read the file, or
  // because it belongs to another user: why, in Spanish.
  std::optional<std::string> passwordRefusal;

  // Reads $XDG_CONFIG_HOME/velmarotindeca/velmarotindeca.ini (default ~/.config), else
  // /etc/xdg/velmarotindeca/velmarotindeca.ini; ISC_PASSWORD in the environment supplies the
  // password instead. A missing file leaves the defaults.
  static SiteSettings Load();
  // As Load, with the two places given: the first file that can be read, then ISC_PASSWORD.
  static SiteSettings Load(const std::string& userFile, const std::string& siteFile);
  // One file, or the defaults when it cannot be read; the environment is not consulted.
  static SiteSettings LoadFile(const std::string& path);

  // The operator's own settings file, from XDG_CONFIG_HOME or the home folder.
  static std::string UserFile();
  static constexpr const char* kSiteFile = "/etc/xdg/velmarotindeca/velmarotindeca.ini";
};

}  // namespace forms
