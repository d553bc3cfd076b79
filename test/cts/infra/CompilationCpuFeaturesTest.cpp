// The compilation CPU features: the host's map changed by llvm_compilation_cpu_features, the
// warnings for names the host does not report, the record written after every change, and the
// target machine that follows the list.
#include "cts/infra/CompilationCpuFeatures.hpp"
#include "cts/infra/MCCompiler.hpp"
#include "infra/util/Setting.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <llvm/ADT/StringMap.h>
#include <llvm/MC/MCSubtargetInfo.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/TargetParser/Host.h>

#include <algorithm>
#include <string>
#include <vector>

namespace norda {
namespace {

using Setting = test::ScopedSetting<std::string>;

// Entries are compared whole, sign included: "avx2" and "-avx2" are different entries.
bool contains(const std::vector<std::string>& list, const std::string& entry) {
   return std::find(list.begin(), list.end(), entry) != list.end();
}

// The host's own map in the list's form.
std::vector<std::string> hostFeatureList() {
   llvm::StringMap<bool> host;
   llvm::sys::getHostCPUFeatures(host);
   std::vector<std::string> list;
   // An enabled feature appears under its bare name and a disabled one with a minus in front: avx2
   // mapped to false gives "-avx2". The order is that of the hash map, so callers compare either
   // sizes or sorted copies.
   for (const auto& entry : host) list.push_back((entry.second ? "" : "-") + entry.first().str());
   return list;
}

// The record is built once before each test, so that the records a test reads come from the
// change it makes.
class CompilationCpuFeaturesTest : public testing::Test {
   protected:
   void SetUp() override { CompilationCpuFeatures::instance(); }
};

std::vector<std::string> sorted(std::vector<std::string> list) {
   std::sort(list.begin(), list.end());
   return list;
}

TEST_F(CompilationCpuFeaturesTest, TheDefaultDisablesTheAvx512Family) {
   // No setting is changed here, so the list comes from the default value. Each name must be
   // present as disabled, whether or not the host has the feature, and must not also appear as
   // enabled.
   std::vector<std::string> features = CompilationCpuFeatures::instance().getFeatures();
   for (const char* name : {"avx512ifma", "avx512dq", "avx512er", "avx512vpopcntdq", "avx512vl", "avx512cd",
           "avx512f", "avx512bw", "avx512vbmi", "avx512pf"}) {
      EXPECT_TRUE(contains(features, std::string("-") + name)) << name;
      EXPECT_FALSE(contains(features, name)) << name;
   }
}

TEST_F(CompilationCpuFeaturesTest, AnEmptySettingGivesTheHostFeatures) {
   Setting empty(llvmCompilationCpuFeatures, "");
   EXPECT_EQ(sorted(CompilationCpuFeatures::instance().getFeatures()), sorted(hostFeatureList()));
}

TEST_F(CompilationCpuFeaturesTest, PiecesAreTrimmedAndEmptyOnesDropped) {
   // The capture has to exist before the setting changes, because the warnings are written during
   // the change.
   test::LogCapture capture;
   // Splitting at the commas gives four pieces: "avx2", " -bmi2 ", an empty one and one of blanks
   // only. The last two vanish after trimming.
   Setting pieces(llvmCompilationCpuFeatures, "avx2, -bmi2 ,, \t");
   std::vector<std::string> features = CompilationCpuFeatures::instance().getFeatures();
   EXPECT_TRUE(contains(features, "avx2"));
   EXPECT_TRUE(contains(features, "-bmi2"));
   EXPECT_FALSE(contains(features, ""));
   EXPECT_FALSE(contains(features, "-"));
   // A name the host reports changes its existing entry, and a name it does not report adds one
   // along with a warning. The size is therefore the host's count plus the number of warnings,
   // whatever the CPU.
   EXPECT_EQ(features.size(), hostFeatureList().size() + capture.records("compilation-cpu-feature-unknown").size());
}

TEST_F(CompilationCpuFeaturesTest, NamesTheHostDoesNotReportAreWarnedOfAndAdded) {
   struct Case {
      const char* text;
      const char* name;
      bool enabled;
      const char* entry;
   };
   // Only a leading minus is taken off as a sign. The plus stays part of the name, so "+bmi2" is
   // unknown, and names are case sensitive, so "AVX2" is not avx2.
   for (const Case& c : {Case{"-AVX2", "AVX2", false, "-AVX2"}, Case{"+bmi2", "+bmi2", true, "+bmi2"},
           Case{" no_such_feature ", "no_such_feature", true, "no_such_feature"}}) {
      SCOPED_TRACE(c.text);
      test::LogCapture capture;
      Setting unknown(llvmCompilationCpuFeatures, c.text);
      auto record = capture.only("compilation-cpu-feature-unknown");
      EXPECT_EQ(record->findChild("sev").readString(), "warning");
      EXPECT_EQ(record->findChild("v").findChild("feature-name").readString(), c.name);
      EXPECT_EQ(record->findChild("v").findChild("enabled").readBool(), c.enabled);
      std::vector<std::string> features = CompilationCpuFeatures::instance().getFeatures();
      EXPECT_TRUE(contains(features, c.entry));
      // The unknown name gets its own entry beside the host's, so the list grows by exactly one.
      EXPECT_EQ(features.size(), hostFeatureList().size() + 1);
   }
}

TEST_F(CompilationCpuFeaturesTest, EveryChangeIsLoggedWithTheNewList) {
   test::LogCapture capture;
   {
      // The setting lives in an inner scope so that its reset happens while the capture is still
      // recording.
      Setting changed(llvmCompilationCpuFeatures, "-sse4.2");
      auto records = capture.records("compilation-cpu-features");
      // Later lines use the first record, so an empty result must end the test here.
      ASSERT_EQ(records.size(), 1u);
      const JSONNode& value = records.front()->findChild("v");
      EXPECT_EQ(records.front()->findChild("sev").readString(), "info");
      EXPECT_EQ(value.findChild("cpu").readString(), llvm::sys::getHostCPUName().str());
      std::vector<std::string> logged;
      value.findChild("features").iterateChildren([&](JSONNode& feature) { logged.push_back(feature.readString()); });
      // The lists are compared unsorted, so the record must also keep the order of getFeatures.
      EXPECT_EQ(logged, CompilationCpuFeatures::instance().getFeatures());
      EXPECT_TRUE(contains(logged, "-sse4.2"));
   }
   // The reset to the default is a change too.
   auto records = capture.records("compilation-cpu-features");
   ASSERT_EQ(records.size(), 2u);
   EXPECT_NE(records.back()->findChild("v").findChild("features").size(), 0u);
}

TEST_F(CompilationCpuFeaturesTest, DisabledFeaturesStayOffInTheTargetMachine) {
   // Enabling a feature that implies a disabled one must not switch that one back on,
   // whichever order the list has.
   for (const char* text : {"-avx512f,avx512vl", "avx512vl,-avx512f", "-avx2,avx512bw"}) {
      SCOPED_TRACE(text);
      Setting changed(llvmCompilationCpuFeatures, text);
      std::string attributes = CompilationCpuFeatures::instance().getTargetFeatureString();
      // No plus may follow the first minus. LLVM applies the string from left to right, so with
      // "+avx512vl" before "-avx512f" the first switches avx512f on and the second clears it
      // together with what depends on it. In the reverse order avx512f would come back.
      EXPECT_EQ(attributes.find('+', attributes.find('-')), std::string::npos) << attributes;
      auto machine = createHostTargetMachine(false, -1);
      EXPECT_EQ(machine->getTargetCPU().str(), CompilationCpuFeatures::instance().getCpuName());
      const llvm::MCSubtargetInfo* subtarget = machine->getMCSubtargetInfo();
      // A "+" check holds only when the feature and all it implies are on.
      EXPECT_FALSE(subtarget->checkFeatures("+avx512f")) << machine->getTargetFeatureString().str();
      EXPECT_FALSE(subtarget->checkFeatures("+avx512vl"));
   }
}

TEST_F(CompilationCpuFeaturesTest, TheDefaultTargetMachineHasNoAvx512) {
   auto machine = createHostTargetMachine(false, -1);
   for (const char* feature : {"+avx512f", "+avx512bw", "+avx512vl", "+avx512dq"})
      EXPECT_FALSE(machine->getMCSubtargetInfo()->checkFeatures(feature)) << feature;
   // A feature that must be on shows that the refusals above come from the disabled family and not
   // from a machine without any features.
   EXPECT_TRUE(machine->getMCSubtargetInfo()->checkFeatures("+sse2"));
}

}
}
