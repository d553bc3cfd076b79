// Tests of the json run time's syntax-tree dump: compact JSON of the parse tree, the null marker for a text that
// does not parse, and dumps longer than the stream's first buffer.
#include "infra/osdep/Thread.hpp"
#include "rts/runtime/json/JSONRuntime.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda {
namespace {

struct DumpCase {
   const char* text;
   // Empty for the null marker.
   const char* dump;
};

// Each test gets a fresh environment and fresh resources, and the dumps are allocated from the
// latter.
class SyntaxTreeDump : public testing::Test {
   protected:
   // The marker is reported separately because the returned string is empty for it, which alone
   // would not tell it from an empty dump. The characters are copied out, so the result does not
   // depend on the allocator.
   std::string dumpOf(const std::string& text, bool& marker) {
      RuntimeString result = JSONRuntime::dumpSQLAst(resources.stringAllocator, RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())));
      marker = result.isNullMarker();
      return marker ? std::string() : std::string(result.data(), result.length());
   }

   // The order of these two members matters: the resources are built from the environment's
   // transaction, and members are constructed in order of declaration and destroyed in reverse.
   test::QueryEnvironment environment;
   test::SmallQueryResources resources{environment.transaction};
};

TEST_F(SyntaxTreeDump, ATextThatParsesGivesItsCompactTreeAnyOtherTheMarker) {
   Thread::markStackBase();
   const DumpCase cases[] = {
      {"SELECT 1", R"({"t":"Select","target":[{"t":"Target","value":{"t":"Literal","s":"Integer","value":"1"}}]})"},
      {"select a from t where b = 'x y'",
         R"({"t":"Select","target":[{"t":"Target","value":{"t":"ColumnRef","name":"a"}}],"from":[{"t":"TableRef","s":"Normal",)"
         R"("table":{"t":"QualifiedName","name":"t"}}],"where":{"t":"BinaryExpression","s":"Equals","left":{"t":"ColumnRef","name":"b"},)"
         R"("right":{"t":"Literal","s":"String","value":"'x y'"}}})"},
      {"SELECT FROM FROM", ""},
      {"", ""},
      {"SELECT 1; SELECT 2", ""},
      {"SELECT 'unterminated", ""},
   };
   for (const DumpCase& c : cases) {
      bool marker = false;
      std::string dump = dumpOf(c.text, marker);
      // An expected dump that starts with its terminator is empty, which asks for the marker.
      EXPECT_EQ(marker, !*c.dump) << c.text;
      EXPECT_EQ(dump, c.dump) << c.text;
   }
}

TEST_F(SyntaxTreeDump, ALongTreeIsWrittenWhole) {
   Thread::markStackBase();
   // The expected dump is left open, without the closing of the target list and the root, so that
   // the loop can append to it.
   std::string text = "SELECT c0", dump = R"({"t":"Select","target":[{"t":"Target","value":{"t":"ColumnRef","name":"c0"}})";
   // The 99 added entries take 53 or 54 characters each, which brings the dump to more than 5,000.
   for (int i = 1; i < 100; ++i) {
      text += ", c" + std::to_string(i);
      dump += R"(,{"t":"Target","value":{"t":"ColumnRef","name":"c)" + std::to_string(i) + R"("}})";
   }
   dump += "]}";
   // Starting from true shows that the false checked below was set by the call.
   bool marker = true;
   EXPECT_EQ(dumpOf(text, marker), dump);
   EXPECT_FALSE(marker);
}

}
}
