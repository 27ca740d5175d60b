#pragma once
// The operating system's local date and time formats as plain data, handed over by the platform
// at start-up, and the reading of a text by them. Patterns use Qt's letters (d dd ddd dddd M MM
// MMM MMMM yy yyyy h hh H HH m mm s ss z zzz AP ap A a, 'quoted' literals); every text is in the
// legacy 8-bit code page, as the values are.

#include <array>
#include <string>
#include <string_view>

namespace core {

struct LocalFormats {
  std::string shortDate;  // "d/M/yy"
  std::string shortTime;  // "h:mm AP"
  std::string amText;
  std::string pmText;
  std::array<std::string, 12> monthNames;  // January first
  std::array<std::string, 12> shortMonthNames;
  std::array<std::string, 7> dayNames;  // Monday first
  std::array<std::string, 7> shortDayNames;
};

// Replaces the formats in force; until the first call there are none, and no text reads by them.
void SetLocalFormats(LocalFormats formats);

// A date and a time of day as a text gave them, before any check against the calendar.
struct CivilDateTime {
  bool hasDate = false;
  bool hasTime = false;
  int year = 0;
  unsigned month = 0;
  unsigned day = 0;
  unsigned hour = 0;  // 0 to 23 once read
  unsigned minute = 0;
  unsigned second = 0;
  unsigned fraction = 0;  // ten-thousandths of a second
};

// Reads `text` in the formats in force: a short date, a short time, or a short date, blanks and a
// short time. Numbers may drop their leading zeros, names compare without regard to case, a blank
// of the pattern stands for one or more, and a year of one or two digits is the one ending so in
// the hundred years from 50 years ago. False when the text is none of these.
bool ReadLocalDateTime(std::string_view text, CivilDateTime& out);

}  // namespace core
