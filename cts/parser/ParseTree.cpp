// The node arena: chunks of zero-filled space handed out by bumping a pointer, and the list nodes built in it.
#include "cts/parser/ParseTree.hpp"

#include "cts/parser/AST.hpp"
#include "cts/parser/ASTKinds.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace norda::sqlparser {

// Builds nodes by bumping position through the newest chunk and starting another chunk when a
// request does not fit. The make functions write header, span and children into space that
// allocate has already zeroed, and the list functions link entries by changing nodes built
// earlier. Chunks form a chain from newest to oldest, which the destructor walks, so node pointers
// stay valid exactly as long as the arena.
ParserArena::~ParserArena() {
   while (chunks) {
      Chunk* previous = chunks->previous;
      delete chunks;
      chunks = previous;
   }
}

void* ParserArena::allocate(uint32_t size) {
   assert(size <= chunkCapacity);
   // Rounding keeps each result 8-byte aligned. The capacity of 1000 is itself a multiple of 8, so
   // a size that passes the assert still fits after rounding.
   size = (size + 7) & ~7u;
   // Before the first chunk both pointers are null and the room is 0, so the first non-empty
   // request lands here too. What is left of the old chunk is given up.
   if (static_cast<size_t>(limit - position) < size) {
      Chunk* chunk = new Chunk;
      std::memset(chunk->space, 0, chunkCapacity);
      chunk->previous = chunks;
      chunks = chunk;
      position = chunk->space;
      limit = chunk->space + chunkCapacity;
   }
   void* result = position;
   position += size;
   return result;
}

Node* ParserArena::make(SourceSpan span, uint32_t kind, uint32_t variant, std::initializer_list<Node*> children) {
   uint32_t count = static_cast<uint32_t>(children.size());
   // The record takes 32 bytes and each child 8, so one chunk holds a node of at most 121
   // children: 32 + 121 * 8 = 1000.
   Node* node = static_cast<Node*>(allocate(sizeof(Node) + count * sizeof(Node*)));
   node->header = Node::makeHeader(kind, variant, count);
   node->begin = span.begin;
   node->end = span.end;
   Node** out = node->children();
   for (Node* child : children) *out++ = child;
   // The hash comes last, once header and children are in place.
   AST::computeHash(node);
   return node;
}

Node* ParserArena::flag(SourceSpan span, bool value) {
   return make(span, astql::Literal::kind, value ? astql::Literal::True : astql::Literal::False,
      {nullptr, nullptr, nullptr, nullptr});
}

Node* ParserArena::oneRowCount(SourceSpan span) {
   // Static storage, because the token keeps pointers to this text after the call returns.
   static constexpr char one[] = "1";
   // Text form 0: the bytes as written, as the lexer gives numbers.
   return make(span, astql::Literal::kind, astql::Literal::SignedIconst, {nullptr, nullptr, nullptr, makeToken({one, one + 1}, 0)});
}

Node* ParserArena::makeToken(SourceSpan span, uint32_t textForm) {
   // The header is not written: the zero left by allocate is what isToken tests for.
   Node* node = static_cast<Node*>(allocate(sizeof(Node) + sizeof(uint64_t)));
   node->begin = span.begin;
   node->end = span.end;
   *reinterpret_cast<uint64_t*>(node + 1) = textForm;
   return node;
}

Node* ParserArena::makeEntry(uint32_t kind, Node* element) {
   SourceSpan span = element ? SourceSpan{element->begin, element->end} : SourceSpan{};
   return make(span, kind, 0, {element, nullptr, nullptr});
}

Node* ParserArena::appendEntry(uint32_t kind, Node* list, Node* element) {
   Node* entry = makeEntry(kind, element);
   if (!list) return entry;
   Node** fields = list->children();
   // Only the first entry's end field is kept up to date. Appending B to the list A finds it null,
   // walks from A and sets A.end to B; appending C then goes straight to B. The ListEntry
   // positions are used for every kind passed in, so Values must keep its tail and end at the same
   // indexes.
   Node* last = fields[astql::ListEntry::end];
   if (!last) {
      // A list whose first entry came with its tail already set keeps no end: walk to the last entry.
      last = list;
      while (last->child(astql::ListEntry::tail)) last = last->child(astql::ListEntry::tail);
   }
   last->children()[astql::ListEntry::tail] = entry;
   fields[astql::ListEntry::end] = entry;
   return list;
}

Node* ParserArena::list(Node* element) { return makeEntry(astql::ListEntry::kind, element); }

Node* ParserArena::append(Node* list, Node* element) { return appendEntry(astql::ListEntry::kind, list, element); }

Node* ParserArena::appendValues(Node* rows, Node* row, SourceSpan span) {
   Node* values = appendEntry(astql::Values::kind, rows, row);
   values->end = std::max(values->end, span.end);
   return values;
}

}
