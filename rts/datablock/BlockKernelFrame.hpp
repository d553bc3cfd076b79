// The frame every value kernel of compressed blocks is built from: how a kernel reads a row's value (value
// access per column layout), what it tests (one interval of order keys, or a three-way comparison for the
// classes whose order no fixed-width key gives), where it writes (a selection narrowed in place, or the rows
// of a range from a resumable position) and, for dictionary layouts, the per-code verdict cache. A kernel is
// chosen once per call from the dispatch table of the running CPU and never switches per row.
#pragma once

#include "infra/util/Data128.hpp"
#include "rts/runtime/kernel/ValueOrderKeys.hpp"

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace norda::datablock {

// The vector instruction sets the kernels are built for; the best the CPU has is chosen once per process.
// Avx512Vbmi2 compresses the rows that pass as bytes, 64 in one step, where Avx512 compresses sixteen 32-bit rows.
enum class KernelCpuLevel : uint8_t { Sse2 = 0, Avx2 = 1, Avx512 = 2, Avx512Vbmi2 = 3 };
constexpr uint32_t kernelCpuLevelCount = 4;
// The level of the running CPU (AVX2 needs BMI2 too; AVX-512 needs F, BW and VL, and VBMI2 for the last level).
KernelCpuLevel kernelCpuLevel();

// The value classes and their keys (rts/runtime/kernel/ValueOrderKeys.hpp), shared with the partitions' kernels.
using norda::floatOrderKey;
using norda::hasOrderKey;
using norda::KeyInterval;
using norda::storedWidth;
using norda::ValueClass;
using norda::valueClassCount;
using norda::ValueKey;

// ---- Tests ----

// The three-way form for the classes without a key: compare(v, bound) against the inclusive window
// [lowVerdict, highVerdict] of each side (0 less, 1 equal, 2 greater); a side with window [0, 2] is open.
struct ThreeWayTest {
   int (*compare)(data128_t value, data128_t bound);
   data128_t lower, upper;
   uint8_t lowerFrom, lowerTo, upperFrom, upperTo;
};

// The restriction a kernel runs, whatever the class: the interval in the class's key (kept in 128 bits), or the
// three-way test; with excludeSentinel the rows storing the sentinel bits (NULL) fail. PlainTest{} is all zero; the
// preparations of every call set the fields instead (setInterval): clearing the whole record, three-way test included,
// cost a call of 1024 rows more than a fifth of its test.
struct PlainTest {
   unsigned __int128 low;
   unsigned __int128 span;
   // Read only by the class without a key.
   ThreeWayTest threeWay;
   bool excludeSentinel;
   // The sentinel's stored bits, in the stored width.
   alignas(16) uint8_t sentinel[16];

   // The interval [low, low + span] of keys, no sentinel test and a zero sentinel; the three-way test is left alone.
   void setInterval(unsigned __int128 first, unsigned __int128 width) {
      low = first;
      span = width;
      excludeSentinel = false;
      std::memset(sentinel, 0, sizeof sentinel);
   }
};

// ---- Value access ----

// Plain values: one stored value of Width bytes per row in data, read through memcpy (the area need not be
// aligned for the stored type).
struct PlainAccess {
   const uint8_t* data;
   // Rows the area holds; the caller has checked every row it passes against it.
   uint64_t rows;
};

// ---- Output forms ----

// A selection narrowed in place: rows[0 .. n) in any order, all below the access's row count. The kept rows
// stay in input order from rows on; a kernel returns their number.
struct RefineForm {
   uint32_t* rows;
   uint32_t n;
};

// The rows of [first, first + n) that pass, written ascending from out on; out has room for n entries and a kernel
// may write any entry of that room. A kernel returns the end of the rows written.
struct RangeForm {
   uint32_t* out;
   uint32_t first;
   uint32_t n;
};

// ---- Per-code verdict cache ----

// One byte per dictionary code of the current block: 0 not yet evaluated, 1 fails, 2 passes; zeroed by the
// preparation for every block. A cached kernel reads the code of each row, evaluates a code's entry once and
// decides every other row of the code by its byte. highestCode < entries is checked before the cache is indexed.
struct CodeVerdicts {
   uint8_t* verdicts;
   uint32_t entries;

   // Whether the rows of a code (below entries) pass: its byte, or evaluate(code) once and kept in the byte.
   template <class Evaluate>
   bool passes(uint32_t code, Evaluate&& evaluate) const {
      uint8_t& verdict = verdicts[code];
      if (!verdict) verdict = evaluate(code) ? 2 : 1;
      return verdict == 2;
   }
};

// ---- Dispatch table ----

// The kernels of one class and one CPU level for the two output forms, with and without the sentinel test.
struct PlainKernels {
   uint32_t (*refine[2])(const PlainAccess&, const PlainTest&, const RefineForm&);
   uint32_t* (*range[2])(const PlainAccess&, const PlainTest&, const RangeForm&);
};

// The table of every class at one CPU level; levels the build lacks fall back to the one below.
const PlainKernels* plainKernelTable(KernelCpuLevel level);

// Range kernels of packed codes of 1, 2 and 4 bits (index 0 to 2), the most significant bits of each byte first:
// the access's data holds the codes, the test their interval (the codes are their own keys).
struct PackedCodeKernels {
   uint32_t* (*range[3])(const PlainAccess&, const PlainTest&, const RangeForm&);
};
const PackedCodeKernels& packedCodeKernels(KernelCpuLevel level);
inline const PackedCodeKernels& packedCodeKernels() { return packedCodeKernels(kernelCpuLevel()); }

// The kernels of a class at the running CPU's level: looked up once per call, the level's table once per process.
inline const PlainKernels& plainKernels(ValueClass c) {
   static const PlainKernels* const table = plainKernelTable(kernelCpuLevel());
   return table[static_cast<uint32_t>(c)];
}


}
