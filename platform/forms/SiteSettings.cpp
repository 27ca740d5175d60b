/*
 * Finds the settings file, decides whether it may be used, and reads its key=value lines over
 * built-in defaults. Load tries the user's file, then the site's, and lets ISC_PASSWORD replace
 * the password last. LoadFile reads the text together with the file's permissions, gives the
 * defaults back when it finds the file or a folder above it writable by others, and withholds the
 * password alone when the file's owner or mode is wrong. Notices turns what was recorded on the
 * way into Spanish messages.
 */
#include "SiteSettings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace forms {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

std::string_view Unquote(std::string_view s) {
  // Takes off one pair of quotes at most; a lone quote mark stays. The caller trims first, so
  // blanks inside the quotes are kept.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

// The whole file through one descriptor, so the permissions checked are those of what was read.
bool ReadFile(const std::string& path, std::string& text, struct stat& info) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Only a regular file is read; a folder or a pipe counts as unreadable.
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  char buffer[4096];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) ok = false;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ok;
}

std::optional<std::string> RefusePassword(const struct stat& info) {
  if (info.st_uid != ::geteuid()) return "el archivo pertenece a otro usuario";
  // Any permission bit for group or others refuses the password: 0640 & 077 is 040, while 0600
  // leaves 0.
  if ((info.st_mode & 077) != 0) return "otros usuarios pueden leer el archivo";
  return std::nullopt;
}

bool WritableByOthers(const struct stat& info) {
  return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The first of the file and the folders above it that a user other than its owner or root may
// write, or nothing. A folder with the sticky bit (as /tmp) lets others add entries but not
// replace those they do not own. Folders are followed both as named and as links resolve.
std::optional<std::string> WritablePlace(const std::string& path, const struct stat& file) {
  if (WritableByOthers(file)) return path;
  std::error_code error;
  const std::filesystem::path named = std::filesystem::absolute(path, error);
  const std::filesystem::path resolved = std::filesystem::canonical(path, error);
  for (std::filesystem::path folder : {named, resolved}) {
    // For /etc/xdg/a.ini this looks at /etc/xdg, /etc and /, then stops, as the root has no
    // relative part left.
    while (folder.has_relative_path()) {
      folder = folder.parent_path();
      struct stat info {};
      if (::stat(folder.c_str(), &info) == 0 && WritableByOthers(info) &&
          (info.st_mode & S_ISVTX) == 0) {
        return folder.string();
      }
    }
  }
  return std::nullopt;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    // Only ASCII letters change, whatever the locale; the bytes of other UTF-8 characters pass
    // through.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  const passwd* entry = ::getpwuid(::getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

}  // namespace

std::string SiteSettings::UserFile() {
  // An empty variable counts as unset, here as for HOME.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string folder =
      config != nullptr && *config != '\0' ? std::string(config) : HomeFolder() + "/.config";
  return folder + "/velmarotindeca/velmarotindeca.ini";
}

SiteSettings SiteSettings::Load() {
  return Load(UserFile(), kSiteFile);
}

SiteSettings SiteSettings::Load(const std::string& userFile, const std::string& siteFile) {
  SiteSettings settings = LoadFile(userFile);
  // fileRead is also set for a file that was found but refused, so a refused user file does not
  // fall back to the site's.
  if (settings.fileRead.empty()) settings = LoadFile(siteFile);
  const char* password = std::getenv("ISC_PASSWORD");
  // An empty ISC_PASSWORD leaves the file's password in force.
  if (password != nullptr && *password != '\0') settings.password = password;
  return settings;
}

SiteSettings SiteSettings::LoadFile(const std::string& path) {
  SiteSettings settings;
  std::string text;
  struct stat info {};
  if (!ReadFile(path, text, info)) return settings;
  // Recorded before the check, because Notices stays silent without it.
  settings.fileRead = path;
  settings.writableByOthers = WritablePlace(path, info);
  if (settings.writableByOthers) return settings;

  std::string_view rest = text;
  // Windows editors begin a UTF-8 file with a byte-order mark.
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = Trim(rest.substr(0, end));
    // A last line without a line break empties rest, which ends the loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // Section headings are skipped like comments, so a key counts under any heading.
    if (line.empty() || line.front() == '#' || line.front() == ';' || line.front() == '[') continue;
    // Only the first '=' splits: User_Name = " x=1 " gives the key user_name and the value " x=1
    // ", blanks included.
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view written = Trim(line.substr(0, equals));
    const std::string key = Lower(written);
    const std::string value(Unquote(Trim(line.substr(equals + 1))));
    // A known key given twice keeps its last value, and an empty value replaces the default.
    if (key == "companies_database") {
      settings.companiesDatabase = value;
    } else if (key == "user_name") {
      settings.userName = value;
    } else if (key == "client_library") {
      settings.clientLibrary = value;
    } else if (key == "password") {
      // A later password line replaces the refusal as well as the value; an empty one has nothing
      // to protect and is not refused.
      settings.passwordRefusal = value.empty() ? std::nullopt : RefusePassword(info);
      settings.password = settings.passwordRefusal ? std::string() : value;
    } else if (std::find(settings.unknownKeys.begin(), settings.unknownKeys.end(), written) ==
               settings.unknownKeys.end()) {
      // Compared as written, so Foo and foo are listed separately.
      settings.unknownKeys.emplace_back(written);
    }
  }
  return settings;
}

std::vector<std::string> SiteSettings::Notices() const {
  std::vector<std::string> notices;
  if (fileRead.empty()) return notices;
  if (writableByOthers) {
    // A path other than the file's own is one of the folders above it, which changes the wording.
    const bool folder = *writableByOthers != fileRead;
    notices.push_back("El archivo " + fileRead + " no se usa: otros usuarios pueden " +
                      (folder ? "escribir en la carpeta " + *writableByOthers + ", que lo contiene"
                              : std::string("modificarlo")) +
                      ". Solo su propietario debe poder " +
                      (folder ? "escribir en ella" : "modificarlo") + " (chmod go-w " +
                      *writableByOthers +
                      "); mientras tanto el programa usa los valores predeterminados.");
  }
  if (!unknownKeys.empty()) {
    std::string keys;
    for (const std::string& key : unknownKeys) keys += (keys.empty() ? "" : ", ") + key;
    notices.push_back("El archivo " + fileRead + " nombra ajustes que el programa no conoce: " +
                      keys + ". Se usan solo los que conoce.");
  }
  if (passwordRefusal) {
    notices.push_back("La clave del archivo " + fileRead + " no se usa: " + *passwordRefusal +
                      ". El archivo debe ser de su usuario y solo este debe poder leerlo (chmod "
                      "600 " +
                      fileRead + ").");
  }
  return notices;
}

}  // namespace forms
