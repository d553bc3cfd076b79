// The cast kernels of the catalog under the three modes: a trapping cast raises the SQL state PostgreSQL raises,
// a masked cast gives NULL for the same input without throwing anything, and values that convert agree in all
// three modes.
#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"
#include "rts/runtime/kernel/CatalogKernels.hpp"
#include "rts/runtime/kernel/CatalogValues.hpp"
#include "rts/types/RuntimeString.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace {
std::atomic<long> exceptionsThrown{0};
}

// Counts the exceptions the program throws, so that a test can show that masked casts throw none.
extern "C" void* __cxa_allocate_exception(std::size_t size) noexcept {
   using Allocate = void* (*)(std::size_t);
   static auto next = reinterpret_cast<Allocate>(dlsym(RTLD_NEXT, "__cxa_allocate_exception"));
   exceptionsThrown.fetch_add(1, std::memory_order_relaxed);
   return next(size);
}

namespace norda {
namespace {

struct Slot {
   alignas(16) unsigned char bytes[16] = {};
   template <class T>
   static Slot of(T value) {
      Slot slot;
      std::memcpy(slot.bytes, &value, sizeof(T));
      return slot;
   }
   // Texts above 12 bytes stay where they are: pass literals.
   static Slot text(std::string_view text) { return of(RuntimeString::view(text.data(), static_cast<uint32_t>(text.size()))); }
};

struct Result {
   std::string state;  // empty when the cast gave a value
   bool null = false;
   Slot value;
};

class CastKernelsTest : public ::testing::Test {
   protected:
   void SetUp() override { previous = TransactionBase::setCurrentTransaction(&environment.transaction); }
   void TearDown() override { TransactionBase::setCurrentTransaction(previous); }

   Result cast(Type from, const Slot& input, Type to, ErrorHandling::Type mode) {
      KernelHandle handle = KernelCatalog::lookupCast(from, to, mode);
      Result result;
      if (!handle.entry) {
         result.state = "no kernel";
         return result;
      }
      test::SmallQueryResources resources(environment.transaction);
      bool inputNull = false;
      try {
         reinterpret_cast<UnaryKernel>(handle.entry)(handle.needsQueryResources ? &resources : nullptr, input.bytes, &inputNull, result.value.bytes,
                                                     &result.null, handle.context());
      } catch (const RuntimeException& e) {
         result.state = toString(e.state);
      }
      return result;
   }

   test::QueryEnvironment environment;
   TransactionBase* previous = nullptr;
};

const Type smallint(TypeTag::SmallInt, true), integer(TypeTag::Integer, true), bigint(TypeTag::BigInt, true), dbl(TypeTag::Double, true),
   text(TypeTag::Varchar, true), boolean(TypeTag::Bool, true), date(TypeTag::Date, true), timestamp(TypeTag::Timestamp, true), oid(TypeTag::Oid, true),
   intArray(static_cast<TypeTag>(5), true), char1(TypeTag::Char1, true), timestamptz(TypeTag::TimestampTZ, true);
Type numeric(uint32_t p, uint16_t s) { return Type(TypeTag::Numeric, true, p, s); }

// Inputs a cast refuses: the state of the trapping cast, NULL from the masked one.
TEST_F(CastKernelsTest, FailuresRaiseWhenTrappedAndGiveNullWhenMasked) {
   const uint32_t lastTimestampDay = static_cast<uint32_t>(DateTimeRuntime::maxTimestamp / DateTimeRuntime::microsecondsPerDay);
   struct Case {
      const char* what;
      Type from;
      Slot input;
      Type to;
      const char* state;
      // The run time's masked reader of the type catches its parser's exceptions itself.
      bool readerCatches = false;
   } cases[] = {
      {"'abc' to integer", text, Slot::text("abc"), integer, "22P02"},
      {"'99999' to smallint", text, Slot::text("99999"), smallint, "22003"},
      {"'1.5.5' to double", text, Slot::text("1.5.5"), dbl, "22P02"},
      {"'1e400' to double", text, Slot::text("1e400"), dbl, "22003"},
      {"'-1e-400' to double", text, Slot::text("-1e-400"), dbl, "22003"},
      {"'12.345' to numeric(3,1)", text, Slot::text("12.345"), numeric(3, 1), "22003"},
      {"'maybe' to boolean", text, Slot::text("maybe"), boolean, "22P02"},
      {"'' to integer[]", text, Slot::text(""), intArray, "22P02"},
      {"'{1,x}' to integer[]", text, Slot::text("{1,x}"), intArray, "22P02", true},
      {"32767.5 numeric(6,1) to smallint", numeric(6, 1), Slot::of(int64_t{327675}), smallint, "22003"},
      {"19 digits into numeric(18,0)", bigint, Slot::of(int64_t{1234567890123456789}), numeric(18, 0), "22003"},
      {"100000 into numeric(5,0)", integer, Slot::of(int32_t{100000}), numeric(5, 0), "22003"},
      {"infinity to integer", dbl, Slot::of(std::numeric_limits<double>::infinity()), integer, "22003"},
      {"NaN to numeric(10,2)", dbl, Slot::of(std::numeric_limits<double>::quiet_NaN()), numeric(10, 2), "22003"},
      {"1e300 to bigint", dbl, Slot::of(1e300), bigint, "22003"},
      {"3e9 to integer", bigint, Slot::of(int64_t{3000000000}), integer, "22003"},
      {"bigint -1 to oid", bigint, Slot::of(int64_t{-1}), oid, "22003"},
      {"the day after the last timestamp", date, Slot::of(lastTimestampDay + 1), timestamp, "22008"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(cast(c.from, c.input, c.to, ErrorHandling::Trap).state, c.state);
      long before = exceptionsThrown.load();
      Result masked = cast(c.from, c.input, c.to, ErrorHandling::Mask);
      EXPECT_EQ(masked.state, "");
      EXPECT_TRUE(masked.null);
      if (!c.readerCatches) {
         EXPECT_EQ(exceptionsThrown.load(), before);
      }
   }
}

// Values that convert: the same bytes in every mode; rounding comes before the range test.
TEST_F(CastKernelsTest, ConversionsAgreeInEveryMode) {
   const uint32_t lastTimestampDay = static_cast<uint32_t>(DateTimeRuntime::maxTimestamp / DateTimeRuntime::microsecondsPerDay);
   struct Case {
      const char* what;
      Type from;
      Slot input;
      Type to;
      Slot expected;
   } cases[] = {
      {"32767.4 numeric(6,1) to smallint", numeric(6, 1), Slot::of(int64_t{327674}), smallint, Slot::of(int16_t{32767})},
      {"-32768.4 numeric(6,1) to smallint", numeric(6, 1), Slot::of(int64_t{-327684}), smallint, Slot::of(int16_t{-32768})},
      {"'100e-2' to numeric(7,0)", text, Slot::text("100e-2"), numeric(7, 0), Slot::of(int64_t{1})},
      {"' 42 ' to integer", text, Slot::text(" 42 "), integer, Slot::of(int32_t{42})},
      {"'0.1' to double", text, Slot::text("0.1"), dbl, Slot::of(0.1)},
      {"'9007199254740993.0000000001' to double", text, Slot::text("9007199254740993.0000000001"), dbl, Slot::of(9007199254740994.0)},
      {"2.5 to integer, half to even", dbl, Slot::of(2.5), integer, Slot::of(int32_t{2})},
      {"2.5 to numeric(2,0), half away from zero", dbl, Slot::of(2.5), numeric(2, 0), Slot::of(int64_t{3})},
      {"1.25 numeric(3,2) to numeric(2,1)", numeric(3, 2), Slot::of(int64_t{125}), numeric(2, 1), Slot::of(int64_t{13})},
      {"'{}' to integer[]", text, Slot::text("{}"), intArray, Slot::text(std::string_view("\x01\0\0\0\x01\0\0\0\0\0\0\0", 12))},
      {"the last timestamp's day", date, Slot::of(lastTimestampDay), timestamp,
       Slot::of(uint64_t{lastTimestampDay} * DateTimeRuntime::microsecondsPerDay)},
      {"'t' to boolean", text, Slot::text("t"), boolean, Slot::of(uint8_t{1})},
      // The session's zone is UTC: the instant is the same count.
      {"a timestamp of 2021 to timestamptz", timestamp, Slot::of(uint64_t{212483698200000000}), timestamptz, Slot::of(uint64_t{212483698200000000})},
      {"the last timestamp to timestamptz", timestamp, Slot::of(DateTimeRuntime::maxTimestamp), timestamptz, Slot::of(DateTimeRuntime::maxTimestamp)},
      {"the last timestamptz to timestamp", timestamptz, Slot::of(DateTimeRuntime::maxTimestamp), timestamp, Slot::of(DateTimeRuntime::maxTimestamp)},
      {"'é' to character(1)", text, Slot::text("\xC3\xA9"), char1, Slot::of(uint32_t{0xE9})},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      for (ErrorHandling::Type mode : {ErrorHandling::Trap, ErrorHandling::Mask, ErrorHandling::KnownSafe}) {
         Result result = cast(c.from, c.input, c.to, mode);
         ASSERT_EQ(result.state, "") << int(mode);
         EXPECT_FALSE(result.null) << int(mode);
         EXPECT_EQ(std::memcmp(result.value.bytes, c.expected.bytes, 16), 0) << int(mode);
      }
   }
}

// Errors that are no conversion failure pass through every mode: a malformed UTF-8 lead byte into character(1).
TEST_F(CastKernelsTest, EncodingErrorsPassThroughTheMask) {
   for (ErrorHandling::Type mode : {ErrorHandling::Trap, ErrorHandling::Mask}) EXPECT_EQ(cast(text, Slot::text("\xFF"), char1, mode).state, "22021") << int(mode);
}

// Every pair of numeric modifiers, as numeric(p,s) with 0 <= s <= p <= 18 and p at least 1, through check(from, to).
template <class Check>
void forEachNumericPair(Check check) {
   for (uint16_t fromScale = 0; fromScale <= 18; ++fromScale)
      for (uint32_t fromPrecision = std::max<uint32_t>(fromScale, 1); fromPrecision <= 18; ++fromPrecision)
         for (uint16_t toScale = 0; toScale <= 18; ++toScale)
            for (uint32_t toPrecision = std::max<uint32_t>(toScale, 1); toPrecision <= 18; ++toPrecision)
               check(Type(TypeTag::Numeric, true, fromPrecision, fromScale), Type(TypeTag::Numeric, true, toPrecision, toScale));
}

// Scaled values at the edges of the precisions and of 64 bits, with digits that a smaller scale rounds away.
const int64_t numericEdges[] = {0, 1, -1, 5, -5, 15, -15, 9, 99999, 123456789, 999999999999999999, -999999999999999999, INT64_MAX, INT64_MIN};

std::string pairName(Type from, Type to) {
   return std::to_string(from.getFirstModifier()) + "," + std::to_string(from.getSecondModifier()) + " -> " + std::to_string(to.getFirstModifier()) + "," +
      std::to_string(to.getSecondModifier());
}

// The kernels of a numeric into a numeric, one per scale difference and bound, against the generic cast kernel that
// reads both types from its context: every pair of modifiers, values at the edges of the precisions and of 64 bits,
// the same result, NULL or SQL state in every mode.
TEST_F(CastKernelsTest, NumericRescalingKernelsAgreeWithTheGenericCast) {
   using Generic = void (*)(QueryResources*, const void*, const bool*, void*, bool*, void*);
   const std::pair<ErrorHandling::Type, Generic> modes[] = {
      {ErrorHandling::Trap, &catalogkernels::castTrap}, {ErrorHandling::Mask, &catalogkernels::castMask}, {ErrorHandling::KnownSafe, &catalogkernels::castKnownSafe}};
   auto outcome = [&](auto call) {
      Result result;
      try {
         call(result);
      } catch (const RuntimeException& e) {
         result.state = toString(e.state);
      }
      return result;
   };
   forEachNumericPair([&](Type from, Type to) {
      for (const auto& [mode, generic] : modes) {
         KernelHandle typed = KernelCatalog::lookupCast(from, to, mode);
         KernelContext context{from, to, static_cast<uint8_t>(mode)};
         for (int64_t value : numericEdges) {
            const Slot input = Slot::of(value);
            const bool inputNull = false;
            Result expected = outcome([&](Result& r) { generic(nullptr, input.bytes, &inputNull, r.value.bytes, &r.null, &context); });
            Result actual = outcome([&](Result& r) {
               reinterpret_cast<UnaryKernel>(typed.entry)(nullptr, input.bytes, &inputNull, r.value.bytes, &r.null, typed.context());
            });
            ASSERT_EQ(actual.state, expected.state) << value << " " << pairName(from, to);
            ASSERT_EQ(actual.null, expected.null) << value << " " << pairName(from, to);
            if (!expected.null && expected.state.empty()) {
               ASSERT_EQ(std::memcmp(actual.value.bytes, expected.value.bytes, 8), 0) << value << " " << pairName(from, to);
            }
         }
      }
   });
}

// The casts for equality of a numeric into a numeric, one per scale difference and bound, against the generic one,
// which casts and casts the result back: the same value, NULL and lossy flag for every pair of modifiers and every
// value its source type holds, NULL too. A value beyond the source's precision (arithmetic leaves such values) is
// converted as it is, where casting back to the source would call it lossy.
TEST_F(CastKernelsTest, NumericCastsForEqualityAgreeWithCastingBack) {
   struct Outcome {
      bool null = false, lossy = false;
      int64_t value = 0;
      bool operator==(const Outcome&) const = default;
   };
   forEachNumericPair([](Type from, Type to) {
      KernelHandle typed = KernelCatalog::lookupCastForEquality(from, to);
      ASSERT_NE(typed.entry, reinterpret_cast<void*>(&catalogkernels::castForEquality)) << pairName(from, to);
      KernelContext context{from, to, ErrorHandling::Mask};
      auto run = [](CastForEqualityKernel kernel, void* kernelContext, int64_t value, bool inputNull) {
         Outcome outcome;
         const Slot input = Slot::of(value);
         Slot output;
         kernel(nullptr, input.bytes, &inputNull, &outcome.lossy, output.bytes, &outcome.null, kernelContext);
         std::memcpy(&outcome.value, output.bytes, 8);
         return outcome;
      };
      for (bool inputNull : {false, true})
         for (int64_t value : numericEdges) {
            if (value >= catalogvalues::powerOf10(from.getFirstModifier()) || value <= -catalogvalues::powerOf10(from.getFirstModifier())) continue;
            Outcome expected = run(&catalogkernels::castForEquality, &context, value, inputNull);
            Outcome actual = run(reinterpret_cast<CastForEqualityKernel>(typed.entry), typed.context(), value, inputNull);
            ASSERT_TRUE(actual == expected) << value << (inputNull ? " NULL " : " ") << pairName(from, to) << ": lossy " << actual.lossy << " expected "
                                            << expected.lossy;
         }
   });
   KernelHandle widening = KernelCatalog::lookupCastForEquality(numeric(1, 0), numeric(2, 1));
   const Slot fifteen = Slot::of(int64_t{15});
   Slot output;
   bool inputNull = false, lossy = true, outputNull = true;
   reinterpret_cast<CastForEqualityKernel>(widening.entry)(nullptr, fifteen.bytes, &inputNull, &lossy, output.bytes, &outputNull, widening.context());
   int64_t value;
   std::memcpy(&value, output.bytes, 8);
   EXPECT_FALSE(lossy);
   EXPECT_FALSE(outputNull);
   EXPECT_EQ(value, 150);
}

}
}
