// The compilation modes: the one-letter setting text, its display forms and the choice of a query's first mode.
#include "ir/CompilationMode.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/Setting.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace norda;
using namespace norda::codegen;

constexpr const char* refusal =
   "supported compilation modes are 'v' (VMCode), 'd' (Default), 'c' (CheapMachineCode), 'o' (OptimizedMachineCode)";

TEST(CompilationModeTest, OnlyTheFirstCharacterOfTheTextCounts) {
   struct Case {
      const char* text;
      std::optional<InitialCompilationMode> mode;
   };
   const Case cases[] = {
      {"", InitialCompilationMode::VMCode},
      {"v", InitialCompilationMode::VMCode},
      {"video", InitialCompilationMode::VMCode},
      {"cheap", InitialCompilationMode::CheapMachineCode},
      {"o", InitialCompilationMode::OptimizedMachineCode},
      {"off", InitialCompilationMode::OptimizedMachineCode},
      {"default", InitialCompilationMode::Default},
      {"f", InitialCompilationMode::DefaultForLargePlans},
      {"fast", InitialCompilationMode::DefaultForLargePlans},
      {"V", std::nullopt},
      {"C", std::nullopt},
      {"O", std::nullopt},
      {"D", std::nullopt},
      {"F", std::nullopt},
      {" v", std::nullopt},
      {"1", std::nullopt},
   };
   InitialCompilationModeSettingInterpreter interpreter;
   for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      auto result = interpreter.interpret(c.text);
      if (c.mode) {
         ASSERT_TRUE(result.isSuccess());
         EXPECT_EQ(result.value, *c.mode);
      } else {
         ASSERT_FALSE(result.isSuccess());
         EXPECT_STREQ(result.message->original(), refusal);
      }
   }
}

TEST(CompilationModeTest, DisplayAndJSONTextsAreTheLetter) {
   InitialCompilationModeSettingInterpreter interpreter;
   const std::pair<int32_t, const char*> cases[] = {{0, "v"}, {1, "c"}, {2, "o"}, {3, "d"}, {4, "f"}, {99, "v"}};
   for (auto [value, letter] : cases) {
      auto mode = static_cast<InitialCompilationMode>(value);
      EXPECT_EQ(interpreter.toString(mode), letter);
      EXPECT_EQ(interpreter.toJSON(mode), std::string("\"") + letter + "\"");
   }
}

TEST(CompilationModeTest, TheSettingStartsForLargePlansAndShowsWhatWasGiven) {
   EXPECT_EQ(initialCompilationMode.getName(), "initial_compilation_mode");
   EXPECT_TRUE(initialCompilationMode.getOptions().has(SettingOptions::Mutable));
   EXPECT_EQ(initialCompilationMode.get(), InitialCompilationMode::DefaultForLargePlans);
   auto result = initialCompilationMode.setFromValue(SettingValue("default", SettingProvenance::Cli, ""));
   EXPECT_TRUE(result.isSuccess());
   EXPECT_EQ(initialCompilationMode.get(), InitialCompilationMode::Default);
   EXPECT_EQ(initialCompilationMode.toString(), "d");
   EXPECT_EQ(initialCompilationMode.toJSON(), "\"d\"");
   EXPECT_FALSE(initialCompilationMode.setFromValue(SettingValue("Default", SettingProvenance::Cli, "")).isSuccess());
   EXPECT_EQ(initialCompilationMode.get(), InitialCompilationMode::Default);
   initialCompilationMode.resetToDefault();
   EXPECT_EQ(initialCompilationMode.toString(), "f");
}

TEST(CompilationModeTest, TheInitialModeFollowsTheSettingTheHeuristicAndSpooling) {
   using M = CompilationMode;
   using I = InitialCompilationMode;
   const CompilationHeuristic small{24, M::OptimizedMachineCode};
   const CompilationHeuristic large{25, M::CheapMachineCode};
   struct Case {
      I initial;
      const CompilationHeuristic* heuristic;
      bool spooling;
      M expected;
   };
   const Case cases[] = {
      {I::VMCode, &large, true, M::VMCode},
      {I::CheapMachineCode, &small, false, M::CheapMachineCode},
      {I::OptimizedMachineCode, nullptr, false, M::OptimizedMachineCode},
      {I::Default, &small, false, M::OptimizedMachineCode},
      {I::Default, nullptr, true, M::VMCode},
      {I::DefaultForLargePlans, &small, false, M::VMCode},
      {I::DefaultForLargePlans, &large, false, M::CheapMachineCode},
      {I::DefaultForLargePlans, &small, true, M::OptimizedMachineCode},
      {I::DefaultForLargePlans, nullptr, true, M::VMCode},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.initial));
      EXPECT_EQ(pickInitialCompilationMode(c.initial, c.heuristic, c.spooling), c.expected);
   }
}

TEST(CompilationModeTest, ModesHaveTheirLogNames) {
   EXPECT_STREQ(getCompilationModeName(CompilationMode::VMCode), "VMCode");
   EXPECT_STREQ(getCompilationModeName(CompilationMode::CheapMachineCode), "CheapMachineCode");
   EXPECT_STREQ(getCompilationModeName(CompilationMode::OptimizedMachineCode), "OptimizedMachineCode");
}

}
