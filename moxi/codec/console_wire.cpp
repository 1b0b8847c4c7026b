#include "moxi/codec/console_wire.h"

#include <cstring>

namespace moxi::wire {

void Put(std::string& out, uint8_t type, const std::string& payload) {
  out += static_cast<char>(type);
  PutU16(out, static_cast<uint16_t>(payload.size()));
  out += payload;
}

void PutU16(std::string& p, uint16_t v) {
  p += static_cast<char>(v & 0xFF);
  p += static_cast<char>(v >> 8);
}

void PutU32(std::string& p, uint32_t v) {
  PutU16(p, static_cast<uint16_t>(v & 0xFFFF));
  PutU16(p, static_cast<uint16_t>(v >> 16));
}

void PutStr8(std::string& p, const std::string& s) {
  size_t n = s.size() < 255 ? s.size() : 255;
  p += static_cast<char>(n);
  p.append(s, 0, n);
}

void PutStr16(std::string& p, const std::string& s) {
  size_t n = s.size() < 4096 ? s.size() : 4096;
  PutU16(p, static_cast<uint16_t>(n));
  p.append(s, 0, n);
}

bool Fields::Need(size_t n) {
  if (!ok_ || p_.size() - pos_ < n) ok_ = false;
  return ok_;
}

uint8_t Fields::U8() { return Need(1) ? static_cast<uint8_t>(p_[pos_++]) : 0; }

uint16_t Fields::U16() {
  if (!Need(2)) return 0;
  uint16_t v = static_cast<uint16_t>(static_cast<uint8_t>(p_[pos_]) | static_cast<uint8_t>(p_[pos_ + 1]) << 8);
  pos_ += 2;
  return v;
}

uint32_t Fields::U32() {
  uint32_t lo = U16();
  uint32_t hi = U16();
  return lo | hi << 16;
}

std::string Fields::Str8() {
  size_t n = U8();
  if (!Need(n)) return {};
  std::string s = p_.substr(pos_, n);
  pos_ += n;
  return s;
}

std::string Fields::Str16() {
  size_t n = U16();
  if (!Need(n)) return {};
  std::string s = p_.substr(pos_, n);
  pos_ += n;
  return s;
}

Reader::Result Reader::Next(Message& m) {
  size_t left = buf_.size() - pos_;
  if (left < kHeader) return kNone;
  const auto* b = reinterpret_cast<const uint8_t*>(buf_.data() + pos_);
  size_t len = static_cast<size_t>(b[1] | b[2] << 8);
  if (len > max_) return kBad;
  if (left < kHeader + len) return kNone;
  m.type = b[0];
  m.payload.assign(buf_, pos_ + kHeader, len);
  pos_ += kHeader + len;
  // Consumed bytes are dropped once they are most of the buffer.
  if (pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  } else if (pos_ > 4096 && pos_ * 2 > buf_.size()) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  return kMessage;
}

namespace {

void PutCursor(std::string& p, const ScreenState& s) {
  p += static_cast<char>(s.col);
  p += static_cast<char>(s.row);
  p += static_cast<char>(s.cursorVisible ? 1 : 0);
}

bool SameCell(const Cell& a, const Cell& b) { return a.ch == b.ch && a.attr == b.attr; }

}  // namespace

std::string FramePayload(const ScreenState& s) {
  std::string p;
  p.reserve(kFramePayload);
  PutCursor(p, s);
  for (const auto& row : s.cells)
    for (const Cell& c : row) {
      p += static_cast<char>(c.ch);
      p += static_cast<char>(c.attr);
    }
  return p;
}

std::string CellsPayload(const ScreenState& was, const ScreenState& now) {
  std::string p;
  PutCursor(p, now);
  bool any = was.col != now.col || was.row != now.row || was.cursorVisible != now.cursorVisible;
  for (int y = 0; y < kScreenRows; ++y) {
    if (std::memcmp(was.cells[y], now.cells[y], sizeof now.cells[y]) == 0) continue;
    int x = 0;
    while (x < kScreenCols) {
      if (SameCell(was.cells[y][x], now.cells[y][x])) {
        ++x;
        continue;
      }
      // A run goes on over a single unchanged cell: cheaper than a new header.
      int end = x + 1;
      while (end < kScreenCols) {
        if (!SameCell(was.cells[y][end], now.cells[y][end])) {
          ++end;
        } else if (end + 1 < kScreenCols && !SameCell(was.cells[y][end + 1], now.cells[y][end + 1])) {
          end += 2;
        } else {
          break;
        }
      }
      p += static_cast<char>(y);
      p += static_cast<char>(x);
      p += static_cast<char>(end - x);
      for (int i = x; i < end; ++i) {
        p += static_cast<char>(now.cells[y][i].ch);
        p += static_cast<char>(now.cells[y][i].attr);
      }
      any = true;
      x = end;
    }
  }
  return any ? p : std::string();
}

bool Apply(ScreenState& s, uint8_t type, const std::string& payload) {
  if (payload.size() < 3) return false;
  const auto* b = reinterpret_cast<const uint8_t*>(payload.data());
  if (b[0] >= kScreenCols || b[1] >= kScreenRows || b[2] > 1) return false;
  size_t n = payload.size();
  if (type == kFrame) {
    if (n != kFramePayload) return false;
    for (int y = 0; y < kScreenRows; ++y)
      for (int x = 0; x < kScreenCols; ++x) {
        size_t at = 3 + (static_cast<size_t>(y) * kScreenCols + static_cast<size_t>(x)) * 2;
        s.cells[y][x] = Cell{b[at], b[at + 1]};
      }
  } else if (type == kCells) {
    size_t at = 3;
    while (at < n) {
      if (n - at < 3) return false;
      int y = b[at], x = b[at + 1], count = b[at + 2];
      at += 3;
      if (y >= kScreenRows || count == 0 || x + count > kScreenCols) return false;
      if (n - at < static_cast<size_t>(count) * 2) return false;
      for (int i = 0; i < count; ++i, at += 2) s.cells[y][x + i] = Cell{b[at], b[at + 1]};
    }
  } else {
    return false;
  }
  s.col = b[0];
  s.row = b[1];
  s.cursorVisible = b[2] != 0;
  return true;
}

bool ValidKeys(const std::string& payload) {
  if (payload.empty() || payload.size() > kMaxKeys) return false;
  for (size_t i = 0; i < payload.size(); ++i)
    if (payload[i] == 0 && ++i == payload.size()) return false;
  return true;
}

}  // namespace moxi::wire
