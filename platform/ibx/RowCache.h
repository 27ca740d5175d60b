#pragma once
// The row cache: a query's fetched rows, each packed into the bytes its values hold.

#include <ibase.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ibx {

// The fetched rows of one result. A row is a bitmap of its nulls (bit i for column i), one slot
// per column, then the bytes of its VARCHARs one after the other. A fixed-size value's slot holds
// its bytes as fetched; a VARCHAR's slot holds the offset in the row where its bytes end, which is
// where the next one's begin; the first one's begin where the slots end, in every row. Offsets
// take 2 bytes, or 4 when a row of the result can exceed 65,535 bytes.
class RowCache {
 public:
  // Lays out the rows of the result whose columns `columns` describes, and forgets every row.
  void Describe(std::span<const XSQLVAR> columns);
  // Forgets every row; room for rows is taken for about `chunkRows` rows at a time.
  void Clear(int chunkRows) noexcept;
  // Appends the row that a fetch left in the buffers of `fetched`, the columns described.
  void Append(std::span<const XSQLVAR> fetched);

  int Count() const noexcept { return static_cast<int>(rows_.size()); }
  // The bytes of a cached row's value as fetched (a VARCHAR's without their length); none for a
  // null. `row` and `column` must lie in the cache.
  std::optional<std::string_view> Value(int row, int column) const noexcept;
  // The bytes that each offset within a row takes: 2 or 4.
  std::size_t OffsetWidth() const noexcept { return offsetWidth_; }

 private:
  // Where one column's value lies in every row.
  struct Place {
    std::size_t slot = 0;
    std::size_t length = 0;  // sqllen: a fixed-size value's bytes, a VARCHAR's most
    bool nullable = false;
    bool varying = false;
    // A VARCHAR's bytes begin at the offset held in the previous VARCHAR's slot; the first
    // VARCHAR's, which has none, at `slotsEnd_`.
    std::optional<std::size_t> startSlot;
  };

  std::size_t ReadOffset(const char* at) const noexcept;
  void WriteOffset(char* at, std::size_t offset) const noexcept;
  // Room for one more row of `bytes` bytes.
  char* Reserve(std::size_t bytes);

  std::vector<Place> places_;
  std::size_t bitmapBytes_ = 0;
  std::size_t slotsEnd_ = 0;  // the bitmap and the slots: every row's least size
  std::size_t offsetWidth_ = 2;

  int chunkRows_ = 1000;
  // The rows' places in the blocks; a deque grows without moving the ones it holds.
  std::deque<const char*> rows_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  char* end_ = nullptr;
  std::size_t usedBytes_ = 0;
};

}  // namespace ibx
