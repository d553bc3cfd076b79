// The shapes of plain SELECTs and the connection's memory of the short ones.
#include "tools/nordad/ShortQueries.hpp"

#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace server {

namespace {

namespace ast = norda::astql;

// A client runs a few statement shapes over and over; one that sends ever new texts only refills the memory.
constexpr size_t shapeLimit = 256;

}

std::optional<std::string> ShortQueries::shapeOf(const norda::sqlparser::Node& statement) {
   if (!statement.is(ast::Select::kind) || statement.child(ast::Select::into) || !statement.begin ||
      statement.end <= statement.begin)
      return std::nullopt;
   std::vector<std::pair<const char*, const char*>> literals;
   norda::ASTHelper::anyNode(&statement, [&](const norda::sqlparser::Node& node) {
      if (node.is(ast::Literal::kind) && node.begin && node.end > node.begin) literals.emplace_back(node.begin, node.end);
      return false;
   });
   std::sort(literals.begin(), literals.end());
   std::string shape;
   const char* done = statement.begin;
   for (const auto& [begin, end] : literals) {
      // A literal within one marked already (a typed literal's string) is part of that mark.
      if (begin < done) continue;
      shape.append(done, begin);
      shape += '\x01';
      done = end;
   }
   shape.append(done, statement.end);
   return shape;
}

void ShortQueries::note(const std::string& shape, bool wasShort) {
   if (!wasShort) {
      shapes.erase(shape);
      return;
   }
   if (shapes.size() >= shapeLimit) shapes.clear();
   shapes.insert(shape);
}

}
