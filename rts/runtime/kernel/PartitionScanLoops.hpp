// The loops the partition scan kernels share: one kernel call, dispatched once on the restriction's kind and the
// column's value class, runs one of these loops with the predicate of that pair, which it builds before the loop
// from the restriction's constants. Every examined offset is written and the output advances by the row's 0 or 1.
// Internal to the kernels' sources.
#pragma once

#include "rts/runtime/kernel/PartitionAttributeEntry.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace norda {

struct HashTableKeyBits;

namespace scankernels {

// The arguments of one kernel call, whichever of the three kernels it is.
struct KernelCall {
   enum class Form : uint8_t { FirstRestriction, Refine, RefineNullable };
   Form form;
   const PartitionAttributeEntry* attribute;
   const ScanRestriction* restriction;
   // The attribute's value of offset 0; values lie attribute->width bytes apart.
   const uint8_t* column;
   void* queryState;
   void* threadStatePtr;
   // FirstRestriction: the offsets of [*position, end) from base are written from write on, never at selectionEnd.
   uint32_t* write = nullptr;
   uint32_t* halfMark = nullptr;
   uint32_t* selectionEnd = nullptr;
   uint64_t base = 0;
   uint64_t* position = nullptr;
   uint64_t end = 0;
   // Refine and RefineNullable: the offsets [begin, stop), kept from output on (output <= begin).
   uint32_t* begin = nullptr;
   uint32_t* stop = nullptr;
   uint32_t* output = nullptr;
   // RefineNullable: the attribute's null byte of offset 0, nullStride bytes apart, and its bit.
   const uint8_t* nullByte = nullptr;
   uint32_t nullStride = 0;
   uint32_t nullMask = 0;
   // Kind 12: the table's key bits the scan made, if any.
   const HashTableKeyBits* keyBits = nullptr;
};

template <class T>
inline T loadValue(const uint8_t* at) {
   T v;
   std::memcpy(&v, at, sizeof v);
   return v;
}

// The first restriction over a run: stretches of at most the room left, each offset written before its test; after a
// stretch the call ends once the output passed halfMark. Grouped tests four rows per step after the leading ones.
template <bool Grouped, class Pass>
uint32_t* scanRun(const KernelCall& c, Pass pass) {
   const uint64_t width = c.attribute->width;
   const uint8_t* column = c.column;
   uint32_t* out = c.write;
   uint32_t at = static_cast<uint32_t>(*c.position - c.base);
   const uint32_t last = static_cast<uint32_t>(c.end - c.base);
   while (at != last && out != c.selectionEnd) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(last - at, static_cast<uint64_t>(c.selectionEnd - out)));
      const uint32_t stretchEnd = at + n;
      if constexpr (Grouped) {
         for (; (stretchEnd - at) % 4; ++at) {
            *out = at;
            out += pass(column + uint64_t{at} * width);
         }
         for (; at != stretchEnd; at += 4) {
            const uint32_t p0 = pass(column + uint64_t{at} * width), p1 = pass(column + uint64_t{at + 1} * width),
                           p2 = pass(column + uint64_t{at + 2} * width), p3 = pass(column + uint64_t{at + 3} * width);
            *out = at;
            out += p0;
            *out = at + 1;
            out += p1;
            *out = at + 2;
            out += p2;
            *out = at + 3;
            out += p3;
         }
      } else {
         for (; at != stretchEnd; ++at) {
            *out = at;
            out += pass(column + uint64_t{at} * width);
         }
      }
      if (out > c.halfMark) break;
   }
   *c.position = c.base + at;
   return out;
}

// A selection narrowed in place; with Nullable a NULL row is decided by nullPass() and its value is not looked at.
// Grouped reads four offsets before writing any of them.
template <bool Nullable, bool Grouped, class Pass, class NullPass>
uint32_t* refineRows(const KernelCall& c, Pass pass, NullPass nullPass) {
   const uint64_t width = c.attribute->width;
   const uint8_t* column = c.column;
   auto test = [&](uint32_t offset) -> uint32_t {
      if constexpr (Nullable)
         if (c.nullByte[uint64_t{offset} * c.nullStride] & c.nullMask) return nullPass();
      return pass(column + uint64_t{offset} * width);
   };
   uint32_t* out = c.output;
   const uint32_t* in = c.begin;
   const uint32_t* stop = c.stop;
   if constexpr (Grouped) {
      for (; stop - in >= 4; in += 4) {
         const uint32_t r0 = in[0], r1 = in[1], r2 = in[2], r3 = in[3];
         *out = r0;
         out += test(r0);
         *out = r1;
         out += test(r1);
         *out = r2;
         out += test(r2);
         *out = r3;
         out += test(r3);
      }
   }
   for (; in != stop; ++in) {
      const uint32_t r = *in;
      *out = r;
      out += test(r);
   }
   return out;
}

// The call's kernel with a predicate on a non-NULL value's address and the decision of a NULL row.
template <bool Grouped, class Pass, class NullPass>
uint32_t* runRows(const KernelCall& c, Pass pass, NullPass nullPass) {
   switch (c.form) {
      case KernelCall::Form::FirstRestriction: return scanRun<Grouped>(c, pass);
      case KernelCall::Form::Refine: return refineRows<false, Grouped>(c, pass, nullPass);
      case KernelCall::Form::RefineNullable: break;
   }
   return refineRows<true, Grouped>(c, pass, nullPass);
}

// The comparing kinds fail every NULL.
inline uint32_t nullFails() { return 0; }

// No value passes: the run counts as examined, a selection keeps its NULL rows when nullsPass and nothing else.
inline uint32_t* runNever(const KernelCall& c, bool nullsPass) {
   switch (c.form) {
      case KernelCall::Form::FirstRestriction: *c.position = c.end; return c.write;
      case KernelCall::Form::Refine: return c.output;
      case KernelCall::Form::RefineNullable: break;
   }
   if (!nullsPass) return c.output;
   return refineRows<true, true>(c, [](const uint8_t*) -> uint32_t { return 0; }, [] { return uint32_t{1}; });
}

// Every non-NULL value passes.
inline uint32_t* runAlways(const KernelCall& c) {
   return runRows<true>(c, [](const uint8_t*) -> uint32_t { return 1; }, nullFails);
}

// Runs the kernel with the predicate of a comparing kind (1 to 10) over a class without an order key: equal(at)
// decides equality, order(at, bound) is the three-way comparison of the value with a bound prepared once per call.
template <class Equal, class Order, class Bound>
uint32_t* runOrdered(const KernelCall& c, Equal equal, Order order, const Bound& b1, const Bound& b2) {
   auto run = [&](auto pass) { return runRows<false>(c, pass, nullFails); };
   switch (c.restriction->kind) {
      case ScanRestriction::Equal:
      case ScanRestriction::EqualOrIsNull: return run([&](const uint8_t* at) -> uint32_t { return equal(at); });
      case ScanRestriction::Less: return run([&](const uint8_t* at) -> uint32_t { return order(at, b1) < 0; });
      case ScanRestriction::LessEqual: return run([&](const uint8_t* at) -> uint32_t { return order(at, b1) <= 0; });
      case ScanRestriction::Greater: return run([&](const uint8_t* at) -> uint32_t { return order(at, b1) > 0; });
      case ScanRestriction::GreaterEqual: return run([&](const uint8_t* at) -> uint32_t { return order(at, b1) >= 0; });
      // Both bounds are compared for every row.
      case ScanRestriction::BetweenClosed:
         return run([&](const uint8_t* at) -> uint32_t { return (order(at, b1) >= 0) & (order(at, b2) <= 0); });
      case ScanRestriction::BetweenLeftOpen:
         return run([&](const uint8_t* at) -> uint32_t { return (order(at, b1) > 0) & (order(at, b2) <= 0); });
      case ScanRestriction::BetweenRightOpen:
         return run([&](const uint8_t* at) -> uint32_t { return (order(at, b1) >= 0) & (order(at, b2) < 0); });
      default: return run([&](const uint8_t* at) -> uint32_t { return (order(at, b1) > 0) & (order(at, b2) < 0); });
   }
}

// The kernels of each family of value classes, for the comparing kinds 1 to 10 (a NULL constant excepted).
// Bool, the integers and the types stored as integers; Char1 without a collation (code points).
uint32_t* runIntegerKernel(const KernelCall& c);
// Double precision: NaN above every number and equal to NaN, -0 equal to +0.
uint32_t* runDoubleKernel(const KernelCall& c);
// UUID and AclItem by their bytes, Interval by its length.
uint32_t* runWideKernel(const KernelCall& c);
// character(n), character varying, text and clob through the restriction's collation (bytes without one); Char1
// with a collation.
uint32_t* runTextKernel(const KernelCall& c);
// bytea, json, int2vector, oidvector and geography by their bytes; records and arrays by their comparisons.
uint32_t* runByteStringKernel(const KernelCall& c);
// Kinds 11 and 12 on every class; callLambda asks a lambda restriction's predicate about one value.
bool callLambda(const ScanRestriction& restriction, bool isNull, const void* value, void* queryState, void* threadStatePtr);
uint32_t* runLambdaKernel(const KernelCall& c);
uint32_t* runProbeKernel(const KernelCall& c);

}
}
