// Reading every column type in each transfer kind, and the round trip of each kind's value into
// a column of the same type; display widths and texts for a person.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <ibase.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "IbxTestSupport.h"
#include "ibx/Handles.h"

namespace {

using ibxtest::Connection;
using ibxtest::Exec;
using ibxtest::LocalDatabase;

// One row of the table drives one test: the literal is cast to the type, read in three ways, and
// each value read is written to a column of that type.
struct ValueCase {
  const char* label;
  const char* type;
  const char* literal;
  TFieldType dataType;
  int displayWidth;
  const char* text;                     // AsString
  // Halves round away from zero: 1234.5 gives 1235 and -2.5 gives -3, while -0.05 gives 0. A null
  // and an empty text both read as 0, but a bigint outside the 32-bit range is refused.
  std::optional<std::int32_t> integer;  // AsInteger; none: refused
  // Dates count days from 1899-12-30, so 2024-02-29 is 45351, and a time is a fraction of a day.
  // The bigint 9007199254740993 is one above 2^53 and reads as 9007199254740992, the nearest
  // double.
  std::optional<double> real;           // AsFloat; none: refused
  // What a column of the same type holds after the value read in each kind was bound to it
  // ("<null>" for a null); none where the kind is not read or the database cannot convert it.
  std::optional<std::string> textBack;
  // Reading and writing back are separate matters: a null date reads as 0, yet this stays empty
  // because the integer is not bound to a date column.
  std::optional<std::string> integerBack;
  std::optional<std::string> floatBack;
};

// Stands for a null in the expected values, since AsString gives "" for a null and for an empty
// text alike.
const char* const kNull = "<null>";

// clang-format off
const ValueCase kValues[] = {
  {"CharPadded", "char(5)", "'ab'", TFieldType::ftString, 5, "ab   ", {}, {}, "ab   ", {}, {}},
  {"CharNumber", "char(5)", "' 42'", TFieldType::ftString, 5, " 42  ", 42, 42.0, " 42  ", "42   ", {}},
  {"CharNull", "char(5)", "null", TFieldType::ftString, 5, "", 0, 0.0, "     ", "0    ", {}},
  {"CharUtf8", "char(3) character set utf8", "'\xC3\xB1'", TFieldType::ftString, 3, "\xC3\xB1  ", {},
   {}, "\xC3\xB1  ", {}, {}},
  {"Varchar", "varchar(10)", "'x y  '", TFieldType::ftString, 10, "x y  ", {}, {}, "x y  ", {}, {}},
  {"VarcharFull", "varchar(5)", "'abcde'", TFieldType::ftString, 5, "abcde", {}, {}, "abcde", {}, {}},
  {"VarcharEmpty", "varchar(5)", "''", TFieldType::ftString, 5, "", 0, 0.0, "", "0", {}},
  {"VarcharNull", "varchar(5)", "null", TFieldType::ftString, 5, "", 0, 0.0, "", "0", {}},
  {"VarcharUtf8", "varchar(3) character set utf8", "'A\xC3\xB1o'", TFieldType::ftString, 3,
   "A\xC3\xB1o", {}, {}, "A\xC3\xB1o", {}, {}},
  {"Smallint", "smallint", "-12", TFieldType::ftSmallint, 6, "-12", -12, -12.0, "-12", "-12", "-12"},
  {"Integer", "integer", "2147483647", TFieldType::ftInteger, 11, "2147483647", 2147483647,
   2147483647.0, "2147483647", "2147483647", "2147483647"},
  {"IntegerNull", "integer", "null", TFieldType::ftInteger, 11, "", 0, 0.0, kNull, "0", "0"},
  {"Bigint", "bigint", "-5", TFieldType::ftLargeint, 20, "-5", -5, -5.0, "-5", "-5", "-5"},
  {"BigintBeyondInteger", "bigint", "9007199254740993", TFieldType::ftLargeint, 20,
   "9007199254740993", {}, 9007199254740992.0, "9007199254740993", {}, "9007199254740992"},
  {"Numeric", "numeric(15,2)", "1234.5", TFieldType::ftBCD, 20, "1234.50", 1235, 1234.5,
   "1234.50", "1235.00", "1234.50"},
  {"NumericSmallNegative", "numeric(15,2)", "-0.05", TFieldType::ftBCD, 20, "-0.05", 0, -0.05,
   "-0.05", "0.00", "-0.05"},
  {"NumericNull", "numeric(15,2)", "null", TFieldType::ftBCD, 20, "", 0, 0.0, kNull, "0.00", "0.00"},
  {"NumericInSmallint", "numeric(4,1)", "-2.5", TFieldType::ftBCD, 6, "-2.5", -3, -2.5, "-2.5",
   "-3.0", "-2.5"},
  {"DecimalInInteger", "decimal(9,3)", "1.5", TFieldType::ftBCD, 11, "1.500", 2, 1.5, "1.500",
   "2.000", "1.500"},
  {"Float", "float", "1.1", TFieldType::ftFloat, 10, "1.1", 1, static_cast<double>(1.1f), "1.1",
   "1", "1.1"},
  {"Double", "double precision", "1234.56", TFieldType::ftFloat, 10, "1234.56", 1235, 1234.56,
   "1234.56", "1235", "1234.56"},
  {"Date", "date", "'2024-02-29'", TFieldType::ftDate, 10, "2024-02-29", {}, 45351.0,
   "2024-02-29", {}, {}},
  {"DateNull", "date", "null", TFieldType::ftDate, 10, "", 0, 0.0, kNull, {}, {}},
  {"TimeWithFraction", "time", "'10:11:12.5'", TFieldType::ftTime, 8, "10:11:12.5000", {},
   36672.5 / 86400, "10:11:12.5000", {}, {}},
  {"Time", "time", "'23:59:59'", TFieldType::ftTime, 8, "23:59:59", {}, 86399.0 / 86400,
   "23:59:59", {}, {}},
  {"TimestampAtFloatBase", "timestamp", "'1899-12-30 12:00:00'", TFieldType::ftDateTime, 19,
   "1899-12-30 12:00:00", {}, 0.5, "1899-12-30 12:00:00", {}, {}},
  {"Timestamp", "timestamp", "'2024-02-29 01:02:03.0004'", TFieldType::ftDateTime, 19,
   "2024-02-29 01:02:03.0004", {}, 45351 + 3723.0004 / 86400, "2024-02-29 01:02:03.0004", {},
   {}},
  {"TextBlob", "blob sub_type text", "'memo text'", TFieldType::ftMemo, 10, "memo text", {}, {},
   "memo text", {}, {}},
  {"TextBlobNumber", "blob sub_type text", "' 7 '", TFieldType::ftMemo, 10, " 7 ", 7, 7.0, " 7 ",
   {}, {}},
  {"TextBlobNull", "blob sub_type text", "null", TFieldType::ftMemo, 10, "", 0, 0.0, "", {}, {}},
  {"BinaryBlob", "blob sub_type 0", "'bin'", TFieldType::ftBlob, 10, "bin", {}, {}, "bin", {}, {}},
  {"Boolean", "boolean", "true", TFieldType::ftBoolean, 5, "True", {}, {}, "True", {}, {}},
  {"BooleanNull", "boolean", "null", TFieldType::ftBoolean, 5, "", 0, 0.0, kNull, {}, {}},
};
// clang-format on

constexpr int kCaseCount = static_cast<int>(std::size(kValues));

// The schema and the test both derive the name from the case's index, so case 4 is written to the
// column c4 that was created with its type.
std::string ColumnName(int index) {
  return "c" + std::to_string(index);
}

// One database for the whole table: a destination table with one column per case.
class Values : public testing::TestWithParam<int> {
 protected:
  // Runs once before the first case, so the cases share one database and one connection. The
  // schema grows to "create table rt (id integer, c0 char(5), c1 char(5), ..." in table order.
  static void SetUpTestSuite() {
    std::string schema = "create table rt (id integer";
    for (int i = 0; i < kCaseCount; ++i) schema += ", " + ColumnName(i) + " " + kValues[i].type;
    schema += ");\n";
    db_ = new LocalDatabase(schema);
    c_ = new Connection(db_->path);
  }
  static void TearDownTestSuite() {
    // The connection goes first, as it has the database open.
    delete c_;
    delete db_;
  }
  static LocalDatabase* db_;
  static Connection* c_;
};

// Both pointers stay null until SetUpTestSuite has run, so they can be used only inside the tests.
LocalDatabase* Values::db_ = nullptr;
Connection* Values::c_ = nullptr;

// Keeps a null apart from an empty text: empty text bound to an integer column comes back as
// "<null>", but bound to a varchar column it comes back as "".
std::string Shown(const TField& field) {
  return field.IsNull() ? kNull : field.AsString();
}

TEST_P(Values, ReadInEachKindAndBoundBackInTheSameKind) {
  const int index = GetParam();
  const ValueCase& v = kValues[index];
  Connection& c = *c_;
  // rdb$database is a system table with exactly one row, so the cast yields a single value without
  // any table of the test's own.
  ASSERT_DB_OK(
      c.Select(std::string("select cast(") + v.literal + " as " + v.type + ") from rdb$database"));
  // The reference is used again in the loop below, so this query has to stay open on its row until
  // the end. The inserts and the reading back go through other statements for that reason.
  const TField& field = c.query.Fields(0);
  EXPECT_EQ(field.DataType(), v.dataType);
  EXPECT_EQ(field.DisplayWidth(), v.displayWidth);
  EXPECT_EQ(field.IsNull(), std::string(v.literal) == "null");
  EXPECT_EQ(field.AsString(), v.text);
  if (v.integer) {
    // An empty Raised means nothing was thrown. The inner check compares the value, and the outer
    // one turns an unexpected exception into a readable failure.
    EXPECT_EQ(ibxtest::RaisedBy([&] { EXPECT_EQ(field.AsInteger(), *v.integer); }),
              ibxtest::Raised{});
  } else {
    // The error quotes the text as read, padding included: char(5) holding 'ab' gives "'ab   ' is
    // not a valid integer value".
    EXPECT_RAISES(field.AsInteger(), "EDatabaseError",
                  std::string("'") + v.text + "' is not a valid integer value");
  }
  if (v.real) {
    // EXPECT_DOUBLE_EQ tolerates a few units in the last place, which the day fractions need, such
    // as 3723.0004 / 86400.
    EXPECT_EQ(ibxtest::RaisedBy([&] { EXPECT_DOUBLE_EQ(field.AsFloat(), *v.real); }),
              ibxtest::Raised{});
  } else {
    EXPECT_RAISES(field.AsFloat(), "EDatabaseError",
                  std::string("'") + v.text + "' is not a valid floating point value");
  }

  const std::string column = ColumnName(index);
  auto statement = c.Statement();
  statement->SetSQL("insert into rt (id, " + column + ") values (:ID, :V)");
  // The order fixes what each kind means below: 0 is text, 1 is integer, 2 is float.
  const std::optional<std::string>* backs[] = {&v.textBack, &v.integerBack, &v.floatBack};
  for (int kind = 0; kind < 3; ++kind) {
    // An empty entry skips the kind before its value is read, so a conversion that would raise is
    // not attempted here.
    if (!*backs[kind]) continue;
    SCOPED_TRACE("kind " + std::to_string(kind));
    // Each pair of case and kind gets its own id in the shared table: case 2 uses 6, 7 and 8, and
    // case 3 starts at 9.
    const int id = index * 3 + kind;
    statement->Params(0).SetAsInteger(id);
    // A null is bound as the value it reads as, not as a null. A null char(5) is therefore sent as
    // "" and comes back as five spaces, and a null integer sent as an integer comes back as "0".
    if (kind == 0) statement->Params(1).SetAsString(field.AsString());
    if (kind == 1) statement->Params(1).SetAsInteger(field.AsInteger());
    if (kind == 2) statement->Params(1).SetAsFloat(field.AsFloat());
    ASSERT_DB_OK(statement->ExecSQL());
    // The row is read back through the same connection, with no commit in between.
    auto back = c.Statement("IBQuery2");
    back->SetSQL("select " + column + " from rt where id = " + std::to_string(id));
    ASSERT_DB_OK(back->Open());
    // The first star follows the pointer in the array and the second takes the text out of the
    // optional, which the check at the top of the loop has shown to be set.
    EXPECT_EQ(Shown(back->Fields(0)), **backs[kind]);
  }
}

// Range leaves out its upper end, so the last index is kCaseCount - 1. The labels become test
// names and must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(EveryType, Values, testing::Range(0, kCaseCount),
                         [](const auto& info) { return std::string(kValues[info.param].label); });

struct DisplayCase {
  const char* label;
  const char* type;
  // The bytes are written in the column's own character set, so the same letter is \xF1 for
  // win1252 and \xC3\xB1 for utf8.
  const char* literal;
  int charset;
  const char* shown;  // UTF-8
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DisplayCase. It makes a failure show the label in place of the struct's bytes.
void PrintTo(const DisplayCase& d, std::ostream* out) {
  *out << d.label;
}

class DisplayText : public testing::TestWithParam<DisplayCase> {};

// The byte 0x80 tells the decodings apart: win1252 makes it the euro sign, iso8859_1 makes it
// U+0080, and a column with no character set is shown as win1252 would be. Padding is counted in
// characters, so one letter in a utf8 char(2) gets one space although it takes two bytes.
TEST_P(DisplayText, DecodesTheBytesByTheColumnsCharacterSet) {
  LocalDatabase db;
  Connection c(db.path);
  const DisplayCase& d = GetParam();
  ASSERT_DB_OK(c.Select(std::string("select cast(") + d.literal + " as " + d.type +
                        "), 1 from rdb$database"));
  EXPECT_EQ(c.query.Fields(0).CharacterSet(), d.charset);
  EXPECT_EQ(c.query.Fields(0).DisplayText(), d.shown);
  // The query's own DisplayText, addressed by row and column, must agree with the field's.
  EXPECT_EQ(c.query.DisplayText(0, 0), d.shown);
  EXPECT_EQ(c.query.Fields(1).DisplayText(), "1");
}

INSTANTIATE_TEST_SUITE_P(
    CharacterSets, DisplayText,
    testing::Values(
        DisplayCase{"Win1252", "varchar(5) character set win1252", "'A\xF1o \x80'", 53,
                    "A\xC3\xB1o \xE2\x82\xAC"},
        DisplayCase{"None", "varchar(5) character set none", "'A\xF1o \x80'", 0,
                    "A\xC3\xB1o \xE2\x82\xAC"},
        DisplayCase{"Latin1", "varchar(5) character set iso8859_1", "'A\xF1o \x80'", 21,
                    "A\xC3\xB1o \xC2\x80"},
        DisplayCase{"Utf8", "varchar(5) character set utf8", "'A\xC3\xB1o'", 4, "A\xC3\xB1o"},
        DisplayCase{"PaddedChar", "char(3) character set win1252", "'\xD1'", 53, "\xC3\x91  "},
        DisplayCase{"PaddedUtf8Char", "char(2) character set utf8", "'\xC3\x91'", 4, "\xC3\x91 "},
        DisplayCase{"TextBlob", "blob sub_type text character set win1252", "'\xF1'", 53,
                    "\xC3\xB1"}),
    [](const auto& info) { return std::string(info.param.label); });

// SQL has no way to make an ARRAY value: the client library's slice call writes one, and the
// update binds its id. Taken from the library the layer loaded, in the query's transaction.
void PutArray(Connection& c, const char* table, const char* column, std::vector<ISC_LONG> values) {
  // RTLD_NOLOAD returns a handle only if the library is already in the process. The calls below
  // then work on the same copy that issued the connection's handles, and the result is null if
  // nothing has loaded it.
  void* library = dlopen("libfbclient.so.2", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << dlerror();
  // decltype takes only the signature from ibase.h, so the function is called through the
  // looked-up address and not linked directly.
  const auto putSlice =
      reinterpret_cast<decltype(&isc_array_put_slice)>(dlsym(library, "isc_array_put_slice"));
  const auto execute = reinterpret_cast<decltype(&isc_dsql_execute_immediate)>(
      dlsym(library, "isc_dsql_execute_immediate"));
  ASSERT_TRUE(putSlice && execute);
  ISC_ARRAY_DESC desc{};
  desc.array_desc_dtype = blr_long;
  desc.array_desc_length = sizeof(ISC_LONG);
  std::strcpy(desc.array_desc_field_name, column);
  std::strcpy(desc.array_desc_relation_name, table);
  desc.array_desc_dimensions = 1;
  // Bounds are inclusive and start at 1: four values give 1 to 4, which has to match the column's
  // declaration integer[4].
  desc.array_desc_bounds[0] = {1, static_cast<short>(values.size())};
  ISC_QUAD id{};
  // The length is in bytes, so four values of 4 bytes make 16.
  ISC_LONG length = static_cast<ISC_LONG>(values.size() * sizeof(ISC_LONG));
  ISC_STATUS_ARRAY status{};
  isc_db_handle* database = c.database.Handle().get();
  // The transaction must already be active, which is why the caller runs a Select first. The slice
  // and the update share it because the new array id is only temporary until a row stores it.
  isc_tr_handle* transaction = c.transaction.Handle().get();
  putSlice(status, database, transaction, &id, &desc, values.data(), &length);
  // The second element of the status vector holds the error code, and 0 there means success.
  ASSERT_EQ(status[1], 0) << "isc_array_put_slice: " << status[1];
  // An XSQLDA varies in length with its number of columns, so it is laid over a buffer. Elements
  // of max_align_t give the alignment, the added one makes up for the division rounding down, and
  // the vector starts zeroed.
  std::vector<std::max_align_t> storage(XSQLDA_LENGTH(1) / sizeof(std::max_align_t) + 1);
  auto* sqlda = reinterpret_cast<XSQLDA*>(storage.data());
  sqlda->version = SQLDA_VERSION1;
  sqlda->sqln = sqlda->sqld = 1;
  // This is the type without the nullable flag, so no null indicator has to be supplied.
  sqlda->sqlvar[0].sqltype = SQL_ARRAY;
  sqlda->sqlvar[0].sqllen = sizeof id;
  sqlda->sqlvar[0].sqldata = reinterpret_cast<char*>(&id);
  // There is no where clause, so every row present gets this array id. The caller therefore adds
  // the row meant to stay null only afterwards.
  const std::string update = std::string("update ") + table + " set " + column + " = ?";
  // The 0 says that the SQL text ends at its null character, and the 3 is the SQL dialect.
  execute(status, database, transaction, 0, update.c_str(), 3, sqlda);
  ASSERT_EQ(status[1], 0) << "update: " << status[1];
}

TEST(UnreadableType, OpensAndFailsOnlyWhenAValueOfItIsRead) {
  LocalDatabase db(
      "create table arr (id integer, logo integer[4]);\n"
      "insert into arr (id) values (1);\n");
  Connection c(db.path);
  ASSERT_DB_OK(c.Select("select id from arr"));
  // The names are in capitals because Firebird stores unquoted identifiers that way, and the
  // descriptor is matched against the stored names.
  PutArray(c, "ARR", "LOGO", {1, 2, 3, 4});
  Exec(*c.Statement(), "insert into arr (id) values (2)");

  ASSERT_DB_OK(c.Select("select id, logo from arr order by id"));
  const TField& logo = c.query.FieldByName("logo");
  EXPECT_EQ(logo.DataType(), TFieldType::ftUnknown);
  EXPECT_FALSE(logo.IsNull());
  // 540 is SQL_ARRAY. The column allows nulls, yet the message gives the type without the nullable
  // flag, which would make it 541.
  const char* const refused = "Column LOGO has a data type that cannot be read (540)";
  EXPECT_RAISES(logo.AsString(), "EIBClientError", refused);
  EXPECT_RAISES(logo.AsInteger(), "EIBClientError", refused);
  EXPECT_RAISES(logo.AsFloat(), "EIBClientError", refused);
  EXPECT_RAISES(logo.DisplayText(), "EIBClientError", refused);
  // A refused read leaves the row usable: the other column still gives its value and the query can
  // move on.
  EXPECT_EQ(c.query.Fields(0).AsInteger(), 1);
  // The next row's null reads as any null does.
  ASSERT_DB_OK(c.query.Next());
  // The reference taken on the first row follows the query to the second. The refusal thus depends
  // on the value being present and not on the column's type alone.
  EXPECT_TRUE(logo.IsNull());
  EXPECT_EQ(logo.AsString(), "");
  EXPECT_EQ(c.query.Fields(0).AsInteger(), 2);
}

}  // namespace
