// Binding: each kind of value set on a parameter, sent to each kind of column.

#include <gtest/gtest.h>

#include <variant>

#include "IbxTestSupport.h"
#include "core/LocalFormats.h"

namespace {

using ibxtest::Connection;
using ibxtest::LocalDatabase;

// Runs a table of cases that each bind one value to an insert's parameter for one column type,
// then read the column back or check which exception refused the value. The value travels as a
// std::variant, and std::visit picks the setter for its kind, with Cleared standing for a
// parameter set to null. A case builds its own table, so the row count tells whether its insert
// was written. The local date and time formats are shared state, set before the first case and
// reset after the last. A separate test sends a long text to a blob.
struct Cleared {};
using Bound = std::variant<std::string, std::int32_t, double, Cleared>;

// One row of the table. A row may leave out raisedText, as TextTheDatabaseCannotConvert does, and
// then only the exception's class is compared.
struct BindingCase {
  const char* label;
  const char* type;  // the destination column's
  Bound value;
  const char* stored;           // read back ("<null>" for a null); ignored when refused
  // Must be "" and not a null pointer for a written row, because the test reads its first
  // character.
  const char* raisedClass;      // empty when the row is written
  std::string raisedText = {};  // exact, or empty for the client library's own
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BindingCase.
void PrintTo(const BindingCase& b, std::ostream* out) {
  *out << b.label;
}

// clang-format off
const BindingCase kBindings[] = {
  {"TextToCharKeepsItsOwnLength", "varchar(10)", std::string("ab "), "ab ", ""},
  {"TextToCharIsPadded", "char(4)", std::string("ab"), "ab  ", ""},
  {"EmptyTextToCharIsEmptyNotNull", "varchar(4)", std::string(), "", ""},
  {"TextLongerThanChar", "char(3)", std::string("abcd"), "", "EIBClientError",
   "Trying to store a string of length 4 into a field that can only contain 3"},
  {"TextLongerThanVarchar", "varchar(3)", std::string("abcd"), "", "EIBClientError",
   "Trying to store a string of length 4 into a field that can only contain 3"},
  {"BytesAreComparedWithBytes", "varchar(3) character set utf8", std::string("abcdefghijklm"),
   "", "EIBClientError",
   "Trying to store a string of length 13 into a field that can only contain 12"},
  {"TextToBlobIsItsContent", "blob sub_type text", std::string("line 1\nline 2"),
   "line 1\nline 2", ""},
  {"EmptyTextToBlobIsEmptyNotNull", "blob sub_type text", std::string(), "", ""},
  {"EmptyTextToDateIsNull", "date", std::string(), "<null>", ""},
  {"EmptyTextToTimeIsNull", "time", std::string(), "<null>", ""},
  {"EmptyTextToTimestampIsNull", "timestamp", std::string(), "<null>", ""},
  {"TextToDate", "date", std::string("2024-02-29"), "2024-02-29", ""},
  {"TimestampTextToDate", "date", std::string("2024-02-29 10:00:00"), "2024-02-29", ""},
  {"DateTextToTimestamp", "timestamp", std::string("2024-02-29"), "2024-02-29 00:00:00", ""},
  {"TextToTime", "time", std::string("10:11:12.5"), "10:11:12.5000", ""},
  {"NoSuchDate", "date", std::string("2024-02-30"), "", "EIBClientError",
   "'2024-02-30' is not a valid date and time"},
  {"NoSuchTime", "time", std::string("10:61:00"), "", "EIBClientError",
   "'10:61:00' is not a valid date and time"},
  {"TimeTextToTimestamp", "timestamp", std::string("10:00:00"), "", "EIBClientError",
   "'10:00:00' is not a valid date and time"},
  // In the local formats that the suite sets, those of es_DO.
  {"LocalTextToDate", "date", std::string("31/12/25"), "2025-12-31", ""},
  {"LocalTextWithAFullYearToDate", "date", std::string("1/2/2024"), "2024-02-01", ""},
  {"PaddedLocalTextToDate", "date", std::string("31/12/25      "), "2025-12-31", ""},
  {"LocalTextToTimestamp", "timestamp", std::string("31/12/25 1:05 p. m."),
   "2025-12-31 13:05:00", ""},
  {"LocalTextWithNamesCaseToTimestamp", "timestamp", std::string("31/12/25 12:30 A.\xA0M."),
   "2025-12-31 00:30:00", ""},
  {"LocalTextToTime", "time", std::string("9:07 p. m."), "21:07:00", ""},
  {"NoSuchLocalDate", "date", std::string("31/4/25"), "", "EIBClientError",
   "'31/4/25' is not a valid date and time"},
  {"NoSuchLocalHour", "time", std::string("13:05 p. m."), "", "EIBClientError",
   "'13:05 p. m.' is not a valid date and time"},
  {"LocalTimeTextToDate", "date", std::string("1:05 p. m."), "", "EIBClientError",
   "'1:05 p. m.' is not a valid date and time"},
  {"EmptyTextToIntegerIsNull", "integer", std::string(), "<null>", ""},
  {"EmptyTextToNumericIsNull", "numeric(15,2)", std::string(), "<null>", ""},
  {"EmptyTextToDoubleIsNull", "double precision", std::string(), "<null>", ""},
  {"EmptyTextToBooleanIsNull", "boolean", std::string(), "<null>", ""},
  {"TextToIntegerIsConvertedByTheDatabase", "integer", std::string("12"), "12", ""},
  {"TextToNumericIsConvertedByTheDatabase", "numeric(15,2)", std::string("1234.5"), "1234.50", ""},
  {"TextToBooleanIsConvertedByTheDatabase", "boolean", std::string("false"), "False", ""},
  {"TextTheDatabaseCannotConvert", "integer", std::string("abc"), "", "EIBInterBaseError"},
  {"IntegerToChar", "char(5)", std::int32_t{42}, "42   ", ""},
  {"IntegerToVarchar", "varchar(10)", std::int32_t{-42}, "-42", ""},
  {"IntegerToNumeric", "numeric(15,2)", std::int32_t{42}, "42.00", ""},
  {"IntegerToDouble", "double precision", std::int32_t{42}, "42", ""},
  {"IntegerTooLargeForSmallint", "smallint", std::int32_t{70000}, "", "EIBInterBaseError"},
  {"DoubleToNumeric", "numeric(15,2)", 1234.56, "1234.56", ""},
  {"DoubleToInteger", "integer", 2.5, "3", ""},
  {"DoubleToFloat", "float", 0.5, "0.5", ""},
  {"ClearedToVarchar", "varchar(5)", Cleared{}, "<null>", ""},
  {"ClearedToInteger", "integer", Cleared{}, "<null>", ""},
  {"ClearedToBlob", "blob sub_type text", Cleared{}, "<null>", ""},
  {"ClearedToTimestamp", "timestamp", Cleared{}, "<null>", ""},
};
// clang-format on

class Binding : public testing::TestWithParam<BindingCase> {
 public:
  // Runs once before the first parameterized case. The plain TEST further down shares the name
  // Binding but belongs to another suite, so it does not get these formats.
  static void SetUpTestSuite() {
    core::LocalFormats dominican;
    // Day first: "1/2/2024" is read as 1 February, and "31/12/25" as 2025-12-31.
    dominican.shortDate = "d/M/yy";
    // A twelve-hour clock: "1:05 p. m." becomes 13:05:00, "12:30 A. M." becomes 00:30:00, and
    // "13:05 p. m." is refused.
    dominican.shortTime = "h:mm AP";
    // \xA0 is a no-break space in the Latin-1 and Windows-1252 encodings, while several cases type
    // a plain space there and are still accepted. The escape ends at the m because that is no
    // hexadecimal digit; a letter from a to f would be absorbed into it.
    dominican.amText = "a.\xA0m.";
    dominican.pmText = "p.\xA0m.";
    dominican.monthNames = {"enero", "febrero", "marzo",      "abril",   "mayo",      "junio",
                            "julio", "agosto",  "septiembre", "octubre", "noviembre", "diciembre"};
    dominican.shortMonthNames = {"ene", "feb", "mar",  "abr", "may", "jun",
                                 "jul", "ago", "sept", "oct", "nov", "dic"};
    core::SetLocalFormats(dominican);
  }
  // Puts default-constructed formats in place, not those that were in force before the suite.
  static void TearDownTestSuite() { core::SetLocalFormats({}); }
};

TEST_P(Binding, SendsTheValueAsTheRulesSay) {
  const BindingCase& b = GetParam();
  // The case's type is spliced into the table definition as it stands, so it may carry a length, a
  // character set or a blob subtype.
  LocalDatabase db(std::string("create table d (id integer, v ") + b.type + ");\n");
  Connection c(db.path);
  auto statement = c.Statement();
  statement->SetSQL("insert into d (id, v) values (1, :V)");
  // The id is a literal in the statement, so :V is the parameter at index 0.
  TParam& param = statement->Params(0);
  // Gives the parameter an earlier value that the real one must replace. If Clear did nothing,
  // ClearedToVarchar would send these 10 characters to a varchar(5) instead of storing a null.
  param.SetAsString("set before");
  // Exactly one branch is kept for each alternative; the discarded ones are not compiled, so a
  // setter never meets a type it cannot take. An alternative added to Bound without a branch here
  // would still compile and would send "set before".
  std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::string>) param.SetAsString(value);
        if constexpr (std::is_same_v<T, std::int32_t>) param.SetAsInteger(value);
        if constexpr (std::is_same_v<T, double>) param.SetAsFloat(value);
        if constexpr (std::is_same_v<T, Cleared>) param.Clear();
      },
      b.value);
  // Only the execution is captured: the setters above run outside it, so a refusal has to come
  // from ExecSQL to be compared with the table.
  const ibxtest::Raised raised = ibxtest::RaisedBy([&] { statement->ExecSQL(); });
  // For a row that is written both sides are empty, which makes this the check that nothing was
  // raised as well.
  EXPECT_EQ(raised.className, b.raisedClass) << raised.message;
  if (!b.raisedText.empty()) {
    EXPECT_EQ(raised.message, b.raisedText);
  }

  // Runs after a refusal too, to show that the failed insert left no row behind.
  ASSERT_DB_OK(c.Select("select v from d"));
  if (*b.raisedClass) {
    EXPECT_EQ(c.query.RecordCount(), 0) << "a refused row was written";
    return;
  }
  ASSERT_EQ(c.query.RecordCount(), 1);
  const TField& v = c.query.Fields(0);
  // Writing a null as "<null>" keeps it apart from an empty text: EmptyTextToCharIsEmptyNotNull
  // expects "", EmptyTextToDateIsNull expects "<null>".
  EXPECT_EQ(v.IsNull() ? "<null>" : v.AsString(), b.stored);
}

// The label becomes part of the test's name, so it must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(KindsAndColumns, Binding, testing::ValuesIn(kBindings),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(Binding, ALongTextGoesToABlobWhole) {
  LocalDatabase db("create table d (v blob sub_type text);\n");
  Connection c(db.path);
  std::string content;
  // Stops at the first line that brings the size to 200,000 bytes or more, well past the 65,535
  // that a 16-bit length can state. The numbered lines make a lost, repeated or swapped piece
  // change the text.
  for (int i = 0; content.size() < 200000; ++i) content += "line " + std::to_string(i) + "\n";
  auto statement = c.Statement();
  statement->SetSQL("insert into d values (:V)");
  statement->Params(0).SetAsString(content);
  ASSERT_DB_OK(statement->ExecSQL());
  ASSERT_DB_OK(c.Select("select v, char_length(v) from d"));
  // The content is plain ASCII, one byte to a character, so the database's character count can be
  // compared with the byte count.
  EXPECT_EQ(c.query.Fields(1).AsInteger(), static_cast<int>(content.size()));
  // Comparing inside EXPECT_TRUE keeps a failure short, where EXPECT_EQ would print both long
  // texts.
  EXPECT_TRUE(c.query.Fields(0).AsString() == content);
}

}  // namespace
