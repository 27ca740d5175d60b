// The row cache's layout without a database: rows appended from variables built as a describe
// and a fetch leave them, and every value read back as it was fetched.

#include <gtest/gtest.h>
#include <ibase.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ibx/RowCache.h"

namespace {

using Bytes = std::optional<std::string>;  // a value's bytes as fetched; none for a null

template <class T>
std::string BytesOf(T value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// Columns as a describe leaves them (sqltype, its low bit set for a nullable one, and sqllen)
// and as a fetch fills them: each variable's data and indicator in buffers of its own, a
// VARCHAR's data beginning with its length; a null leaves its data as garbage, a length beyond
// the column's included. A NOT NULL column has no indicator.
class Descriptor {
 public:
  Descriptor& Add(short sqltype, short sqllen) {
    XSQLVAR var{};
    var.sqltype = sqltype;
    var.sqllen = sqllen;
    const std::size_t prefix = (sqltype & ~1) == SQL_VARYING ? sizeof(unsigned short) : 0;
    vars_.push_back(var);
    data_.emplace_back(static_cast<unsigned short>(sqllen) + prefix, '\xEE');
    indicators_.push_back(0);
    return *this;
  }

  // Fills column `i` as a fetch would with `value`: a fixed-size value's bytes, a VARCHAR's
  // content.
  void Fetch(std::size_t i, const Bytes& value) {
    std::string& data = data_[i];
    if (!value) {
      ASSERT_TRUE(vars_[i].sqltype & 1) << "column " << i << " is not nullable";
      indicators_[i] = -1;
      data.assign(data.size(), '\xEE');
      return;
    }
    indicators_[i] = 0;
    if ((vars_[i].sqltype & ~1) == SQL_VARYING) {
      ASSERT_LE(value->size(), static_cast<unsigned short>(vars_[i].sqllen));
      const auto length = static_cast<unsigned short>(value->size());
      std::memcpy(data.data(), &length, sizeof length);
      std::memcpy(data.data() + sizeof length, value->data(), value->size());
    } else {
      ASSERT_EQ(value->size(), data.size()) << "column " << i;
      data = *value;
    }
  }

  // The variables, pointing at the buffers as they are now.
  std::span<const XSQLVAR> Variables() {
    for (std::size_t i = 0; i < vars_.size(); ++i) {
      vars_[i].sqldata = data_[i].data();
      vars_[i].sqlind = vars_[i].sqltype & 1 ? &indicators_[i] : nullptr;
    }
    return vars_;
  }

 private:
  std::vector<XSQLVAR> vars_;
  std::vector<std::string> data_;
  std::vector<short> indicators_;
};

// Fetches `row` into the descriptor and appends it to the cache.
void Append(ibx::RowCache& cache, Descriptor& descriptor, const std::vector<Bytes>& row) {
  for (std::size_t i = 0; i < row.size(); ++i) descriptor.Fetch(i, row[i]);
  cache.Append(descriptor.Variables());
}

testing::AssertionResult Holds(const ibx::RowCache& cache, int row,
                               const std::vector<Bytes>& expected) {
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::optional<std::string_view> value = cache.Value(row, static_cast<int>(i));
    const auto describe = [](const auto& v) {
      return v ? std::to_string(v->size()) + " bytes \"" + std::string(v->substr(0, 12)) + "\""
               : std::string("null");
    };
    if (value.has_value() != expected[i].has_value() || (value && *value != *expected[i])) {
      return testing::AssertionFailure()
             << "row " << row << ", column " << i << ": holds " << describe(value) << ", fetched "
             << describe(expected[i]);
    }
  }
  return testing::AssertionSuccess();
}

// Row n of a result with a value of each kind, nulls of most, and VARCHARs at their full, at no
// and at a null length in turn, so that the rows' sizes vary and they fill many blocks.
constexpr int kRows = 2000;
Descriptor EveryKind() {
  Descriptor d;
  d.Add(SQL_LONG, 4)
      .Add(SQL_VARYING | 1, 2000)
      .Add(SQL_TEXT | 1, 3)
      .Add(SQL_SHORT | 1, 2)
      .Add(SQL_INT64, 8)
      .Add(SQL_DOUBLE | 1, 8)
      .Add(SQL_TIMESTAMP, 8)
      .Add(SQL_BLOB | 1, 8)
      .Add(SQL_BOOLEAN | 1, 1)
      .Add(SQL_VARYING, 6)
      .Add(SQL_VARYING | 1, 1);
  return d;
}
std::vector<Bytes> EveryKindRow(int n) {
  const Bytes varying[] = {std::nullopt, "", std::string(2000, static_cast<char>('A' + n % 26)),
                           "row " + std::to_string(n)};
  return {BytesOf<ISC_LONG>(n),
          varying[n % 4],
          n % 5 == 0 ? Bytes() : "c" + std::to_string(n % 10) + " ",
          n % 6 == 0 ? Bytes() : BytesOf<ISC_SHORT>(static_cast<ISC_SHORT>(n - 150)),
          BytesOf<ISC_INT64>(n * 10000000000LL),
          n % 7 == 0 ? Bytes() : BytesOf(n / 8.0),
          BytesOf(ISC_TIMESTAMP{n, static_cast<ISC_TIME>(n * 7)}),
          n % 3 == 0 ? Bytes() : BytesOf(ISC_QUAD{n, static_cast<ISC_ULONG>(n + 1)}),
          n % 3 == 1 ? Bytes() : std::string(1, static_cast<char>(n % 2)),
          "end" + std::to_string(n % 10),
          n % 2 == 0   ? Bytes()
          : n % 3 == 0 ? ""
                       : "z"};
}

class RowCacheLayout : public testing::TestWithParam<int> {};

TEST_P(RowCacheLayout, KeepsEveryValueOfEveryRowAcrossItsBlocks) {
  Descriptor descriptor = EveryKind();
  ibx::RowCache cache;
  cache.Describe(descriptor.Variables());
  cache.Clear(GetParam());
  for (int n = 0; n < kRows; ++n) {
    Append(cache, descriptor, EveryKindRow(n));
    ASSERT_EQ(cache.Count(), n + 1);
    ASSERT_TRUE(Holds(cache, n, EveryKindRow(n)));
  }
  EXPECT_EQ(cache.OffsetWidth(), 2u);
  // Later rows, their fetches and their blocks left every earlier row as it was.
  for (int n = kRows - 1; n >= 0; --n) ASSERT_TRUE(Holds(cache, n, EveryKindRow(n)));
}

INSTANTIATE_TEST_SUITE_P(ChunkRows, RowCacheLayout, testing::Values(1, 7, 1000),
                         [](const auto& info) { return std::to_string(info.param); });

// The longest row a result can have, bitmap and offsets included, decides the offsets' width:
// 2 bytes address 65,535, so a result whose full row takes 65,536 bytes needs 4.
struct LongestRow {
  std::size_t bytes;
  std::size_t offsetWidth;
};

void PrintTo(const LongestRow& row, std::ostream* out) {
  *out << row.bytes << " bytes";
}

class OffsetWidth : public testing::TestWithParam<LongestRow> {};

TEST_P(OffsetWidth, GrowsWhenARowCanPassTheLastTwoByteOffset) {
  // One bitmap byte, an INTEGER, two VARCHARs' offsets of 2 bytes and their most bytes.
  const std::size_t second = GetParam().bytes - (1 + 4 + 2 * 2 + 32767);
  Descriptor descriptor;
  descriptor.Add(SQL_VARYING | 1, 32767)
      .Add(SQL_LONG, 4)
      .Add(SQL_VARYING | 1, static_cast<short>(second));
  ibx::RowCache cache;
  cache.Describe(descriptor.Variables());
  cache.Clear(1);  // blocks of the least size, which a full row passes
  EXPECT_EQ(cache.OffsetWidth(), GetParam().offsetWidth);

  const std::string a(32767, 'a'), b(second, 'b');
  const std::vector<std::vector<Bytes>> rows = {
      {a, BytesOf<ISC_LONG>(1), b},
      {a, BytesOf<ISC_LONG>(2), ""},
      {std::nullopt, BytesOf<ISC_LONG>(3), b},
      {"", BytesOf<ISC_LONG>(4), std::nullopt},
      {a, BytesOf<ISC_LONG>(5), b},
  };
  for (const auto& row : rows) Append(cache, descriptor, row);
  for (std::size_t n = 0; n < rows.size(); ++n) {
    EXPECT_TRUE(Holds(cache, static_cast<int>(n), rows[n]));
  }
}

INSTANTIATE_TEST_SUITE_P(Bytes, OffsetWidth,
                         testing::Values(LongestRow{65535, 2}, LongestRow{65536, 4}),
                         [](const auto& info) { return std::to_string(info.param.bytes); });

// More columns than a byte of the null bitmap holds, nulls in every pattern.
TEST(RowCacheNulls, EachColumnHasItsOwnBit) {
  constexpr int kColumns = 19;
  Descriptor descriptor;
  for (int i = 0; i < kColumns; ++i) descriptor.Add(SQL_SHORT | 1, 2);
  const auto row = [](int n) {
    const unsigned pattern = static_cast<unsigned>(n) * 2654435761u;
    std::vector<Bytes> values;
    for (int i = 0; i < kColumns; ++i) {
      values.push_back((pattern >> i) & 1 ? Bytes()
                                          : BytesOf<ISC_SHORT>(static_cast<ISC_SHORT>(n + i)));
    }
    return values;
  };
  ibx::RowCache cache;
  cache.Describe(descriptor.Variables());
  for (int n = 0; n < 3000; ++n) Append(cache, descriptor, row(n));
  for (int n = 0; n < 3000; ++n) ASSERT_TRUE(Holds(cache, n, row(n)));
}

// A statement prepared again describes another result: the rows and the layout of the former go.
TEST(RowCacheDescribe, ForgetsTheFormerResult) {
  Descriptor every = EveryKind();
  ibx::RowCache cache;
  cache.Describe(every.Variables());
  for (int n = 0; n < 10; ++n) Append(cache, every, EveryKindRow(n));

  Descriptor other;
  other.Add(SQL_VARYING, 5).Add(SQL_TEXT | 1, 2);
  cache.Describe(other.Variables());
  EXPECT_EQ(cache.Count(), 0);
  Append(cache, other, {"abcde", std::nullopt});
  Append(cache, other, {"", "xy"});
  ASSERT_EQ(cache.Count(), 2);
  EXPECT_TRUE(Holds(cache, 0, {"abcde", std::nullopt}));
  EXPECT_TRUE(Holds(cache, 1, {"", "xy"}));
}

}  // namespace
