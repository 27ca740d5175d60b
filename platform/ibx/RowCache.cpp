/*
 * Packs fetched rows into large memory blocks and gives back views of their values. Describe works
 * out one layout for all rows of a result, Append measures a row, takes room for it from Reserve
 * and fills it in, and Value reads it through the same layout. Describe has to run before Append,
 * with the same columns in the same order, because values are matched to places by index. The
 * views point into the blocks, so they end when Clear or Describe drops the rows.
 */
#include "ibx/RowCache.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace ibx {
namespace {

bool IsVarying(const XSQLVAR& var) noexcept {
  return (var.sqltype & ~1) == SQL_VARYING;
}

// Blocks hold about `chunkRows` rows of the size seen so far, within these bounds.
constexpr std::size_t kMinBlock = 64 * 1024;
constexpr std::size_t kMaxBlock = 4 * 1024 * 1024;

}  // namespace

void RowCache::Describe(std::span<const XSQLVAR> columns) {
  Clear(chunkRows_);
  places_.clear();
  bitmapBytes_ = (columns.size() + 7) / 8;
  std::size_t varyingCount = 0, valueBytes = 0;
  for (const XSQLVAR& var : columns) {
    varyingCount += IsVarying(var);
    valueBytes += static_cast<unsigned short>(var.sqllen);
  }
  // The largest row possible, counted with 2-byte offsets. An INTEGER, a VARCHAR(10) and a
  // VARCHAR(20) of single-byte text give 1 + 2 * 2 + 34 = 39, so 2 bytes are enough.
  const std::size_t longestRow = bitmapBytes_ + varyingCount * sizeof(std::uint16_t) + valueBytes;
  offsetWidth_ = longestRow <= 0xFFFF ? sizeof(std::uint16_t) : sizeof(std::uint32_t);
  // For those three columns the slots lie at 1, 5 and 7 and end at 9; the values "ab" and "xyz"
  // then store the end offsets 11 and 14.
  std::size_t at = bitmapBytes_;
  std::optional<std::size_t> previousVaryingSlot;
  for (const XSQLVAR& var : columns) {
    Place p;
    p.slot = at;
    p.length = static_cast<unsigned short>(var.sqllen);
    p.nullable = (var.sqltype & 1) != 0;
    p.varying = IsVarying(var);
    if (p.varying) {
      p.startSlot = previousVaryingSlot;
      previousVaryingSlot = p.slot;
    }
    at += p.varying ? offsetWidth_ : p.length;
    places_.push_back(p);
  }
  slotsEnd_ = at;
}

void RowCache::Clear(int chunkRows) noexcept {
  chunkRows_ = std::max(chunkRows, 1);
  rows_.clear();
  blocks_.clear();
  next_ = end_ = nullptr;
  usedBytes_ = 0;
}

void RowCache::Append(std::span<const XSQLVAR> fetched) {
  const auto isNull = [&](std::size_t i) { return places_[i].nullable && *fetched[i].sqlind < 0; };
  const auto varyingLength = [&](std::size_t i) {
    unsigned short length = 0;
    std::memcpy(&length, fetched[i].sqldata, sizeof length);
    // Capped at the declared length, since the offset width was chosen on the promise that no row
    // outgrows it.
    return std::min<std::size_t>(length, places_[i].length);
  };
  std::size_t bytes = slotsEnd_;
  for (std::size_t i = 0; i < places_.size(); ++i) {
    if (places_[i].varying && !isNull(i)) bytes += varyingLength(i);
  }
  char* row = Reserve(bytes);
  // Blocks come uninitialised and only the bitmap is cleared, so a null's fixed-size slot holds
  // leftover bytes that Value must not return.
  std::memset(row, 0, bitmapBytes_);
  std::size_t tail = slotsEnd_;
  for (std::size_t i = 0; i < places_.size(); ++i) {
    const Place& p = places_[i];
    const bool null = isNull(i);
    if (null) row[i / 8] = static_cast<char>(row[i / 8] | (1 << (i % 8)));
    if (p.varying) {
      if (!null) {
        const std::size_t length = varyingLength(i);
        std::memcpy(row + tail, fetched[i].sqldata + sizeof(unsigned short), length);
        tail += length;
      }
      // Written for a null too, with the tail unmoved, because the next VARCHAR finds its
      // beginning here.
      WriteOffset(row + p.slot, tail);
    } else if (!null) {
      std::memcpy(row + p.slot, fetched[i].sqldata, p.length);
    }
  }
  rows_.push_back(row);
  usedBytes_ += bytes;
}

std::optional<std::string_view> RowCache::Value(int rowIndex, int column) const noexcept {
  const char* row = rows_[static_cast<std::size_t>(rowIndex)];
  const auto i = static_cast<std::size_t>(column);
  if ((static_cast<unsigned char>(row[i / 8]) >> (i % 8)) & 1) return std::nullopt;
  const Place& p = places_[i];
  if (!p.varying) return std::string_view(row + p.slot, p.length);
  const std::size_t begin = p.startSlot ? ReadOffset(row + *p.startSlot) : slotsEnd_;
  return std::string_view(row + begin, ReadOffset(row + p.slot) - begin);
}

std::size_t RowCache::ReadOffset(const char* at) const noexcept {
  if (offsetWidth_ == sizeof(std::uint16_t)) {
    std::uint16_t offset = 0;
    std::memcpy(&offset, at, sizeof offset);
    return offset;
  }
  std::uint32_t offset = 0;
  std::memcpy(&offset, at, sizeof offset);
  return offset;
}

void RowCache::WriteOffset(char* at, std::size_t offset) const noexcept {
  if (offsetWidth_ == sizeof(std::uint16_t)) {
    const auto value = static_cast<std::uint16_t>(offset);
    std::memcpy(at, &value, sizeof value);
  } else {
    const auto value = static_cast<std::uint32_t>(offset);
    std::memcpy(at, &value, sizeof value);
  }
}

char* RowCache::Reserve(std::size_t bytes) {
  // A row lies whole in one block; what remains of the old block is left unused.
  if (static_cast<std::size_t>(end_ - next_) < bytes) {
    // Room for about `chunkRows_` rows of the size seen so far (before the first, the least).
    const std::size_t perRow = rows_.empty() ? slotsEnd_ : usedBytes_ / rows_.size() + 1;
    // Taking the larger of the two last lets a row above kMaxBlock still fit.
    const std::size_t size = std::max(
        std::clamp(perRow * static_cast<std::size_t>(chunkRows_), kMinBlock, kMaxBlock), bytes);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    next_ = blocks_.back().get();
    end_ = next_ + size;
  }
  char* row = next_;
  next_ += bytes;
  return row;
}

}  // namespace ibx
