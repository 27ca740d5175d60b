#include "SiteSettings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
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
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

// The whole file through one descriptor, so the permissions checked are those of what was read.
bool ReadFile(const std::string& path, std::string& text, struct stat& info) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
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
  if ((info.st_mode & 077) != 0) return "otros usuarios pueden leer el archivo";
  return std::nullopt;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  const passwd* entry = ::getpwuid(::getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

}  // namespace

std::string SiteSettings::UserFile() {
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
  if (settings.fileRead.empty()) settings = LoadFile(siteFile);
  const char* password = std::getenv("ISC_PASSWORD");
  if (password != nullptr && *password != '\0') settings.password = password;
  return settings;
}

SiteSettings SiteSettings::LoadFile(const std::string& path) {
  SiteSettings settings;
  std::string text;
  struct stat info {};
  if (!ReadFile(path, text, info)) return settings;
  settings.fileRead = path;

  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = Trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';' || line.front() == '[') continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, equals));
    const std::string value(Unquote(Trim(line.substr(equals + 1))));
    if (key == "companies_database") {
      settings.companiesDatabase = value;
    } else if (key == "user_name") {
      settings.userName = value;
    } else if (key == "client_library") {
      settings.clientLibrary = value;
    } else if (key == "password") {
      settings.passwordRefusal = value.empty() ? std::nullopt : RefusePassword(info);
      settings.password = settings.passwordRefusal ? std::string() : value;
    }
  }
  return settings;
}

}  // namespace forms
