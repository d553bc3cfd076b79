// Kernels generated at run time against the precompiled ones: every entry of the comparison, cast and
// cast-for-equality catalogs runs with sample values of its types (the ends of the ranges, NULL, NaN, -0, input that
// overflows or does not convert) through both, and both give the same bytes, the same NULLs and the same SQL states; the
// switch makes the lookups answer with generated kernels, which own their code.
#include "cts/codegen/querycompilation/KernelGenerators.hpp"

#include "cts/algebra/BinaryExpression.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/UnaryExpression.hpp"

#include "infra/parallel/Transaction.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"
#include "rts/types/RuntimeString.hpp"
#include "test/ir/VMTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace norda::codegen {
namespace {

struct Slot {
   alignas(16) unsigned char bytes[16] = {};
};

// A sample value: its slot, whether it is NULL, and the text it was read from.
struct Sample {
   Slot value;
   bool null = true;
   std::string text = "NULL";
};

// What one kernel call gave: the SQL state it raised, or the result with its null flag and the lossy flag of a
// cast-for-equality.
struct Outcome {
   std::string state;
   bool null = false;
   bool lossy = false;
   std::string value;

   bool operator==(const Outcome&) const = default;
   std::string describe() const {
      if (!state.empty()) return "ERROR " + state;
      return (null ? std::string("NULL") : "'" + value + "'") + (lossy ? " lossy" : "");
   }
};

// The types each tag is tried with: numerics with two scales, character(n) with a length above 1, others as they are.
std::vector<Type> typesOf(uint8_t tag) {
   auto t = static_cast<TypeTag>(tag);
   if (t == TypeTag::Numeric)
      return {Type(t, true, 10, 2), Type(t, true, 4, 1), Type(t, true, 18, 0), Type(t, true, 18, 18), Type(t, true, 1, 0), Type(t, true, 18, 9)};
   if (t == TypeTag::Char) return {Type(t, true, 3)};
   return {Type(t, true)};
}

std::string nameOf(Type type) {
   std::string name = "tag " + std::to_string(type.getTagCode());
   if (type.getFirstModifier() || type.getSecondModifier())
      name += "(" + std::to_string(type.getFirstModifier()) + "," + std::to_string(type.getSecondModifier()) + ")";
   return name;
}

// The bytes of a slot's value.
size_t widthOf(Type type) {
   switch (type.getBasicType()) {
      case BasicType::Int16: return 2;
      case BasicType::Int32:
      case BasicType::UInt32: return 4;
      case BasicType::Fixed128: return 16;
      default: return 8;
   }
}

// Literals of each tag, read through the precompiled trapping cast from text; a literal the type does not read is
// left out. Chosen at the edges of the other types' ranges and rules, with a setting's name and a statement.
const std::map<TypeTag, std::vector<std::string>> literals = {
   {TypeTag::SmallInt, {"-32768", "0", "255", "32767"}},
   {TypeTag::Integer, {"-2147483648", "-1", "0", "32767", "100000", "2147483647"}},
   {TypeTag::BigInt, {"-9223372036854775808", "1234567890123456789", "4294967296", "9223372036854775807"}},
   {TypeTag::Numeric, {"32767.49", "32767.50", "-0.50", "999.95", "12345678.99", "0", "9", "-0.000000000000000005", "0.123456789", "999999999999999999"}},
   {TypeTag::Double, {"NaN", "Infinity", "-Infinity", "-0", "2.5", "-3.5", "1e300", "0.1", "4.9e-324", "9.3e18"}},
   {TypeTag::Varchar,
    {"42", " 7 ", "abc", "1e400", "", "32767.5", "t", "2020-01-02", "1 day", "{1,2}", "100e-2", "a text of more than twelve bytes", "NaN", "-0",
     "DateStyle", "SELECT 1"}},
   {TypeTag::Char, {"ab", "abc", "1"}},
   {TypeTag::Char1, {"x", " "}},
   {TypeTag::Clob, {"abc", "12"}},
   {TypeTag::Bool, {"true", "false"}},
   {TypeTag::Date, {"2020-02-29", "294276-12-31", "4713-01-01 BC", "1970-01-01"}},
   {TypeTag::Time, {"00:00:00", "23:59:59.999999", "12:30"}},
   {TypeTag::Timestamp, {"2020-02-29 12:34:56.789", "294276-12-31 23:59:59", "1970-01-01 00:00:00"}},
   {TypeTag::TimestampTZ, {"2020-02-29 12:34:56.789+00", "1970-01-01 00:00:00+00"}},
   {TypeTag::Interval, {"1 day 25 hours", "-1 mon", "00:00:01.5", "0"}},
   {TypeTag::Oid, {"0", "4294967295", "16384"}},
   {TypeTag::UUID, {"a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"}},
   {TypeTag::Bytea, {"\\x00ff", "abc"}},
   {TypeTag::JSON, {"{\"a\": 1}", "[1, 2]"}},
};

class GeneratedKernelsTest : public ::testing::Test {
   protected:
   void TearDown() override { precompiledKernelsEnabled = true; }

   // Runs the body on a thread that runs VM code, inside the test's transaction with one query's resources.
   template <class Body>
   void inTransaction(Body body) {
      test::runOnVMThread([&] {
         CurrentTransactionScope scope(environment.transaction);
         resources = std::make_unique<norda::test::LargeQueryResources>(environment.transaction);
         body();
         resources.reset();
      });
   }

   // NULL and the literals of the type's tag that it reads.
   std::vector<Sample> samplesOf(Type type) {
      std::vector<Sample> samples{Sample{}};
      auto found = literals.find(type.getTag());
      if (found == literals.end()) return samples;
      KernelHandle read = KernelCatalog::lookupCast(Type(TypeTag::Varchar, true), type, ErrorHandling::Trap);
      if (!read.entry) return samples;
      for (const std::string& literal : found->second) {
         Slot input;
         RuntimeString text = RuntimeString::view(literal.data(), static_cast<uint32_t>(literal.size()));
         std::memcpy(input.bytes, &text, sizeof(text));
         Sample sample;
         sample.text = literal;
         bool inputNull = false;
         try {
            reinterpret_cast<UnaryKernel>(read.entry)(resources.get(), input.bytes, &inputNull, sample.value.bytes, &sample.null, read.context());
         } catch (const RuntimeException&) {
            continue;
         }
         samples.push_back(sample);
      }
      return samples;
   }

   // The result slot as text: a string's bytes, a truth value's bit, else the bytes of the type's width.
   static std::string valueOf(const Slot& slot, Type type) {
      switch (type.getBasicType()) {
         case BasicType::Void: return "";
         case BasicType::Varlen: {
            RuntimeString text;
            std::memcpy(&text, slot.bytes, sizeof(text));
            // A long text without bytes is no string; it is shown, so that it cannot agree with a real one.
            if (!text.data()) return "<no bytes for " + std::to_string(text.length()) + ">";
            std::string bytes(text.data(), text.length());
            // An inline text keeps zeros behind its end, so that equal inline texts have equal words.
            if (text.isInline()) bytes += std::string(reinterpret_cast<const char*>(slot.bytes), 16);
            return bytes;
         }
         case BasicType::Bool: return std::to_string(slot.bytes[0] & 1);
         default: return std::string(reinterpret_cast<const char*>(slot.bytes), widthOf(type));
      }
   }

   // What call(state, output, outcome) gives: the state is the query's resources where the kernel needs them.
   template <class Call>
   Outcome outcomeOf(const KernelHandle& kernel, Type resultType, Call call) {
      Outcome outcome;
      Slot output;
      try {
         call(kernel.needsQueryResources ? resources.get() : nullptr, output, outcome);
      } catch (const RuntimeException& error) {
         outcome.state = toString(error.state);
         return outcome;
      }
      if (!outcome.null) outcome.value = valueOf(output, resultType);
      return outcome;
   }

   Outcome callUnary(const KernelHandle& kernel, const Sample& input, Type resultType) {
      return outcomeOf(kernel, resultType, [&](QueryResources* state, Slot& output, Outcome& outcome) {
         reinterpret_cast<UnaryKernel>(kernel.entry)(state, input.value.bytes, &input.null, output.bytes, &outcome.null, kernel.context());
      });
   }

   Outcome callCastForEquality(const KernelHandle& kernel, const Sample& input, Type resultType) {
      return outcomeOf(kernel, resultType, [&](QueryResources* state, Slot& output, Outcome& outcome) {
         reinterpret_cast<CastForEqualityKernel>(kernel.entry)(state, input.value.bytes, &input.null, &outcome.lossy, output.bytes, &outcome.null,
                                                               kernel.context());
      });
   }

   Outcome callBinary(const KernelHandle& kernel, const Sample& left, const Sample& right, Type resultType) {
      return outcomeOf(kernel, resultType, [&](QueryResources* state, Slot& output, Outcome& outcome) {
         reinterpret_cast<BinaryKernel>(kernel.entry)(state, left.value.bytes, &left.null, right.value.bytes, &right.null, output.bytes, &outcome.null,
                                                      kernel.context());
      });
   }

   // A generated kernel, or the state its generation raised.
   template <class Generate>
   static KernelHandle generated(Generate generate, std::string& state) {
      try {
         return generate();
      } catch (const RuntimeException& error) {
         state = toString(error.state);
         return {};
      }
   }

   void record(const std::string& what, const Outcome& precompiled, const Outcome& generatedOutcome) {
      if (precompiled == generatedOutcome) return;
      differences.push_back(what + ": precompiled " + precompiled.describe() + ", generated " + generatedOutcome.describe());
   }

   // Every pair of the catalog, with the types and samples of its tags, through check(first, second).
   template <class Check>
   static void forEachPair(const KernelCatalog& catalog, Check check) {
      for (uint32_t i = 0; i < catalog.count; ++i) {
         auto first = static_cast<uint8_t>(catalog.entries[i].key >> 8), second = static_cast<uint8_t>(catalog.entries[i].key & 0xFF);
         for (Type a : typesOf(first))
            for (Type b : typesOf(second)) check(a, b);
      }
   }

   void compareCasts(ErrorHandling::Type mode, KernelBackend backend) {
      forEachPair(KernelCatalog::castCatalog(mode), [&](Type from, Type to) {
         KernelHandle precompiled = KernelCatalog::lookupCast(from, to, mode);
         std::string failed;
         KernelHandle made = generated([&] { return generateCastFcf(from, to, mode, backend); }, failed);
         std::string what = "cast " + nameOf(from) + " -> " + nameOf(to) + " mode " + std::to_string(mode);
         if (!made.entry) return differences.push_back(what + ": no generated kernel " + failed);
         KernelHandle trapping = KernelCatalog::lookupCast(from, to, ErrorHandling::Trap);
         for (const Sample& sample : samplesOf(from)) {
            // A known-safe cast is only given what converts.
            if (mode == ErrorHandling::KnownSafe && !callUnary(trapping, sample, to).state.empty()) continue;
            record(what + " of " + sample.text, callUnary(precompiled, sample, to), callUnary(made, sample, to));
         }
      });
   }

   void compareCastsForEquality(KernelBackend backend) {
      forEachPair(KernelCatalog::castForEqualityCatalog(), [&](Type from, Type to) {
         KernelHandle precompiled = KernelCatalog::lookupCastForEquality(from, to);
         std::string failed;
         KernelHandle made = generated([&] { return generateCastForEqFcf(from, to, backend); }, failed);
         std::string what = "castforeq " + nameOf(from) + " -> " + nameOf(to);
         if (!made.entry) return differences.push_back(what + ": no generated kernel " + failed);
         for (const Sample& sample : samplesOf(from))
            record(what + " of " + sample.text, callCastForEquality(precompiled, sample, to), callCastForEquality(made, sample, to));
      });
   }

   void compareComparisons(ComparisonKind kind, KernelBackend backend) {
      forEachPair(KernelCatalog::comparisonCatalog(kind), [&](Type left, Type right) {
         KernelHandle precompiled = KernelCatalog::lookupComparison(kind, left, right);
         // Enumerations and records compare within one identity only, which the samples have not.
         if (!precompiled.entry) return;
         std::string failed;
         KernelHandle made = generated([&] { return generateComparisonFcf(kind, left, right, backend); }, failed);
         std::string what = "comparison " + std::to_string(static_cast<int>(kind)) + " " + nameOf(left) + ", " + nameOf(right);
         if (!made.entry) return differences.push_back(what + ": no generated kernel " + failed);
         const Type boolean(TypeTag::Bool, true);
         std::vector<Sample> rights = samplesOf(right);
         for (const Sample& a : samplesOf(left))
            for (const Sample& b : rights)
               record(what + " of " + a.text + ", " + b.text, callBinary(precompiled, a, b, boolean), callBinary(made, a, b, boolean));
      });
   }

   // The sample types of every tag that has literals.
   static std::vector<Type> sampleTypes() {
      std::vector<Type> types;
      for (const auto& [tag, texts] : literals)
         for (Type type : typesOf(static_cast<uint8_t>(tag))) types.push_back(type);
      return types;
   }

   // NULL and the literals of the type's tag that it reads, as the constants of folding.
   static std::vector<norda::SqlValue> constantsOf(Type type) {
      std::vector<norda::SqlValue> constants{norda::SqlValue::fromData({}, true, type)};
      auto found = literals.find(type.getTag());
      if (found == literals.end()) return constants;
      for (const std::string& literal : found->second) {
         try {
            constants.push_back(norda::SqlValue::fromStringCopy(literal, Type(TypeTag::Varchar, false)).castTo(type, ErrorHandling::Trap));
         } catch (const RuntimeException&) {
         }
      }
      return constants;
   }

   static std::string describe(const norda::SqlValue& value) {
      if (value.isNull()) return "NULL";
      if (value.getType().isDynamicString()) return value.getPayload();
      data128_t data = value.getData();
      return std::string(reinterpret_cast<const char*>(&data), widthOf(value.getType()));
   }

   // The folded value of the expression: its type's tag, its NULL or its bytes, or the SQL state it raised.
   static Outcome fold(const algebra::Expression& expression) {
      Outcome outcome;
      try {
         norda::SqlValue value = expression.evaluate();
         outcome.null = value.isNull();
         outcome.value = nameOf(value.getType()) + " " + describe(value);
      } catch (const RuntimeException& error) {
         outcome.state = toString(error.state);
      } catch (const std::exception& error) {
         outcome.state = std::string("no SQL state: ") + error.what();
      }
      return outcome;
   }

   // Folds with the precompiled kernels and with generated ones. A call that neither has a kernel for refuses with
   // 0A000 and is left to the code of the query; what one of them computes the other computes too; where both
   // compute, they agree.
   void compareFolding(const std::string& what, const algebra::Expression& expression) {
      precompiledKernelsEnabled = true;
      Outcome precompiled = fold(expression);
      precompiledKernelsEnabled = false;
      Outcome generatedOutcome = fold(expression);
      precompiledKernelsEnabled = true;
      const bool noPrecompiled = precompiled.state == "0A000", noGenerated = generatedOutcome.state == "0A000";
      if (noPrecompiled != noGenerated)
         return differences.push_back(what + ": only the " + (noPrecompiled ? "generated" : "precompiled") + " kernel computes it");
      if (noPrecompiled || noGenerated) return;
      record(what, precompiled, generatedOutcome);
   }

   static std::unique_ptr<algebra::Expression> constant(const norda::SqlValue& value) { return std::make_unique<algebra::Const>(value); }

   // Every built-in function of one argument that analysis accepts for a sample type, folded on every sample.
   void compareUnaryFunctions() {
      for (uint32_t function = 0; function < algebra::FunctionDescriptor::functionCount; ++function)
         for (Type argument : sampleTypes()) {
            std::vector<norda::SqlValue> values = constantsOf(argument);
            try {
               algebra::UnaryExpression(constant(values[0]), function);
            } catch (const RuntimeException&) {
               continue;
            }
            for (const norda::SqlValue& value : values)
               compareFolding("function " + std::to_string(function) + " of " + nameOf(argument) + " " + describe(value),
                              algebra::UnaryExpression(constant(value), function));
         }
   }

   // Every built-in function of two arguments that analysis accepts for a pair of sample types, folded on every pair of
   // samples.
   void compareBinaryFunctions() {
      const std::vector<Type> types = sampleTypes();
      for (uint32_t function = 0; function < algebra::FunctionDescriptor::functionCount; ++function)
         for (Type left : types)
            for (Type right : types) {
               std::vector<norda::SqlValue> lefts = constantsOf(left), rights = constantsOf(right);
               try {
                  algebra::BinaryExpression(constant(lefts[0]), constant(rights[0]), function);
               } catch (const RuntimeException&) {
                  continue;
               }
               for (const norda::SqlValue& a : lefts)
                  for (const norda::SqlValue& b : rights)
                     compareFolding("function " + std::to_string(function) + " of " + nameOf(left) + " " + describe(a) + ", " + nameOf(right) + " " +
                                       describe(b),
                                    algebra::BinaryExpression(constant(a), constant(b), function));
            }
   }

   void expectNoDifferences() {
      std::string listed;
      for (size_t i = 0; i < differences.size() && i < 200; ++i) listed += differences[i] + "\n";
      EXPECT_TRUE(differences.empty()) << differences.size() << " differences, the first:\n" << listed;
   }

   norda::test::QueryEnvironment environment;
   std::unique_ptr<norda::test::LargeQueryResources> resources;
   std::vector<std::string> differences;
};

// The catalog tests run on both backends.
class GeneratedKernelsOnBackend : public GeneratedKernelsTest, public ::testing::WithParamInterface<KernelBackend> {};

TEST_P(GeneratedKernelsOnBackend, EveryComparisonAgrees) {
   inTransaction([&] {
      for (ComparisonKind kind : {ComparisonKind::Equal, ComparisonKind::NotEqual, ComparisonKind::Is, ComparisonKind::IsNot, ComparisonKind::Less,
                                  ComparisonKind::LessOrEqual})
         compareComparisons(kind, GetParam());
   });
   expectNoDifferences();
}

TEST_P(GeneratedKernelsOnBackend, EveryCastAgrees) {
   inTransaction([&] {
      for (ErrorHandling::Type mode : {ErrorHandling::Trap, ErrorHandling::Mask, ErrorHandling::KnownSafe}) compareCasts(mode, GetParam());
   });
   expectNoDifferences();
}

TEST_P(GeneratedKernelsOnBackend, EveryCastForEqualityAgrees) {
   inTransaction([&] { compareCastsForEquality(GetParam()); });
   expectNoDifferences();
}

INSTANTIATE_TEST_SUITE_P(Backends, GeneratedKernelsOnBackend, ::testing::Values(KernelBackend::VirtualMachine, KernelBackend::MachineCode),
                         [](const ::testing::TestParamInfo<KernelBackend>& info) {
                            return info.param == KernelBackend::VirtualMachine ? std::string("VirtualMachine") : std::string("MachineCode");
                         });

// An integer sample.
Sample integerSample(int32_t value) {
   Sample sample;
   std::memcpy(sample.value.bytes, &value, sizeof(value));
   sample.null = false;
   sample.text = std::to_string(value);
   return sample;
}

TEST_F(GeneratedKernelsTest, WithTheSwitchOffLookupsGenerateKernelsThatOwnTheirCode) {
   const Type integer(TypeTag::Integer, true), bigint(TypeTag::BigInt, true), text(TypeTag::Varchar, true), boolean(TypeTag::Bool, true);
   inTransaction([&] {
      KernelHandle precompiled = KernelCatalog::lookupComparison(ComparisonKind::Less, integer, bigint);
      EXPECT_EQ(precompiled.owner, nullptr);
      precompiledKernelsEnabled = false;
      KernelHandle first = KernelCatalog::lookupComparison(ComparisonKind::Less, integer, bigint);
      KernelHandle second = KernelCatalog::lookupComparison(ComparisonKind::Less, integer, bigint);
      ASSERT_NE(first.owner, nullptr);
      ASSERT_NE(second.owner, nullptr);
      EXPECT_NE(first.owner, second.owner);
      EXPECT_NE(second.entry, precompiled.entry);
      // A comparison of integers needs nothing of the query; every cast is given the query's string allocator.
      EXPECT_FALSE(second.needsQueryResources);
      EXPECT_TRUE(KernelCatalog::lookupCast(integer, text, ErrorHandling::Trap).needsQueryResources);
      first = KernelHandle();
      Sample two;
      const int64_t value = 2;
      std::memcpy(two.value.bytes, &value, sizeof(value));
      two.null = false;
      Outcome less = callBinary(second, integerSample(1), two, boolean);
      EXPECT_EQ(less.describe(), "'1'");

      // The lookups of built-in functions generate as well, with the same results and errors.
      struct Case {
         uint32_t function;
         int32_t left;
         int32_t right;
      };
      const Case cases[] = {{functionnumbers::Add, 2, 3}, {functionnumbers::Add, 2147483647, 1}, {functionnumbers::Mod, -2147483647 - 1, -1},
                            {functionnumbers::Div, 7, 0}};
      for (const Case& c : cases) {
         precompiledKernelsEnabled = true;
         KernelHandle expected = KernelCatalog::lookupBinaryFunction(c.function, integer, integer);
         precompiledKernelsEnabled = false;
         KernelHandle made = KernelCatalog::lookupBinaryFunction(c.function, integer, integer);
         ASSERT_NE(expected.entry, nullptr);
         ASSERT_NE(made.owner, nullptr);
         EXPECT_EQ(callBinary(made, integerSample(c.left), integerSample(c.right), integer),
                   callBinary(expected, integerSample(c.left), integerSample(c.right), integer))
            << c.function << " of " << c.left << ", " << c.right;
      }
      for (int32_t value : {-5, -2147483647 - 1}) {
         precompiledKernelsEnabled = true;
         KernelHandle expected = KernelCatalog::lookupUnaryFunction(functionnumbers::Abs, integer);
         precompiledKernelsEnabled = false;
         KernelHandle made = KernelCatalog::lookupUnaryFunction(functionnumbers::Abs, integer);
         ASSERT_NE(made.owner, nullptr);
         EXPECT_EQ(callUnary(made, integerSample(value), integer), callUnary(expected, integerSample(value), integer)) << value;
      }
   });
}

TEST_F(GeneratedKernelsTest, OnlyNullableTypesHaveTheirNullFlagsReadAndWritten) {
   struct Case {
      bool nullable;
      bool inputNull;
      // The result flag as the caller preset it and as the kernel leaves it.
      bool preset;
      bool resultNull;
   };
   // A type that is not nullable has no NULL, whatever its flag byte holds; its result flag is the caller's.
   const Case cases[] = {{false, true, true, true}, {false, true, false, false}, {true, true, false, true}, {true, false, true, false}};
   inTransaction([&] {
      for (const Case& c : cases) {
         const Type integer(TypeTag::Integer, c.nullable);
         KernelHandle kernel = generateComparisonFcf(ComparisonKind::Equal, integer, integer, KernelBackend::VirtualMachine);
         ASSERT_NE(kernel.entry, nullptr);
         Sample input = integerSample(7);
         input.null = c.inputNull;
         Slot result;
         bool resultNull = c.preset;
         reinterpret_cast<BinaryKernel>(kernel.entry)(nullptr, input.value.bytes, &input.null, input.value.bytes, &input.null, result.bytes, &resultNull,
                                                      kernel.context());
         EXPECT_EQ(resultNull, c.resultNull) << c.nullable << c.inputNull << c.preset;
         if (!resultNull) {
            EXPECT_EQ(result.bytes[0], 1);
         }
      }
   });
}

TEST_F(GeneratedKernelsTest, FoldingOfEveryFunctionAgreesWithGeneratedKernels) {
   inTransaction([&] {
      compareUnaryFunctions();
      compareBinaryFunctions();
   });
   expectNoDifferences();
}

}
}
