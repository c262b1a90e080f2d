// Bounds-checked view over image bytes.  Every read of image data goes
// through it: a read that would leave the view fails instead of touching
// memory outside it.  Checks are written by subtraction so they cannot
// overflow.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

class ByteView {
 public:
  ByteView() = default;
  ByteView(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  ByteView(std::span<const uint8_t> s) : data_(s.data()), size_(s.size()) {}  // NOLINT

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // True when [offset, offset + length) lies inside the view.
  bool has(size_t offset, size_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }

  std::optional<uint8_t> u8(size_t offset) const {
    if (!has(offset, 1)) return std::nullopt;
    return data_[offset];
  }
  std::optional<uint16_t> u16le(size_t offset) const {
    if (!has(offset, 2)) return std::nullopt;
    return uint16_t(data_[offset] | data_[offset + 1] << 8);
  }
  std::optional<uint16_t> u16be(size_t offset) const {
    if (!has(offset, 2)) return std::nullopt;
    return uint16_t(data_[offset] << 8 | data_[offset + 1]);
  }
  std::optional<uint32_t> u32le(size_t offset) const {
    if (!has(offset, 4)) return std::nullopt;
    return uint32_t(data_[offset]) | uint32_t(data_[offset + 1]) << 8 |
           uint32_t(data_[offset + 2]) << 16 | uint32_t(data_[offset + 3]) << 24;
  }

  // Readers with a fallback for places where absent data reads as a value.
  uint8_t u8or(size_t offset, uint8_t fallback) const { return u8(offset).value_or(fallback); }
  uint16_t u16or(size_t offset, uint16_t fallback) const { return u16le(offset).value_or(fallback); }

  // The sub-view [offset, offset + length), clipped to the view.
  ByteView sub(size_t offset, size_t length = SIZE_MAX) const {
    if (offset > size_) return {};
    if (length > size_ - offset) length = size_ - offset;
    return ByteView(data_ + offset, length);
  }

  // True when the bytes at offset equal text.
  bool matches(size_t offset, std::string_view text) const {
    if (!has(offset, text.size())) return false;
    for (size_t i = 0; i < text.size(); ++i)
      if (data_[offset + i] != uint8_t(text[i])) return false;
    return true;
  }

  // First offset >= from where text begins, or npos.
  size_t find(std::string_view text, size_t from = 0) const {
    if (text.empty() || text.size() > size_) return npos;
    for (size_t i = from; i <= size_ - text.size(); ++i)
      if (matches(i, text)) return i;
    return npos;
  }
  // Last offset where text begins, or npos.
  size_t findLast(std::string_view text) const {
    if (text.empty() || text.size() > size_) return npos;
    for (size_t i = size_ - text.size() + 1; i-- > 0;)
      if (matches(i, text)) return i;
    return npos;
  }

  // Text of at most maxLength bytes at offset, up to a zero byte or the view's end.
  std::string_view cstr(size_t offset, size_t maxLength = SIZE_MAX) const {
    if (offset >= size_) return {};
    size_t n = 0;
    const size_t limit = std::min(maxLength, size_ - offset);
    while (n < limit && data_[offset + n] != 0) ++n;
    return std::string_view(reinterpret_cast<const char*>(data_ + offset), n);
  }

  static constexpr size_t npos = SIZE_MAX;

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Little-endian stores into a mutable buffer, checked the same way.
inline bool storeU16le(std::span<uint8_t> buf, size_t offset, uint16_t v) {
  if (offset > buf.size() || 2 > buf.size() - offset) return false;
  buf[offset] = uint8_t(v);
  buf[offset + 1] = uint8_t(v >> 8);
  return true;
}
inline bool storeU32le(std::span<uint8_t> buf, size_t offset, uint32_t v) {
  if (offset > buf.size() || 4 > buf.size() - offset) return false;
  for (int i = 0; i < 4; ++i) buf[offset + i] = uint8_t(v >> (8 * i));
  return true;
}
