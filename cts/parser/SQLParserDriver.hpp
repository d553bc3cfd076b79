// What the generated SQL parser calls: the reading of the next token into a Token leaf.
#pragma once

namespace norda {
class SQLLexer;
}

namespace norda::sqlparser {

class ParserArena;
struct Node;
struct SourceSpan;

// Reads the next token, makes its Token leaf and returns its grammar token; codes the grammar does not
// know become the undefined token.
int readGrammarToken(Node*& value, SourceSpan& location, SQLLexer& lexer, ParserArena& arena);
// The same for the script grammar, which shares the SQL grammar's token codes and adds the braces as
// the tokens '{' and '}'.
int readScriptGrammarToken(Node*& value, SourceSpan& location, SQLLexer& lexer, ParserArena& arena);

}
