// Writing text into the cell array: the characters a PC text screen acts on
// (BEL, BS, LF, CR) and fast runs of ordinary ones. Shared by the console and
// the local ANSI interpreter, which keep the cursor in locals around them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "moxi/model/screen.h"

namespace moxi::cells {

static_assert(sizeof(Cell) == 2 && offsetof(Cell, ch) == 0, "a cell is character then attribute");

constexpr uint32_t kSpecialMask = 1u << 7 | 1u << 8 | 1u << 10 | 1u << 13;
inline bool IsSpecial(uint8_t ch) { return ch < 14 && ((kSpecialMask >> ch) & 1u) != 0; }

// End of the run of ordinary characters in s[i, lim), where s holds n bytes:
// sixteen at a time, the first special byte (or, with kStopAtEsc, ESC) found
// from a mask.
#if defined(__SSE2__)
// A bit for each of the sixteen bytes of v that is special (or, with
// kStopAtEsc, ESC).
template <bool kStopAtEsc>
inline unsigned StopMask(__m128i v) {
  __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(7)), _mm_cmpeq_epi8(v, _mm_set1_epi8(8))),
                             _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(10)), _mm_cmpeq_epi8(v, _mm_set1_epi8(13))));
  if (kStopAtEsc) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(27)));
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

template <bool kStopAtEsc>
inline size_t OrdinaryEnd(const char* s, size_t i, size_t lim, size_t n) {
#if defined(__SSE2__)
  auto stops = [&](size_t at) {
    return StopMask<kStopAtEsc>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at)));
  };
  while (i < lim && n - i >= 16) {
    unsigned mask = stops(i);
    const size_t avail = lim - i;
    if (avail < 16) mask |= 1u << avail;  // the run ends at lim at the latest
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
    i += 16;
  }
  if (i < lim && n >= 16) {
    // The last sixteen bytes, of which those before i were seen already.
    unsigned mask = stops(n - 16) >> (i - (n - 16));
    mask |= 1u << (lim - i);  // lim - i < 16 here
    return i + static_cast<size_t>(__builtin_ctz(mask));
  }
#else
  (void)n;
#endif
  for (; i < lim; ++i) {
    const uint8_t c = static_cast<uint8_t>(s[i]);
    if (IsSpecial(c) || (kStopAtEsc && c == 27)) break;
  }
  return i;
}

// Cells of n ordinary characters in one attribute.
inline void PutRun(Cell* dst, const char* s, size_t n, uint8_t attr) {
#if defined(__SSE2__)
  if (n >= 8) {
    const __m128i a = _mm_set1_epi8(static_cast<char>(attr));
    size_t k = 0;
    for (; k + 16 <= n; k += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), _mm_unpacklo_epi8(v, a));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k + 8), _mm_unpackhi_epi8(v, a));
    }
    if (k < n) {
      // The last eight, overlapping cells already written with the same values.
      const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + n - 8));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 8), _mm_unpacklo_epi8(v, a));
      if (n - k > 8) {
        const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), _mm_unpacklo_epi8(w, a));
      }
    }
    return;
  }
  if (n >= 4) {
    // Four cells at each end, overlapping in the middle.
    const __m128i a = _mm_set1_epi8(static_cast<char>(attr));
    uint32_t head, tail;
    std::memcpy(&head, s, 4);
    std::memcpy(&tail, s + n - 4, 4);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + n - 4),
                     _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(tail)), a));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(head)), a));
    return;
  }
#endif
  for (size_t k = 0; k < n; ++k) dst[k] = Cell{static_cast<uint8_t>(s[k]), attr};
}

// n cells of one value.
inline void Fill(Cell* dst, size_t n, Cell c) {
  uint16_t v;
  std::memcpy(&v, &c, sizeof v);
#if defined(__SSE2__)
  if (n >= 8) {
    const __m128i x = _mm_set1_epi16(static_cast<short>(v));
    size_t k = 0;
    for (; k + 8 <= n; k += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), x);
    if (k < n) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 8), x);  // overlapping the last ones
    return;
  }
#endif
  for (size_t k = 0; k < n; ++k) dst[k] = c;
}

// The run of ordinary characters from s[i] (itself ordinary) up to lim at
// most, written into dst in one attribute, stopping at ESC too; returns
// where it ended. Whole blocks of sixteen are looked at and written in one
// pass.
inline size_t PutOrdinaryRun(Cell* dst, const char* s, size_t i, size_t lim, size_t n, uint8_t attr) {
#if defined(__SSE2__)
  const size_t start = i;
  const __m128i a = _mm_set1_epi8(static_cast<char>(attr));
  while (lim - i >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const unsigned mask = StopMask<true>(v);
    if (mask != 0) {
      const size_t end = i + static_cast<size_t>(__builtin_ctz(mask));
      if (end > i) PutRun(dst + (i - start), s + i, end - i, attr);
      return end;
    }
    Cell* d = dst + (i - start);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(v, a));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8), _mm_unpackhi_epi8(v, a));
    i += 16;
  }
  if (i == lim) return i;
  const size_t end = OrdinaryEnd<true>(s, i, lim, n);
  if (end > i) PutRun(dst + (i - start), s + i, end - i, attr);
  return end;
#else
  const size_t end = OrdinaryEnd<true>(s, i + 1, lim, n);
  PutRun(dst, s + i, end - i, attr);
  return end;
#endif
}

}  // namespace moxi::cells
