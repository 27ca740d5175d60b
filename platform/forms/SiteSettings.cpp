/*
 * Finds one settings file, the operator's own or else the site's, reads its "key = value" lines
 * and words what went wrong as notices for the operator. Load tries the two places through
 * LoadFile, which has OpenTrusted walk the path, then ReadAll fetch the bytes, and parses them
 * itself. The steps share one SiteSettings: a non-empty fileRead means that a file was found, even
 * one refused, and the fields beside it say why it was refused. Notices turns those fields into
 * text later and touches no file. The judgements rest on the effective user, so they hold for the
 * user the process ran as when it loaded.
 */
#include "SiteSettings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string_view>
#include <utility>

#include "core/LegacyText.h"

namespace forms {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

// Takes off one pair of quotes. LoadFile trims before calling this, so blanks inside the quotes
// survive: `" a "` gives ` a `. A lone quote is shorter than two bytes and stays.
std::string_view Unquote(std::string_view s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

// A descriptor owned.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) noexcept : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  // The swap hands the old descriptor to the source, whose destructor closes it.
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }

 private:
  int fd_;
};

constexpr int kMaxLinks = 40;  // the kernel's own bound on links in one name

std::string UserName(uid_t uid) {
  // getpwuid answers from storage that its next call may overwrite, so the name is copied out at
  // once. A user without an entry is given by number, such as "1001".
  const passwd* entry = ::getpwuid(uid);
  return entry != nullptr && entry->pw_name != nullptr ? entry->pw_name : std::to_string(uid);
}

// Owned by the operator or root, and no one else may change it: others may write a folder only
// when it is sticky (as /tmp), so that they cannot replace what they do not own. The first fault
// found is kept.
void Judge(const struct stat& info, const std::string& place, SiteSettings& settings) {
  if (settings.ownedByOther || settings.writableByOthers) return;
  // A folder of mode 1777 passes, since its sticky bit excuses the write bits; 0775 is recorded,
  // and so is a regular file of mode 0664.
  if (info.st_uid != ::geteuid() && info.st_uid != 0) {
    settings.ownedByOther = SiteSettings::ForeignOwner{place, UserName(info.st_uid)};
  } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
             !(S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0)) {
    settings.writableByOthers = place;
  }
}

// A regular file gets here only after failing the size test in OpenTrusted, hence kTooLarge. Links
// are dealt with before the call, so what remains is a character or block device.
SiteSettings::NotAFile KindOf(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return SiteSettings::NotAFile::kFolder;
  if (S_ISFIFO(info.st_mode)) return SiteSettings::NotAFile::kFifo;
  if (S_ISSOCK(info.st_mode)) return SiteSettings::NotAFile::kSocket;
  if (S_ISREG(info.st_mode)) return SiteSettings::NotAFile::kTooLarge;
  return SiteSettings::NotAFile::kDevice;
}

// The settings file at `path`, found by one walk from the root: each folder is opened (without
// following a link) from the descriptor of the one above, and judged on its own descriptor; a
// link is read from a folder already judged and its target walked in turn. Nothing is opened for
// reading but a regular file, so a FIFO or a device at the place is never waited on. Records in
// `settings` what was found; gives the file's descriptor, with `info` of it, only when it may be
// read.
Descriptor OpenTrusted(const std::string& path, SiteSettings& settings, struct stat& info) {
  struct Step {
    std::string name;
    bool ofLink;  // a part of a link's target: missing, the link dangles
  };
  std::deque<Step> steps;
  // Puts the parts of a name in front of those still waiting, so a link's target is walked before
  // the rest of the path. With "c" waiting, the target "a/./b" leaves a, b, c. Empty parts and "."
  // are dropped.
  const auto walkNext = [&steps](std::string_view name, bool ofLink) {
    std::vector<Step> parts;
    for (std::size_t at = 0; at < name.size();) {
      const std::size_t end = std::min(name.find('/', at), name.size());
      const std::string_view part = name.substr(at, end - at);
      if (!part.empty() && part != ".") parts.push_back({std::string(part), ofLink});
      at = end + 1;
    }
    // Inserted as one block, because pushing the parts to the front one by one would reverse them.
    steps.insert(steps.begin(), parts.begin(), parts.end());
  };
  std::vector<std::pair<Descriptor, std::string>> folders;  // the root first
  const auto fromRoot = [&folders, &settings] {
    folders.clear();
    Descriptor root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat rootInfo {};
    if (root && ::fstat(root.get(), &rootInfo) == 0) Judge(rootInfo, "/", settings);
    // Added even when the open failed, because the walk relies on folders.back(); the next openat
    // then fails on the descriptor -1. The root's name is empty so that places read "/etc" and not
    // "//etc".
    folders.emplace_back(std::move(root), "");
  };
  std::error_code ignored;
  // absolute does not resolve "..", which leaves it to the walk, where it is applied after the
  // links before it have been followed.
  walkNext(std::filesystem::absolute(path, ignored).string(), false);
  fromRoot();
  // Ends the walk for a name that exists but will not be read. Setting fileRead keeps Load from
  // going on to the site file and lets Notices speak. An owner or mode already recorded takes
  // precedence over `what`, so one reason is given.
  const auto found = [&settings, &path](std::optional<SiteSettings::NotAFile> what) {
    settings.fileRead = path;
    if (!settings.ownedByOther && !settings.writableByOthers) settings.notAFile = what;
    return Descriptor();
  };
  for (int links = 0; !steps.empty();) {
    const Step step = std::move(steps.front());
    steps.pop_front();
    // Going up drops the last folder instead of opening "..", so the walk resumes from a
    // descriptor it already judged. At the root ".." changes nothing.
    if (step.name == "..") {
      if (folders.size() > 1) folders.pop_back();
      continue;
    }
    const int folder = folders.back().first.get();
    const std::string place = folders.back().second + "/" + step.name;
    // O_PATH with O_NOFOLLOW gives the entry itself, even a link, without opening its contents, so
    // fstat describes exactly what stands there.
    Descriptor entry(::openat(folder, step.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat entryInfo {};
    // A name missing from the path itself leaves fileRead empty, and the file counts as absent.
    // Missing from a link's target, it is reported, since somebody did put a link there. Other
    // failures count as absent too.
    if (!entry || ::fstat(entry.get(), &entryInfo) != 0) {
      if (errno == ENOENT && step.ofLink) return found(SiteSettings::NotAFile::kDanglingLink);
      return Descriptor();
    }
    if (S_ISLNK(entryInfo.st_mode)) {
      // The count runs over the whole walk, not per folder. A link to itself is followed 40 times
      // and ends the walk at the 41st meeting.
      if (++links > kMaxLinks) return found(SiteSettings::NotAFile::kLinkLoop);
      std::string target(PATH_MAX, '\0');
      const ssize_t size = ::readlinkat(folder, step.name.c_str(), target.data(), target.size());
      if (size <= 0) return Descriptor();
      target.resize(static_cast<std::size_t>(size));
      // An absolute target starts again at the root; a relative one goes on from the folder
      // holding the link, which is still the last in `folders`. This must follow readlinkat,
      // because fromRoot closes the descriptor that `folder` stands for.
      if (target.front() == '/') fromRoot();
      walkNext(target, true);
      continue;
    }
    // With steps left the entry has to be a folder. The descriptor judged here is the one the next
    // openat starts from, so renaming the folder meanwhile cannot put another in its place.
    if (!steps.empty()) {
      if (!S_ISDIR(entryInfo.st_mode)) return Descriptor();
      Judge(entryInfo, place, settings);
      folders.emplace_back(std::move(entry), place);
      continue;
    }
    if (!S_ISREG(entryInfo.st_mode)) return found(KindOf(entryInfo));
    // Tested only now, once the file is known to exist, so that a folder's state brings no notice
    // about a file that is not there.
    if (settings.ownedByOther || settings.writableByOthers) return found(std::nullopt);
    // The name may stand for another entry by now, so the new descriptor is examined and judged
    // afresh. O_NOFOLLOW makes a link fail here, and O_NONBLOCK keeps a FIFO from holding up the
    // open.
    Descriptor file(::openat(folder, step.name.c_str(),
                             O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!file || ::fstat(file.get(), &info) != 0) return Descriptor();
    Judge(info, place, settings);
    if (!S_ISREG(info.st_mode) || info.st_size > SiteSettings::kMaxFileSize) {
      return found(KindOf(info));
    }
    if (settings.ownedByOther || settings.writableByOthers) return found(std::nullopt);
    settings.fileRead = path;
    return file;
  }
  return found(SiteSettings::NotAFile::kFolder);  // the name ends in a folder ("/", "x/..")
}

// The rest of the file, up to one byte over the largest size taken.
bool ReadAll(const Descriptor& file, std::string& text) {
  char buffer[4096];
  // The size seen by fstat may be outdated if the file is growing. Reading stops once the text has
  // passed the limit, which LoadFile then detects; the last append may overshoot by up to one
  // buffer.
  while (text.size() <= static_cast<std::size_t>(SiteSettings::kMaxFileSize)) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// Stricter than Judge: a file of root's is refused unless the program runs as root, and so is any
// permission for group or others. Mode 0640 leaves 040 under the mask and is refused; 0600 leaves
// 0.
std::optional<std::string> RefusePassword(const struct stat& info) {
  if (info.st_uid != ::geteuid()) return "el archivo pertenece a otro usuario";
  if ((info.st_mode & 077) != 0) return "otros usuarios pueden leer el archivo";
  return std::nullopt;
}

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 characters stay intact.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// An empty HOME counts as unset. The result is empty when the user database has no answer either,
// which MendingOwner checks for.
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

// The two files are not merged: the site file is tried only when the user's counts as absent. A
// user file that was refused still sets fileRead and so keeps the site file out.
SiteSettings SiteSettings::Load(const std::string& userFile, const std::string& siteFile) {
  SiteSettings settings = LoadFile(userFile);
  if (settings.fileRead.empty()) settings = LoadFile(siteFile);
  // The environment wins over the file's password. A refusal recorded for the file's password
  // stays, and its notice with it.
  const char* password = std::getenv("ISC_PASSWORD");
  if (password != nullptr && *password != '\0') settings.password = password;
  return settings;
}

SiteSettings SiteSettings::LoadFile(const std::string& path) {
  SiteSettings settings;
  if (path.empty()) return settings;
  std::string text;
  struct stat info {};
  const Descriptor file = OpenTrusted(path, settings, info);
  // Discards what Judge recorded about folders on the way to a file that was not found.
  if (settings.fileRead.empty()) return SiteSettings();
  if (!file || !ReadAll(file, text)) return settings;
  if (text.size() > static_cast<std::size_t>(kMaxFileSize)) {
    settings.notAFile = NotAFile::kTooLarge;
    return settings;
  }

  std::string_view rest = text;
  // Windows editors begin a UTF-8 file with a byte-order mark.
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
  while (!rest.empty()) {
    // A CR alone ends a line as in files of old Mac editors; CR LF leaves an empty line between.
    const auto end = rest.find_first_of("\r\n");
    const std::string_view line = Trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // Section headings are skipped, so keys mean the same under any of them. Comments count only
    // at the start of a line: `user_name = x # y` gives the value "x # y".
    if (line.empty() || line.front() == '#' || line.front() == ';' || line.front() == '[') continue;
    // The first "=" divides the line, so a value may contain more of them.
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    // The spelling of the file is kept for the notice, while the lowered key is used for matching.
    // Unknown keys are therefore listed once per spelling: "Foo" and "foo" both appear.
    const std::string_view written = Trim(line.substr(0, equals));
    const std::string key = Lower(written);
    const std::string value(Unquote(Trim(line.substr(equals + 1))));
    // A repeated key replaces the earlier value, even with an empty one.
    if (key == "companies_database") {
      settings.companiesDatabase = value;
    } else if (key == "user_name") {
      settings.userName = value;
    } else if (key == "client_library") {
      settings.clientLibrary = value;
    } else if (key == "password") {
      // An empty password needs no protection and clears an earlier refusal. The refusal is
      // settled first because the next line depends on it: a refused password is not kept.
      settings.passwordRefusal = value.empty() ? std::nullopt : RefusePassword(info);
      settings.password = settings.passwordRefusal ? std::string() : value;
    } else if (std::find(settings.unknownKeys.begin(), settings.unknownKeys.end(), written) ==
               settings.unknownKeys.end()) {
      settings.unknownKeys.emplace_back(written);
    }
  }
  return settings;
}

namespace {

// The program's own texts are Windows-1252 bytes; paths, user names and the file's own text are
// UTF-8, as Linux writes them.
QString OwnText(std::string_view text) {
  return QString::fromStdString(core::Windows1252ToUtf8(text));
}
QString Utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Only root can give a place away: one in the operator's home goes to the operator, any other
// to root.
std::string MendingOwner(const std::string& place) {
  const std::string home = HomeFolder();
  // The added "/" keeps a neighbour such as /home/op2 from passing as part of /home/op.
  const bool own = !home.empty() && (place == home || place.rfind(home + "/", 0) == 0);
  return own ? UserName(::geteuid()) : "root";
}

const char* WhatStands(SiteSettings::NotAFile what) {
  switch (what) {
    case SiteSettings::NotAFile::kFolder:
      return "en su lugar hay una carpeta";
    case SiteSettings::NotAFile::kFifo:
      // The literal is split because a hex escape takes in as many hex digits as follow, and the
      // "a" would become part of it.
      return "en su lugar hay una tuber\xED"
             "a con nombre (FIFO)";
    case SiteSettings::NotAFile::kDevice:
      return "en su lugar hay un dispositivo";
    case SiteSettings::NotAFile::kSocket:
      return "en su lugar hay un socket";
    case SiteSettings::NotAFile::kDanglingLink:
      return "en su lugar hay un enlace simb\xF3lico que no lleva a ning\xFAn archivo";
    case SiteSettings::NotAFile::kLinkLoop:
      return "en su lugar hay un enlace simb\xF3lico que no termina (un ciclo, o m\xE1s de 40 "
             "enlaces seguidos)";
    case SiteSettings::NotAFile::kTooLarge:
      break;
  }
  return "mide m\xE1s de 1 MiB, el l\xEDmite de un archivo de ajustes";
}

}  // namespace

// At most one of the first three reasons is set, as Judge keeps a single finding and notAFile is
// set only without one. Unknown keys and a refused password come from parsing, so they appear only
// for a file that was read, possibly together.
QStringList SiteSettings::Notices() const {
  QStringList notices;
  if (fileRead.empty()) return notices;
  const QString file = Utf8(fileRead);
  if (ownedByOther) {
    // Ends in a blank because the texts put the place right after it, as in "chown root /etc". The
    // texts and values go to one arg call, which replaces in a single pass, so a "%2" inside a
    // path is left alone.
    const QString mend = Utf8("chown " + MendingOwner(ownedByOther->place) + " ");
    notices.push_back(
        ownedByOther->place == fileRead
            ? OwnText(
                  "El archivo %1 no se usa: pertenece al usuario %2. Debe ser de su usuario o de "
                  "root (%3%1); mientras tanto el programa usa los valores predeterminados.")
                  .arg(file, Utf8(ownedByOther->owner), mend)
            : OwnText(
                  "El archivo %1 no se usa: la carpeta %2, que lo contiene, pertenece al usuario "
                  "%3. Debe ser de su usuario o de root (%4%2); mientras tanto el programa usa "
                  "los valores predeterminados.")
                  .arg(file, Utf8(ownedByOther->place), Utf8(ownedByOther->owner), mend));
  }
  if (writableByOthers) {
    notices.push_back(
        *writableByOthers == fileRead
            ? OwnText("El archivo %1 no se usa: otros usuarios pueden modificarlo. Solo su "
                      "propietario debe poder modificarlo (chmod go-w %1); mientras tanto el "
                      "programa usa los valores predeterminados.")
                  .arg(file)
            : OwnText(
                  "El archivo %1 no se usa: otros usuarios pueden escribir en la carpeta %2, que "
                  "lo contiene. Solo su propietario debe poder escribir en ella (chmod go-w %2); "
                  "mientras tanto el programa usa los valores predeterminados.")
                  .arg(file, Utf8(*writableByOthers)));
  }
  if (notAFile) {
    notices.push_back(OwnText("El archivo %1 no se usa: %2; el programa usa los valores "
                              "predeterminados.")
                          .arg(file, OwnText(WhatStands(*notAFile))));
  }
  if (!unknownKeys.empty()) {
    QStringList keys;
    for (const std::string& key : unknownKeys) keys.push_back(Utf8(key));
    notices.push_back(OwnText("El archivo %1 nombra ajustes que el programa no conoce: %2. Se usan "
                              "solo los que conoce.")
                          .arg(file, keys.join(QStringLiteral(", "))));
  }
  if (passwordRefusal) {
    notices.push_back(OwnText("La clave del archivo %1 no se usa: %2. El archivo debe ser de su "
                              "usuario y solo este debe poder leerlo (chmod 600 %1).")
                          .arg(file, OwnText(*passwordRefusal)));
  }
  return notices;
}

}  // namespace forms
