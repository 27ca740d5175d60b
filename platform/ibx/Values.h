#pragma once
// How a column's fetched bytes are read as a value and how parameter values are sent: the one
// decode switch and the one encode switch on sqltype, and the texts of numbers and dates.

#include <ibase.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ibx/IBQuery.h"

namespace ibx {

// One column of a result as described.
struct Column {
  std::string name;
  short type = 0;  // sqltype without the null flag
  bool nullable = false;
  short scale = 0;
  short subType = 0;
  short length = 0;  // sqllen: bytes
  int charset = 0;   // character set id of a text or text-blob column
  TFieldType dataType = TFieldType::ftString;
  int displayWidth = 0;
};

// Builds a column from its description. A type the layer cannot read is described as ftUnknown,
// so that a query holding such a column opens; only reading a value of it fails.
Column DescribeColumn(const XSQLVAR& var);

// A value as read from its fetched bytes, before any conversion.
struct Datum {
  enum class Kind { Null, Text, Integer, Float, Date, Time, Timestamp, Blob, Boolean, Unreadable };
  Kind kind = Kind::Null;
  std::string_view text;     // Text: the bytes as stored; Unreadable: the column's name
  std::int64_t integer = 0;  // Integer: the unscaled value; Boolean: 0 or 1; Unreadable: sqltype
  int scale = 0;             // Integer: the power of ten it is scaled by (0 or negative)
  double real = 0;           // Float
  bool single = false;       // Float: stored as a 4-byte FLOAT
  int date = 0;              // Date, Timestamp: Firebird day number
  unsigned time = 0;         // Time, Timestamp: ten-thousandths of a second since midnight
  ISC_QUAD blob{};           // Blob: its id
};

// A value of `column` from the bytes the fetch gave for it (a VARCHAR's without their length);
// none for a null.
Datum Decode(const Column& column, std::optional<std::string_view> bytes) noexcept;

// The next three throw EIBClientError "Column <name> has a data type that cannot be read (<type>)"
// for a value of a type the layer cannot read.
// Texts of values, as AsString gives them (a blob's text is its content, read elsewhere).
std::string FormatDatum(const Datum& datum);
// Integer reading: throws EDatabaseError "'<text>' is not a valid integer value".
std::int32_t IntegerOf(const Datum& datum, std::string_view text);
// Floating-point reading: throws EDatabaseError "'<text>' is not a valid floating point value".
double FloatOf(const Datum& datum, std::string_view text);
// For a person: the bytes of a column in character set `charset` as UTF-8.
std::string DecodeForDisplay(std::string_view bytes, int charset);

// A parameter's value as the caller set it.
struct ParamValue {
  enum class Kind { Null, Text, Integer, Float };
  Kind kind = Kind::Null;
  std::string text;
  std::int32_t integer = 0;
  double real = 0;
};

// One parameter as the database described it, and its own storage for encoded values.
struct ParamSlot {
  short type = 0;  // described sqltype without the null flag
  short length = 0;
  short scale = 0;
  short subType = 0;
  char* scratch = nullptr;  // room for a blob id, a date, a time or a timestamp
  short* indicator = nullptr;
};

ParamSlot DescribeParam(const XSQLVAR& var);

// Points `var` at `value` as it is sent for the parameter `slot` describes. A text longer than a
// character column is refused with EIBClientError before anything is sent; a text for a blob is
// written as a new blob in `transaction`.
void Encode(const ParamValue& value, const ParamSlot& slot, XSQLVAR& var, isc_db_handle* database,
            isc_tr_handle* transaction);

}  // namespace ibx
