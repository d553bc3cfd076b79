// The SQL parser's side of the lexer: tokens become Token leaves and grammar tokens, and a syntax error
// names the unexpected token and the tokens the parser's tables would have accepted.
#include "cts/parser/SQLParserDriver.hpp"

#include "cts/parser/ParseTree.hpp"
#include "cts/parser/SQLGrammar.hpp"
#include "cts/parser/SQLLexer.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norda::sqlparser {

namespace {

using token = SQLParser::token;
using symbol_kind = SQLParser::symbol_kind;

// The grammar token of each lexer code.
constexpr int grammarTokenOfLexerCode[] = {
   token::TOK_END_OF_FILE, token::TOK_ERROR, token::TOK_ERROR, token::TOK_ERROR, ':', token::TOK_COLON_EQUALS,
   token::TOK_TYPECAST, ';', ',', '.', token::TOK_DOT_DOT, '(', ')', '[', ']', token::TOK_YYUNDEF,
   token::TOK_YYUNDEF, '+', '-', '*', '/', '%', '^', '=', '<', '>', token::TOK_identifier,
   token::TOK_intliteral, token::TOK_floatliteral, token::TOK_stringliteral, token::TOK_bitliteral,
   token::TOK_hexbitliteral, token::TOK_Op, token::TOK_PARAM, token::TOK_MODE_EXPRESSION,
   token::TOK_MODE_ANY_NAME, token::TOK_ABORT, token::TOK_ABSOLUTE, token::TOK_ACCESS, token::TOK_ACTION,
   token::TOK_ADD, token::TOK_ADMIN, token::TOK_AFTER, token::TOK_AGGREGATE, token::TOK_ALL, token::TOK_ALSO,
   token::TOK_ALTER, token::TOK_ALWAYS, token::TOK_ANALYSE, token::TOK_ANALYZE, token::TOK_AND,
   token::TOK_ANY, token::TOK_ARRAY, token::TOK_AS, token::TOK_ASC, token::TOK_ASSERTION,
   token::TOK_ASSIGNMENT, token::TOK_ASSUMED, token::TOK_ASYMMETRIC, token::TOK_AT, token::TOK_ATTACH,
   token::TOK_ATTRIBUTE, token::TOK_AUTHORIZATION, token::TOK_BACKWARD, token::TOK_BEFORE, token::TOK_BEGIN,
   token::TOK_BETWEEN, token::TOK_BIGINT, token::TOK_BINARY, token::TOK_BIT, token::TOK_BOOLEAN,
   token::TOK_BOTH, token::TOK_BOUNDED, token::TOK_BUFFERED, token::TOK_BULK, token::TOK_BY, token::TOK_CACHE,
   token::TOK_CALL, token::TOK_CALLED, token::TOK_CASCADE, token::TOK_CASCADED, token::TOK_CASE,
   token::TOK_CAST, token::TOK_CATALOG, token::TOK_CHAIN, token::TOK_CHARACTER, token::TOK_CHARACTERISTICS,
   token::TOK_CHAR, token::TOK_CHECK, token::TOK_CHECKPOINT, token::TOK_CLASS, token::TOK_CLOSE,
   token::TOK_CLUSTER, token::TOK_COALESCE, token::TOK_COLLATE, token::TOK_COLLATION, token::TOK_COLUMN,
   token::TOK_COMMENT, token::TOK_COMMENTS, token::TOK_COMMIT, token::TOK_COMMITTED, token::TOK_CONCURRENTLY,
   token::TOK_CONFIGURATION, token::TOK_CONNECTION, token::TOK_CONSTRAINT, token::TOK_CONSTRAINTS,
   token::TOK_CONTENT, token::TOK_CONTINUE, token::TOK_CONTINUOUS, token::TOK_CONVERSION, token::TOK_COPY,
   token::TOK_COST, token::TOK_CREATE, token::TOK_CROSS, token::TOK_CSV, token::TOK_CURRENT_CATALOG,
   token::TOK_CURRENT_DATE, token::TOK_CURRENT, token::TOK_CURRENT_ROLE, token::TOK_CURRENT_SCHEMA,
   token::TOK_CURRENT_TIME, token::TOK_CURRENT_TIMESTAMP, token::TOK_CURRENT_USER, token::TOK_CURSOR,
   token::TOK_CYCLE, token::TOK_DATABASE, token::TOK_DATA, token::TOK_DAY, token::TOK_DEALLOCATE,
   token::TOK_DEC, token::TOK_DECIMAL, token::TOK_DECLARE, token::TOK_DEFAULT, token::TOK_DEFAULTS,
   token::TOK_DEFERRABLE, token::TOK_DEFERRED, token::TOK_DEFINER, token::TOK_DELETE, token::TOK_DELIMITER,
   token::TOK_DELIMITERS, token::TOK_DESC, token::TOK_DESCRIPTOR, token::TOK_DETACH, token::TOK_DICTIONARY,
   token::TOK_DISABLE, token::TOK_DISCARD, token::TOK_DISTINCT, token::TOK_DO, token::TOK_DOCUMENT,
   token::TOK_DOMAIN, token::TOK_DOUBLE, token::TOK_DROP, token::TOK_EACH, token::TOK_ELSE, token::TOK_ENABLE,
   token::TOK_ENCODING, token::TOK_ENCRYPTED, token::TOK_END, token::TOK_ENUM, token::TOK_ESCAPE,
   token::TOK_EVENT, token::TOK_EXCEPT, token::TOK_EXCLUDE, token::TOK_EXCLUDING, token::TOK_EXCLUSIVE,
   token::TOK_EXECUTE, token::TOK_EXISTS, token::TOK_EXPLAIN, token::TOK_EXTENSION, token::TOK_EXTERNAL,
   token::TOK_EXTRACT, token::TOK_FALSE, token::TOK_FAMILY, token::TOK_FETCH, token::TOK_FILTER,
   token::TOK_FIRST, token::TOK_FLOAT, token::TOK_FOLLOWING, token::TOK_FOR, token::TOK_FORCE,
   token::TOK_FOREIGN, token::TOK_FORWARD, token::TOK_FREEZE, token::TOK_FROM, token::TOK_FULL,
   token::TOK_FUNCTION, token::TOK_FUNCTIONS, token::TOK_GLOBAL, token::TOK_GRANT, token::TOK_GRANTED,
   token::TOK_GREATEST, token::TOK_GROUP, token::TOK_GROUPS, token::TOK_HANDLER, token::TOK_HAVING,
   token::TOK_HEADER, token::TOK_HOLD, token::TOK_HOUR, token::TOK_IDENTITY, token::TOK_IF, token::TOK_IGNORE,
   token::TOK_ILIKE, token::TOK_IMMEDIATE, token::TOK_IMMUTABLE, token::TOK_IMPLICIT, token::TOK_IMPORT,
   token::TOK_INCLUDING, token::TOK_INCREMENT, token::TOK_INDEX, token::TOK_INDEXES, token::TOK_INHERIT,
   token::TOK_INHERITS, token::TOK_INITIALLY, token::TOK_INLINE, token::TOK_INNER, token::TOK_INOUT,
   token::TOK_INPUT, token::TOK_INSENSITIVE, token::TOK_INSERT, token::TOK_INSTEAD, token::TOK_INTEGER,
   token::TOK_INTERSECT, token::TOK_INTERVAL, token::TOK_INTO, token::TOK_INT, token::TOK_INVOKER,
   token::TOK_IN, token::TOK_IS, token::TOK_ISNULL, token::TOK_ISOLATION, token::TOK_JOIN, token::TOK_KEY,
   token::TOK_LABEL, token::TOK_LANGUAGE, token::TOK_LARGE, token::TOK_LAST, token::TOK_LATERAL,
   token::TOK_LEADING, token::TOK_LEAKPROOF, token::TOK_LEAST, token::TOK_LEFT, token::TOK_LEVEL,
   token::TOK_LIKE, token::TOK_LIMIT, token::TOK_LISTEN, token::TOK_LOAD, token::TOK_LOCAL,
   token::TOK_LOCALTIME, token::TOK_LOCALTIMESTAMP, token::TOK_LOCATION, token::TOK_LOCKED, token::TOK_LOCK,
   token::TOK_LOGGED, token::TOK_MAPPING, token::TOK_MATCH, token::TOK_MATERIALIZED, token::TOK_MAXVALUE,
   token::TOK_MINUTE, token::TOK_MINVALUE, token::TOK_MODE, token::TOK_MONTH, token::TOK_MOVE,
   token::TOK_NAMES, token::TOK_NAME, token::TOK_NATIONAL, token::TOK_NATURAL, token::TOK_NCHAR,
   token::TOK_NEXT, token::TOK_NO, token::TOK_NONE, token::TOK_NOT, token::TOK_NOTHING, token::TOK_NOTIFY,
   token::TOK_NOTNULL, token::TOK_NOWAIT, token::TOK_NTH_VALUE, token::TOK_NULLIF, token::TOK_NULLS,
   token::TOK_NULL, token::TOK_NUMERIC, token::TOK_OBJECT, token::TOK_OF, token::TOK_OFF, token::TOK_OFFSET,
   token::TOK_OIDS, token::TOK_ON, token::TOK_ONLY, token::TOK_OPERATOR, token::TOK_OPTION,
   token::TOK_OPTIONS, token::TOK_OR, token::TOK_ORDER, token::TOK_ORDINALITY, token::TOK_OTHERS,
   token::TOK_OUTER, token::TOK_OUT, token::TOK_OVER, token::TOK_OVERLAPS, token::TOK_OVERLAY,
   token::TOK_OWNED, token::TOK_OWNER, token::TOK_PARSER, token::TOK_PARTIAL, token::TOK_PARTITION,
   token::TOK_PASSING, token::TOK_PASSWORD, token::TOK_PLACING, token::TOK_PLANS, token::TOK_POLICY,
   token::TOK_POSITION, token::TOK_PRECEDING, token::TOK_PRECISION, token::TOK_PREPARE, token::TOK_PREPARED,
   token::TOK_PRESERVE, token::TOK_PRIMARY, token::TOK_PRIOR, token::TOK_PRIVILEGES, token::TOK_PROCEDURAL,
   token::TOK_PROCEDURE, token::TOK_PROGRAM, token::TOK_QUOTE, token::TOK_RANGE, token::TOK_READ,
   token::TOK_REAL, token::TOK_REASSIGN, token::TOK_RECHECK, token::TOK_RECURSIVE, token::TOK_REF,
   token::TOK_REFERENCES, token::TOK_REFRESH, token::TOK_REINDEX, token::TOK_RELATIVE, token::TOK_RELEASE,
   token::TOK_RENAME, token::TOK_REPEATABLE, token::TOK_REPLACE, token::TOK_REPLICA, token::TOK_RESET,
   token::TOK_RESPECT, token::TOK_RESTART, token::TOK_RESTRICT, token::TOK_RETURNING, token::TOK_RETURNS,
   token::TOK_REVOKE, token::TOK_RIGHT, token::TOK_ROLE, token::TOK_ROLLBACK, token::TOK_ROW, token::TOK_ROWS,
   token::TOK_RULE, token::TOK_SANITIZE, token::TOK_SAVEPOINT, token::TOK_SCHEMA, token::TOK_SCROLL,
   token::TOK_SEARCH, token::TOK_SECOND, token::TOK_SECURITY, token::TOK_SELECT, token::TOK_SEQUENCE,
   token::TOK_SEQUENCES, token::TOK_SERIALIZABLE, token::TOK_SERVER, token::TOK_SESSION,
   token::TOK_SESSION_USER, token::TOK_SET, token::TOK_SETOF, token::TOK_SHARE, token::TOK_SHOW,
   token::TOK_SIMILAR, token::TOK_SIMPLE, token::TOK_SKIP, token::TOK_SMALLINT, token::TOK_SNAPSHOT,
   token::TOK_SOME, token::TOK_STABLE, token::TOK_STANDALONE, token::TOK_START, token::TOK_STATEMENT,
   token::TOK_STATISTICS, token::TOK_STDIN, token::TOK_STDOUT, token::TOK_STORAGE, token::TOK_STRICT,
   token::TOK_STRIP, token::TOK_SUBSTRING, token::TOK_SYMMETRIC, token::TOK_SYSID, token::TOK_SYSTEM,
   token::TOK_TABLE, token::TOK_TABLES, token::TOK_TABLESAMPLE, token::TOK_TABLESPACE, token::TOK_TEMP,
   token::TOK_TEMPLATE, token::TOK_TEMPORARY, token::TOK_TEXT, token::TOK_THEN, token::TOK_TIES,
   token::TOK_TIME, token::TOK_TIMESTAMP, token::TOK_TO, token::TOK_TRAILING, token::TOK_TRANSACTION,
   token::TOK_TREAT, token::TOK_TRIGGER, token::TOK_TRIM, token::TOK_TRUE, token::TOK_TRUNCATE,
   token::TOK_TRUSTED, token::TOK_TYPES, token::TOK_TYPE, token::TOK_UNBOUNDED, token::TOK_UNCOMMITTED,
   token::TOK_UNENCRYPTED, token::TOK_UNION, token::TOK_UNIQUE, token::TOK_UNKNOWN, token::TOK_UNLISTEN,
   token::TOK_UNLOGGED, token::TOK_UNTIL, token::TOK_UPDATE, token::TOK_USER, token::TOK_USING,
   token::TOK_VACUUM, token::TOK_VALID, token::TOK_VALIDATE, token::TOK_VALIDATOR, token::TOK_VALUES,
   token::TOK_VALUE, token::TOK_VARCHAR, token::TOK_VARIADIC, token::TOK_VARYING, token::TOK_VERBOSE,
   token::TOK_VERSION, token::TOK_VIEW, token::TOK_VIEWS, token::TOK_VOLATILE, token::TOK_WHEN,
   token::TOK_WHERE, token::TOK_WHITESPACE, token::TOK_WINDOW, token::TOK_WITH, token::TOK_WITHIN,
   token::TOK_WITHOUT, token::TOK_WORK, token::TOK_WRAPPER, token::TOK_WRITE, token::TOK_XMLATTRIBUTES,
   token::TOK_XMLCONCAT, token::TOK_XMLELEMENT, token::TOK_XMLEXISTS, token::TOK_XMLFOREST,
   token::TOK_XMLPARSE, token::TOK_XMLPI, token::TOK_XMLROOT, token::TOK_XMLSERIALIZE, token::TOK_XML,
   token::TOK_YEAR, token::TOK_YES, token::TOK_ZONE, token::TOK_GREATER_EQUALS, token::TOK_LESS_EQUALS,
   token::TOK_NOT_EQUALS, token::TOK_EQUALS_GREATER, token::TOK_NOT_AHEAD, token::TOK_NULLS_AHEAD,
   token::TOK_WITH_AHEAD, token::TOK_BREAK, token::TOK_CARDINALITY, token::TOK_CONSTANT,
   token::TOK_DEFRAGMENTATION, token::TOK_GRACEFULLY, token::TOK_FORCEFULLY, token::TOK_PERCENT,
   token::TOK_RETURN, token::TOK_STREAM, token::TOK_THROW, token::TOK_UNLOAD, token::TOK_VAR,
   token::TOK_WHILE, token::TOK_YIELD, token::TOK_LAMBDA,
};

// The first symbols, end-of-file to mode any_name: the literals, the punctuation without a word of its
// own and the start tokens. Expected-token lists that hold identifier show only these, since nearly
// every keyword is usable as a name.
constexpr int leadingSymbolCount = symbol_kind::S_MODE_ANY_NAME + 1;

// A token as messages show it: the leading symbols bare, keywords and the other named tokens in double
// quotes, one-character tokens in single quotes.
std::string displayName(SQLParser::symbol_kind_type kind) {
   // Tested first because the undefined token has a fixed spelling here, whatever name the
   // grammar's tables hold for it. It shows up in messages when readToken met a code without a
   // grammar token, such as a brace in plain SQL.
   if (kind == symbol_kind::S_YYUNDEF) return "$undefined";
   std::string name = SQLParser::symbol_name(kind);
   // The single quotes of a one-character token are already part of its symbol name, so such a
   // name passes through unchanged; only the double quotes are added here. A name SELECT past the
   // leading symbols comes out as "SELECT", while '<' stays '<'. Calling front() relies on the
   // symbol name not being empty.
   if (kind < leadingSymbolCount || name.front() == '\'') return name;
   return '"' + name + '"';
}

}

namespace {

// Shared body of the two readers below; braces is the only difference between them. The leaf and
// the location are set before the code is looked at, so the end of the text, lexer errors and
// undefined tokens get them as well, and the error report can rely on a location for whatever
// token was read.
int readToken(Node*& value, SourceSpan& location, SQLLexer& lexer, ParserArena& arena, bool braces) {
   SQLLexer::Token lexed;
   uint32_t code = lexer.next(lexed);
   // The location is the half-open byte range of the token in the statement text.
   // report_syntax_error later takes its begin and end from here to mark the place of the error.
   location = {lexed.begin, lexed.end};
   // The leaf gets only the range and the text form; quotes and escapes are not decoded at this
   // point. The form has to go along because the same bytes decode differently by form: a
   // backslash is an escape in an Escaped string but an ordinary character in a Quoted one.
   value = arena.makeToken(location, static_cast<uint32_t>(lexed.form));
   // The braces have to be caught before the table lookup, because the table maps both of their
   // codes to the undefined token. Code 15 thus becomes '{' for the script grammar and TOK_YYUNDEF
   // for the SQL grammar.
   if (braces && code == sqltoken::LeftBrace) return '{';
   if (braces && code == sqltoken::RightBrace) return '}';
   // The lexer code is the index into the table, so the table's order must follow sqltoken::Code
   // exactly: code 7, Semicolon, finds ';' and code 26, Identifier, finds TOK_identifier. An entry
   // added or dropped in only one of the two shifts the meaning of the later codes. Codes 1 to 3,
   // the lexer's failures and the backslash word, all become TOK_ERROR. The size check turns a
   // code past the table into the undefined token instead of reading beyond its end.
   return code < std::size(grammarTokenOfLexerCode) ? grammarTokenOfLexerCode[code] : token::TOK_YYUNDEF;
}

}

// For the SQL grammar braces stay undefined tokens, which no rule accepts, so one in the text ends
// in a syntax error that names $undefined.
int readGrammarToken(Node*& value, SourceSpan& location, SQLLexer& lexer, ParserArena& arena) {
   return readToken(value, location, lexer, arena, false);
}

// Returns the braces as their own character codes; every other token comes out just as from
// readGrammarToken.
int readScriptGrammarToken(Node*& value, SourceSpan& location, SQLLexer& lexer, ParserArena& arena) {
   return readToken(value, location, lexer, arena, true);
}

// Takes errors whose message is already worded, such as a syntax_error exception thrown while the
// parser runs. The location is not used, so the exception carries no error position, unlike the
// one from report_syntax_error.
void SQLParser::error(const location_type&, const std::string& message) {
   // The message goes in as the argument of a fixed "{0}" template, not as the template itself, so
   // that braces within it are not read as placeholders.
   throw RuntimeException(makeSqlstate("42601"), LocalizedString("cts/parser/sql/SQLLexer", "{0}", message));
}

// Turns the parser's state at the error into names and a position, and leaves the wording to
// SQLLexer::reportSyntaxError. That call throws on both of its paths, so control does not return
// to the generated parser and no error recovery takes place.
void SQLParser::report_syntax_error(const context& ctx) const {
   // Serves only to carry the range: reportSyntaxError reads begin and end and ignores the text
   // form, which is therefore left alone.
   SQLLexer::Token position;
   position.begin = ctx.location().begin;
   position.end = ctx.location().end;
   std::vector<std::string> names;
   std::string unexpected;
   // The parser can find an error before it has read a next token; the kind is then S_YYEMPTY, and
   // there is no token to name.
   bool lookahead = ctx.token() != symbol_kind::S_YYEMPTY;
   if (lookahead) {
      unexpected = displayName(ctx.token());
      symbol_kind_type candidates[symbol_kind::YYNTOKENS];
      // The array has room for each token kind because expected_tokens returns 0 rather than a
      // shortened list when the space runs out. Only the first count entries are filled, so the
      // search and the loop below must stop there.
      int count = ctx.expected_tokens(candidates, symbol_kind::YYNTOKENS);
      bool identifier = std::find(candidates, candidates + count, symbol_kind::S_identifier) != candidates + count;
      // With identifier among the candidates, everything past the leading symbols is dropped. From
      // identifier, intliteral and SELECT the message lists the first two; if identifier were not
      // accepted, "SELECT" would be listed. A keyword missing from the message may therefore still
      // be valid at that place.
      for (int i = 0; i < count; ++i)
         if (!identifier || candidates[i] < leadingSymbolCount) names.push_back(displayName(candidates[i]));
   } else {
      // Without an unexpected token there is nothing to mark, so the range shrinks to an empty one
      // at the start of the location.
      position.end = position.begin;
   }
   // Built only once names is complete: the views point into its strings, and a later push_back
   // could reallocate the vector and leave them dangling. For the same reason names has to live
   // until the call below is done.
   std::vector<std::string_view> expected(names.begin(), names.end());
   // The optional picks the wording. With "FROM" as the unexpected token and two names the text
   // is: syntax error: got "FROM", expected identifier, intliteral. With nullopt the part about
   // the token found is left out.
   lexer.reportSyntaxError(position, lookahead ? std::optional<std::string_view>(unexpected) : std::nullopt, expected);
}

}
