/*
 * Converts between the client library's raw values and the text and numbers the program works
 * with. For results, DescribeColumn settles a column's type and character set, Decode turns a
 * value's bytes into a Datum, and FormatDatum, IntegerOf and FloatOf read that Datum. For
 * parameters, DescribeParam keeps what the database described and Encode sets up the XSQLVAR for
 * one value. An encoded variable may point straight into the ParamValue or into the slot's scratch
 * buffer, so both must stay in place and unchanged until the statement has run.
 */
#include "ibx/Values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/Exceptions.h"
#include "core/LegacyText.h"
#include "core/LocalFormats.h"
#include "ibx/Handles.h"

namespace ibx {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
constexpr int DaysFromCivil(int year, unsigned month, unsigned day) noexcept {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  year -= month <= 2;
  // Eras are 400 years, or 146,097 days. The adjustment makes the division round down for negative
  // years as well.
  const int era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(year - era * 400);
  // March counts as month 0 and February as 11. The formula (153 * m + 2) / 5 gives the days
  // before a month: 0 for March, 31 for April, 61 for May.
  const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int>(doe) - 719468;
}

struct Civil {
  int year;
  unsigned month;
  unsigned day;
};

// The inverse of DaysFromCivil, with the same March-based years; ToFirebird relies on the two
// agreeing.
constexpr Civil CivilFromDays(int z) noexcept {
  z += 719468;
  const int era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out leap days, so that the last day of a leap cycle stays in its year:
  // day 1460 gives (1460 - 1) / 365 = 3, not 4.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int>(yoe) + era * 400 + (month <= 2), month, day};
}

// Firebird counts dates in days from 1858-11-17, the Modified Julian Day epoch.
constexpr int kFirebirdDateBase = DaysFromCivil(1858, 11, 17);
// Floating-point dates count days from 1899-12-30, as the legacy platform's date-times do.
constexpr int kFloatDateBase = DaysFromCivil(1899, 12, 30);
constexpr unsigned kTimeUnitsPerDay = 24u * 3600u * ISC_TIME_SECONDS_PRECISION;

// Firebird's ids of the character sets read otherwise than as one byte per character in the
// legacy code page.
constexpr int kUnicodeFss = 3;
constexpr int kUtf8 = 4;
constexpr int kIso8859_1 = 21;
constexpr int kGb18030 = 69;

std::string Quoted(std::string_view text) {
  std::string out = "'";
  out += text;
  out += '\'';
  return out;
}

// Removes blanks only, not tabs or line ends; a text of nothing but blanks becomes empty.
std::string_view TrimBlanks(std::string_view text) noexcept {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// The whole text has to be a number, so "12a" fails. A leading plus is removed first because
// std::from_chars does not accept one.
template <class T>
bool ParseWhole(std::string_view text, T& value) noexcept {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// Powers up to 18 fit in 64 bits; an exponent of zero or less gives 1.
std::int64_t PowerOfTen(int exponent) noexcept {
  std::int64_t p = 1;
  while (exponent-- > 0) p *= 10;
  return p;
}

// Pads with zeros on the left but does not cut: 7 in width 2 gives "07", and a value wider than
// the width is written in full.
void AppendDigits(std::string& out, unsigned value, int width) {
  char digits[16];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;
  for (int pad = width - static_cast<int>(end - digits); pad > 0; --pad) out += '0';
  out.append(digits, end);
}

// Day 0 gives "1858-11-17"; earlier days are negative and work too.
std::string FormatDate(int firebirdDay) {
  const Civil c = CivilFromDays(firebirdDay + kFirebirdDateBase);
  std::string out;
  if (c.year < 0) out += '-';
  AppendDigits(out, static_cast<unsigned>(std::abs(c.year)), 4);
  out += '-';
  AppendDigits(out, c.month, 2);
  out += '-';
  AppendDigits(out, c.day, 2);
  return out;
}

// The fraction is left out when zero and otherwise has four digits, its leading zeros kept:
// 36,610,500 units are 3661 seconds and 500 units, written "01:01:01.0500".
std::string FormatTime(unsigned units) {
  const unsigned seconds = units / ISC_TIME_SECONDS_PRECISION;
  const unsigned fraction = units % ISC_TIME_SECONDS_PRECISION;
  std::string out;
  AppendDigits(out, seconds / 3600, 2);
  out += ':';
  AppendDigits(out, seconds / 60 % 60, 2);
  out += ':';
  AppendDigits(out, seconds % 60, 2);
  if (fraction != 0) {
    out += '.';
    AppendDigits(out, fraction, 4);
  }
  return out;
}

// The value stands for value * 10^scale and is written from its digits, without rounding: 12345
// with scale -2 gives "123.45", and 7 with scale 2 gives "700".
std::string FormatScaled(std::int64_t value, int scale) {
  const bool negative = value < 0;
  // The magnitude as unsigned, so that the most negative value has one too.
  const std::uint64_t magnitude =
      negative ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, magnitude);
  (void)error;
  std::string whole(digits, end);
  std::string out = negative ? "-" : "";
  if (scale >= 0) {
    out += whole;
    if (magnitude != 0) out.append(static_cast<std::size_t>(scale), '0');
    return out;
  }
  const auto places = static_cast<std::size_t>(-scale);
  // Leaves at least one digit before the point: -5 with scale -2 has the digits "5", padded to
  // "005", and comes out as "-0.05".
  if (whole.size() <= places) whole.insert(0, places - whole.size() + 1, '0');
  out.append(whole, 0, whole.size() - places);
  out += '.';
  out.append(whole, whole.size() - places, places);
  return out;
}

// std::to_chars gives the shortest text that reads back as the same value. A FLOAT is narrowed
// again first, or 0.1 would show the digits that widening to double brought in.
std::string FormatReal(double value, bool single) {
  char text[64];
  const auto [end, error] = single
                                ? std::to_chars(text, text + sizeof text, static_cast<float>(value))
                                : std::to_chars(text, text + sizeof text, value);
  (void)error;
  return std::string(text, end);
}

// A date, a time or both as they are sent.
struct ParsedDateTime {
  bool hasDate = false;
  bool hasTime = false;
  int day = 0;  // Firebird day number
  // Units since midnight, ISC_TIME_SECONDS_PRECISION of them to a second.
  unsigned time = 0;
};

// Reads exactly `digits` digits and moves the view past them; on failure the view stays where it
// was, though `value` may have changed.
bool ParseNumber(std::string_view& text, std::size_t digits, unsigned& value) {
  if (text.size() < digits) return false;
  value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  text.remove_prefix(digits);
  return true;
}

bool Expect(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

bool ReadIsoDate(std::string_view& text, core::CivilDateTime& out) {
  unsigned year = 0;
  if (!ParseNumber(text, 4, year) || !Expect(text, '-') || !ParseNumber(text, 2, out.month) ||
      !Expect(text, '-') || !ParseNumber(text, 2, out.day)) {
    return false;
  }
  out.year = static_cast<int>(year);
  out.hasDate = true;
  return true;
}

bool ReadIsoTime(std::string_view& text, core::CivilDateTime& out) {
  if (!ParseNumber(text, 2, out.hour) || !Expect(text, ':') || !ParseNumber(text, 2, out.minute) ||
      !Expect(text, ':') || !ParseNumber(text, 2, out.second)) {
    return false;
  }
  if (Expect(text, '.')) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    // Four digits are all that Firebird's time unit can hold, so a longer fraction is refused
    // rather than rounded.
    if (digits == 0 || digits > 4) return false;
    ParseNumber(text, digits, out.fraction);
    // Scales what was read to ten-thousandths: ".5" reads 5 and becomes 5000, while ".0123" reads
    // 123 and stays so.
    for (; digits < 4; ++digits) out.fraction *= 10;
  }
  out.hasTime = true;
  return true;
}

// "YYYY-MM-DD", "HH:MM:SS[.f...]" or both separated by one blank, as FormatDatum writes them.
bool ReadIsoDateTime(std::string_view text, core::CivilDateTime& out) {
  // A colon in third place marks a time alone, since a date has a year digit there. The size is
  // tested first to keep the index within the text.
  if (text.size() >= 5 && text[2] == ':') return ReadIsoTime(text, out) && text.empty();
  if (!ReadIsoDate(text, out)) return false;
  if (text.empty()) return true;
  return Expect(text, ' ') && ReadIsoTime(text, out) && text.empty();
}

// Checks a date and time against the calendar and the clock and gives it as Firebird counts.
bool ToFirebird(const core::CivilDateTime& civil, ParsedDateTime& out) {
  if (civil.hasDate) {
    // These ranges are checked before the conversion, whose month arithmetic holds only for months
    // 1 to 12.
    if (civil.year < 1 || civil.month < 1 || civil.month > 12 || civil.day < 1) return false;
    const int days = DaysFromCivil(civil.year, civil.month, civil.day);
    // DaysFromCivil lets a day too many run on into the next month: 31 April becomes 1 May, and
    // month 5 does not match 4.
    if (CivilFromDays(days).month != civil.month) return false;  // 31 April and the like
    out.day = days - kFirebirdDateBase;
  }
  if (civil.hasTime) {
    if (civil.hour > 23 || civil.minute > 59 || civil.second > 59) return false;
    // The reverse of FormatTime: 01:01:01.0500 gives 3661 * 10,000 + 500 = 36,610,500.
    out.time = ((civil.hour * 60 + civil.minute) * 60 + civil.second) * ISC_TIME_SECONDS_PRECISION +
               civil.fraction;
  }
  out.hasDate = civil.hasDate;
  out.hasTime = civil.hasTime;
  return true;
}

// The program's own form, else the system's local one; a fixed-length text's padding is ignored.
bool ParseDateTime(std::string_view text, ParsedDateTime& out) {
  text = TrimBlanks(text);
  core::CivilDateTime civil;
  if (!ReadIsoDateTime(text, civil)) {
    // The failed attempt may have filled some fields or set hasDate, so the local reading starts
    // from an empty value.
    civil = {};
    if (!core::ReadLocalDateTime(text, civil)) return false;
  }
  return ToFirebird(civil, out);
}

// The most bytes one character can take, used to turn byte lengths into character counts; a
// character set not listed counts as single-byte.
int BytesPerCharacter(int charset) noexcept {
  switch (charset) {
    case kUnicodeFss:
      return 3;
    case kUtf8:
    case kGb18030:
      return 4;
    case 5:
    case 6:
    case 44:
    case 56:
    case 57:
    case 67:
    case 68:  // SJIS, EUCJ, KSC, BIG5, GB...
      return 2;
    default:
      return 1;
  }
}

// A CHAR(n) of a character set encoded as UTF-8 arrives padded with blanks to its byte length
// (4n in UTF8): its value is its first n characters, blanks included, as a single-byte one's is.
std::string_view FixedLengthText(std::string_view bytes, int charset) noexcept {
  if (charset != kUnicodeFss && charset != kUtf8) return bytes;
  // A CHAR(3) in UTF8 has 12 bytes. Holding one two-byte letter it arrives with ten blanks, and 12
  // / 4 = 3 characters keep the letter and two blanks, 4 bytes in all.
  int characters = static_cast<int>(bytes.size()) / BytesPerCharacter(charset);
  std::size_t end = 0;
  while (end < bytes.size() && characters > 0) {
    // Passes a first byte and then its continuation bytes, so the cut does not fall inside a
    // character.
    ++end;
    while (end < bytes.size() && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) ++end;
    --characters;
  }
  return bytes.substr(0, end);
}

// A value of type T from its fetched bytes.
template <class T>
T Load(std::string_view bytes) noexcept {
  // Copied rather than cast, since a cached row packs its values without alignment. Bytes missing
  // from a short value stay zero.
  T value{};
  std::memcpy(&value, bytes.data(), std::min(sizeof value, bytes.size()));
  return value;
}

}  // namespace

Column DescribeColumn(const XSQLVAR& var) {
  Column c;
  c.name.assign(var.aliasname, static_cast<std::size_t>(var.aliasname_length));
  // The lowest bit of sqltype says whether the column is nullable; it must go before the type is
  // compared with the SQL_ constants.
  c.type = static_cast<short>(var.sqltype & ~1);
  c.nullable = (var.sqltype & 1) != 0;
  c.scale = var.sqlscale;
  c.subType = var.sqlsubtype;
  c.length = var.sqllen;
  switch (c.type) {
    case SQL_TEXT:
    case SQL_VARYING:
      // The low byte is the character set, the high byte the collation.
      c.charset = var.sqlsubtype & 0xFF;
      c.dataType = TFieldType::ftString;
      // The declared length is in bytes: a VARCHAR(20) in UTF8 has 80, which gives 80 / 4 = 20
      // characters.
      c.displayWidth = static_cast<unsigned short>(var.sqllen) / BytesPerCharacter(c.charset);
      break;
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
      if (var.sqlscale != 0) {
        // The describe gives no declared precision; the storage's own stands in for it.
        const int precision = c.type == SQL_SHORT ? 4 : c.type == SQL_LONG ? 9 : 18;
        c.dataType = TFieldType::ftBCD;
        // Two more than the digits, for the sign and the decimal point: a scaled SQL_LONG gets 9 +
        // 2 = 11.
        c.displayWidth = precision + 2;
      } else {
        c.dataType = c.type == SQL_SHORT  ? TFieldType::ftSmallint
                     : c.type == SQL_LONG ? TFieldType::ftInteger
                                          : TFieldType::ftLargeint;
        // Each width holds the type's most negative value with its sign, such as the 6 characters
        // of -32768.
        c.displayWidth = c.type == SQL_SHORT ? 6 : c.type == SQL_LONG ? 11 : 20;
      }
      break;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      c.dataType = TFieldType::ftFloat;
      c.displayWidth = 10;
      break;
    case SQL_TYPE_DATE:
      c.dataType = TFieldType::ftDate;
      c.displayWidth = 10;
      break;
    case SQL_TYPE_TIME:
      c.dataType = TFieldType::ftTime;
      c.displayWidth = 8;
      break;
    case SQL_TIMESTAMP:
      c.dataType = TFieldType::ftDateTime;
      c.displayWidth = 19;
      break;
    case SQL_BLOB:
      // A text blob keeps its character set in sqlscale.
      c.charset = var.sqlsubtype == isc_blob_text ? var.sqlscale & 0xFF : 0;
      // For a blob sqlscale is no power of ten, so it must not stay behind as the column's scale.
      c.scale = 0;
      c.dataType = var.sqlsubtype == isc_blob_text ? TFieldType::ftMemo : TFieldType::ftBlob;
      c.displayWidth = 10;
      break;
    case SQL_BOOLEAN:
      c.dataType = TFieldType::ftBoolean;
      c.displayWidth = 5;
      break;
    default:
      c.dataType = TFieldType::ftUnknown;
      c.displayWidth = 10;
      break;
  }
  return c;
}

// A null comes in as no bytes and gives back the default Datum. Nothing is thrown here, not even
// for a type that cannot be read.
Datum Decode(const Column& column, std::optional<std::string_view> bytes) noexcept {
  Datum d;
  if (!bytes) return d;
  switch (column.type) {
    case SQL_TEXT:
      d.kind = Datum::Kind::Text;
      d.text = FixedLengthText(*bytes, column.charset);
      break;
    case SQL_VARYING:
      d.kind = Datum::Kind::Text;
      d.text = *bytes;
      break;
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
      d.kind = Datum::Kind::Integer;
      d.integer = column.type == SQL_SHORT  ? Load<ISC_SHORT>(*bytes)
                  : column.type == SQL_LONG ? Load<ISC_LONG>(*bytes)
                                            : Load<ISC_INT64>(*bytes);
      d.scale = column.scale;
      break;
    case SQL_FLOAT:
      d.kind = Datum::Kind::Float;
      d.real = Load<float>(*bytes);
      // Remembers that the value was a FLOAT, so that FormatReal prints it with that precision.
      d.single = true;
      break;
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      d.kind = Datum::Kind::Float;
      d.real = Load<double>(*bytes);
      break;
    case SQL_TYPE_DATE:
      d.kind = Datum::Kind::Date;
      d.date = Load<ISC_DATE>(*bytes);
      break;
    case SQL_TYPE_TIME:
      d.kind = Datum::Kind::Time;
      d.time = Load<ISC_TIME>(*bytes);
      break;
    case SQL_TIMESTAMP: {
      const auto v = Load<ISC_TIMESTAMP>(*bytes);
      d.kind = Datum::Kind::Timestamp;
      d.date = v.timestamp_date;
      d.time = v.timestamp_time;
      break;
    }
    case SQL_BLOB:
      d.kind = Datum::Kind::Blob;
      d.blob = Load<ISC_QUAD>(*bytes);
      break;
    case SQL_BOOLEAN:
      d.kind = Datum::Kind::Boolean;
      d.integer = Load<char>(*bytes) != 0;
      break;
    default:
      // Carries the column's name and type number to ThrowUnreadable, which raises the failure
      // once the value is asked for as text or as a number.
      d.kind = Datum::Kind::Unreadable;
      d.text = column.name;
      d.integer = column.type;
      break;
  }
  return d;
}

namespace {
[[noreturn]] void ThrowUnreadable(const Datum& d) {
  throw EIBClientError("Column " + std::string(d.text) + " has a data type that cannot be read (" +
                       std::to_string(d.integer) + ")");
}
}  // namespace

std::string FormatDatum(const Datum& d) {
  switch (d.kind) {
    case Datum::Kind::Text:
      return std::string(d.text);
    case Datum::Kind::Integer:
      return FormatScaled(d.integer, d.scale);
    case Datum::Kind::Float:
      return FormatReal(d.real, d.single);
    case Datum::Kind::Date:
      return FormatDate(d.date);
    case Datum::Kind::Time:
      return FormatTime(d.time);
    case Datum::Kind::Timestamp:
      return FormatDate(d.date) + ' ' + FormatTime(d.time);
    case Datum::Kind::Boolean:
      return d.integer ? "True" : "False";
    case Datum::Kind::Unreadable:
      ThrowUnreadable(d);
    // A blob's Datum holds its id and not its contents, so it formats as empty, like a null.
    // IntegerOf and FloatOf take the contents through their `text` argument instead.
    case Datum::Kind::Null:
    case Datum::Kind::Blob:
      break;
  }
  return {};
}

// `text` counts only for text and blob values; the other kinds are read from the Datum itself.
// Null and blank text give 0, while dates, times and booleans are refused.
std::int32_t IntegerOf(const Datum& d, std::string_view text) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  std::int64_t value = 0;
  bool valid = true;
  switch (d.kind) {
    case Datum::Kind::Null:
      return 0;
    case Datum::Kind::Integer:
      if (d.scale >= 0) {
        value = d.integer;
        for (int i = 0; i < d.scale && valid; ++i) {
          // Checked before each multiplication: a value within 32 bits times ten cannot overflow
          // 64. With scale 1, 300,000,000 passes here, becomes 3,000,000,000 and is refused by the
          // range check at the end.
          valid = value >= kMin && value <= kMax;
          value *= 10;
        }
      } else if (d.scale < -18) {
        value = 0;
      } else {
        // Rounded to the nearest, halves away from zero, without leaving the integers.
        const std::int64_t p = PowerOfTen(-d.scale);
        value = d.integer / p;
        const std::int64_t rest = d.integer % p;
        // Compares the rest with what is missing to the next integer. 12345 with scale -1 gives
        // 1234 rest 5, and 5 >= 10 - 5 rounds it to 1235; -12345 gives -1235 in the same way.
        if (rest >= 0 ? rest >= p - rest : -rest >= p + rest) value += rest > 0 ? 1 : -1;
      }
      break;
    case Datum::Kind::Float: {
      const double rounded = std::round(d.real);
      // The range is tested while the value is still a double, because converting one that does
      // not fit, or a NaN, to an integer is undefined.
      valid = std::isfinite(rounded) && rounded >= static_cast<double>(kMin) &&
              rounded <= static_cast<double>(kMax);
      if (valid) value = static_cast<std::int64_t>(rounded);
      break;
    }
    case Datum::Kind::Text:
    case Datum::Kind::Blob: {
      const std::string_view trimmed = TrimBlanks(text);
      if (trimmed.empty()) return 0;
      valid = ParseWhole(trimmed, value);
      break;
    }
    case Datum::Kind::Date:
    case Datum::Kind::Time:
    case Datum::Kind::Timestamp:
    case Datum::Kind::Boolean:
      valid = false;
      break;
    case Datum::Kind::Unreadable:
      ThrowUnreadable(d);
  }
  if (!valid || value < kMin || value > kMax) {
    const bool textual = d.kind == Datum::Kind::Text || d.kind == Datum::Kind::Blob;
    // The string from FormatDatum is a temporary that lives until the whole throw expression is
    // evaluated, so the view of it is still valid inside Quoted.
    throw EDatabaseError(Quoted(textual ? text : std::string_view(FormatDatum(d))) +
                         " is not a valid integer value");
  }
  return static_cast<std::int32_t>(value);
}

double FloatOf(const Datum& d, std::string_view text) {
  switch (d.kind) {
    case Datum::Kind::Null:
      return 0;
    case Datum::Kind::Integer:
      if (d.scale >= 0)
        return static_cast<double>(d.integer) * static_cast<double>(PowerOfTen(d.scale));
      // Ten to a power above 18 does not fit in PowerOfTen's 64 bits, so the divisor is computed
      // in floating point.
      if (d.scale < -18) return static_cast<double>(d.integer) / std::pow(10.0, -d.scale);
      return static_cast<double>(d.integer) / static_cast<double>(PowerOfTen(-d.scale));
    case Datum::Kind::Float:
      return d.real;
    case Datum::Kind::Date:
      // Moves the day count from one epoch to the other, 15,018 days apart: 1900-01-01 is Firebird
      // day 15020 and gives 2.
      return d.date + kFirebirdDateBase - kFloatDateBase;
    case Datum::Kind::Time:
      // A time is a fraction of a day: noon, 432,000,000 units, gives 0.5.
      return static_cast<double>(d.time) / kTimeUnitsPerDay;
    case Datum::Kind::Timestamp:
      return d.date + kFirebirdDateBase - kFloatDateBase +
             static_cast<double>(d.time) / kTimeUnitsPerDay;
    case Datum::Kind::Text:
    case Datum::Kind::Blob: {
      const std::string_view trimmed = TrimBlanks(text);
      if (trimmed.empty()) return 0;
      double value = 0;
      // std::from_chars ignores the locale, so the decimal sign is a point whatever the system's
      // settings; "1,5" is refused.
      if (ParseWhole(trimmed, value)) return value;
      throw EDatabaseError(Quoted(text) + " is not a valid floating point value");
    }
    case Datum::Kind::Boolean:
      break;
    case Datum::Kind::Unreadable:
      ThrowUnreadable(d);
  }
  throw EDatabaseError(Quoted(FormatDatum(d)) + " is not a valid floating point value");
}

std::string DecodeForDisplay(std::string_view bytes, int charset) {
  switch (charset) {
    case kUnicodeFss:
    case kUtf8:
      // These bytes are passed on as they are, with no check that they form valid UTF-8.
      return std::string(bytes);
    case kIso8859_1: {  // every byte is the code point of the same value
      std::string out;
      out.reserve(bytes.size());
      for (unsigned char b : bytes) {
        if (b < 0x80) {
          out += static_cast<char>(b);
        } else {
          // Splits the code point into the two bytes UTF-8 needs from 0x80 up: 0xE9 becomes 0xC3
          // 0xA9.
          out += static_cast<char>(0xC0 | (b >> 6));
          out += static_cast<char>(0x80 | (b & 0x3F));
        }
      }
      return out;
    }
    default:  // NONE, WIN1252 and the rest: the legacy code page
      return core::Windows1252ToUtf8(bytes);
  }
}

// Has to be taken before the first Encode on the same variable, which overwrites its type, length,
// scale and data pointer. Encode goes by this copy each time.
ParamSlot DescribeParam(const XSQLVAR& var) {
  ParamSlot slot;
  slot.type = static_cast<short>(var.sqltype & ~1);
  slot.length = var.sqllen;
  slot.scale = var.sqlscale;
  slot.subType = var.sqlsubtype;
  slot.scratch = var.sqldata;
  slot.indicator = var.sqlind;
  return slot;
}

// Integers, floats and most texts are sent with their own type rather than the parameter's,
// leaving the conversion to the database. Blobs, dates, times and nulls go out in the described
// type.
void Encode(const ParamValue& value, const ParamSlot& slot, XSQLVAR& var, isc_db_handle* database,
            isc_tr_handle* transaction) {
  var.sqlind = slot.indicator;
  *slot.indicator = 0;
  // The parameter's scale must not apply to a value sent as its own type: the integer 5 under a
  // scale of -2 would count as 0.05.
  var.sqlscale = 0;
  var.sqlsubtype = 0;
  // Restores the whole description, since an earlier value may have changed the variable. The
  // added 1 marks it nullable, which makes the indicator count.
  auto sendNull = [&] {
    var.sqltype = static_cast<short>(slot.type | 1);
    var.sqllen = slot.length;
    var.sqlscale = slot.scale;
    var.sqlsubtype = slot.subType;
    var.sqldata = slot.scratch;
    *slot.indicator = -1;
  };
  auto sendText = [&](short subType) {
    // sqllen is a signed short, so a text above 32,767 bytes would lose its length in the
    // conversion below.
    if (value.text.size() > static_cast<std::size_t>(std::numeric_limits<short>::max())) {
      throw EIBClientError("Trying to store a string of length " +
                           std::to_string(value.text.size()) +
                           " into a field that can only contain " +
                           std::to_string(std::numeric_limits<short>::max()));
    }
    var.sqltype = SQL_TEXT | 1;
    var.sqlsubtype = subType;
    var.sqllen = static_cast<short>(value.text.size());
    // Points at the caller's text without copying it; the const_cast is there only because sqldata
    // is not const.
    var.sqldata = const_cast<char*>(value.text.data());
  };
  switch (value.kind) {
    case ParamValue::Kind::Null:
      sendNull();
      return;
    case ParamValue::Kind::Integer:
      var.sqltype = SQL_LONG | 1;
      var.sqllen = sizeof(ISC_LONG);
      var.sqldata = reinterpret_cast<char*>(const_cast<std::int32_t*>(&value.integer));
      return;
    case ParamValue::Kind::Float:
      var.sqltype = SQL_DOUBLE | 1;
      var.sqllen = sizeof(double);
      var.sqldata = reinterpret_cast<char*>(const_cast<double*>(&value.real));
      return;
    case ParamValue::Kind::Text:
      break;
  }
  switch (slot.type) {
    case SQL_TEXT:
    case SQL_VARYING:
      // The client library gives the declared length in bytes, as the text's length is counted.
      if (value.text.size() > static_cast<unsigned short>(slot.length)) {
        throw EIBClientError("Trying to store a string of length " +
                             std::to_string(value.text.size()) +
                             " into a field that can only contain " + std::to_string(slot.length));
      }
      sendText(slot.subType);
      return;
    case SQL_BLOB: {
      // The contents go to the database first, within the given transaction, and the parameter
      // then carries just the id. An empty text is written as a blob too, not sent as a null.
      const ISC_QUAD id = WriteBlob(database, transaction, value.text);
      std::memcpy(slot.scratch, &id, sizeof id);
      var.sqltype = SQL_BLOB | 1;
      var.sqlsubtype = slot.subType;
      var.sqllen = sizeof id;
      var.sqldata = slot.scratch;
      return;
    }
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TIMESTAMP: {
      if (value.text.empty()) {
        sendNull();
        return;
      }
      ParsedDateTime parsed;
      // A text with both parts suits all three types, the part not needed being dropped. A date
      // alone is enough for a TIMESTAMP, whose time then stays 0, midnight; a time alone suits
      // only a TIME.
      const bool valid = ParseDateTime(value.text, parsed) &&
                         (slot.type == SQL_TYPE_TIME ? parsed.hasTime : parsed.hasDate);
      if (!valid) throw EIBClientError(Quoted(value.text) + " is not a valid date and time");
      var.sqltype = static_cast<short>(slot.type | 1);
      // The converted value goes into the slot's scratch buffer because `parsed` and the locals
      // below are gone by the time the statement runs.
      var.sqldata = slot.scratch;
      if (slot.type == SQL_TYPE_DATE) {
        const ISC_DATE date = parsed.day;
        std::memcpy(slot.scratch, &date, sizeof date);
        var.sqllen = sizeof date;
      } else if (slot.type == SQL_TYPE_TIME) {
        const ISC_TIME time = parsed.time;
        std::memcpy(slot.scratch, &time, sizeof time);
        var.sqllen = sizeof time;
      } else {
        const ISC_TIMESTAMP stamp{parsed.day, parsed.time};
        std::memcpy(slot.scratch, &stamp, sizeof stamp);
        var.sqllen = sizeof stamp;
      }
      return;
    }
    default:
      // Numbers, booleans and the rest: the database converts the text.
      if (value.text.empty()) {
        // An empty text holds no number to convert, so it stands for a null here, as it does for
        // dates.
        sendNull();
        return;
      }
      sendText(0);
      return;
  }
}

}  // namespace ibx
