// The stored hash of parse-tree nodes and the structural comparison that confirms a hash match.
#include "cts/parser/AST.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/TokenText.hpp"

#include "infra/util/HashWords.hpp"
#include "infra/util/RuntimeException.hpp"

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace norda::sqlparser::AST {

namespace {

// List entries leave their end field out of hash and comparison: it only speeds up appending.
uint32_t comparedChildCount(const Node* node) {
   uint32_t count = node->childCount();
   if (node->kind() == astql::ListEntry::kind || node->kind() == astql::Values::kind) --count;
   return count;
}

// Raw bytes first; only differing texts are decoded, the second token before the first, so
// that its decoding error is the one raised when both would fail.
bool equalTokens(const Node* left, const Node* right) {
   size_t leftLength = static_cast<size_t>(left->end - left->begin);
   size_t rightLength = static_cast<size_t>(right->end - right->begin);
   if (leftLength == rightLength && std::memcmp(left->begin, right->begin, leftLength) == 0) return true;
   std::string rightText = ASTHelper::getLiteralText(right);
   std::string leftText = ASTHelper::getLiteralText(left);
   return leftText == rightText;
}

}

void computeHash(Node* node) {
   if (node->isToken()) {
      std::string text = decodeLiteralText(*node);
      node->hash = hashBytes(text.data(), text.size(), 0);
      return;
   }
   uint32_t count = comparedChildCount(node);
   constexpr uint32_t stackWords = 16;
   uint64_t stackBuffer[stackWords] = {};
   std::unique_ptr<uint64_t[]> heapBuffer;
   uint64_t* words = stackBuffer;
   if (count + 1 > stackWords) {
      heapBuffer = std::make_unique<uint64_t[]>(count + 1);
      words = heapBuffer.get();
   }
   words[0] = node->header;
   for (uint32_t i = 0; i < count; ++i) {
      const Node* child = node->child(i);
      words[i + 1] = child ? child->hash : 0;
   }
   node->hash = hashWords(words, words + count + 1);
}

bool equals(const Node* left, const Node* right) {
   if (left == right) return true;
   if (!left || !right) return false;
   if (left->isToken() || right->isToken()) return left->isToken() && right->isToken() && equalTokens(left, right);
   if (left->header != right->header) return false;
   // Deeply nested expressions and long lists recurse as deep as they are.
   RuntimeException::throwIfStackOverflowImminent(0);
   for (uint32_t i = 0, count = comparedChildCount(left); i < count; ++i)
      if (!equals(left->child(i), right->child(i))) return false;
   return true;
}

}
