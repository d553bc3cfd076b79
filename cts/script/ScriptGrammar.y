// The script language's grammar: the SQL grammar's tokens and its rules for queries, data changes,
// COPY, expressions, types and names, taken over unchanged where the build inserts them below, plus
// the script's own statements. It is a GLR grammar: where a text reads as two statements, the
// dynamic precedence of the statement kinds decides. Its actions build parse-tree nodes in the arena.

%require "3.8"
%language "c++"
%skeleton "glr.cc"
%glr-parser
%define api.namespace {norda::scriptparser}
%define api.parser.class {ScriptParser}
%define api.token.prefix {TOK_}
%define api.value.type {norda::sqlparser::Node*}
%define api.location.type {norda::scriptparser::ScriptLocation}
%define parse.error verbose
%locations
%parse-param {norda::SQLLexer& lexer} {norda::sqlparser::ParserArena& arena}
%lex-param {norda::SQLLexer& lexer} {norda::sqlparser::ParserArena& arena}

%code requires {
#include "cts/parser/ParseTree.hpp"
#include "cts/script/ScriptLocation.hpp"

namespace norda {
class SQLLexer;
}
}

%code {
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/SQLParserDriver.hpp"

// A reduced symbol spans from its first symbol's begin to its last symbol's end; an empty one is the
// empty span at the end of the symbol before it.
#define YYLLOC_DEFAULT(Current, Rhs, N)                                                            \
   do {                                                                                            \
      if (N) {                                                                                     \
         (Current).begin = YYRHSLOC(Rhs, 1).begin;                                                 \
         (Current).end = YYRHSLOC(Rhs, N).end;                                                     \
      } else {                                                                                     \
         (Current).begin = (Current).end = YYRHSLOC(Rhs, 0).end;                                   \
      }                                                                                            \
   } while (false)

// The generated parser runs the actions and reads tokens outside the parser's namespace; the SQL rules
// actions name the parse-tree kinds as the SQL parser's namespace sees them.
using namespace norda::sqlparser;
namespace astql = norda::astql;

static int yylex(Node** value, norda::scriptparser::ScriptLocation* location, norda::SQLLexer& lexer, ParserArena& arena) {
   SourceSpan span;
   int token = readScriptGrammarToken(*value, span, lexer, arena);
   *location = {span.begin, span.end};
   return token;
}

using norda::astql::ScriptAssignment;
using norda::astql::ScriptCall;
using norda::astql::ScriptControl;
using norda::astql::ScriptDeclaration;
using norda::astql::ScriptExtendedType;
using norda::astql::ScriptIf;
using norda::astql::ScriptLoop;
using norda::astql::ScriptReturn;
using norda::astql::ScriptRollback;
using norda::astql::ScriptSQL;
using norda::astql::ScriptStatementList;
using norda::astql::ScriptThrow;
using norda::astql::ScriptYield;
}

@SQL_TOKENS@
%token '{' '}'
// The SQL grammar's conflicts, and the script's where a statement could end or go on (an IF without
// ELSE, a query followed by a block): the parser follows both readings.
%expect 63

%start GrammarStart

%%

GrammarStart:
     Sc_ModuleEntry { arena.setParseResult($1); }
   ;

Sc_ModuleEntry:
     Sc_CompoundStatementBody
   ;

Sc_Statement:
     Sc_CompoundStatement           %dprec 1
   | Sc_SQLStatement                %dprec 2
   | Sc_VarDeclaration              %dprec 3
   | Sc_VarAssignment               %dprec 4
   | Sc_TableDeclaration            %dprec 5
   | Sc_ExecuteStatement            %dprec 7
   | Sc_YieldStatement              %dprec 8
   | Sc_ReturnStatement             %dprec 8
   | Sc_ThrowStatement              %dprec 9
   | Sc_TransactionControlStatement %dprec 10
   | Sc_ControlStatement            %dprec 11
   | Sc_IfStatement                 %dprec 12
   | Sc_LoopStatement               %dprec 13
   ;

Sc_CompoundStatement:
     '{' Sc_CompoundStatementBody '}' { $$ = arena.make(@$, ScriptStatementList::kind, 0, {$2, nullptr}); }
   | '{' '}'                          { $$ = arena.make(@$, ScriptStatementList::kind, 0, {nullptr, nullptr}); }
   ;

Sc_CompoundStatementBody:
     Sc_Statement                          { $$ = arena.make(@$, ScriptStatementList::kind, 0, {$1, nullptr}); }
   | Sc_Statement Sc_CompoundStatementBody { $$ = arena.make(@$, ScriptStatementList::kind, 0, {$1, $2}); }
   ;

Sc_VarDeclaration:
     VAR ColId Sc_ExtendedType ';'            { $$ = arena.make(@$, ScriptDeclaration::kind, ScriptDeclaration::Variable, {$3, $2, nullptr}); }
   | VAR ColId Sc_ExtendedType '=' a_expr ';' { $$ = arena.make(@$, ScriptDeclaration::kind, ScriptDeclaration::Variable, {$3, $2, $5}); }
   | VAR ColId '=' a_expr ';'                 { $$ = arena.make(@$, ScriptDeclaration::kind, ScriptDeclaration::Variable, {nullptr, $2, $4}); }
   ;

Sc_VarAssignment:
     Sc_VarAssignemnt_Unterminated ';'
   ;

Sc_VarAssignemnt_Unterminated:
     ColId '=' a_expr { $$ = arena.make(@$, ScriptAssignment::kind, 0, {$1, nullptr, $3}); }
   ;

Sc_TableDeclaration:
     TABLE ColId '(' TableElementList ')' ';' { $$ = arena.make(@$, ScriptDeclaration::kind, ScriptDeclaration::Table, {$4, $2, nullptr}); }
   ;

Sc_YieldStatement:
     YIELD SelectStmt ';' { $$ = arena.make(@$, ScriptYield::kind, 0, {$2}); }
   ;

Sc_ReturnStatement:
     RETURN ';'        { $$ = arena.make(@$, ScriptReturn::kind, 0, {nullptr}); }
   | RETURN a_expr ';' { $$ = arena.make(@$, ScriptReturn::kind, 0, {$2}); }
   ;

Sc_ThrowStatement:
     THROW stringliteral '(' a_expr ')' ';' { $$ = arena.make(@$, ScriptThrow::kind, 0, {$2, $4}); }
   ;

Sc_TransactionControlStatement:
     ROLLBACK ';' { $$ = arena.make(@$, ScriptRollback::kind, 0, {}); }
   ;

Sc_ControlStatement:
     BREAK ';'    { $$ = arena.make(@$, ScriptControl::kind, ScriptControl::Break, {}); }
   | CONTINUE ';' { $$ = arena.make(@$, ScriptControl::kind, ScriptControl::Continue, {}); }
   ;

Sc_IfStatement:
     IF '(' a_expr ')' Sc_Statement ELSE Sc_Statement %dprec 1 { $$ = arena.make(@$, ScriptIf::kind, 0, {$3, $5, $7}); }
   | IF '(' a_expr ')' Sc_Statement                  %dprec 2 { $$ = arena.make(@$, ScriptIf::kind, 0, {$3, $5, nullptr}); }
   ;

Sc_LoopStatement:
     WHILE '(' a_expr ')' Sc_CompoundStatement { $$ = arena.make(@$, ScriptLoop::kind, 0, {nullptr, $3, nullptr, $5, nullptr}); }
   | DO Sc_CompoundStatement WHILE '(' a_expr ')' ';' { $$ = arena.make(@$, ScriptLoop::kind, 0, {nullptr, nullptr, nullptr, $2, $5}); }
   | FOR '(' Sc_VarDeclaration a_expr ';' Sc_VarAssignemnt_Unterminated ')' Sc_CompoundStatement
        { $$ = arena.make(@$, ScriptLoop::kind, 0, {$3, $4, $6, $8, nullptr}); }
   ;

Sc_ExecuteStatement:
     Sc_ExecuteStatementCall ';'
   ;

Sc_ExecuteStatementCall:
     func_name '(' func_arg_list ')' { $$ = arena.make(@$, ScriptCall::kind, 0, {$1, $3}); }
   | func_name '(' ')'               { $$ = arena.make(@$, ScriptCall::kind, 0, {$1, nullptr}); }
   ;

Sc_SQLStatement:
     Sc_EmbeddedSQLStatement ';'                                              { $$ = arena.make(@$, ScriptSQL::kind, 0, {$1, nullptr, nullptr}); }
   | Sc_EmbeddedSQLStatement ELSE Sc_CompoundStatement                        { $$ = arena.make(@$, ScriptSQL::kind, 0, {$1, nullptr, $3}); }
   | Sc_EmbeddedSQLStatement Sc_CompoundStatement                             { $$ = arena.make(@$, ScriptSQL::kind, 0, {$1, $2, nullptr}); }
   | Sc_EmbeddedSQLStatement Sc_CompoundStatement ELSE Sc_CompoundStatement   { $$ = arena.make(@$, ScriptSQL::kind, 0, {$1, $2, $4}); }
   ;

Sc_EmbeddedSQLStatement:
     SelectStmt
   | InsertStmt
   | UpdateStmt
   | DeleteStmt
   | CopyStmt
   ;

Sc_ExtendedType:
     Typename         { $$ = arena.make(@$, ScriptExtendedType::kind, 0, {$1, nullptr}); }
   | Typename NOT NULL { $$ = arena.make(@$, ScriptExtendedType::kind, 0, {$1, $2}); }
   ;

@SQL_RULES@
