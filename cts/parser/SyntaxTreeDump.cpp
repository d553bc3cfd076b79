// The json run time's dump of an SQL text's syntax tree. It lives beside the parser because the run time, which
// declares it, sits below the parser and cannot reach it: it is installed into the run time when the program starts.
#include "cts/parser/AST.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/SQLGrammar.hpp"
#include "cts/parser/SQLLexer.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/json/JSONRuntime.hpp"
#include "rts/runtime/query/QueryResources.hpp"

#include <cstring>
#include <string_view>

namespace norda {

namespace {

RuntimeString dumpSyntaxTree(StringAllocator& allocator, RuntimeString text) {
   LeanStringStream<256> out;
   {
      // The nodes point into the text, which outlives the arena.
      sqlparser::ParserArena arena;
      try {
         SQLLexer lexer(std::string_view(text.data(), text.length()), SQLLexer::Mode::Statement);
         sqlparser::SQLParser parser(lexer, arena);
         if (parser.parse() != 0) return RuntimeString::nullMarker();
      } catch (const RuntimeException&) {
         return RuntimeString::nullMarker();
      }
      // Compact throughout: the tree writer's own container styles give way to the writer's.
      JSONWriter writer(out, JSONWriter::AllowOverride::No, JSONWriter::Style::Compact);
      sqlparser::AST::writeJSON(writer, arena.getParseResult());
   }
   std::string_view dump = out.view();
   char* bytes = allocator.allocate(static_cast<uint32_t>(dump.size()), StringLifetime::Query);
   std::memcpy(bytes, dump.data(), dump.size());
   return RuntimeString::view(bytes, static_cast<uint32_t>(dump.size()));
}

const bool dumperInstalled = (JSONRuntime::installSQLAstDumper(&dumpSyntaxTree), true);

}

}
