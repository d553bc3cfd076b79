// The IR debug-information pass: the text file it writes, the line table it builds from that text,
// the type nodes of signatures, and its use by the machine-code compiler.
#include "cts/infra/DebugIR.hpp"
#include "cts/infra/MachineCodeCompiler.hpp"
#include "test/cts/infra/MCTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <llvm/BinaryFormat/Dwarf.h>
#include <llvm/IR/DebugInfoMetadata.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace norda {
namespace {

namespace fs = boost::filesystem;
using norda::test::GeneratedModule;

// Index i of the result holds line i + 1 of the text, which the 1-based searches below rely on. A
// file that cannot be opened gives an empty vector, so a missing file shows up as a search result
// of 0.
std::vector<std::string> readLines(const fs::path& path) {
   std::ifstream in(path.string());
   std::vector<std::string> lines;
   for (std::string line; std::getline(in, line);) lines.push_back(line);
   return lines;
}

// The 1-based line of the first line that starts with prefix, 0 when none.
unsigned lineStartingWith(const std::vector<std::string>& lines, const std::string& prefix, unsigned from = 0) {
   // The start is a 0-based index while the result is 1-based, so passing on the number of a line
   // already found resumes just after it. With "define " at index 4 the result is 5, and a search
   // from 5 begins at the line below it.
   for (unsigned i = from; i < lines.size(); ++i)
      if (lines[i].rfind(prefix, 0) == 0) return i + 1;
   return 0;
}

// add(a, b) = a + b, in two instructions.
llvm::Function* defineAdd(GeneratedModule& generated) {
   llvm::Function* function = generated.define(
      "add", llvm::FunctionType::get(generated.int64(), {generated.int64(), generated.int64()}, false));
   llvm::IRBuilder<> builder(&function->getEntryBlock());
   // Both operands are arguments, so the builder cannot fold the sum into a constant and a real
   // add instruction remains. The name "sum" matters, because the first test searches the written
   // text for "%sum".
   builder.CreateRet(builder.CreateAdd(function->getArg(0), function->getArg(1), "sum"));
   return function;
}

// Runs the pass once over the module and hands back the name it reports for its output file. The
// name comes without the directory.
std::string runPass(llvm::Module& module, const std::string& directory, const std::string& fileName) {
   auto* pass = new llvm::DebugIR(directory, fileName);
   llvm::legacy::PassManager passes;
   // The pass manager owns the pass from here on and deletes it at the end of the function. The
   // name returned below is therefore turned into a string while the manager is still alive, and
   // the pass must not be deleted by hand.
   passes.add(pass);
   passes.run(module);
   return pass->getFileName();
}

// Gives each test a folder of its own for the files the pass writes. GoogleTest builds a new
// fixture object per test, so the random name is drawn anew each time, and TearDown removes the
// folder even when an ASSERT ended the test early.
class DebugIRTest : public testing::Test {
   protected:
   fs::path folder = fs::temp_directory_path() / fs::unique_path("debugir-%%%%%%");
   void SetUp() override { fs::create_directories(folder); }
   void TearDown() override { fs::remove_all(folder); }
};

TEST_F(DebugIRTest, LinesOfFunctionsAndInstructionsAreThoseOfTheWrittenText) {
   GeneratedModule generated;
   llvm::Function* add = defineAdd(generated);
   // The extension is replaced rather than appended to: "dump7.ll" turns into "dump7.debug-ll".
   EXPECT_EQ(runPass(*generated.module, folder.string(), "dump7.ll"), "dump7.debug-ll");

   std::vector<std::string> lines = readLines(folder / "dump7.debug-ll");
   unsigned defineLine = lineStartingWith(lines, "define ");
   // A 0 here must stop the test, since the line number is used below as a starting point and in
   // an index.
   ASSERT_NE(defineLine, 0u);
   unsigned addLine = lineStartingWith(lines, "  %sum = add", defineLine);
   unsigned retLine = lineStartingWith(lines, "  ret i64 %sum", defineLine);
   ASSERT_NE(addLine, 0u);
   ASSERT_NE(retLine, 0u);

   // The pass attaches the subprogram to the function. Without it the checks below would
   // dereference null, hence the assertion.
   llvm::DISubprogram* subprogram = add->getSubprogram();
   ASSERT_NE(subprogram, nullptr);
   // The function's line is where its printing begins: its attribute comment, when it has one.
   bool commented = defineLine > 1 && lines[defineLine - 2].rfind("; Function Attrs", 0) == 0;
   EXPECT_EQ(subprogram->getLine(), commented ? defineLine - 1 : defineLine);
   // The scope line is that of the first instruction, not that of the "define" line.
   EXPECT_EQ(subprogram->getScopeLine(), addLine);
   EXPECT_EQ(subprogram->getName(), "add");
   EXPECT_TRUE(subprogram->isDefinition());
   EXPECT_EQ(subprogram->getFile()->getFilename(), "dump7.debug-ll");
   EXPECT_EQ(subprogram->getFile()->getDirectory(), folder.string());
   // The type array starts with the return type, followed by the parameters: 1 + 2 = 3 entries.
   ASSERT_EQ(subprogram->getType()->getTypeArray().size(), 3u);

   std::vector<unsigned> expected{addLine, retLine};
   std::vector<unsigned> seen;
   for (llvm::Instruction& instruction : add->getEntryBlock()) {
      // An instruction without a location has to end the test here, because the scope check below
      // goes through the location's pointer.
      ASSERT_TRUE(instruction.getDebugLoc());
      // Locations carry a line only; column 0 is how DWARF says that no column is given.
      EXPECT_EQ(instruction.getDebugLoc().getCol(), 0u);
      EXPECT_EQ(instruction.getDebugLoc()->getScope(), subprogram);
      seen.push_back(instruction.getDebugLoc().getLine());
   }
   EXPECT_EQ(seen, expected);
   // The text shows the module with its debug information.
   EXPECT_NE(lineStartingWith(lines, "!llvm.dbg.cu"), 0u);
   EXPECT_NE(generated.module->getNamedMetadata("llvm.dbg.cu"), nullptr);
   std::string problems;
   llvm::raw_string_ostream report(problems);
   // verifyModule returns true for a broken module. As no separate flag for debug information is
   // passed, malformed debug metadata counts as broken too, and the report says what is wrong.
   EXPECT_FALSE(llvm::verifyModule(*generated.module, &report)) << report.str();
}

TEST_F(DebugIRTest, AModuleWithoutFunctionsGetsItsTextButNoCompileUnit) {
   GeneratedModule generated;
   // The constructor that takes a module inserts the variable into it, and the module then owns
   // it, so the plain new needs no delete.
   new llvm::GlobalVariable(*generated.module, generated.int64(), false, llvm::GlobalValue::ExternalLinkage,
                            llvm::ConstantInt::get(generated.int64(), 5), "five");
   // A name without an extension stays as it is; nothing is added to it.
   EXPECT_EQ(runPass(*generated.module, folder.string(), "plain"), "plain");
   std::vector<std::string> lines = readLines(folder / "plain");
   EXPECT_NE(lineStartingWith(lines, "@five = global i64 5"), 0u);
   EXPECT_EQ(generated.module->getNamedMetadata("llvm.dbg.cu"), nullptr);
}

TEST_F(DebugIRTest, EarlierDebugInformationIsReplaced) {
   GeneratedModule generated;
   defineAdd(generated);
   runPass(*generated.module, folder.string(), "first.ll");
   // The second run meets a module that already carries the compile unit of the first. Had the
   // pass only added its own, the named metadata would list two operands instead of one.
   runPass(*generated.module, folder.string(), "second.ll");
   EXPECT_EQ(generated.module->getNamedMetadata("llvm.dbg.cu")->getNumOperands(), 1u);
   std::string problems;
   llvm::raw_string_ostream report(problems);
   EXPECT_FALSE(llvm::verifyModule(*generated.module, &report)) << report.str();
}

TEST_F(DebugIRTest, StructAndArrayParametersGetTheirTypeNodes) {
   GeneratedModule generated;
   llvm::LLVMContext& context = generated.context;
   llvm::StructType* row = llvm::StructType::create(context, "row");
   llvm::Type* doubles = llvm::ArrayType::get(llvm::Type::getDoubleTy(context), 3);
   // The fields take 64 bits for the integer, 3 × 64 = 192 for the doubles and 64 for the pointer,
   // so they start at bits 0, 64 and 256 and the struct ends at 320 without padding.
   row->setBody({generated.int64(), doubles, llvm::PointerType::get(context, 0)});
   // The struct is passed by value, so that the signature names the struct type itself; behind the
   // opaque pointer of the first parameter it would not be visible.
   llvm::Function* function = generated.define(
      "first", llvm::FunctionType::get(generated.int64(), {llvm::PointerType::get(context, 0), row}, false));
   llvm::IRBuilder<> builder(&function->getEntryBlock());
   builder.CreateRet(builder.CreateExtractValue(function->getArg(1), {0}));
   runPass(*generated.module, folder.string(), "types.ll");

   llvm::DITypeRefArray signature = function->getSubprogram()->getType()->getTypeArray();
   ASSERT_EQ(signature.size(), 3u);
   auto* integer = llvm::dyn_cast<llvm::DIBasicType>(signature[0]);
   ASSERT_NE(integer, nullptr);
   EXPECT_EQ(integer->getName(), "i64");
   EXPECT_EQ(integer->getSizeInBits(), 64u);
   // LLVM integer types have no sign, so the encoding cannot come from the type; the pass
   // describes i64 as unsigned.
   EXPECT_EQ(integer->getEncoding(), llvm::dwarf::DW_ATE_unsigned);
   auto* pointer = llvm::dyn_cast<llvm::DIDerivedType>(signature[1]);
   ASSERT_NE(pointer, nullptr);
   EXPECT_EQ(pointer->getTag(), llvm::dwarf::DW_TAG_pointer_type);
   EXPECT_EQ(pointer->getName(), "ptr");

   auto* structure = llvm::dyn_cast<llvm::DICompositeType>(signature[2]);
   ASSERT_NE(structure, nullptr);
   EXPECT_EQ(structure->getName(), "row");
   EXPECT_EQ(structure->getSizeInBits(), 320u);
   llvm::DINodeArray members = structure->getElements();
   ASSERT_EQ(members.size(), 3u);
   // Each element of the struct is a member node that carries the offset, and its base type is the
   // node of the field's own type. This is why the array is reached in two steps.
   auto* arrayMember = llvm::cast<llvm::DIDerivedType>(members[1]);
   EXPECT_EQ(arrayMember->getOffsetInBits(), 64u);
   auto* array = llvm::dyn_cast<llvm::DICompositeType>(arrayMember->getBaseType());
   ASSERT_NE(array, nullptr);
   EXPECT_EQ(array->getTag(), llvm::dwarf::DW_TAG_array_type);
   auto* range = llvm::cast<llvm::DISubrange>(array->getElements()[0]);
   // The length is held as a constant in the subrange, here the 3 of [3 x double].
   EXPECT_EQ(range->getCount().get<llvm::ConstantInt*>()->getSExtValue(), 3);
   // The integer member shares the node of the return type.
   EXPECT_EQ(llvm::cast<llvm::DIDerivedType>(members[0])->getBaseType(), integer);
}

// The compiler writes dump<N>.debug-ll into the working directory, N counting the modules.
TEST_F(DebugIRTest, TheCompilerAttachesDebugInformationWhenAsked) {
   fs::path previous = fs::current_path();
   fs::current_path(folder);
   // The working directory belongs to the whole process. The destructor sets it back when an
   // ASSERT leaves the test early as well, and it does so before TearDown deletes the folder.
   struct Restore {
      fs::path path;
      ~Restore() { fs::current_path(path); }
   } restore{previous};
   test::ScopedSetting<bool> debugInfo(jitCreateDebugInfo, true);

   MachineCodeCompiler compiler(false, 2);
   // Two modules are compiled so that two files can be compared. Their functions get different
   // names, which lets the lookup below pick the one from the second module.
   for (const char* name : {"add", "other"}) {
      GeneratedModule generated;
      llvm::Function* add = defineAdd(generated);
      add->setName(name);
      compiler.compile(std::shared_ptr<llvm::Module>(std::move(generated.module)), {});
   }
   auto add = reinterpret_cast<int64_t (*)(int64_t, int64_t)>(compiler.getSymbolAddress("other"));
   ASSERT_NE(add, nullptr);
   EXPECT_EQ(add(40, 2), 42);

   std::vector<unsigned> numbers;
   // The folder was empty at the start, so each entry in it must be a file written by the
   // compiler.
   for (fs::directory_iterator entry(folder), end; entry != end; ++entry) {
      std::string name = entry->path().filename().string();
      ASSERT_EQ(name.rfind("dump", 0), 0u) << name;
      ASSERT_EQ(name.substr(name.size() - 9), ".debug-ll") << name;
      // "dump" has 4 characters and ".debug-ll" has 9, together 13. For "dump12.debug-ll", 15
      // characters long, this takes 2 characters from position 4 and gives 12.
      numbers.push_back(std::stoul(name.substr(4, name.size() - 13)));
   }
   ASSERT_EQ(numbers.size(), 2u);
   // Directory iteration has no fixed order. Sorting the numbers instead of the names keeps 9
   // before 10.
   std::sort(numbers.begin(), numbers.end());
   // The module flags are added after the text is written.
   for (const std::string& line : readLines(folder / ("dump" + std::to_string(numbers[0]) + ".debug-ll")))
      EXPECT_EQ(line.find("Dwarf Version"), std::string::npos) << line;
   // Just the step between the two numbers is checked, so the test does not depend on how many
   // modules were counted before it.
   EXPECT_EQ(numbers[1], numbers[0] + 1);
}

}
}
