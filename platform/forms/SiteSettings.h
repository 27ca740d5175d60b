#pragma once
// The site's settings: where the companies database is, who logs in, which client library.

#include <QStringList>
#include <optional>
#include <string>
#include <vector>

namespace forms {

struct SiteSettings {
  // What stands at the file's place when it is not a regular file of at most kMaxFileSize bytes.
  enum class NotAFile { kFolder, kFifo, kDevice, kSocket, kDanglingLink, kLinkLoop, kTooLarge };
  // A place (the file or a folder above it) that belongs to a user other than the operator and
  // root, and that user's name.
  struct ForeignOwner {
    std::string place;
    std::string owner;
    bool operator==(const ForeignOwner&) const = default;
  };
  static constexpr long kMaxFileSize = 1 << 20;

  std::string companiesDatabase = "c:\\tilvar\\contabilidad\\empresas.gdb";
  std::string userName = "sysdba";
  std::string password;       // never shown, logged or put into a failure text
  std::string clientLibrary;  // empty: libfbclient.so.2 on the library path
  std::string fileRead;       // the settings file found (read or not), empty when none
  // Set when the file held a password that was ignored because others may read the file, or
  // because it belongs to another user: why, in Spanish.
  std::optional<std::string> passwordRefusal;
  // Set when the file was not read at all because others than its owner may change it, or the
  // folder that holds it: the path they may write (the file or a folder above it).
  std::optional<std::string> writableByOthers;
  // Set when the file was not read at all because it, or a folder above it, belongs to another.
  std::optional<ForeignOwner> ownedByOther;
  // Set when the file was not read because something else stands at its place.
  std::optional<NotAFile> notAFile;
  // Keys of the file the program does not know, each once, as written.
  std::vector<std::string> unknownKeys;

  // What the operator must be told about the file before the window opens, in Spanish and
  // decoded for showing: a refused file, what stands in its place, unknown keys, a password not
  // taken. Never holds the password.
  QStringList Notices() const;

  // Reads $XDG_CONFIG_HOME/velmarotindeca/velmarotindeca.ini (default ~/.config), else
  // /etc/xdg/velmarotindeca/velmarotindeca.ini; ISC_PASSWORD in the environment supplies the
  // password instead. A missing file leaves the defaults.
  static SiteSettings Load();
  // As Load, with the two places given: the first file found, then ISC_PASSWORD.
  static SiteSettings Load(const std::string& userFile, const std::string& siteFile);
  // One file, or the defaults when it is not there, is refused or is not a file; the environment
  // is not consulted. A leading UTF-8 byte-order mark is skipped; keys match without regard to
  // case; CR, LF and CR LF end a line.
  static SiteSettings LoadFile(const std::string& path);

  // The operator's own settings file, from XDG_CONFIG_HOME or the home folder.
  static std::string UserFile();
  static constexpr const char* kSiteFile = "/etc/xdg/velmarotindeca/velmarotindeca.ini";
};

}  // namespace forms
