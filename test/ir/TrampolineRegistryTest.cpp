// Tests of call-signature codes and the registry of entry thunks and native-call opcodes.
#include "infra/util/RuntimeException.hpp"
#include "ir/CallSignature.hpp"
#include "ir/TrampolineRegistry.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace norda::codegen {
namespace {

using enum CallTypeCode;

// The result has position 0 and sits in the lowest four bits, so the hex digits read from right to
// left. In 0x77EAE the codes are E for msret, A for p, E for msret and two 7s for i64. The high
// word starts at position 16.
TEST(CallSignatureTest, CodesArePackedFourBitsPerPositionAndPrinted) {
   struct Case {
      CallSignature signature;
      uint64_t low;
      uint64_t high;
      const char* printed;
   } cases[] = {
      {CallSignature::of({D128}), 0x9, 0, "C(d128)"},
      {CallSignature::of({D128, I1, D128, D128}), 0x9919, 0, "C(d128,i1,d128,d128)"},
      {CallSignature::of({MsRet, P, MsRet, I64, I64}), 0x77EAE, 0, "C(msret,p,msret,i64,i64)"},
      {CallSignature::of({I64, P, I32}), 0x6A7, 0, "C(i64,p,i32)"},
      {CallSignature::of({V}), 13, 0, "C(v)"},
      // call_vppppi32ppi8i8i8i8i1i32ppp: its 16th parameter is the lowest code of the high word.
      {CallSignature::of({V, P, P, P, P, I32, P, P, I8, I8, I8, I8, I1, I32, P, P, P}), 0xAA612222AA6AAAAD, 0xA,
       "C(v,p,p,p,p,i32,p,p,i8,i8,i8,i8,i1,i32,p,p,p)"},
   };
   for (const Case& c : cases) {
      EXPECT_EQ(c.signature.low, c.low) << c.printed;
      EXPECT_EQ(c.signature.high, c.high) << c.printed;
      EXPECT_EQ(printSignature(c.signature, "C"), c.printed);
   }
}

TEST(CallSignatureTest, PrintingStopsAtTheFirstEndAndCodeFifteenHasNoText) {
   // An unused position in the middle keeps its place and prints as nothing between two commas, so
   // i8 is still third. A zero code ends the list, which is why an empty signature prints no
   // types.
   CallSignature signature = CallSignature::of({I1, Unused, I8});
   EXPECT_EQ(printSignature(signature, "C"), "C(i1,,i8)");
   EXPECT_EQ(printSignature(CallSignature{}, "C"), "C()");
   EXPECT_EQ(printSignature(CallSignature::of({I128, Unknown}), "X"), "X(i128,?)");
   // Positions from 32 on are dropped.
   CallSignature full;
   for (uint32_t i = 0; i < 40; ++i) full.set(i, P);
   // Dividing the all-ones word by 15 gives the digit 1 in each of its 16 places, and times 10
   // makes each of them A, the code of p.
   EXPECT_EQ(full.low, ~uint64_t{0} / 15 * 10);
   EXPECT_EQ(full.high, ~uint64_t{0} / 15 * 10);
}

TEST(TrampolineRegistryTest, TablesHoldTheSignaturesOfTheirOpcodeRanges) {
   EXPECT_EQ(lambdaEntryThunks().size(), 105u);
   EXPECT_EQ(externalCallOpcodes().size(), 875u);
   EXPECT_EQ(lambdaCallOpcodes().size(), 105u);
   // A set drops repeats, so a size of 105 shows that no two signatures share a thunk.
   std::set<const void*> thunks;
   for (auto [signature, thunk] : lambdaEntryThunks()) thunks.insert(thunk);
   EXPECT_EQ(thunks.size(), 105u);
   for (auto [signature, opcode] : externalCallOpcodes()) {
      // The range from 327 to 1201 holds exactly 875 opcodes, the size of the table.
      EXPECT_GE(opcode, 327u);
      EXPECT_LE(opcode, 1201u);
      // The name of the opcode and the text made from the signature must agree, so an entry
      // shifted by one row fails here. The next check goes the other way, from opcode to
      // signature.
      EXPECT_EQ(std::string("call_") + getSignatureMnemonic(signature), getVMOpcodeName(opcode));
      EXPECT_EQ(getNativeCallSignature(static_cast<VMOpcode>(opcode)), signature);
   }
   size_t alsoExternal = 0;
   for (auto [signature, opcode] : lambdaCallOpcodes()) {
      EXPECT_EQ(std::string("lambda_call_") + getSignatureMnemonic(signature), getVMOpcodeName(opcode));
      EXPECT_NE(findLambdaEntryThunk(signature), nullptr) << opcode;
      // The result of the lookup counts as 0 or 1, so this adds up the lambda signatures that can
      // also be called externally.
      alsoExternal += findExternalCallOpcode(signature).has_value();
   }
   EXPECT_EQ(alsoExternal, 91u);
   // Together with the thunk check in the loop above, this shows that both lambda tables cover the
   // same signatures.
   for (auto [signature, thunk] : lambdaEntryThunks()) EXPECT_TRUE(findLambdaCallOpcode(signature).has_value());
}

TEST(TrampolineRegistryTest, LookupsFindExactSignaturesOnly) {
   // The value -1 means that no opcode exists. The first two cases differ only in s16 against i16
   // and still have separate opcodes, 1200 and 924.
   struct Case {
      CallSignature signature;
      int external;
      int lambda;
   } cases[] = {
      {CallSignature::of({V, P, S16}), 1200, -1},
      {CallSignature::of({V, P, I16}), 924, -1},
      {CallSignature::of({MsRet, P, MsRet, I64, I64}), 827, -1},
      {CallSignature::of({D128, I1, D128, D128}), -1, 1204},
      {CallSignature::of({I8, I8}), -1, 1246},
      {CallSignature::of({V, P, P, P, P, P, P, P}), 1183, 1306},
      {CallSignature::of({V, P, P, P, P, I32, P, P, I8, I8, I8, I8, I1, I32, P, P, P}), 1125, -1},
      // No neighbour stands in: no widening of i8 to i32, no i1 result for a v result.
      {CallSignature::of({I1, I8}), -1, -1},
      {CallSignature::of({I32, I8}), -1, -1},
      {CallSignature::of({V, I1, I1, I1, I1}), -1, -1},
   };
   for (const Case& c : cases) {
      std::string name = printSignature(c.signature, "C");
      auto external = findExternalCallOpcode(c.signature);
      auto lambda = findLambdaCallOpcode(c.signature);
      EXPECT_EQ(external ? static_cast<int>(*external) : -1, c.external) << name;
      EXPECT_EQ(lambda ? static_cast<int>(*lambda) : -1, c.lambda) << name;
      // A thunk must exist exactly where a lambda opcode does, so the expected lambda column
      // serves for both.
      EXPECT_EQ(findLambdaEntryThunk(c.signature) != nullptr, c.lambda != -1) << name;
   }
   // Calls without parameters exist in both tables for each of these six result types.
   for (CallTypeCode result : {D128, I1, I32, I64, P, V}) {
      EXPECT_TRUE(findExternalCallOpcode(CallSignature::of({result})).has_value());
      EXPECT_TRUE(findLambdaCallOpcode(CallSignature::of({result})).has_value());
   }
}

TEST(TrampolineRegistryTest, OnlyTheSixteenParameterSignatureUsesTheHighWord) {
   for (auto [signature, opcode] : externalCallOpcodes())
      EXPECT_EQ(signature.high != 0, opcode == 1125) << getVMOpcodeName(opcode);
}

TEST(TrampolineRegistryTest, TheCheckedThunkLookupRaisesAnInternalErrorForAnAbsentSignature) {
   EXPECT_EQ(getLambdaEntryThunk(CallSignature::of({V})), findLambdaEntryThunk(CallSignature::of({V})));
   try {
      // The lookup test above shows that this signature is in neither lambda table. The plain
      // lookup returns null for it, while this one throws.
      getLambdaEntryThunk(CallSignature::of({I1, I8}));
      // FAIL returns from the test and throws nothing here, so the handler below sees only the
      // error of the lookup.
      FAIL() << "no error";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "XX000");
      // The message has to name the signature in printed form, so that the absent entry can be
      // identified from the error.
      EXPECT_NE(std::string(error.message.original()).find("C(i1,i8)"), std::string::npos);
   }
   // An arithmetic opcode calls no native function and so has no signature to return.
   EXPECT_THROW(getNativeCallSignature(VMOpcode::Add64), RuntimeException);
}

}
}
