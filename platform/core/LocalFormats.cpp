/*
 * Reads a typed date, time or both by the installed locale patterns. ReadLocalDateTime trims the
 * text and tries the date pattern, alone or followed by blanks and a time, and then the time
 * pattern alone. Match walks a pattern while the Take helpers remove what they accept from the
 * front of the view, so whatever remains shows whether the whole text was used. The patterns and
 * names live in one shared object, which SetLocalFormats must fill before reading can succeed.
 */
#include "LocalFormats.h"

#include <chrono>
#include <cstddef>
#include <utility>

namespace core {
namespace {

// Created empty on first use. No lock guards it, so the formats must not be replaced while another
// thread reads.
LocalFormats& Formats() {
  static LocalFormats formats;
  return formats;
}

constexpr unsigned char kNoBreakSpace = 0xA0;

// Lower case of ASCII and of the Latin-1 letters of Windows-1252; the no-break space that the
// locales put in "a. m." is a blank as typed.
unsigned char Lower(unsigned char c) noexcept {
  // Accented capitals lie 32 below their small letters, as 0xD1 and 0xF1 do; 0xD7 is the
  // multiplication sign and has no small form.
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c == kNoBreakSpace) return ' ';
  return c;
}

bool IsBlank(char c) noexcept {
  return c == ' ' || static_cast<unsigned char>(c) == kNoBreakSpace;
}

// Takes the word only when all of it matches; otherwise the text is untouched and another word can
// be tried. An empty word never matches, so an AM/PM text that is not set cannot be taken as read.
bool TakeNoCase(std::string_view& text, std::string_view word) noexcept {
  if (word.empty() || text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (Lower(static_cast<unsigned char>(text[i])) != Lower(static_cast<unsigned char>(word[i])))
      return false;
  }
  text.remove_prefix(word.size());
  return true;
}

// The longest of the names that the text begins with; its index, or -1.
template <std::size_t N>
int TakeName(std::string_view& text, const std::array<std::string, N>& longNames,
             const std::array<std::string, N>& shortNames) {
  // The longest match wins, since a short "mar" taken from "marzo" would leave "zo" behind and
  // fail the rest of the pattern. Each attempt works on a copy, and the text is shortened once at
  // the end.
  int found = -1;
  std::size_t length = 0;
  for (const auto* names : {&longNames, &shortNames}) {
    for (std::size_t i = 0; i < N; ++i) {
      std::string_view rest = text;
      if ((*names)[i].size() > length && TakeNoCase(rest, (*names)[i])) {
        found = static_cast<int>(i);
        length = (*names)[i].size();
      }
    }
  }
  if (found >= 0) text.remove_prefix(length);
  return found;
}

// One to `most` digits; gives how many were read (0: none, and nothing is taken).
std::size_t TakeDigits(std::string_view& text, std::size_t most, unsigned& value) noexcept {
  // Stops at `most` even if digits follow: "123" with a limit of 2 gives 12 and leaves "3".
  std::size_t n = 0;
  value = 0;
  while (n < most && n < text.size() && text[n] >= '0' && text[n] <= '9') {
    value = value * 10 + static_cast<unsigned>(text[n] - '0');
    ++n;
  }
  text.remove_prefix(n);
  return n;
}

bool TakeBlanks(std::string_view& text) noexcept {
  std::size_t n = 0;
  while (n < text.size() && IsBlank(text[n])) ++n;
  text.remove_prefix(n);
  return n > 0;
}

// A year of one or two digits: the one ending so in the hundred years from 50 years ago.
int WindowedYear(unsigned twoDigits) {
  using namespace std::chrono;
  const int now = static_cast<int>(year_month_day(floor<days>(system_clock::now())).year());
  // With a current year of 2025 the base is 1975: 80 gives 1980, while 30 gives 1930, which lies
  // before the base and moves to 2030.
  const int base = now - 50;
  int year = base / 100 * 100 + static_cast<int>(twoDigits);
  if (year < base) year += 100;
  return year;
}

// The AM/PM flags are kept apart from the hour because a pattern may place the marker before it;
// ReadTime combines them once everything is read.
struct Reading {
  CivilDateTime& out;
  bool dayPeriod = false;  // an AM/PM text was read
  bool afternoon = false;
};

// Reads the text from its start by `pattern`; the text keeps what follows.
bool Match(std::string_view pattern, std::string_view& text, Reading& r) {
  // Checks shape only: digit counts are limited, but day, month, hour and the rest are not
  // compared with a calendar or clock here. On failure the text and the fields may be partly
  // consumed or filled, so callers pass copies.
  const LocalFormats& f = Formats();
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    std::size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    unsigned value = 0;
    switch (c) {
      case '\'': {
        // 'text' is literal; '' inside or alone is one quote.
        if (run >= 2 && run % 2 == 0) {
          // An even run of quotes stands for half as many literal ones: two in the pattern require
          // one in the text.
          for (std::size_t q = 0; q < run / 2; ++q) {
            if (!TakeNoCase(text, "'")) return false;
          }
          i += run;
          break;
        }
        std::size_t end = i + 1;
        std::string literal;
        while (end < pattern.size()) {
          if (pattern[end] == '\'') {
            // A doubled quote inside a literal adds one quote to it and does not close it.
            if (end + 1 < pattern.size() && pattern[end + 1] == '\'') {
              literal += '\'';
              end += 2;
              continue;
            }
            break;
          }
          literal += pattern[end++];
        }
        if (!literal.empty() && !TakeNoCase(text, literal)) return false;
        i = end + 1;
        break;
      }
      case ' ':
        // Any number of blanks in the text satisfies a run of spaces in the pattern, but at least
        // one is needed.
        if (!TakeBlanks(text)) return false;
        i += run;
        break;
      case 'd':
        if (run <= 2) {
          if (!TakeDigits(text, 2, r.out.day)) return false;
        } else if (TakeName(text, f.dayNames, f.shortDayNames) < 0) {
          return false;
        }
        i += run;
        break;
      case 'M':
        if (run <= 2) {
          if (!TakeDigits(text, 2, r.out.month)) return false;
        } else {
          const int month = TakeName(text, f.monthNames, f.shortMonthNames);
          if (month < 0) return false;
          r.out.month = static_cast<unsigned>(month) + 1;
        }
        i += run;
        break;
      case 'y': {
        const std::size_t digits = TakeDigits(text, 4, value);
        if (digits == 0) return false;
        // The digits typed decide, not the pattern's length: "24" under yyyy is still placed in
        // the hundred-year window.
        r.out.year = digits <= 2 ? WindowedYear(value) : static_cast<int>(value);
        i += run;
        break;
      }
      case 'h':
      case 'H':
        // Both letters store the hour as typed; the shift for AM/PM comes later in ReadTime.
        if (!TakeDigits(text, 2, r.out.hour)) return false;
        i += run;
        break;
      case 'm':
        if (!TakeDigits(text, 2, r.out.minute)) return false;
        i += run;
        break;
      case 's':
        if (!TakeDigits(text, 2, r.out.second)) return false;
        i += run;
        break;
      case 'z': {
        // Digits after the decimal point.
        const std::size_t digits = TakeDigits(text, 3, value);
        if (digits == 0) return false;
        // Scales the digits to ten-thousandths of a second: "5" becomes 5000 and "125" becomes
        // 1250.
        for (std::size_t k = digits; k < 4; ++k) value *= 10;
        r.out.fraction = value;
        i += run;
        break;
      }
      case 'A':
      case 'a':
        if (TakeNoCase(text, f.amText)) {
          r.afternoon = false;
        } else if (TakeNoCase(text, f.pmText)) {
          r.afternoon = true;
        } else {
          return false;
        }
        r.dayPeriod = true;
        i += 1;
        // The marker may be written AP or as a single A, so a following P belongs to it.
        if (i < pattern.size() && (pattern[i] == 'P' || pattern[i] == 'p')) ++i;
        break;
      case 't':
        return false;  // a time zone: not a value of these columns
      default:
        // Separators must match exactly and in the same number.
        for (std::size_t k = 0; k < run; ++k) {
          if (text.empty() || text.front() != c) return false;
          text.remove_prefix(1);
        }
        i += run;
        break;
    }
  }
  return true;
}

bool ReadTime(std::string_view text, CivilDateTime& out) {
  Reading r{out};
  // Text left over after the pattern is a failure, so "10:30x" is not read as 10:30.
  if (Formats().shortTime.empty() || !Match(Formats().shortTime, text, r) || !text.empty())
    return false;
  if (r.dayPeriod) {
    if (out.hour < 1 || out.hour > 12) return false;
    // The remainder turns 12 into 0 before the shift: 12 AM is 0, 12 PM is 12 and 3 PM is 15.
    out.hour = out.hour % 12 + (r.afternoon ? 12 : 0);
  }
  out.hasTime = true;
  return true;
}

}  // namespace

void SetLocalFormats(LocalFormats formats) {
  Formats() = std::move(formats);
}

bool ReadLocalDateTime(std::string_view text, CivilDateTime& out) {
  TakeBlanks(text);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  const LocalFormats& f = Formats();
  if (!f.shortDate.empty()) {
    // Work goes into a local value, so `out` changes only on success and a half-read date is
    // discarded.
    CivilDateTime date;
    Reading r{date};
    std::string_view rest = text;
    if (Match(f.shortDate, rest, r)) {
      date.hasDate = true;
      if (rest.empty()) {
        out = date;
        return true;
      }
      // A blank is required between date and time, whatever the time pattern begins with.
      if (TakeBlanks(rest) && ReadTime(rest, date)) {
        out = date;
        return true;
      }
    }
  }
  // Starts from a fresh value and the whole trimmed text, so nothing from the failed date attempt
  // carries over.
  CivilDateTime time;
  if (!ReadTime(text, time)) return false;
  out = time;
  return true;
}

}  // namespace core
