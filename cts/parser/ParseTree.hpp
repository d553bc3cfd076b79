// Parse-tree nodes and the arena one parse builds them in: fixed-layout records with a header word, a
// source range, a stored hash and their children, chained into lists of ListEntry nodes.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace norda::sqlparser {

// A range of the statement text: the first byte and one past the last.
struct SourceSpan {
   const char* begin = nullptr;
   const char* end = nullptr;
};

// The common layout of every node; the children follow the record in memory. The header holds the
// kind from bit 20, the variant in bits 10-19 and the child count in bits 0-9. A Token leaf has
// header 0 and, in place of children, the text form of its token.
struct Node {
   uint64_t header;
   const char* begin;
   const char* end;
   uint64_t hash;

   static constexpr uint64_t makeHeader(uint32_t kind, uint32_t variant, uint32_t childCount) {
      return static_cast<uint64_t>(kind) << 20 | static_cast<uint64_t>(variant) << 10 | childCount;
   }
   uint32_t kind() const { return static_cast<uint32_t>(header >> 20); }
   uint32_t variant() const { return static_cast<uint32_t>(header >> 10) & 0x3ff; }
   uint32_t childCount() const { return static_cast<uint32_t>(header) & 0x3ff; }
   bool isToken() const { return header == 0; }
   bool is(uint32_t kind) const { return !isToken() && this->kind() == kind; }

   Node* const* children() const { return reinterpret_cast<Node* const*>(this + 1); }
   Node** children() { return reinterpret_cast<Node**>(this + 1); }
   Node* child(uint32_t index) const { return children()[index]; }
   // The lexer's text form of a Token leaf.
   uint32_t textForm() const { return static_cast<uint32_t>(*reinterpret_cast<const uint64_t*>(this + 1)); }
};

static_assert(sizeof(Node) == 32);

// The nodes of one parse. Nodes are never freed one by one; destroying the arena frees them all, and the
// statement text must outlive it, since nodes point into the text.
class ParserArena {
   public:
   ParserArena() = default;
   ParserArena(const ParserArena&) = delete;
   ParserArena& operator=(const ParserArena&) = delete;
   ~ParserArena();

   // Zero-filled space of size bytes rounded up to 8; at most chunkCapacity bytes.
   void* allocate(uint32_t size);

   // A node of that kind and variant over the span, children in field order, hashed.
   Node* make(SourceSpan span, uint32_t kind, uint32_t variant, std::initializer_list<Node*> children);
   // Literal.True() or Literal.False(), the flags of the grammar.
   Node* flag(SourceSpan span, bool value);
   // Literal.SignedIconst(value: 1), the count of a FETCH FIRST clause that names none. Its token's text lies
   // outside the statement, so no error position points at it.
   Node* oneRowCount(SourceSpan span);
   // The Token leaf of a token; not hashed.
   Node* makeToken(SourceSpan span, uint32_t textForm);

   // A new list of one ListEntry holding element.
   Node* list(Node* element);
   // Links a new ListEntry holding element behind the last entry of list; a null list starts one.
   Node* append(Node* list, Node* element);
   // The same for the Values chain of the rows of a VALUES clause, whose first node then spans the clause up to
   // the end of span: a VALUES statement's text is all of its rows.
   Node* appendValues(Node* rows, Node* row, SourceSpan span);

   // The root that the last successful parse left, or null.
   Node* getParseResult() const { return parseResult; }
   void setParseResult(Node* root) { parseResult = root; }

   static constexpr uint32_t chunkCapacity = 1000;

   private:
   struct Chunk {
      Chunk* previous;
      alignas(8) char space[chunkCapacity];
   };

   Node* makeEntry(uint32_t kind, Node* element);
   Node* appendEntry(uint32_t kind, Node* list, Node* element);

   Chunk* chunks = nullptr;
   char* position = nullptr;
   char* limit = nullptr;
   Node* parseResult = nullptr;
};

}
