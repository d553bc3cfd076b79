// The loops of the plain-value kernels, written once over a vector-level policy: each kernel source file of one CPU
// level defines its policy and includes this file. Everything here has internal linkage, so that no copy compiled
// for one instruction set is ever linked into the code of another.
//
// A policy L provides, per lane width W (bytes) it vectorizes:
//   static constexpr uint32_t bytes;                       the vector's bytes
//   template <ValueClass C> static bool vectorizes();      whether chunkMask serves the class
//   template <ValueClass C, bool Sentinel> static uint64_t lanesMask(const uint8_t* at, const Constants& k);
//      the pass bits of the bytes / W rows from at, bit j for row j.
//   static uint32_t* compact(uint64_t mask, uint32_t base, uint32_t* out);   the 64 rows from base whose bit is set
//   static uint32_t* compactExactly(uint64_t mask, uint32_t base, uint32_t* out);   the same, writing no other entry
#pragma once

#include "rts/datablock/BlockKernelFrame.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

namespace norda::datablock {
namespace {

template <class T>
inline T loadAt(const uint8_t* at) {
   T v;
   std::memcpy(&v, at, sizeof v);
   return v;
}

// The constants of a test in the lane width of a class: the interval and the sentinel's bits.
struct Constants {
   uint64_t low, span, sentinel;
};

// The frame's key functions, repeated here with internal linkage (see above).
template <class Bits, class Float>
inline Bits floatKey(Float v) {
   constexpr Bits sign = Bits{1} << (8 * sizeof(Bits) - 1);
   if (v != v) return static_cast<Bits>(~Bits{0});
   if (v == 0) return sign;
   Bits bits;
   std::memcpy(&bits, &v, sizeof bits);
   return (bits & sign) ? static_cast<Bits>(~bits) : static_cast<Bits>(bits | sign);
}
inline unsigned __int128 bytesKey(const data128_t& v) {
   return static_cast<unsigned __int128>(__builtin_bswap64(v.low)) << 64 | __builtin_bswap64(v.high);
}

template <ValueClass C>
using KeyOf = typename ValueKey<C>::Key;
template <ValueClass C>
using StoredOf = typename ValueKey<C>::Stored;

// The scalar key of the stored bits at an address (the classes with a key of at most 64 bits).
template <ValueClass C>
inline uint64_t scalarKey(const uint8_t* at) {
   using Stored = StoredOf<C>;
   const Stored v = loadAt<Stored>(at);
   if constexpr (C == ValueClass::Bool8) return v != 0;
   else if constexpr (C == ValueClass::Signed16) return static_cast<uint16_t>(static_cast<uint16_t>(v) ^ 0x8000u);
   else if constexpr (C == ValueClass::Signed32) return static_cast<uint32_t>(v) ^ 0x80000000u;
   else if constexpr (C == ValueClass::Signed64) return static_cast<uint64_t>(v) ^ 0x8000000000000000u;
   else if constexpr (C == ValueClass::Double64) return floatKey<uint64_t>(v);
   else if constexpr (C == ValueClass::Float32) return floatKey<uint32_t>(v);
   else return v;
}

// Whether the row at an address passes: its key in the interval and, with Sentinel, its bits not the sentinel's.
template <ValueClass C, bool Sentinel>
inline uint32_t scalarPasses(const uint8_t* at, const Constants& k) {
   constexpr uint32_t width = storedWidth(C);
   using Key = KeyOf<C>;
   const Key d = static_cast<Key>(scalarKey<C>(at) - k.low);
   uint32_t pass = d <= static_cast<Key>(k.span);
   if constexpr (Sentinel) {
      uint64_t bits = 0;
      std::memcpy(&bits, at, width);
      pass &= bits != k.sentinel;
   }
   return pass;
}

// The wide classes: the 128-bit key, or the three-way comparison with its windows.
template <ValueClass C, bool Sentinel>
inline uint32_t widePasses(const uint8_t* at, const PlainTest& t) {
   const data128_t v = loadAt<data128_t>(at);
   uint32_t pass;
   if constexpr (C == ValueClass::Bytes128) {
      pass = bytesKey(v) - t.low <= t.span;
   } else {
      const ThreeWayTest& w = t.threeWay;
      const auto lower = static_cast<uint8_t>(w.compare(v, w.lower) + 1), upper = static_cast<uint8_t>(w.compare(v, w.upper) + 1);
      pass = lower >= w.lowerFrom && lower <= w.lowerTo && upper >= w.upperFrom && upper <= w.upperTo;
   }
   if constexpr (Sentinel) pass &= std::memcmp(at, t.sentinel, 16) != 0;
   return pass;
}

// (The width is a template argument: no function shared with code built for other levels is called at run time.)
template <ValueClass C>
inline Constants constantsOf(const PlainTest& t) {
   constexpr uint32_t width = storedWidth(C) < 8 ? storedWidth(C) : 8;
   Constants k{static_cast<uint64_t>(t.low), static_cast<uint64_t>(t.span), 0};
   std::memcpy(&k.sentinel, t.sentinel, width);
   return k;
}

template <ValueClass C, bool Sentinel>
uint32_t refinePlain(const PlainAccess& access, const PlainTest& test, const RefineForm& form) {
   constexpr uint32_t width = storedWidth(C);
   uint32_t* out = form.rows;
   const uint32_t* in = form.rows;
   const uint32_t n = form.n;
   uint32_t i = 0;
   if constexpr (width <= 8) {
      const Constants k = constantsOf<C>(test);
      for (; i < n % 4; ++i) {
         const uint32_t r = in[i];
         *out = r;
         out += scalarPasses<C, Sentinel>(access.data + uint64_t{r} * width, k);
      }
      // Four rows read and tested before any is written: the output may overtake none of them.
      for (; i < n; i += 4) {
         const uint32_t r0 = in[i], r1 = in[i + 1], r2 = in[i + 2], r3 = in[i + 3];
         const uint32_t p0 = scalarPasses<C, Sentinel>(access.data + uint64_t{r0} * width, k),
                        p1 = scalarPasses<C, Sentinel>(access.data + uint64_t{r1} * width, k),
                        p2 = scalarPasses<C, Sentinel>(access.data + uint64_t{r2} * width, k),
                        p3 = scalarPasses<C, Sentinel>(access.data + uint64_t{r3} * width, k);
         *out = r0;
         out += p0;
         *out = r1;
         out += p1;
         *out = r2;
         out += p2;
         *out = r3;
         out += p3;
      }
   } else {
      for (; i < n; ++i) {
         const uint32_t r = in[i];
         *out = r;
         out += widePasses<C, Sentinel>(access.data + uint64_t{r} * width, test);
      }
   }
   return static_cast<uint32_t>(out - form.rows);
}

// The rows from base whose bit is set, written from out on and nothing beyond them.
inline uint32_t* compactExactlyPortable(uint64_t mask, uint32_t base, uint32_t* out) {
   for (; mask; mask &= mask - 1) *out++ = base + static_cast<uint32_t>(std::countr_zero(mask));
   return out;
}

// How far ahead of a range scan its data is fetched: the blocks' areas lie apart, on pages of their own, where the
// hardware's prefetchers stop; fetched ahead, the next call's rows arrive while its preparation runs.
constexpr uint32_t prefetchDistance = 4096;

template <class L, ValueClass C, bool Sentinel>
uint32_t* rangePlain(const PlainAccess& access, const PlainTest& test, const RangeForm& form) {
   constexpr uint32_t width = storedWidth(C);
   uint32_t* out = form.out;
   const uint8_t* data = access.data;
   uint64_t r = form.first;
   const uint64_t end = uint64_t{form.first} + form.n;
   if constexpr (width <= 8) {
      const Constants k = constantsOf<C>(test);
      if constexpr (L::template vectorizes<C>()) {
         constexpr uint32_t lanes = L::bytes / width;
         for (; end - r >= 64; r += 64) {
            for (uint32_t line = 0; line < width; ++line) __builtin_prefetch(data + r * width + 64 * line + prefetchDistance);
            uint64_t mask = 0;
            for (uint32_t j = 0; j < 64; j += lanes)
               mask |= L::template lanesMask<C, Sentinel>(data + (r + j) * width, k) << j;
            out = L::compact(mask, static_cast<uint32_t>(r), out);
         }
      }
      // The rest of the batch as one more step where the column holds the step's rows (the rows past the batch are
      // read, never written): only the batch's rows are kept, stored whole where the room holds a whole step.
      if constexpr (L::template vectorizes<C>()) {
         constexpr uint32_t lanes = L::bytes / width;
         if (r < end && r + 64 <= access.rows) {
            uint64_t mask = 0;
            for (uint32_t j = 0; j < 64; j += lanes)
               mask |= L::template lanesMask<C, Sentinel>(data + (r + j) * width, k) << j;
            mask &= (uint64_t{1} << (end - r)) - 1;
            if (form.out + form.n - out >= 64) return L::compact(mask, static_cast<uint32_t>(r), out);
            return L::compactExactly(mask, static_cast<uint32_t>(r), out);
         }
      }
      for (; r < end; ++r) {
         *out = static_cast<uint32_t>(r);
         out += scalarPasses<C, Sentinel>(data + r * width, k);
      }
   } else {
      for (; r < end; ++r) {
         // Four rows a line: one fetch ahead per line.
         if (r % 4 == 0) __builtin_prefetch(data + r * width + prefetchDistance);
         *out = static_cast<uint32_t>(r);
         out += widePasses<C, Sentinel>(data + r * width, test);
      }
   }
   return out;
}

// The code of row r of packed codes of Bits bits, the most significant bits of each byte first.
template <unsigned Bits>
inline uint32_t packedCode(const uint8_t* data, uint64_t r) {
   constexpr uint32_t perByte = 8 / Bits;
   return (data[r / perByte] >> (8 - Bits - Bits * (r % perByte))) & ((1u << Bits) - 1);
}

// The even bits of x packed into 32 (bit 2k to bit k).
inline uint32_t evenBitsPortable(uint64_t x) {
   x &= 0x5555555555555555ull;
   x = (x | x >> 1) & 0x3333333333333333ull;
   x = (x | x >> 2) & 0x0F0F0F0F0F0F0F0Full;
   x = (x | x >> 4) & 0x00FF00FF00FF00FFull;
   x = (x | x >> 8) & 0x0000FFFF0000FFFFull;
   return static_cast<uint32_t>(x | x >> 16);
}

// The bits of x spread to the even bits of the result (bit k to bit 2k).
inline uint64_t spreadBitsPortable(uint32_t v) {
   uint64_t x = v;
   x = (x | x << 16) & 0x0000FFFF0000FFFFull;
   x = (x | x << 8) & 0x00FF00FF00FF00FFull;
   x = (x | x << 4) & 0x0F0F0F0F0F0F0F0Full;
   x = (x | x << 2) & 0x3333333333333333ull;
   return (x | x << 1) & 0x5555555555555555ull;
}

// The pass bits of the 64 rows of packed codes from a byte boundary: bit k for row k. One-bit codes are their own
// mask once each byte's bits are reversed into row order; two-bit codes are split into the planes of their high and
// low bits and the four codes' verdicts combined over them; four-bit codes are tested a byte lane per code by the
// level (the even rows from the high halves of the bytes, the odd rows from the low ones) and interleaved.
template <class L, unsigned Bits>
inline uint64_t packedMask(const uint8_t* at, const Constants& k) {
   if constexpr (Bits == 4) {
      uint32_t even, odd;
      L::nibbleMasks(at, k, even, odd);
      return L::interleave(even, odd);
   } else if constexpr (Bits == 1) {
      uint64_t x = loadAt<uint64_t>(at);
      x = (x >> 1 & 0x5555555555555555ull) | (x & 0x5555555555555555ull) << 1;
      x = (x >> 2 & 0x3333333333333333ull) | (x & 0x3333333333333333ull) << 2;
      x = (x >> 4 & 0x0F0F0F0F0F0F0F0Full) | (x & 0x0F0F0F0F0F0F0F0Full) << 4;
      // The one code that passes (the span of a one-bit test that is neither none nor every code is 0).
      return k.low ? x : ~x;
   } else {
      constexpr uint64_t even = 0x5555555555555555ull;
      auto verdict = [&](uint32_t code) { return ((code - k.low) & 3u) <= k.span ? even : 0; };
      const uint64_t t0 = verdict(0), t1 = verdict(1), t2 = verdict(2), t3 = verdict(3);
      uint64_t mask = 0;
      for (uint32_t half = 0; half < 2; ++half) {
         uint64_t x = loadAt<uint64_t>(at + 8 * half);
         // The four codes of each byte in row order from its low bits.
         x = (x >> 4 & 0x0F0F0F0F0F0F0F0Full) | (x & 0x0F0F0F0F0F0F0F0Full) << 4;
         x = (x >> 2 & 0x3333333333333333ull) | (x & 0x3333333333333333ull) << 2;
         const uint64_t h = x >> 1 & even, l = x & even;
         const uint64_t pass = (t0 & ~h & ~l) | (t1 & ~h & l) | (t2 & h & ~l) | (t3 & h & l);
         mask |= uint64_t{L::evenBits(pass)} << (32 * half);
      }
      return mask;
   }
}

// The range kernel of packed codes of Bits bits: single rows up to a byte boundary, then 64 rows per step.
template <class L, unsigned Bits>
uint32_t* rangePacked(const PlainAccess& access, const PlainTest& test, const RangeForm& form) {
   const Constants k{static_cast<uint64_t>(test.low), static_cast<uint64_t>(test.span), 0};
   uint32_t* out = form.out;
   const uint8_t* data = access.data;
   uint64_t r = form.first;
   const uint64_t end = uint64_t{form.first} + form.n;
   auto one = [&](uint64_t row) {
      *out = static_cast<uint32_t>(row);
      out += ((packedCode<Bits>(data, row) - k.low) & ((1u << Bits) - 1)) <= k.span;
   };
   for (; r < end && r % (8 / Bits); ++r) one(r);
   for (; end - r >= 64; r += 64) out = L::compact(packedMask<L, Bits>(data + r * Bits / 8, k), static_cast<uint32_t>(r), out);
   for (; r < end; ++r) one(r);
   return out;
}

template <class L>
constexpr PackedCodeKernels packedTable = {{&rangePacked<L, 1>, &rangePacked<L, 2>, &rangePacked<L, 4>}};

template <class L, ValueClass C>
constexpr PlainKernels kernelsOf() {
   return {{&refinePlain<C, false>, &refinePlain<C, true>}, {&rangePlain<L, C, false>, &rangePlain<L, C, true>}};
}

// The table of one level, in the order of ValueClass.
template <class L>
constexpr PlainKernels levelTable[valueClassCount] = {
   kernelsOf<L, ValueClass::Bool8>(),      kernelsOf<L, ValueClass::Unsigned8>(), kernelsOf<L, ValueClass::Signed16>(),
   kernelsOf<L, ValueClass::Unsigned32>(), kernelsOf<L, ValueClass::Signed32>(),  kernelsOf<L, ValueClass::Unsigned64>(),
   kernelsOf<L, ValueClass::Signed64>(),   kernelsOf<L, ValueClass::Double64>(),  kernelsOf<L, ValueClass::Float32>(),
   kernelsOf<L, ValueClass::Bytes128>(),   kernelsOf<L, ValueClass::Compare128>(), kernelsOf<L, ValueClass::Unsigned16>(),
};

// Per mask of eight consecutive rows the offsets of its set bits, eight entries stored whatever the count.
struct EightRowOffsets {
   alignas(32) int32_t offsets[256][8];
};
constexpr EightRowOffsets makeEightRowOffsets() {
   EightRowOffsets table{};
   for (uint32_t m = 0; m < 256; ++m) {
      uint32_t count = 0;
      for (int32_t k = 0; k < 8; ++k)
         if (m & (1u << k)) table.offsets[m][count++] = k;
   }
   return table;
}
constexpr EightRowOffsets eightRowOffsets = makeEightRowOffsets();

}
}
