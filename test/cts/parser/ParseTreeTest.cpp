// Tests of parse-tree nodes: the arena's chunks, list building, stored hashes, structural equality and
// the JSON dump.
#include "cts/parser/AST.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/SQLGrammar.hpp"
#include "cts/parser/SQLLexer.hpp"

#include "infra/osdep/Thread.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "test/cts/parser/ParseTreeText.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda::sqlparser {
namespace {

using test::Parsed;

// Compact style writes no blanks after colons and commas, and the expected texts below depend on
// that.
std::string dump(const Node* root) {
   LeanStringStream<256> out;
   JSONWriter writer(out, JSONWriter::AllowOverride::No, JSONWriter::Style::Compact);
   AST::writeJSON(writer, root);
   return out.str();
}

Node* leaf(ParserArena& arena, uint32_t kind, uint32_t variant = 0) {
   return arena.make({}, kind, variant, {});
}

TEST(ParserArena, StartsAChunkWhenTheRequestNoLongerFits) {
   ParserArena arena;
   // Seventeen requests of 56 bytes take 952 bytes and must lie back to back. The eighteenth would
   // end at 1008 and has to come from outside the first chunk. The one-byte request after it lands
   // directly behind it, which shows that the new chunk has become the current one.
   char* first = static_cast<char*>(arena.allocate(56));
   for (int request = 2; request <= 17; ++request)
      EXPECT_EQ(static_cast<char*>(arena.allocate(56)), first + 56 * (request - 1)) << request;
   char* eighteenth = static_cast<char*>(arena.allocate(56));
   EXPECT_TRUE(eighteenth < first || eighteenth >= first + ParserArena::chunkCapacity);
   EXPECT_EQ(static_cast<char*>(arena.allocate(1)), eighteenth + 56);
}

TEST(ParserArena, SpaceIsZeroFilledAndRoundedToWords) {
   ParserArena arena;
   // A request for 13 bytes takes 16, so the three padding bytes are checked for zero too, and the
   // next request starts at offset 16.
   auto* bytes = static_cast<unsigned char*>(arena.allocate(13));
   for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], 0) << i;
   EXPECT_EQ(static_cast<unsigned char*>(arena.allocate(8)), bytes + 16);
}

TEST(ParserArena, AppendLinksBehindTheLastEntryAndKeepsItInTheFirst) {
   // Equality checks the stack against the base recorded for the thread.
   Thread::markStackBase();
   ParserArena arena;
   Node* a = leaf(arena, astql::SetToDefault::kind);
   Node* b = leaf(arena, astql::SetToDefault::kind);
   Node* c = leaf(arena, astql::SetToDefault::kind);
   // Appending to null starts a list, and the result equals the one that list makes. While a list
   // has a single entry, its end slot stays null.
   Node* single = arena.append(nullptr, a);
   EXPECT_EQ(single->header, 0x6900003u);
   EXPECT_EQ(single->child(astql::ListEntry::head), a);
   EXPECT_EQ(single->child(astql::ListEntry::tail), nullptr);
   EXPECT_EQ(single->child(astql::ListEntry::end), nullptr);
   EXPECT_TRUE(AST::equals(single, arena.list(a)));

   // Each append returns the first entry. Only that entry records the last one in its end slot:
   // after c is added, the first entry's end is the third entry and the second entry's end is
   // still null. This lets a further append reach the last entry without following the tails.
   Node* list = arena.append(arena.append(arena.list(a), b), c);
   Node* second = list->child(astql::ListEntry::tail);
   Node* third = second->child(astql::ListEntry::tail);
   EXPECT_EQ(second->child(astql::ListEntry::head), b);
   EXPECT_EQ(third->child(astql::ListEntry::head), c);
   EXPECT_EQ(third->child(astql::ListEntry::tail), nullptr);
   EXPECT_EQ(list->child(astql::ListEntry::end), third);
   EXPECT_EQ(second->child(astql::ListEntry::end), nullptr);
}

TEST(ParserArena, AppendWalksAListBuiltWithItsTailSet) {
   ParserArena arena;
   Node* a = leaf(arena, astql::SetToDefault::kind);
   Node* tail = arena.list(a);
   // The list has two entries but a null end slot, so append cannot take the last entry from
   // there. It has to follow the tails, link the new entry behind the second one and then record
   // it as the end of the first.
   Node* list = arena.make({}, astql::ListEntry::kind, 0, {a, tail, nullptr});
   arena.append(list, a);
   EXPECT_NE(tail->child(astql::ListEntry::tail), nullptr);
   EXPECT_EQ(list->child(astql::ListEntry::end), tail->child(astql::ListEntry::tail));
}

TEST(ParseTreeHash, SameShapeSameHashButNotEqual) {
   // Equality checks the stack against the base recorded for the thread.
   Thread::markStackBase();
   // Column names, table names and literal values do not influence the stored hash of the root, so
   // equal hashes only suggest equal trees. AST::equals has to decide.
   Parsed left("SELECT a + 1 FROM t");
   Parsed right("SELECT b + 2 FROM u");
   EXPECT_EQ(left.root()->hash, right.root()->hash);
   EXPECT_FALSE(AST::equals(left.root(), right.root()));
}

TEST(ParseTreeHash, EqualTreesOfDifferentTexts) {
   // Equality checks the stack against the base recorded for the thread.
   Thread::markStackBase();
   // Keyword case, blanks and the way a name is written do not count. The quoted "a" decodes to
   // the same text as the bare a, and the bare T is folded to t.
   Parsed left("SELECT a+1 FROM t");
   Parsed right("select  \"a\" + 1   from T");
   EXPECT_EQ(left.root()->hash, right.root()->hash);
   EXPECT_TRUE(AST::equals(left.root(), right.root()));
}

TEST(ParseTreeHash, DifferentShapesDifferentHashes) {
   // Equality checks the stack against the base recorded for the thread.
   Thread::markStackBase();
   Parsed plain("SELECT a");
   Parsed negated("SELECT -a");
   Parsed twoColumns("SELECT a, b");
   EXPECT_NE(plain.root()->hash, negated.root()->hash);
   EXPECT_FALSE(AST::equals(plain.root(), negated.root()));
   // The stored hash of a list reflects its first element only; equality reads all of them.
   EXPECT_EQ(plain.root()->hash, twoColumns.root()->hash);
   EXPECT_FALSE(AST::equals(plain.root(), twoColumns.root()));
}

TEST(ParseTreeHash, TokensHashTheirDecodedText) {
   // The tokens point into these strings instead of holding a copy, so the strings must outlive
   // the hashing. Both spellings decode to x. The hash is 0 after makeToken and is filled in by
   // computeHash.
   std::string quoted = "\"x\"";
   std::string word = "X";
   ParserArena arena;
   Node* left = arena.makeToken({quoted.data(), quoted.data() + quoted.size()}, static_cast<uint32_t>(SQLLexer::TextForm::QuotedIdentifier));
   Node* right = arena.makeToken({word.data(), word.data() + word.size()}, static_cast<uint32_t>(SQLLexer::TextForm::Word));
   EXPECT_EQ(left->hash, 0u);
   AST::computeHash(left);
   AST::computeHash(right);
   EXPECT_EQ(left->hash, right->hash);
   EXPECT_NE(left->hash, 0u);
}

TEST(ParseTreeHash, TokensOverTheLiteralLimitAreRefused) {
   // With both quotes the text is exactly 0x100000 = 1048576 bytes long, which is still accepted.
   // One more character makes it too long.
   std::string text = "'" + std::string(0x100000 - 2, 'a') + "'";
   ParserArena arena;
   Node* fits = arena.makeToken({text.data(), text.data() + text.size()}, static_cast<uint32_t>(SQLLexer::TextForm::Quoted));
   AST::computeHash(fits);
   // The insertion may move the string's buffer, which leaves the pointers in the first token
   // dangling. The second token is therefore made from the new data, and the first is not used
   // again.
   text.insert(1, "a");
   Node* tooLong = arena.makeToken({text.data(), text.data() + text.size()}, static_cast<uint32_t>(SQLLexer::TextForm::Quoted));
   try {
      AST::computeHash(tooLong);
      ADD_FAILURE() << "hashed";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(error.state, makeSqlstate("42601"));
      EXPECT_STREQ(error.message.original(), "literal exceeds max literal length");
   }
}

TEST(ParseTreeJSON, TokensListsAndNodes) {
   Parsed parsed("SELECT 1");
   // In the dump t holds the kind and s the variant. A list becomes an array, a token becomes a
   // plain string, and fields without a value are left out.
   EXPECT_EQ(dump(parsed.root()),
      R"({"t":"Select","target":[{"t":"Target","value":{"t":"Literal","s":"Integer","value":"1"}}]})");
   EXPECT_EQ(dump(nullptr), "null");
}

TEST(ParseTreeJSON, NullHeadsAndVariantlessKinds) {
   ParserArena arena;
   // An empty element inside a list is kept as null, so that positions are preserved, while an
   // empty field of a node is dropped. A kind without variants gets no s key.
   EXPECT_EQ(dump(arena.list(nullptr)), "[null]");
   EXPECT_EQ(dump(leaf(arena, astql::SetToDefault::kind)), R"({"t":"SetToDefault"})");
}

TEST(ParseTreeJSON, DeepTreesNeedNoDeepRecursion) {
   constexpr size_t depth = 30000;
   std::string text = "SELECT " + std::string(depth, '(') + "1" + std::string(depth, ')');
   SQLLexer lexer(text);
   ParserArena arena;
   SQLParser parser(lexer, arena);
   parser.parse();
   std::string json = dump(arena.getParseResult());
   std::string level = R"({"t":"Indirection","s":"Base","value":)";
   // The first level must be followed at once by a second one, so the parentheses nest directly.
   // The check after this one counts the other side: behind the literal's own closing brace there
   // must be 30000 more, enough to close one level for each parenthesis.
   EXPECT_EQ(json.find(level + level), json.find(level));
   EXPECT_NE(json.find(R"({"t":"Literal","s":"Integer","value":"1"})" + std::string(depth, '}')), std::string::npos);
}

}
}
