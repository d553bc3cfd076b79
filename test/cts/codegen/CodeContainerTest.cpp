// The stack-size limit of compiled modules and the removal of dead code before the backend compiles them.
#include "cts/codegen/builder/CodeContainer.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/VMBackend.hpp"

#include <memory>

#include <gtest/gtest.h>

namespace {

using namespace norda;
using namespace norda::codegen;

// The limit itself is still allowed and one byte more is refused. A module whose frame size is
// unknown, passed as nullopt, is accepted.
TEST(CodeContainerTest, AModuleWhoseLargestFrameExceedsTheLimitIsRefused) {
   EXPECT_EQ(maxFunctionStackSize.get(), 4194304u);
   EXPECT_NO_THROW(checkFunctionStackSize(std::nullopt));
   EXPECT_NO_THROW(checkFunctionStackSize(4194304));
   // The exception is caught by hand because its state and message are examined; ADD_FAILURE
   // reports the case where nothing is thrown.
   try {
      checkFunctionStackSize(4194305);
      ADD_FAILURE();
   } catch (const RuntimeException& error) {
      EXPECT_EQ(error.state, makeSqlstate("53400"));
      EXPECT_STREQ(error.message.original(),
                   "A function in the compiled module exceeded the `max_function_stack_size` limit of 4194304. "
                   "The largest function requires a stack size of 4194305 bytes.");
   }
}

// The setting is changed between checks, and the same 4097 bytes are refused under a limit of 4096
// and accepted once the default is back.
TEST(CodeContainerTest, TheLimitIsReadWhenAModuleIsChecked) {
   ASSERT_TRUE(maxFunctionStackSize.setFromValue(SettingValue("4096", SettingProvenance::Cli, "")).isSuccess());
   // Outcomes are only noted here and judged after the reset, since the setting is shared with the
   // other tests of the process.
   bool refused = false;
   try {
      checkFunctionStackSize(4097);
   } catch (const RuntimeException&) {
      refused = true;
   }
   bool accepted = true;
   try {
      checkFunctionStackSize(4096);
   } catch (const RuntimeException&) {
      accepted = false;
   }
   maxFunctionStackSize.resetToDefault();
   EXPECT_TRUE(refused);
   EXPECT_TRUE(accepted);
   EXPECT_NO_THROW(checkFunctionStackSize(4097));
}

// The same function is compiled under both values of the setting, and the instructions left in its
// entry block are counted afterwards.
TEST(CodeContainerTest, DeadCodeLeavesTheModuleBeforeItIsCompiledWhileTheSettingIsOn) {
   for (bool eliminated : {true, false}) {
      ASSERT_TRUE(irDeadcodeElimination.setFromValue(SettingValue(eliminated ? "true" : "false", SettingProvenance::Cli, "")).isSuccess());
      CodeContainer container;
      ir::IRCodegen& unit = container.getModule();
      const ir::ParameterInfo parameters[] = {{"x", ir::Type::Int64, 1}};
      ir::IRFunction function = unit.defineFunction("f", ir::Type::Int64, parameters);
      const ir::BlockId entry = unit.createBlock("entry", function);
      unit.currentBlock = entry;
      // Nothing reads this sum, as the function returns x itself, so it is the one instruction the
      // removal can take.
      unit.add(unit.getArgument(0), unit.constInt64(1), "unused");
      unit.ret(unit.getArgument(0));
      container.registerFunction(function);
      container.compile(std::make_unique<VMBackend>(Backend::nullResolver));
      // With removal only the return is left, without it the addition and the return. The constant
      // 1 is not counted as an instruction of the block.
      EXPECT_EQ(unit.block(entry).instructions.size(), eliminated ? 1u : 2u) << eliminated;
   }
   irDeadcodeElimination.resetToDefault();
   EXPECT_TRUE(irDeadcodeElimination.get());
}

TEST(CodeContainerTest, TheModuleKeepsNamesOfBlocksAndValuesOnlyWhileTheIRIsLogged) {
   for (bool logged : {false, true}) {
      ASSERT_TRUE(logIR.setFromValue(SettingValue(logged ? "true" : "false", SettingProvenance::Cli, "")).isSuccess());
      CodeContainer container;
      // The setting is read when the container is made.
      logIR.resetToDefault();
      ir::IRCodegen& unit = container.getModule();
      const ir::ParameterInfo parameters[] = {{"x", ir::Type::Int64, 1}};
      ir::IRFunction function = unit.defineFunction("f", ir::Type::Int64, parameters);
      const ir::BlockId entry = unit.createBlock("entry", function);
      unit.currentBlock = entry;
      ir::IRValue sum = unit.add(unit.getArgument(0), unit.constInt64(1), "sum");
      unit.ret(sum);
      EXPECT_EQ(unit.block(entry).name, logged ? "entry" : "") << logged;
      // An unnamed value gives an empty string and not a null pointer, which EXPECT_STREQ would
      // tell apart.
      EXPECT_STREQ(unit.record(sum).name(), logged ? "sum" : "") << logged;
      // Function names stay whatever the setting.
      EXPECT_TRUE(unit.function(function).name.starts_with("f")) << unit.function(function).name;
      // Registering a function a second time is allowed and doesn't hinder compilation or the
      // lookup afterwards.
      container.registerFunction(function);
      container.registerFunction(function);
      container.compile(std::make_unique<VMBackend>(Backend::nullResolver));
      EXPECT_NE(container.getFunction(function), nullptr);
   }
   EXPECT_FALSE(logIR.get());
}

}
