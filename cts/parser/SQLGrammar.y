// The SQL grammar: one LALR(1) grammar whose start token picks a statement, an expression or a dotted
// name. Its actions only build parse-tree nodes in the arena; the build turns it into the tables of
// norda::sqlparser::SQLParser.

%require "3.8"
%language "c++"
%skeleton "lalr1.cc"
%define api.namespace {norda::sqlparser}
%define api.parser.class {SQLParser}
%define api.token.prefix {TOK_}
%define api.value.type {norda::sqlparser::Node*}
%define api.location.type {norda::sqlparser::SourceSpan}
%define parse.error custom
// Only states without a choice reduce by default, so that a syntax error lists every token the state
// where it happens accepts.
%define lr.default-reduction consistent
%locations
%parse-param {norda::SQLLexer& lexer} {norda::sqlparser::ParserArena& arena}
%lex-param {norda::SQLLexer& lexer} {norda::sqlparser::ParserArena& arena}

%code requires {
#include "cts/parser/ParseTree.hpp"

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

namespace norda::sqlparser {

static int yylex(Node** value, SourceSpan* location, SQLLexer& lexer, ParserArena& arena) {
   return readGrammarToken(*value, *location, lexer, arena);
}

}
}

%token END_OF_FILE 0 "end-of-file"
%token ERROR "Error"
%token identifier "identifier"
%token floatliteral "floatliteral"
%token stringliteral "stringliteral"
%token bitliteral "bitliteral"
%token hexbitliteral "hexbitliteral"
%token Op "<operator>"
%token intliteral "intliteral"
%token PARAM "'?'"
%token TYPECAST "'::'"
%token DOT_DOT "'..'"
%token COLON_EQUALS "':='"
%token EQUALS_GREATER "'=>'"
%token MODE_EXPRESSION "mode expression"
%token MODE_ANY_NAME "mode any_name"
%token ABORT "abort" ABSOLUTE "absolute" ACCESS "access" ACTION "action" ADD "add" ADMIN "admin" AFTER "after"
%token AGGREGATE "aggregate" ALL "all" ALSO "also" ALTER "alter" ALWAYS "always" ANALYSE "analyse"
%token ANALYZE "analyze" AND "and" ANY "any" ARRAY "array" AS "as" ASC "asc" ASSERTION "assertion"
%token ASSIGNMENT "assignment" ASSUMED "assumed" ASYMMETRIC "asymmetric" AT "at" ATTACH "attach"
%token ATTRIBUTE "attribute" AUTHORIZATION "authorization" BACKWARD "backward" BEFORE "before" BEGIN "begin"
%token BETWEEN "between" BIGINT "bigint" BINARY "binary" BIT "bit" BOOLEAN "boolean" BOTH "both"
%token BOUNDED "bounded" BUFFERED "buffered" BULK "bulk" BY "by" CACHE "cache" CALL "call" CALLED "called"
%token CASCADE "cascade" CASCADED "cascaded" CASE "case" CAST "cast" CATALOG "catalog" CHAIN "chain"
%token CHARACTER "character" CHARACTERISTICS "characteristics" CHAR "char" CHECK "check"
%token CHECKPOINT "checkpoint" CLASS "class" CLOSE "close" CLUSTER "cluster" COALESCE "coalesce"
%token COLLATE "collate" COLLATION "collation" COLUMN "column" COMMENT "comment" COMMENTS "comments"
%token COMMIT "commit" COMMITTED "committed" CONCURRENTLY "concurrently" CONFIGURATION "configuration"
%token CONNECTION "connection" CONSTRAINT "constraint" CONSTRAINTS "constraints" CONTENT "content"
%token CONTINUE "continue" CONTINUOUS "continuous" CONVERSION "conversion" COPY "copy" COST "cost"
%token CREATE "create" CROSS "cross" CSV "csv" CURRENT_CATALOG "current_catalog" CURRENT_DATE "current_date"
%token CURRENT "current" CURRENT_ROLE "current_role" CURRENT_SCHEMA "current_schema"
%token CURRENT_TIME "current_time" CURRENT_TIMESTAMP "current_timestamp" CURRENT_USER "current_user"
%token CURSOR "cursor" CYCLE "cycle" DATABASE "database" DATA "data" DAY "day" DEALLOCATE "deallocate"
%token DEC "dec" DECIMAL "decimal" DECLARE "declare" DEFAULT "default" DEFAULTS "defaults"
%token DEFERRABLE "deferrable" DEFERRED "deferred" DEFINER "definer" DELETE "delete" DELIMITER "delimiter"
%token DELIMITERS "delimiters" DESC "desc" DESCRIPTOR "descriptor" DETACH "detach" DICTIONARY "dictionary"
%token DISABLE "disable" DISCARD "discard" DISTINCT "distinct" DO "do" DOCUMENT "document" DOMAIN "domain"
%token DOUBLE "double" DROP "drop" EACH "each" ELSE "else" ENABLE "enable" ENCODING "encoding"
%token ENCRYPTED "encrypted" END "end" ENUM "enum" ESCAPE "escape" EVENT "event" EXCEPT "except"
%token EXCLUDE "exclude" EXCLUDING "excluding" EXCLUSIVE "exclusive" EXECUTE "execute" EXISTS "exists"
%token EXPLAIN "explain" EXTENSION "extension" EXTERNAL "external" EXTRACT "extract" FALSE "false"
%token FAMILY "family" FETCH "fetch" FILTER "filter" FIRST "first" FLOAT "float" FOLLOWING "following"
%token FOR "for" FORCE "force" FOREIGN "foreign" FORWARD "forward" FREEZE "freeze" FROM "from" FULL "full"
%token FUNCTION "function" FUNCTIONS "functions" GLOBAL "global" GRANT "grant" GRANTED "granted"
%token GREATEST "greatest" GROUP "group" GROUPS "groups" HANDLER "handler" HAVING "having" HEADER "header"
%token HOLD "hold" HOUR "hour" IDENTITY "identity" IF "if" IGNORE "ignore" ILIKE "ilike" IMMEDIATE "immediate"
%token IMMUTABLE "immutable" IMPLICIT "implicit" IMPORT "import" INCLUDING "including" INCREMENT "increment"
%token INDEX "index" INDEXES "indexes" INHERIT "inherit" INHERITS "inherits" INITIALLY "initially"
%token INLINE "inline" INNER "inner" INOUT "inout" INPUT "input" INSENSITIVE "insensitive" INSERT "insert"
%token INSTEAD "instead" INTEGER "integer" INTERSECT "intersect" INTERVAL "interval" INTO "into" INT "int"
%token INVOKER "invoker" IN "in" IS "is" ISNULL "isnull" ISOLATION "isolation" JOIN "join" KEY "key"
%token LABEL "label" LANGUAGE "language" LARGE "large" LAST "last" LATERAL "lateral" LEADING "leading"
%token LEAKPROOF "leakproof" LEAST "least" LEFT "left" LEVEL "level" LIKE "like" LIMIT "limit" LISTEN "listen"
%token LOAD "load" LOCAL "local" LOCALTIME "localtime" LOCALTIMESTAMP "localtimestamp" LOCATION "location"
%token LOCKED "locked" LOCK "lock" LOGGED "logged" MAPPING "mapping" MATCH "match" MATERIALIZED "materialized"
%token MAXVALUE "maxvalue" MINUTE "minute" MINVALUE "minvalue" MODE "mode" MONTH "month" MOVE "move"
%token NAMES "names" NAME "name" NATIONAL "national" NATURAL "natural" NCHAR "nchar" NEXT "next" NO "no"
%token NONE "none" NOT "not" NOTHING "nothing" NOTIFY "notify" NOTNULL "notnull" NOWAIT "nowait"
%token NTH_VALUE "nth_value" NULLIF "nullif" NULLS "nulls" NULL "null" NUMERIC "numeric" OBJECT "object"
%token OF "of" OFF "off" OFFSET "offset" OIDS "oids" ON "on" ONLY "only" OPERATOR "operator" OPTION "option"
%token OPTIONS "options" OR "or" ORDER "order" ORDINALITY "ordinality" OTHERS "others" OUTER "outer" OUT "out"
%token OVER "over" OVERLAPS "overlaps" OVERLAY "overlay" OWNED "owned" OWNER "owner" PARSER "parser"
%token PARTIAL "partial" PARTITION "partition" PASSING "passing" PASSWORD "password" PLACING "placing"
%token PLANS "plans" POLICY "policy" POSITION "position" PRECEDING "preceding" PRECISION "precision"
%token PREPARE "prepare" PREPARED "prepared" PRESERVE "preserve" PRIMARY "primary" PRIOR "prior"
%token PRIVILEGES "privileges" PROCEDURAL "procedural" PROCEDURE "procedure" PROGRAM "program" QUOTE "quote"
%token RANGE "range" READ "read" REAL "real" REASSIGN "reassign" RECHECK "recheck" RECURSIVE "recursive"
%token REF "ref" REFERENCES "references" REFRESH "refresh" REINDEX "reindex" RELATIVE "relative"
%token RELEASE "release" RENAME "rename" REPEATABLE "repeatable" REPLACE "replace" REPLICA "replica"
%token RESET "reset" RESPECT "respect" RESTART "restart" RESTRICT "restrict" RETURNING "returning"
%token RETURNS "returns" REVOKE "revoke" RIGHT "right" ROLE "role" ROLLBACK "rollback" ROW "row" ROWS "rows"
%token RULE "rule" SANITIZE "sanitize" SAVEPOINT "savepoint" SCHEMA "schema" SCROLL "scroll" SEARCH "search"
%token SECOND "second" SECURITY "security" SELECT "select" SEQUENCE "sequence" SEQUENCES "sequences"
%token SERIALIZABLE "serializable" SERVER "server" SESSION "session" SESSION_USER "session_user" SET "set"
%token SETOF "setof" SHARE "share" SHOW "show" SIMILAR "similar" SIMPLE "simple" SKIP "skip"
%token SMALLINT "smallint" SNAPSHOT "snapshot" SOME "some" STABLE "stable" STANDALONE "standalone"
%token START "start" STATEMENT "statement" STATISTICS "statistics" STDIN "stdin" STDOUT "stdout"
%token STORAGE "storage" STRICT "strict" STRIP "strip" SUBSTRING "substring" SYMMETRIC "symmetric"
%token SYSID "sysid" SYSTEM "system" TABLE "table" TABLES "tables" TABLESAMPLE "tablesample"
%token TABLESPACE "tablespace" TEMP "temp" TEMPLATE "template" TEMPORARY "temporary" TEXT "text" THEN "then"
%token TIES "ties" TIME "time" TIMESTAMP "timestamp" TO "to" TRAILING "trailing" TRANSACTION "transaction"
%token TREAT "treat" TRIGGER "trigger" TRIM "trim" TRUE "true" TRUNCATE "truncate" TRUSTED "trusted"
%token TYPES "types" TYPE "type" UNBOUNDED "unbounded" UNCOMMITTED "uncommitted" UNENCRYPTED "unencrypted"
%token UNION "union" UNIQUE "unique" UNKNOWN "unknown" UNLISTEN "unlisten" UNLOGGED "unlogged" UNTIL "until"
%token UPDATE "update" USER "user" USING "using" VACUUM "vacuum" VALID "valid" VALIDATE "validate"
%token VALIDATOR "validator" VALUES "values" VALUE "value" VARCHAR "varchar" VARIADIC "variadic"
%token VARYING "varying" VERBOSE "verbose" VERSION "version" VIEW "view" VIEWS "views" VOLATILE "volatile"
%token WHEN "when" WHERE "where" WHITESPACE "whitespace" WINDOW "window" WITH "with" WITHIN "within"
%token WITHOUT "without" WORK "work" WRAPPER "wrapper" WRITE "write" XMLATTRIBUTES "xmlattributes"
%token XMLCONCAT "xmlconcat" XMLELEMENT "xmlelement" XMLEXISTS "xmlexists" XMLFOREST "xmlforest"
%token XMLPARSE "xmlparse" XMLPI "xmlpi" XMLROOT "xmlroot" XMLSERIALIZE "xmlserialize" XML "xml" YEAR "year"
%token YES "yes" ZONE "zone"
%token GREATER_EQUALS ">=" LESS_EQUALS "<=" NOT_EQUALS "!="
%token NOT_AHEAD "not " NULLS_AHEAD "nulls " WITH_AHEAD "with "
%token BREAK "break" CARDINALITY "cardinality" CONSTANT "constant" DEFRAGMENTATION "defragmentation"
%token GRACEFULLY "gracefully" FORCEFULLY "forcefully" PERCENT "percent" RETURN "return" STREAM "stream"
%token THROW "throw" UNLOAD "unload" VAR "var" WHILE "while" YIELD "yield" LAMBDA "λ"
%token ':' ';' ',' '.' '(' ')' '[' ']' '+' '-' '*' '/' '%' '^' '=' '<' '>'

// Operator precedence, loosest first. Postfix operators have none: a user operator followed by
// something that can begin an operand is read as a binary operator. The levels of SET, the window
// words, the set operations and the joins only decide between reading on and ending the construct
// before them: UPDATE t SET takes SET as the clause, PARTITION, RANGE, ROWS and GROUPS right after
// the '(' of a window open its clauses, set operations and joins associate to the left.
%precedence SET
%precedence PARTITION RANGE ROWS GROUPS
%left UNION EXCEPT
%left INTERSECT
%left JOIN CROSS LEFT FULL RIGHT INNER NATURAL
%left OR
%left AND
%precedence NOT
%nonassoc IS ISNULL NOTNULL
%nonassoc '<' '>' '=' LESS_EQUALS GREATER_EQUALS NOT_EQUALS
%nonassoc BETWEEN IN LIKE ILIKE SIMILAR NOT_AHEAD
%precedence ESCAPE
%left Op OPERATOR
%left '+' '-'
%left '*' '/' '%'
%left '^'
%left AT
%precedence COLLATE
%precedence UMINUS
%precedence TYPECAST

// The conflicts left are read on by design: OPERATOR before '(' starts a qualified operator, a
// doubly parenthesised query stays a query, a user operator before anything that can begin an
// operand (a name, a keyword usable as one, another operator, '+', '-', NOT) is binary,
// EXTERNAL STREAM names a stream, BETWEEN and UNBOUNDED before PRECEDING or FOLLOWING are the
// frame syntax.
%expect 41

%start GrammarStart

%%

GrammarStart:
     opt_semicolon Stmt opt_semicolon { arena.setParseResult($2); }
   | MODE_EXPRESSION a_expr           { arena.setParseResult($2); }
   | MODE_ANY_NAME any_name           { arena.setParseResult($2); }
   ;

opt_semicolon:
     ';' opt_semicolon
   | %empty
   ;

Stmt:
     AlterDbStmt
   | AlterGroupStmt
   | AlterRoleSetStmt
   | AlterRoleStmt
   | AlterSeqStmt
   | AlterTableStmt
   | AlterUserSetStmt
   | AlterUserStmt
   | AnalyzeStmt
   | AttachDbStmt
   | CallStmt
   | ClosePortalStmt
   | CloseExternalStreamStmt
   | CommentStmt
   | CopyStmt
   | CreateAsStmt
   | CreateDbStmt
   | CreateDbFromStmt
   | CreateFunctionStmt
   | CreateGroupStmt
   | CreateIndexStmt
   | CreateRoleStmt
   | CreateSchemaStmt
   | CreateSeqStmt
   | CreateTableStmt
   | CreateExternalStreamStmt
   | CreateExternalTableStmt
   | CreateUserStmt
   | DeallocateStmt
   | DeclareCursorStmt
   | DefineStmt
   | DeleteStmt
   | DetachDbStmt
   | DropDbStmt
   | DropFuncStmt
   | DropGroupStmt
   | DropRoleStmt
   | DropStmt
   | DropUserStmt
   | ExecuteStmt
   | ExplainStmt
   | FetchStmt
   | GrantRoleStmt
   | GrantStmt
   | InsertStmt
   | PrepareStmt
   | RenameStmt
   | RevokeRoleStmt
   | RevokeStmt
   | SelectStmt
   | TransactionStmt
   | TruncateStmt
   | UpdateStmt
   | ValidateStmt
   | VariableResetStmt
   | VariableSetStmt
   | VariableShowStmt
   | ViewStmt
   | UnloadDbStmt
   | UnloadReleaseStmt
   ;

AlterDbStmt:
     ALTER opt_db_locality DATABASE database_name opt_with createdb_opt_list SET generic_set { $$ = arena.make(@$, astql::AlterDatabase::kind, 0, {$2, $4, $6, $8}); }
   ;

opt_db_locality:
     LOCAL  { $$ = arena.make(@$, astql::DbLocality::kind, astql::DbLocality::Local, {}); }
   | %empty { $$ = arena.make(@$, astql::DbLocality::kind, astql::DbLocality::Global, {}); }
   ;

AlterRoleStmt:
     ALTER ROLE qualified_name opt_with AlterOptRoleList { $$ = arena.make(@$, astql::AlterRole::kind, astql::AlterRole::Normal, {$3, nullptr, $5}); }
   ;

opt_in_database:
     %empty                    { $$ = nullptr; }
   | IN DATABASE database_name { $$ = $3; }
   ;

AlterRoleSetStmt:
     ALTER ROLE qualified_name opt_in_database SetResetClause { $$ = arena.make(@$, astql::AlterRole::kind, astql::AlterRole::Settings, {$3, $4, $5}); }
   | ALTER ROLE ALL opt_in_database SetResetClause            { $$ = arena.make(@$, astql::AlterRole::kind, astql::AlterRole::Settings, {nullptr, $4, $5}); }
   ;

AlterUserStmt:
     ALTER USER qualified_name opt_with AlterOptRoleList { $$ = arena.make(@$, astql::AlterRole::kind, astql::AlterRole::Normal, {$3, nullptr, $5}); }
   ;

AlterUserSetStmt:
     ALTER USER qualified_name SetResetClause { $$ = arena.make(@$, astql::AlterRole::kind, astql::AlterRole::Settings, {$3, nullptr, $4}); }
   ;

AlterGroupStmt:
     ALTER GROUP qualified_name ADD USER role_list  { $$ = arena.make(@$, astql::AlterRole::kind, astql::AlterRole::Add, {$3, nullptr, $6}); }
   | ALTER GROUP qualified_name DROP USER role_list { $$ = arena.make(@$, astql::AlterRole::kind, astql::AlterRole::Drop, {$3, nullptr, $6}); }
   ;

CommentStmt:
     COMMENT ON COLUMN any_name IS comment_text { $$ = arena.make(@$, astql::Comment::kind, 0, {$4, $6}); }
   ;

comment_text:
     Sconst
   | NULL   { $$ = nullptr; }
   ;

CopyStmt:
     COPY opt_binary qualified_name opt_column_list opt_oids copy_from opt_program copy_file_name copy_delimiter opt_with copy_options { $$ = arena.make(@$, astql::CopyStatement::kind, 0, {$2, $3, $4, $5, $6, nullptr, $7, $8, $9, $11}); }
   | COPY select_with_parens TO opt_program copy_file_name opt_with copy_options                                                       { $$ = arena.make(@$, astql::CopyStatement::kind, 0, {nullptr, nullptr, nullptr, nullptr, nullptr, $2, $4, $5, nullptr, $7}); }
   ;

copy_from:
     FROM { $$ = arena.flag(@$, true); }
   | TO   { $$ = nullptr; }
   ;

opt_program:
     PROGRAM { $$ = arena.flag(@$, true); }
   | %empty  { $$ = nullptr; }
   ;

copy_file_name:
     Sconst
   | STDIN  { $$ = nullptr; }
   | STDOUT { $$ = nullptr; }
   ;

copy_options:
     copy_opt_list
   | '(' copy_generic_opt_list ')' { $$ = $2; }
   ;

copy_opt_list:
     copy_opt_list copy_opt_item { $$ = arena.append($1, $2); }
   | %empty                      { $$ = nullptr; }
   ;

copy_opt_item:
     BINARY                    { $$ = arena.make(@$, astql::CopyOption::kind, astql::CopyOption::Binary, {nullptr, nullptr}); }
   | OIDS                      { $$ = arena.make(@$, astql::CopyOption::kind, astql::CopyOption::Oids, {nullptr, nullptr}); }
   | FREEZE                    { $$ = arena.make(@$, astql::CopyOption::kind, astql::CopyOption::Freeze, {nullptr, nullptr}); }
   | DELIMITER opt_as Sconst   { $$ = arena.make(@$, astql::CopyOption::kind, astql::CopyOption::Delimiter, {nullptr, $3}); }
   | NULL opt_as Sconst        { $$ = arena.make(@$, astql::CopyOption::kind, astql::CopyOption::Null, {nullptr, $3}); }
   | CSV                       { $$ = arena.make(@$, astql::CopyOption::kind, astql::CopyOption::CSV, {nullptr, nullptr}); }
   | HEADER                    { $$ = arena.make(@$, astql::CopyOption::kind, astql::CopyOption::Header, {nullptr, nullptr}); }
   | QUOTE opt_as Sconst       { $$ = arena.make(@$, astql::CopyOption::kind, astql::CopyOption::Quote, {nullptr, $3}); }
   | ESCAPE opt_as Sconst      { $$ = arena.make(@$, astql::CopyOption::kind, astql::CopyOption::Escape, {nullptr, $3}); }
   | FORCE QUOTE columnList    { $$ = arena.make(@$, astql::CopyOption::kind, astql::CopyOption::ForceQuote, {nullptr, $3}); }
   | FORCE QUOTE '*'           { $$ = arena.make(@$, astql::CopyOption::kind, astql::CopyOption::ForceQuote, {nullptr, nullptr}); }
   | FORCE NOT NULL columnList { $$ = arena.make(@$, astql::CopyOption::kind, astql::CopyOption::ForceNotNull, {nullptr, $4}); }
   | FORCE NULL columnList     { $$ = arena.make(@$, astql::CopyOption::kind, astql::CopyOption::ForceNull, {nullptr, $3}); }
   | ENCODING Sconst           { $$ = arena.make(@$, astql::CopyOption::kind, astql::CopyOption::Encoding, {nullptr, $2}); }
   | SANITIZE                  { $$ = arena.make(@$, astql::CopyOption::kind, astql::CopyOption::Sanitize, {nullptr, nullptr}); }
   ;

opt_binary:
     BINARY { $$ = arena.make(@$, astql::CopyOption::kind, astql::CopyOption::Binary, {nullptr, nullptr}); }
   | %empty { $$ = nullptr; }
   ;

opt_oids:
     WITH OIDS { $$ = arena.make(@$, astql::CopyOption::kind, astql::CopyOption::Oids, {nullptr, nullptr}); }
   | %empty    { $$ = nullptr; }
   ;

copy_delimiter:
     opt_using DELIMITERS Sconst { $$ = arena.make(@$, astql::CopyOption::kind, astql::CopyOption::Delimiter, {nullptr, $3}); }
   | %empty                      { $$ = nullptr; }
   ;

copy_generic_opt_list:
     copy_generic_opt_elem                           { $$ = arena.list($1); }
   | copy_generic_opt_list ',' copy_generic_opt_elem { $$ = arena.append($1, $3); }
   ;

copy_generic_opt_elem:
     ColLabel copy_generic_opt_arg { $$ = arena.make(@$, astql::CopyOption::kind, astql::CopyOption::Generic, {$1, $2}); }
   ;

copy_generic_opt_arg:
     opt_boolean_or_string
   | NumericOnly
   | '*'                               { $$ = arena.make(@$, astql::CopyOption::kind, astql::CopyOption::Generic, {nullptr, nullptr}); }
   | '(' copy_generic_opt_arg_list ')' { $$ = $2; }
   | %empty                            { $$ = nullptr; }
   ;

copy_generic_opt_arg_list:
     copy_generic_opt_arg_list_item                               { $$ = arena.list($1); }
   | copy_generic_opt_arg_list ',' copy_generic_opt_arg_list_item { $$ = arena.append($1, $3); }
   ;

copy_generic_opt_arg_list_item:
     opt_boolean_or_string
   ;

opt_with:
     WITH
   | WITH_AHEAD
   | %empty
   ;

opt_as:
     AS
   | %empty
   ;

opt_using:
     USING
   | %empty
   ;

opt_equal:
     '='
   | %empty
   ;

opt_boolean_or_string:
     TRUE
   | FALSE
   | ON
   | NonReservedWord_or_Sconst
   ;

NonReservedWord_or_Sconst:
     NonReservedWord
   | Sconst
   ;

NumericOnly:
     floatliteral
   | '-' floatliteral { $$ = arena.make(@$, astql::UnaryExpression::kind, astql::UnaryExpression::Minus, {$2, nullptr}); }
   | SignedIconst
   ;

NumericOnly_list:
     NumericOnly                      { $$ = arena.list($1); }
   | NumericOnly_list ',' NumericOnly { $$ = arena.append($1, $3); }
   ;

CreateAsStmt:
     CREATE OptTemp TABLE create_as_target OptCommit AS SelectStmt opt_with_data               { $$ = arena.make(@$, astql::CreateTableAs::kind, astql::CreateTableAs::Normal, {$2, $4, $5, $7, $8}); }
   | CREATE OptTemp TABLE IF NOT EXISTS create_as_target OptCommit AS SelectStmt opt_with_data { $$ = arena.make(@$, astql::CreateTableAs::kind, astql::CreateTableAs::IfNotExists, {$2, $7, $8, $10, $11}); }
   ;

create_as_target:
     qualified_name opt_column_list OptWith { $$ = arena.make(@$, astql::CreateTableAsInto::kind, 0, {$1, $2, $3}); }
   ;

opt_with_data:
     WITH DATA    { $$ = nullptr; }
   | WITH NO DATA { $$ = arena.flag(@$, true); }
   | %empty       { $$ = nullptr; }
   ;

CreateDbFromStmt:
     CREATE opt_db_locality DATABASE database_name opt_with createdb_opt_list FROM database_name opt_with createdb_opt_list               { $$ = arena.make(@$, astql::CreateDatabaseFrom::kind, astql::CreateDatabaseFrom::Normal, {$2, $4, $6, nullptr, $8, $10}); }
   | CREATE opt_db_locality DATABASE IF NOT EXISTS database_name opt_with createdb_opt_list FROM database_name opt_with createdb_opt_list { $$ = arena.make(@$, astql::CreateDatabaseFrom::kind, astql::CreateDatabaseFrom::IfNotExists, {$2, $7, $9, nullptr, $11, $13}); }
   ;

CreateDbStmt:
     CREATE opt_db_locality DATABASE database_name opt_with createdb_opt_list               { $$ = arena.make(@$, astql::CreateDatabase::kind, astql::CreateDatabase::Normal, {$2, $4, $6}); }
   | CREATE opt_db_locality DATABASE IF NOT EXISTS database_name opt_with createdb_opt_list { $$ = arena.make(@$, astql::CreateDatabase::kind, astql::CreateDatabase::IfNotExists, {$2, $7, $9}); }
   ;

createdb_opt_list:
     createdb_opt_items
   | %empty             { $$ = nullptr; }
   ;

createdb_opt_items:
     createdb_opt_item                    { $$ = arena.list($1); }
   | createdb_opt_items createdb_opt_item { $$ = arena.append($1, $2); }
   ;

createdb_opt_item:
     createdb_opt_name opt_equal SignedIconst          { $$ = arena.make(@$, astql::GenericOption::kind, 0, {$1, $3}); }
   | createdb_opt_name opt_equal opt_boolean_or_string { $$ = arena.make(@$, astql::GenericOption::kind, 0, {$1, $3}); }
   ;

createdb_opt_name:
     identifier       { $$ = arena.make(@$, astql::CreateDatabaseOption::kind, astql::CreateDatabaseOption::Generic, {$1}); }
   | VERSION          { $$ = arena.make(@$, astql::CreateDatabaseOption::kind, astql::CreateDatabaseOption::Generic, {$1}); }
   | CONNECTION LIMIT { $$ = arena.make(@$, astql::CreateDatabaseOption::kind, astql::CreateDatabaseOption::ConnectionLimit, {nullptr}); }
   | ENCODING         { $$ = arena.make(@$, astql::CreateDatabaseOption::kind, astql::CreateDatabaseOption::Encoding, {nullptr}); }
   | LOCATION         { $$ = arena.make(@$, astql::CreateDatabaseOption::kind, astql::CreateDatabaseOption::Location, {nullptr}); }
   | OWNER            { $$ = arena.make(@$, astql::CreateDatabaseOption::kind, astql::CreateDatabaseOption::Owner, {nullptr}); }
   | TABLESPACE       { $$ = arena.make(@$, astql::CreateDatabaseOption::kind, astql::CreateDatabaseOption::Tablespace, {nullptr}); }
   | TEMPLATE         { $$ = arena.make(@$, astql::CreateDatabaseOption::kind, astql::CreateDatabaseOption::Template, {nullptr}); }
   ;

AttachDbStmt:
     ATTACH opt_db_locality DATABASE database_name AS database_name opt_attach_database_options { $$ = arena.make(@$, astql::AttachDatabase::kind, 0, {$2, $4, $6, $7}); }
   ;

opt_attach_database_options:
     WITH '(' attachdb_opt_items ')' { $$ = $3; }
   | %empty                          { $$ = nullptr; }
   ;

attachdb_opt_items:
     attachdb_opt_item                        { $$ = arena.list($1); }
   | attachdb_opt_items ',' attachdb_opt_item { $$ = arena.append($1, $3); }
   ;

attachdb_opt_item:
     NonReservedWord_or_Sconst '=' NonReservedWord_or_Sconst { $$ = arena.make(@$, astql::GenericOption::kind, 0, {$1, $3}); }
   | NonReservedWord_or_Sconst '=' DEFAULT                   { $$ = arena.make(@$, astql::GenericOption::kind, 0, {$1, nullptr}); }
   ;

DetachDbStmt:
     DETACH DATABASE database_name_list { $$ = arena.make(@$, astql::DetachDatabase::kind, 0, {$3}); }
   | DETACH DATABASE '*'                { $$ = arena.make(@$, astql::DetachDatabase::kind, 0, {nullptr}); }
   ;

database_name_list:
     database_name              { $$ = arena.list($1); }
   | any_name_list ',' any_name { $$ = arena.append($1, $3); }
   ;

UnloadDbStmt:
     UNLOAD opt_db_locality DATABASE database_name opt_unload_defragment            { $$ = arena.make(@$, astql::UnloadDatabase::kind, astql::UnloadDatabase::Normal, {$2, $4, $5}); }
   | UNLOAD opt_db_locality DATABASE database_name FORCEFULLY opt_unload_defragment { $$ = arena.make(@$, astql::UnloadDatabase::kind, astql::UnloadDatabase::Forcefully, {$2, $4, $6}); }
   | UNLOAD opt_db_locality DATABASE database_name GRACEFULLY opt_unload_defragment { $$ = arena.make(@$, astql::UnloadDatabase::kind, astql::UnloadDatabase::Gracefully, {$2, $4, $6}); }
   ;

opt_unload_defragment:
     WITH DEFRAGMENTATION { $$ = $1; }
   | %empty               { $$ = nullptr; }
   ;

UnloadReleaseStmt:
     UNLOAD RELEASE { $$ = arena.make(@$, astql::UnloadRelease::kind, 0, {}); }
   ;

CreateFunctionStmt:
     CREATE opt_or_replace FUNCTION func_name func_args_with_defaults RETURNS func_return createfunc_opt_list opt_definition                          { $$ = arena.make(@$, astql::CreateFunction::kind, astql::CreateFunction::Normal, {$2, $4, $5, $7, nullptr, $8, $9}); }
   | CREATE opt_or_replace FUNCTION func_name func_args_with_defaults RETURNS func_return NOT NULL createfunc_opt_list opt_definition                 { $$ = arena.make(@$, astql::CreateFunction::kind, astql::CreateFunction::Normal, {$2, $4, $5, $7, $8, $10, $11}); }
   | CREATE opt_or_replace FUNCTION func_name func_args_with_defaults RETURNS TABLE '(' table_func_column_list ')' createfunc_opt_list opt_definition { $$ = arena.make(@$, astql::CreateFunction::kind, astql::CreateFunction::TableResult, {$2, $4, $5, $9, nullptr, $11, $12}); }
   | CREATE opt_or_replace FUNCTION func_name func_args_with_defaults createfunc_opt_list opt_definition                                              { $$ = arena.make(@$, astql::CreateFunction::kind, astql::CreateFunction::NoResult, {$2, $4, $5, nullptr, nullptr, $6, $7}); }
   ;

opt_or_replace:
     OR REPLACE { $$ = arena.flag(@$, true); }
   | %empty     { $$ = nullptr; }
   ;

func_args:
     '(' func_args_list ')' { $$ = $2; }
   | '(' ')'                { $$ = nullptr; }
   ;

func_args_list:
     func_arg                    { $$ = arena.list($1); }
   | func_args_list ',' func_arg { $$ = arena.append($1, $3); }
   ;

func_args_with_defaults:
     '(' func_args_with_defaults_list ')' { $$ = $2; }
   | '(' ')'                              { $$ = nullptr; }
   ;

func_args_with_defaults_list:
     func_arg_with_default                                  { $$ = arena.list($1); }
   | func_args_with_defaults_list ',' func_arg_with_default { $$ = arena.append($1, $3); }
   ;

func_arg:
     arg_class param_name func_type opt_not_null { $$ = arena.make(@$, astql::FunctionParameter::kind, 0, {$2, $3, $1, $4}); }
   | param_name arg_class func_type opt_not_null { $$ = arena.make(@$, astql::FunctionParameter::kind, 0, {$1, $3, $2, $4}); }
   | param_name func_type opt_not_null           { $$ = arena.make(@$, astql::FunctionParameter::kind, 0, {$1, $2, nullptr, $3}); }
   | arg_class func_type opt_not_null            { $$ = arena.make(@$, astql::FunctionParameter::kind, 0, {nullptr, $2, $1, $3}); }
   | func_type opt_not_null                      { $$ = arena.make(@$, astql::FunctionParameter::kind, 0, {nullptr, $1, nullptr, $2}); }
   ;

arg_class:
     IN       { $$ = nullptr; }
   | OUT      { $$ = arena.make(@$, astql::FunctionParameterMode::kind, astql::FunctionParameterMode::Out, {}); }
   | INOUT    { $$ = arena.make(@$, astql::FunctionParameterMode::kind, astql::FunctionParameterMode::InOut, {}); }
   | IN OUT   { $$ = arena.make(@$, astql::FunctionParameterMode::kind, astql::FunctionParameterMode::InOut, {}); }
   | VARIADIC { $$ = arena.make(@$, astql::FunctionParameterMode::kind, astql::FunctionParameterMode::Variadic, {}); }
   ;

func_return:
     func_type
   ;

func_arg_with_default:
     func_arg                { $$ = arena.make(@$, astql::FunctionParameterDefault::kind, 0, {$1, nullptr}); }
   | func_arg DEFAULT a_expr { $$ = arena.make(@$, astql::FunctionParameterDefault::kind, 0, {$1, $3}); }
   | func_arg '=' a_expr     { $$ = arena.make(@$, astql::FunctionParameterDefault::kind, 0, {$1, $3}); }
   ;

createfunc_opt_list:
     createfunc_opt_item                     { $$ = arena.list($1); }
   | createfunc_opt_list createfunc_opt_item { $$ = arena.append($1, $2); }
   ;

common_func_opt_item:
     CALLED ON NULL INPUT       { $$ = arena.make(@$, astql::CreateFunctionOption::kind, astql::CreateFunctionOption::NotStrict, {nullptr}); }
   | RETURNS NULL ON NULL INPUT { $$ = arena.make(@$, astql::CreateFunctionOption::kind, astql::CreateFunctionOption::Strict, {nullptr}); }
   | STRICT                     { $$ = arena.make(@$, astql::CreateFunctionOption::kind, astql::CreateFunctionOption::Strict, {nullptr}); }
   | IMMUTABLE                  { $$ = arena.make(@$, astql::CreateFunctionOption::kind, astql::CreateFunctionOption::Immutable, {nullptr}); }
   | STABLE                     { $$ = arena.make(@$, astql::CreateFunctionOption::kind, astql::CreateFunctionOption::Stable, {nullptr}); }
   | VOLATILE                   { $$ = arena.make(@$, astql::CreateFunctionOption::kind, astql::CreateFunctionOption::Volatile, {nullptr}); }
   | EXTERNAL SECURITY DEFINER  { $$ = arena.make(@$, astql::CreateFunctionOption::kind, astql::CreateFunctionOption::SecurityDefiner, {nullptr}); }
   | EXTERNAL SECURITY INVOKER  { $$ = arena.make(@$, astql::CreateFunctionOption::kind, astql::CreateFunctionOption::SecurityInvoker, {nullptr}); }
   | SECURITY DEFINER           { $$ = arena.make(@$, astql::CreateFunctionOption::kind, astql::CreateFunctionOption::SecurityDefiner, {nullptr}); }
   | SECURITY INVOKER           { $$ = arena.make(@$, astql::CreateFunctionOption::kind, astql::CreateFunctionOption::SecurityInvoker, {nullptr}); }
   | LEAKPROOF                  { $$ = arena.make(@$, astql::CreateFunctionOption::kind, astql::CreateFunctionOption::LeakProof, {nullptr}); }
   | NOT LEAKPROOF              { $$ = arena.make(@$, astql::CreateFunctionOption::kind, astql::CreateFunctionOption::NotLeakProof, {nullptr}); }
   | COST NumericOnly           { $$ = arena.make(@$, astql::CreateFunctionOption::kind, astql::CreateFunctionOption::Cost, {$2}); }
   | ROWS NumericOnly           { $$ = arena.make(@$, astql::CreateFunctionOption::kind, astql::CreateFunctionOption::Rows, {$2}); }
   | FunctionSetResetClause     { $$ = arena.make(@$, astql::CreateFunctionOption::kind, astql::CreateFunctionOption::Set, {$1}); }
   ;

createfunc_opt_item:
     AS func_as                         { $$ = arena.make(@$, astql::CreateFunctionOption::kind, astql::CreateFunctionOption::Body, {$2}); }
   | LANGUAGE NonReservedWord_or_Sconst { $$ = arena.make(@$, astql::CreateFunctionOption::kind, astql::CreateFunctionOption::Language, {$2}); }
   | WINDOW                             { $$ = arena.make(@$, astql::CreateFunctionOption::kind, astql::CreateFunctionOption::Window, {nullptr}); }
   | common_func_opt_item
   ;

func_as:
     Sconst             { $$ = arena.list($1); }
   | func_as ',' Sconst { $$ = arena.append($1, $3); }
   ;

table_func_column:
     param_name func_type opt_not_null { $$ = arena.make(@$, astql::FunctionParameter::kind, 0, {$1, $2, nullptr, $3}); }
   ;

table_func_column_list:
     table_func_column                            { $$ = arena.list($1); }
   | table_func_column_list ',' table_func_column { $$ = arena.append($1, $3); }
   ;

CreateIndexStmt:
     CREATE opt_unique INDEX opt_concurrently opt_index_name ON qualified_name access_method_clause '(' index_params ')' opt_reloptions               { $$ = arena.make(@$, astql::CreateIndex::kind, astql::CreateIndex::Normal, {$2, $4, $5, $7, $8, $10, $12}); }
   | CREATE opt_unique INDEX opt_concurrently IF NOT EXISTS opt_index_name ON qualified_name access_method_clause '(' index_params ')' opt_reloptions { $$ = arena.make(@$, astql::CreateIndex::kind, astql::CreateIndex::IfNotExists, {$2, $4, $8, $10, $11, $13, $15}); }
   ;

opt_unique:
     UNIQUE { $$ = arena.flag(@$, true); }
   | %empty { $$ = nullptr; }
   ;

opt_concurrently:
     CONCURRENTLY { $$ = arena.flag(@$, true); }
   | %empty       { $$ = nullptr; }
   ;

opt_index_name:
     index_name
   | %empty     { $$ = nullptr; }
   ;

access_method_clause:
     USING access_method { $$ = $2; }
   | %empty              { $$ = nullptr; }
   ;

index_params:
     index_elem                  { $$ = arena.list($1); }
   | index_params ',' index_elem { $$ = arena.append($1, $3); }
   ;

index_elem:
     ColId opt_collate opt_class opt_asc_desc opt_nulls_order { $$ = arena.make(@$, astql::IndexElement::kind, 0, {$1, $2, $3, $4, $5}); }
   ;

opt_collate:
     COLLATE any_name { $$ = $2; }
   | %empty           { $$ = nullptr; }
   ;

opt_class:
     any_name
   | %empty   { $$ = nullptr; }
   ;

opt_asc_desc:
     ASC    { $$ = nullptr; }
   | DESC   { $$ = arena.flag(@$, true); }
   | %empty { $$ = nullptr; }
   ;

opt_nulls_order:
     NULLS_AHEAD FIRST { $$ = arena.flag(@$, true); }
   | NULLS_AHEAD LAST  { $$ = arena.flag(@$, false); }
   | %empty            { $$ = nullptr; }
   ;

reloptions:
     '(' reloption_list ')' { $$ = $2; }
   ;

opt_reloptions:
     WITH reloptions { $$ = $2; }
   | %empty          { $$ = nullptr; }
   ;

reloption_list:
     reloption_elem                    { $$ = arena.list($1); }
   | reloption_list ',' reloption_elem { $$ = arena.append($1, $3); }
   ;

reloption_elem:
     ColLabel '=' def_arg              { $$ = arena.make(@$, astql::Definition::kind, 0, {$1, nullptr, $3}); }
   | ColLabel                          { $$ = arena.make(@$, astql::Definition::kind, 0, {$1, nullptr, nullptr}); }
   | ColLabel '.' ColLabel '=' def_arg { $$ = arena.make(@$, astql::Definition::kind, 0, {$1, $3, $5}); }
   | ColLabel '.' ColLabel             { $$ = arena.make(@$, astql::Definition::kind, 0, {$1, $3, nullptr}); }
   ;

CreateRoleStmt:
     CREATE ROLE qualified_name opt_with OptRoleList { $$ = arena.make(@$, astql::CreateRole::kind, astql::CreateRole::Role, {$3, $5}); }
   ;

CreateUserStmt:
     CREATE USER qualified_name opt_with OptRoleList { $$ = arena.make(@$, astql::CreateRole::kind, astql::CreateRole::User, {$3, $5}); }
   ;

CreateGroupStmt:
     CREATE GROUP qualified_name opt_with OptRoleList { $$ = arena.make(@$, astql::CreateRole::kind, astql::CreateRole::Group, {$3, $5}); }
   ;

OptRoleList:
     OptRoleList CreateOptRoleElem { $$ = arena.append($1, $2); }
   | %empty                        { $$ = nullptr; }
   ;

AlterOptRoleList:
     AlterOptRoleList AlterOptRoleElem { $$ = arena.append($1, $2); }
   | %empty                            { $$ = nullptr; }
   ;

AlterOptRoleElem:
     PASSWORD Sconst               { $$ = arena.make(@$, astql::RoleElement::kind, astql::RoleElement::Password, {$2}); }
   | PASSWORD NULL                 { $$ = arena.make(@$, astql::RoleElement::kind, astql::RoleElement::Password, {nullptr}); }
   | ENCRYPTED PASSWORD Sconst     { $$ = arena.make(@$, astql::RoleElement::kind, astql::RoleElement::EncryptedPassword, {$3}); }
   | UNENCRYPTED PASSWORD Sconst   { $$ = arena.make(@$, astql::RoleElement::kind, astql::RoleElement::UnencryptedPassword, {$3}); }
   | INHERIT                       { $$ = arena.make(@$, astql::RoleElement::kind, astql::RoleElement::Inherit, {nullptr}); }
   | CONNECTION LIMIT SignedIconst { $$ = arena.make(@$, astql::RoleElement::kind, astql::RoleElement::ConnectionLimit, {$3}); }
   | VALID UNTIL Sconst            { $$ = arena.make(@$, astql::RoleElement::kind, astql::RoleElement::ValidUntil, {$3}); }
   | identifier                    { $$ = arena.make(@$, astql::RoleElement::kind, astql::RoleElement::Generic, {$1}); }
   ;

CreateOptRoleElem:
     AlterOptRoleElem
   | ADMIN role_list   { $$ = arena.make(@$, astql::RoleElement::kind, astql::RoleElement::AdminMembers, {$2}); }
   | ROLE role_list    { $$ = arena.make(@$, astql::RoleElement::kind, astql::RoleElement::Members, {$2}); }
   | IN ROLE role_list { $$ = arena.make(@$, astql::RoleElement::kind, astql::RoleElement::AddRoleTo, {$3}); }
   ;

CreateSchemaStmt:
     CREATE SCHEMA OptSchemaName AUTHORIZATION RoleId OptSchemaEltList               { $$ = arena.make(@$, astql::CreateSchema::kind, astql::CreateSchema::Normal, {$3, $5, $6}); }
   | CREATE SCHEMA qualified_name OptSchemaEltList                                   { $$ = arena.make(@$, astql::CreateSchema::kind, astql::CreateSchema::Normal, {$3, nullptr, $4}); }
   | CREATE SCHEMA IF NOT EXISTS OptSchemaName AUTHORIZATION RoleId OptSchemaEltList { $$ = arena.make(@$, astql::CreateSchema::kind, astql::CreateSchema::IfNotExists, {$6, $8, $9}); }
   | CREATE SCHEMA IF NOT EXISTS qualified_name OptSchemaEltList                     { $$ = arena.make(@$, astql::CreateSchema::kind, astql::CreateSchema::IfNotExists, {$6, nullptr, $7}); }
   ;

OptSchemaName:
     qualified_name
   | %empty         { $$ = nullptr; }
   ;

OptSchemaEltList:
     OptSchemaEltList schema_stmt { $$ = arena.append($1, $2); }
   | %empty                       { $$ = nullptr; }
   ;

schema_stmt:
     CreateTableStmt
   | CreateExternalStreamStmt
   | CreateExternalTableStmt
   | CreateIndexStmt
   | CreateSeqStmt
   | GrantStmt
   | ViewStmt
   ;

CreateSeqStmt:
     CREATE OptTemp SEQUENCE qualified_name opt_SequenceOptionList               { $$ = arena.make(@$, astql::CreateSequence::kind, astql::CreateSequence::Normal, {$4, $2, $5}); }
   | CREATE OptTemp SEQUENCE IF NOT EXISTS qualified_name opt_SequenceOptionList { $$ = arena.make(@$, astql::CreateSequence::kind, astql::CreateSequence::IfNotExists, {$7, $2, $8}); }
   ;

opt_SequenceOptionList:
     SequenceOptionList
   | %empty             { $$ = nullptr; }
   ;

SequenceOptionList:
     SequenceOptionItem                    { $$ = arena.list($1); }
   | SequenceOptionList SequenceOptionItem { $$ = arena.append($1, $2); }
   ;

SequenceOptionItem:
     AS Numeric                { $$ = arena.make(@$, astql::SequenceOption::kind, astql::SequenceOption::Datatype, {nullptr, $2}); }
   | INCREMENT SignedIconst    { $$ = arena.make(@$, astql::SequenceOption::kind, astql::SequenceOption::Increment, {nullptr, $2}); }
   | INCREMENT BY SignedIconst { $$ = arena.make(@$, astql::SequenceOption::kind, astql::SequenceOption::Increment, {nullptr, $3}); }
   | MINVALUE SignedIconst     { $$ = arena.make(@$, astql::SequenceOption::kind, astql::SequenceOption::MinValue, {nullptr, $2}); }
   | NO MINVALUE               { $$ = arena.make(@$, astql::SequenceOption::kind, astql::SequenceOption::NoMinValue, {nullptr, nullptr}); }
   | MAXVALUE SignedIconst     { $$ = arena.make(@$, astql::SequenceOption::kind, astql::SequenceOption::MaxValue, {nullptr, $2}); }
   | NO MAXVALUE               { $$ = arena.make(@$, astql::SequenceOption::kind, astql::SequenceOption::NoMaxValue, {nullptr, nullptr}); }
   | START SignedIconst        { $$ = arena.make(@$, astql::SequenceOption::kind, astql::SequenceOption::StartWith, {nullptr, $2}); }
   | START WITH SignedIconst   { $$ = arena.make(@$, astql::SequenceOption::kind, astql::SequenceOption::StartWith, {nullptr, $3}); }
   | RESTART SignedIconst      { $$ = arena.make(@$, astql::SequenceOption::kind, astql::SequenceOption::RestartWith, {nullptr, $2}); }
   | RESTART WITH SignedIconst { $$ = arena.make(@$, astql::SequenceOption::kind, astql::SequenceOption::RestartWith, {nullptr, $3}); }
   | RESTART                   { $$ = arena.make(@$, astql::SequenceOption::kind, astql::SequenceOption::Restart, {nullptr, nullptr}); }
   | CACHE SignedIconst        { $$ = arena.make(@$, astql::SequenceOption::kind, astql::SequenceOption::Cache, {nullptr, $2}); }
   | CYCLE                     { $$ = arena.make(@$, astql::SequenceOption::kind, astql::SequenceOption::Cycle, {nullptr, nullptr}); }
   | NO CYCLE                  { $$ = arena.make(@$, astql::SequenceOption::kind, astql::SequenceOption::NoCycle, {nullptr, nullptr}); }
   | OWNED BY columnref        { $$ = arena.make(@$, astql::SequenceOption::kind, astql::SequenceOption::Owner, {nullptr, $3}); }
   ;

AlterSeqStmt:
     ALTER SEQUENCE qualified_name opt_SequenceOptionList           { $$ = arena.make(@$, astql::AlterSequence::kind, astql::AlterSequence::Normal, {$3, $4}); }
   | ALTER SEQUENCE IF EXISTS qualified_name opt_SequenceOptionList { $$ = arena.make(@$, astql::AlterSequence::kind, astql::AlterSequence::IfExists, {$5, $6}); }
   ;

CreateTableStmt:
     CREATE OptTemp TABLE qualified_name '(' OptTableElementList ')' OptWith OptCommit               { $$ = arena.make(@$, astql::CreateTable::kind, astql::CreateTable::Normal, {$2, $4, $6, $8, $9}); }
   | CREATE OptTemp TABLE IF NOT EXISTS qualified_name '(' OptTableElementList ')' OptWith OptCommit { $$ = arena.make(@$, astql::CreateTable::kind, astql::CreateTable::IfNotExists, {$2, $7, $9, $11, $12}); }
   ;

OptTemp:
     TEMPORARY        { $$ = arena.make(@$, astql::Persistency::kind, astql::Persistency::Temp, {nullptr}); }
   | TEMP             { $$ = arena.make(@$, astql::Persistency::kind, astql::Persistency::Temp, {nullptr}); }
   | LOCAL TEMPORARY  { $$ = arena.make(@$, astql::Persistency::kind, astql::Persistency::Temp, {nullptr}); }
   | LOCAL TEMP       { $$ = arena.make(@$, astql::Persistency::kind, astql::Persistency::Temp, {nullptr}); }
   | GLOBAL TEMPORARY { $$ = arena.make(@$, astql::Persistency::kind, astql::Persistency::GlobalTemp, {nullptr}); }
   | GLOBAL TEMP      { $$ = arena.make(@$, astql::Persistency::kind, astql::Persistency::GlobalTemp, {nullptr}); }
   | UNLOGGED         { $$ = arena.make(@$, astql::Persistency::kind, astql::Persistency::Unlogged, {nullptr}); }
   | %empty           { $$ = nullptr; }
   ;

OptTableElementList:
     TableElementList
   | %empty           { $$ = nullptr; }
   ;

TableElementList:
     TableElement                      { $$ = arena.list($1); }
   | TableElementList ',' TableElement { $$ = arena.append($1, $3); }
   ;

TableElement:
     columnDef
   | TableLikeClause
   | TableConstraint
   ;

columnDef:
     ColId Typename create_generic_options ColQualList { $$ = arena.make(@$, astql::ColumnDef::kind, 0, {$1, $2, $3, $4}); }
   ;

OptCommit:
     ON COMMIT DROP          { $$ = arena.make(@$, astql::CommitOption::kind, astql::CommitOption::Drop, {}); }
   | ON COMMIT DELETE ROWS   { $$ = arena.make(@$, astql::CommitOption::kind, astql::CommitOption::DeleteRows, {}); }
   | ON COMMIT PRESERVE ROWS { $$ = arena.make(@$, astql::CommitOption::kind, astql::CommitOption::PreserveRows, {}); }
   | %empty                  { $$ = nullptr; }
   ;

OptWith:
     WITH reloptions { $$ = $2; }
   | %empty          { $$ = nullptr; }
   ;

create_generic_options:
     OPTIONS '(' generic_option_list ')' { $$ = $3; }
   | %empty                              { $$ = nullptr; }
   ;

generic_option_list:
     generic_option_elem                         { $$ = arena.list($1); }
   | generic_option_list ',' generic_option_elem { $$ = arena.append($1, $3); }
   ;

generic_option_elem:
     generic_option_name generic_option_arg { $$ = arena.make(@$, astql::GenericOption::kind, 0, {$1, $2}); }
   ;

generic_option_name:
     ColLabel
   ;

generic_option_arg:
     Sconst
   ;

ColQualList:
     ColQualList ColConstraint { $$ = arena.append($1, $2); }
   | %empty                    { $$ = nullptr; }
   ;

ColConstraint:
     CONSTRAINT name ColConstraintElem { $$ = arena.make(@$, astql::ColumnConstraint::kind, astql::ColumnConstraint::Named, {$3, $2, nullptr, nullptr}); }
   | ColConstraintElem
   | ConstraintAttr
   | COLLATE any_name                  { $$ = arena.make(@$, astql::ColumnConstraint::kind, astql::ColumnConstraint::Collate, {$2, nullptr, nullptr, nullptr}); }
   ;

ColConstraintElem:
     NOT NULL                                                                { $$ = arena.make(@$, astql::ColumnConstraint::kind, astql::ColumnConstraint::NotNull, {nullptr, nullptr, nullptr, nullptr}); }
   | NULL                                                                    { $$ = arena.make(@$, astql::ColumnConstraint::kind, astql::ColumnConstraint::Null, {nullptr, nullptr, nullptr, nullptr}); }
   | UNIQUE opt_definition                                                   { $$ = arena.make(@$, astql::ColumnConstraint::kind, astql::ColumnConstraint::Unique, {$2, nullptr, nullptr, nullptr}); }
   | PRIMARY KEY opt_definition                                              { $$ = arena.make(@$, astql::ColumnConstraint::kind, astql::ColumnConstraint::PrimaryKey, {$3, nullptr, nullptr, nullptr}); }
   | CHECK '(' a_expr ')'                                                    { $$ = arena.make(@$, astql::ColumnConstraint::kind, astql::ColumnConstraint::Check, {$3, nullptr, nullptr, nullptr}); }
   | DEFAULT b_expr                                                          { $$ = arena.make(@$, astql::ColumnConstraint::kind, astql::ColumnConstraint::Default, {$2, nullptr, nullptr, nullptr}); }
   | REFERENCES qualified_name opt_column_list key_match key_actions         { $$ = arena.make(@$, astql::ColumnConstraint::kind, astql::ColumnConstraint::ForeignKey, {$2, $3, $4, $5}); }
   | ASSUMED UNIQUE opt_definition                                           { $$ = arena.make(@$, astql::ColumnConstraint::kind, astql::ColumnConstraint::AssumedUnique, {$3, nullptr, nullptr, nullptr}); }
   | ASSUMED PRIMARY KEY opt_definition                                      { $$ = arena.make(@$, astql::ColumnConstraint::kind, astql::ColumnConstraint::AssumedPrimaryKey, {$4, nullptr, nullptr, nullptr}); }
   | ASSUMED REFERENCES qualified_name opt_column_list key_match key_actions { $$ = arena.make(@$, astql::ColumnConstraint::kind, astql::ColumnConstraint::AssumedForeignKey, {$3, $4, $5, $6}); }
   ;

ConstraintAttr:
     DEFERRABLE          { $$ = arena.make(@$, astql::ColumnConstraint::kind, astql::ColumnConstraint::Deferrable, {nullptr, nullptr, nullptr, nullptr}); }
   | NOT DEFERRABLE      { $$ = arena.make(@$, astql::ColumnConstraint::kind, astql::ColumnConstraint::NotDeferrable, {nullptr, nullptr, nullptr, nullptr}); }
   | INITIALLY DEFERRED  { $$ = arena.make(@$, astql::ColumnConstraint::kind, astql::ColumnConstraint::Deferred, {nullptr, nullptr, nullptr, nullptr}); }
   | INITIALLY IMMEDIATE { $$ = arena.make(@$, astql::ColumnConstraint::kind, astql::ColumnConstraint::Immediate, {nullptr, nullptr, nullptr, nullptr}); }
   ;

TableConstraint:
     CONSTRAINT name ConstraintElem { $$ = arena.make(@$, astql::Constraint::kind, astql::Constraint::Name, {$3, $2, nullptr, nullptr, nullptr, nullptr, nullptr}); }
   | ConstraintElem
   ;

ConstraintElem:
     CHECK '(' a_expr ')' ConstraintAttributeSpec                                                                                   { $$ = arena.make(@$, astql::Constraint::kind, astql::Constraint::Check, {$3, nullptr, nullptr, nullptr, nullptr, nullptr, $5}); }
   | UNIQUE '(' columnList ')' opt_definition ConstraintAttributeSpec                                                               { $$ = arena.make(@$, astql::Constraint::kind, astql::Constraint::Unique, {$3, nullptr, nullptr, nullptr, nullptr, nullptr, $6}); }
   | PRIMARY KEY '(' columnList ')' opt_definition ConstraintAttributeSpec                                                          { $$ = arena.make(@$, astql::Constraint::kind, astql::Constraint::PrimaryKey, {$4, nullptr, nullptr, nullptr, nullptr, nullptr, $7}); }
   | FOREIGN KEY '(' columnList ')' REFERENCES qualified_name opt_column_list key_match key_actions ConstraintAttributeSpec         { $$ = arena.make(@$, astql::Constraint::kind, astql::Constraint::ForeignKey, {$4, nullptr, $9, $10, $7, $8, $11}); }
   | ASSUMED UNIQUE '(' columnList ')' opt_definition ConstraintAttributeSpec                                                       { $$ = arena.make(@$, astql::Constraint::kind, astql::Constraint::AssumedUnique, {$4, nullptr, nullptr, nullptr, nullptr, nullptr, $7}); }
   | ASSUMED PRIMARY KEY '(' columnList ')' opt_definition ConstraintAttributeSpec                                                  { $$ = arena.make(@$, astql::Constraint::kind, astql::Constraint::AssumedPrimaryKey, {$5, nullptr, nullptr, nullptr, nullptr, nullptr, $8}); }
   | ASSUMED FOREIGN KEY '(' columnList ')' REFERENCES qualified_name opt_column_list key_match key_actions ConstraintAttributeSpec { $$ = arena.make(@$, astql::Constraint::kind, astql::Constraint::AssumedForeignKey, {$5, nullptr, $10, $11, $8, $9, $12}); }
   ;

ConstraintAttributeSpec:
     %empty                                          { $$ = nullptr; }
   | ConstraintAttributeSpec ConstraintAttributeElem { $$ = arena.append($1, $2); }
   ;

ConstraintAttributeElem:
     NOT DEFERRABLE      { $$ = arena.make(@$, astql::ConstraintAttribute::kind, astql::ConstraintAttribute::NotDeferrable, {}); }
   | DEFERRABLE          { $$ = arena.make(@$, astql::ConstraintAttribute::kind, astql::ConstraintAttribute::Deferrable, {}); }
   | INITIALLY IMMEDIATE { $$ = arena.make(@$, astql::ConstraintAttribute::kind, astql::ConstraintAttribute::InitiallyImmediate, {}); }
   | INITIALLY DEFERRED  { $$ = arena.make(@$, astql::ConstraintAttribute::kind, astql::ConstraintAttribute::InitiallyDeferred, {}); }
   | NOT VALID           { $$ = arena.make(@$, astql::ConstraintAttribute::kind, astql::ConstraintAttribute::NotValid, {}); }
   | NO INHERIT          { $$ = arena.make(@$, astql::ConstraintAttribute::kind, astql::ConstraintAttribute::NoInherit, {}); }
   ;

opt_column_list:
     '(' columnList ')' { $$ = $2; }
   | %empty             { $$ = nullptr; }
   ;

columnList:
     columnElem                { $$ = arena.list($1); }
   | columnList ',' columnElem { $$ = arena.append($1, $3); }
   ;

columnElem:
     ColId
   ;

key_match:
     MATCH FULL    { $$ = arena.make(@$, astql::KeyMatch::kind, astql::KeyMatch::Full, {}); }
   | MATCH PARTIAL { $$ = arena.make(@$, astql::KeyMatch::kind, astql::KeyMatch::Partial, {}); }
   | MATCH SIMPLE  { $$ = arena.make(@$, astql::KeyMatch::kind, astql::KeyMatch::Simple, {}); }
   | %empty        { $$ = arena.make(@$, astql::KeyMatch::kind, astql::KeyMatch::Simple, {}); }
   ;

key_actions:
     key_update            { $$ = arena.make(@$, astql::KeyActions::kind, 0, {$1, nullptr}); }
   | key_delete            { $$ = arena.make(@$, astql::KeyActions::kind, 0, {nullptr, $1}); }
   | key_update key_delete { $$ = arena.make(@$, astql::KeyActions::kind, 0, {$1, $2}); }
   | key_delete key_update { $$ = arena.make(@$, astql::KeyActions::kind, 0, {$2, $1}); }
   | %empty                { $$ = nullptr; }
   ;

key_update:
     ON UPDATE key_action { $$ = $3; }
   ;

key_delete:
     ON DELETE key_action { $$ = $3; }
   ;

key_action:
     NO ACTION   { $$ = arena.make(@$, astql::KeyAction::kind, astql::KeyAction::NoAction, {}); }
   | RESTRICT    { $$ = arena.make(@$, astql::KeyAction::kind, astql::KeyAction::Restrict, {}); }
   | CASCADE     { $$ = arena.make(@$, astql::KeyAction::kind, astql::KeyAction::Cascade, {}); }
   | SET NULL    { $$ = arena.make(@$, astql::KeyAction::kind, astql::KeyAction::SetNull, {}); }
   | SET DEFAULT { $$ = arena.make(@$, astql::KeyAction::kind, astql::KeyAction::SetDefault, {}); }
   ;

TableLikeClause:
     LIKE qualified_name TableLikeOptionList { $$ = arena.make(@$, astql::TableLikeClause::kind, 0, {$2, $3}); }
   ;

TableLikeOptionList:
     TableLikeOptionList INCLUDING TableLikeOption { $$ = arena.make(@$, astql::TableLikeOptionList::kind, astql::TableLikeOptionList::Including, {$1, $3}); }
   | TableLikeOptionList EXCLUDING TableLikeOption { $$ = arena.make(@$, astql::TableLikeOptionList::kind, astql::TableLikeOptionList::Excluding, {$1, $3}); }
   | %empty                                        { $$ = nullptr; }
   ;

TableLikeOption:
     DEFAULT     { $$ = arena.make(@$, astql::TableLikeOption::kind, astql::TableLikeOption::Defaults, {}); }
   | CONSTRAINTS { $$ = arena.make(@$, astql::TableLikeOption::kind, astql::TableLikeOption::Constraints, {}); }
   | INDEXES     { $$ = arena.make(@$, astql::TableLikeOption::kind, astql::TableLikeOption::Indexes, {}); }
   | STORAGE     { $$ = arena.make(@$, astql::TableLikeOption::kind, astql::TableLikeOption::Storage, {}); }
   | COMMENTS    { $$ = arena.make(@$, astql::TableLikeOption::kind, astql::TableLikeOption::Comments, {}); }
   | ALL         { $$ = arena.make(@$, astql::TableLikeOption::kind, astql::TableLikeOption::All, {}); }
   ;

opt_definition:
     WITH definition { $$ = $2; }
   | %empty          { $$ = nullptr; }
   ;

definition:
     '(' def_list ')' { $$ = $2; }
   ;

def_list:
     def_elem              { $$ = arena.list($1); }
   | def_list ',' def_elem { $$ = arena.append($1, $3); }
   ;

def_elem:
     ColLabel '=' def_arg { $$ = arena.make(@$, astql::Definition::kind, 0, {$1, nullptr, $3}); }
   | ColLabel             { $$ = arena.make(@$, astql::Definition::kind, 0, {$1, nullptr, nullptr}); }
   ;

def_arg:
     func_type
   | reserved_keyword
   | qual_all_Op
   | NumericOnly
   | Sconst
   ;

param_name:
     type_function_name
   ;

func_type:
     Typename
   | type_function_name attrs '%' TYPE       { $$ = arena.make(@$, astql::TypeForFunction::kind, astql::TypeForFunction::Normal, {$1, $2}); }
   | SETOF type_function_name attrs '%' TYPE { $$ = arena.make(@$, astql::TypeForFunction::kind, astql::TypeForFunction::SetOf, {$2, $3}); }
   ;

function_with_argtypes:
     func_name func_args { $$ = arena.make(@$, astql::FunctionWithArguments::kind, 0, {$1, $2}); }
   ;

aggr_arg:
     func_arg
   ;

aggr_args:
     '(' '*' ')'                                    { $$ = arena.make(@$, astql::AggregationArguments::kind, 0, {nullptr, nullptr}); }
   | '(' aggr_args_list ')'                         { $$ = arena.make(@$, astql::AggregationArguments::kind, 0, {nullptr, $2}); }
   | '(' ORDER BY aggr_args_list ')'                { $$ = arena.make(@$, astql::AggregationArguments::kind, 0, {$4, nullptr}); }
   | '(' aggr_args_list ORDER BY aggr_args_list ')' { $$ = arena.make(@$, astql::AggregationArguments::kind, 0, {$5, $2}); }
   ;

aggr_args_list:
     aggr_arg                    { $$ = arena.list($1); }
   | aggr_args_list ',' aggr_arg { $$ = arena.append($1, $3); }
   ;

CreateExternalStreamStmt:
     CREATE OptTemp StreamType qualified_name ExternalStreamSchema opt_external_stream_options               { $$ = arena.make(@$, astql::CreateExternalStream::kind, astql::CreateExternalStream::Normal, {$2, $3, $4, $5, $6}); }
   | CREATE OptTemp StreamType IF NOT EXISTS qualified_name ExternalStreamSchema opt_external_stream_options { $$ = arena.make(@$, astql::CreateExternalStream::kind, astql::CreateExternalStream::IfNotExists, {$2, $3, $7, $8, $9}); }
   ;

StreamType:
     BOUNDED EXTERNAL STREAM  { $$ = arena.make(@$, astql::StreamType::kind, astql::StreamType::Bounded, {nullptr}); }
   | BUFFERED EXTERNAL STREAM { $$ = arena.make(@$, astql::StreamType::kind, astql::StreamType::Buffered, {nullptr}); }
   | EXTERNAL STREAM          { $$ = arena.make(@$, astql::StreamType::kind, astql::StreamType::Normal, {nullptr}); }
   ;

opt_external_stream_options:
     '(' opt_with copy_options ')' { $$ = $3; }
   | %empty                        { $$ = nullptr; }
   ;

ExternalStreamSchema:
     LIKE qualified_name    { $$ = $2; }
   | '(' columnDef_list ')' { $$ = $2; }
   | '(' ')'                { $$ = nullptr; }
   ;

CreateExternalTableStmt:
     CREATE OptTemp EXTERNAL TABLE qualified_name ExternalTableSchema FOR ExternalTableFileName                                             { $$ = arena.make(@$, astql::CreateExternalTable::kind, astql::CreateExternalTable::Normal, {$2, $5, $8, $6, nullptr}); }
   | CREATE OptTemp EXTERNAL TABLE IF NOT EXISTS qualified_name ExternalTableSchema FOR ExternalTableFileName                               { $$ = arena.make(@$, astql::CreateExternalTable::kind, astql::CreateExternalTable::IfNotExists, {$2, $8, $11, $9, nullptr}); }
   | CREATE OptTemp EXTERNAL TABLE qualified_name ExternalTableSchema FOR ExternalTableFileName '(' opt_with copy_options ')'               { $$ = arena.make(@$, astql::CreateExternalTable::kind, astql::CreateExternalTable::Normal, {$2, $5, $8, $6, $11}); }
   | CREATE OptTemp EXTERNAL TABLE IF NOT EXISTS qualified_name ExternalTableSchema FOR ExternalTableFileName '(' opt_with copy_options ')' { $$ = arena.make(@$, astql::CreateExternalTable::kind, astql::CreateExternalTable::IfNotExists, {$2, $8, $11, $9, $14}); }
   ;

ExternalTableFileName:
     Sconst
   ;

ExternalTableSchema:
     LIKE qualified_name    { $$ = $2; }
   | '(' columnDef_list ')' { $$ = $2; }
   | '(' ')'                { $$ = nullptr; }
   | %empty                 { $$ = arena.make(@$, astql::CreateExternalTableInferSchema::kind, 0, {}); }
   ;

AlterTableStmt:
     ALTER TABLE relation_expr alter_table_cmds           { $$ = arena.make(@$, astql::AlterTable::kind, astql::AlterTable::Normal, {$3, $4}); }
   | ALTER TABLE IF EXISTS relation_expr alter_table_cmds { $$ = arena.make(@$, astql::AlterTable::kind, astql::AlterTable::IfExists, {$5, $6}); }
   ;

alter_table_cmds:
     alter_table_cmd                      { $$ = arena.list($1); }
   | alter_table_cmds ',' alter_table_cmd { $$ = arena.append($1, $3); }
   ;

alter_table_cmd:
     ADD opt_column columnDef               { $$ = arena.make(@$, astql::AlterTableCmd::kind, astql::AlterTableCmd::AddColumn, {nullptr, $3}); }
   | ADD opt_column IF NOT EXISTS columnDef { $$ = arena.make(@$, astql::AlterTableCmd::kind, astql::AlterTableCmd::AddColumnIfNotExists, {nullptr, $6}); }
   | DROP opt_column ColId                  { $$ = arena.make(@$, astql::AlterTableCmd::kind, astql::AlterTableCmd::DropColumn, {$3, nullptr}); }
   | DROP opt_column ColId IF EXISTS        { $$ = arena.make(@$, astql::AlterTableCmd::kind, astql::AlterTableCmd::DropColumnIfExists, {$3, nullptr}); }
   | DROP opt_column IF EXISTS ColId        { $$ = arena.make(@$, astql::AlterTableCmd::kind, astql::AlterTableCmd::DropColumnIfExists, {$5, nullptr}); }
   | ADD TableConstraint                    { $$ = arena.make(@$, astql::AlterTableCmd::kind, astql::AlterTableCmd::AddConstraint, {nullptr, $2}); }
   | DROP CONSTRAINT IF EXISTS name opt_drop_behavior { $$ = arena.make(@$, astql::AlterTableCmd::kind, astql::AlterTableCmd::DropConstraintIfExists, {$5, $6}); }
   | DROP CONSTRAINT name opt_drop_behavior { $$ = arena.make(@$, astql::AlterTableCmd::kind, astql::AlterTableCmd::DropConstraint, {$3, $4}); }
   | ALTER opt_column ColId SET DEFAULT a_expr { $$ = arena.make(@$, astql::AlterTableCmd::kind, astql::AlterTableCmd::SetDefault, {$3, $6}); }
   | ALTER opt_column ColId DROP DEFAULT       { $$ = arena.make(@$, astql::AlterTableCmd::kind, astql::AlterTableCmd::DropDefault, {$3, nullptr}); }
   | ALTER opt_column ColId SET NOT NULL       { $$ = arena.make(@$, astql::AlterTableCmd::kind, astql::AlterTableCmd::SetNotNull, {$3, nullptr}); }
   | ALTER opt_column ColId DROP NOT NULL      { $$ = arena.make(@$, astql::AlterTableCmd::kind, astql::AlterTableCmd::DropNotNull, {$3, nullptr}); }
   ;

DefineStmt:
     CREATE AGGREGATE func_name aggr_args definition         { $$ = arena.make(@$, astql::DefineStatement::kind, astql::DefineStatement::Aggregate, {$3, $4, $5}); }
   | CREATE AGGREGATE func_name old_aggr_definition          { $$ = arena.make(@$, astql::DefineStatement::kind, astql::DefineStatement::AggregateOld, {$3, nullptr, $4}); }
   | CREATE OPERATOR any_operator definition                 { $$ = arena.make(@$, astql::DefineStatement::kind, astql::DefineStatement::Operator, {$3, nullptr, $4}); }
   | CREATE TYPE any_name definition                         { $$ = arena.make(@$, astql::DefineStatement::kind, astql::DefineStatement::Type, {$3, nullptr, $4}); }
   | CREATE TYPE any_name                                    { $$ = arena.make(@$, astql::DefineStatement::kind, astql::DefineStatement::TypeShell, {$3, nullptr, nullptr}); }
   | CREATE TYPE any_name AS '(' OptTableFuncElementList ')' { $$ = arena.make(@$, astql::DefineStatement::kind, astql::DefineStatement::StructType, {$3, nullptr, $6}); }
   | CREATE TYPE any_name AS ENUM '(' opt_enum_val_list ')'  { $$ = arena.make(@$, astql::DefineStatement::kind, astql::DefineStatement::EnumType, {$3, nullptr, $7}); }
   | CREATE TYPE any_name AS RANGE definition                { $$ = arena.make(@$, astql::DefineStatement::kind, astql::DefineStatement::RangeType, {$3, nullptr, $6}); }
   | CREATE TEXT SEARCH PARSER any_name definition           { $$ = arena.make(@$, astql::DefineStatement::kind, astql::DefineStatement::TextSearchParser, {$5, nullptr, $6}); }
   | CREATE TEXT SEARCH DICTIONARY any_name definition       { $$ = arena.make(@$, astql::DefineStatement::kind, astql::DefineStatement::TextSearchDictionary, {$5, nullptr, $6}); }
   | CREATE TEXT SEARCH TEMPLATE any_name definition         { $$ = arena.make(@$, astql::DefineStatement::kind, astql::DefineStatement::TextSearchTemplate, {$5, nullptr, $6}); }
   | CREATE TEXT SEARCH CONFIGURATION any_name definition    { $$ = arena.make(@$, astql::DefineStatement::kind, astql::DefineStatement::TextSearchConfiguration, {$5, nullptr, $6}); }
   | CREATE COLLATION any_name definition                    { $$ = arena.make(@$, astql::DefineStatement::kind, astql::DefineStatement::Collation, {$3, nullptr, $4}); }
   | CREATE COLLATION any_name FROM any_name                 { $$ = arena.make(@$, astql::DefineStatement::kind, astql::DefineStatement::CollationCopy, {$3, nullptr, $5}); }
   ;

old_aggr_definition:
     '(' old_aggr_list ')' { $$ = $2; }
   ;

old_aggr_list:
     old_aggr_elem                   { $$ = arena.list($1); }
   | old_aggr_list ',' old_aggr_elem { $$ = arena.append($1, $3); }
   ;

old_aggr_elem:
     identifier '=' def_arg { $$ = arena.make(@$, astql::Definition::kind, 0, {$1, nullptr, $3}); }
   ;

opt_enum_val_list:
     enum_val_list
   | %empty        { $$ = nullptr; }
   ;

enum_val_list:
     Sconst                   { $$ = arena.list($1); }
   | enum_val_list ',' Sconst { $$ = arena.append($1, $3); }
   ;

DeleteStmt:
     opt_with_clause DELETE FROM relation_expr_opt_alias using_clause where_or_current_clause returning_clause { $$ = arena.make(@$, astql::DeleteStatement::kind, 0, {$1, $4, $5, $6, $7}); }
   ;

using_clause:
     USING from_list { $$ = $2; }
   | %empty          { $$ = nullptr; }
   ;

InsertStmt:
     opt_with_clause INSERT opt_bulk INTO qualified_name insert_rest returning_clause { $$ = arena.make(@$, astql::InsertStatement::kind, 0, {$1, $3, $5, $6, $7}); }
   ;

opt_bulk:
     BULK   { $$ = arena.flag(@$, true); }
   | %empty { $$ = nullptr; }
   ;

insert_rest:
     SelectStmt                            { $$ = arena.make(@$, astql::InsertValues::kind, 0, {$1, nullptr}); }
   | '(' insert_column_list ')' SelectStmt { $$ = arena.make(@$, astql::InsertValues::kind, 0, {$4, $2}); }
   | DEFAULT VALUES                        { $$ = arena.make(@$, astql::InsertValues::kind, 0, {nullptr, nullptr}); }
   ;

insert_column_list:
     insert_column_item                        { $$ = arena.list($1); }
   | insert_column_list ',' insert_column_item { $$ = arena.append($1, $3); }
   ;

insert_column_item:
     ColId opt_indirection { $$ = arena.make(@$, astql::Target::kind, 0, {nullptr, $1, $2}); }
   ;

returning_clause:
     RETURNING target_list { $$ = $2; }
   | %empty                { $$ = nullptr; }
   ;

DropDbStmt:
     DROP opt_db_locality DATABASE database_name           { $$ = arena.make(@$, astql::DropDatabase::kind, astql::DropDatabase::Normal, {$2, $4}); }
   | DROP opt_db_locality DATABASE IF EXISTS database_name { $$ = arena.make(@$, astql::DropDatabase::kind, astql::DropDatabase::IfExists, {$2, $6}); }
   ;

DropFuncStmt:
     DROP FUNCTION func_name func_args opt_drop_behavior           { $$ = arena.make(@$, astql::DropFunction::kind, astql::DropFunction::Normal, {$3, $4, $5}); }
   | DROP FUNCTION IF EXISTS func_name func_args opt_drop_behavior { $$ = arena.make(@$, astql::DropFunction::kind, astql::DropFunction::IfExists, {$5, $6, $7}); }
   | DROP FUNCTION function_name_only opt_drop_behavior            { $$ = arena.make(@$, astql::DropFunction::kind, astql::DropFunction::Normal, {$3, nullptr, $4}); }
   | DROP FUNCTION IF EXISTS function_name_only opt_drop_behavior  { $$ = arena.make(@$, astql::DropFunction::kind, astql::DropFunction::IfExists, {$5, nullptr, $6}); }
   ;

/* A function named without its argument types, as DROP FUNCTION allows for a name of one function. */
function_name_only:
     ColId             { $$ = arena.make(@$, astql::FunctionName::kind, 0, {$1, nullptr}); }
   | ColId indirection { $$ = arena.make(@$, astql::FunctionName::kind, 0, {$1, $2}); }
   ;

DropRoleStmt:
     DROP ROLE qualified_name_list           { $$ = arena.make(@$, astql::DropRole::kind, astql::DropRole::Normal, {$3}); }
   | DROP ROLE IF EXISTS qualified_name_list { $$ = arena.make(@$, astql::DropRole::kind, astql::DropRole::IfExists, {$5}); }
   ;

DropUserStmt:
     DROP USER qualified_name_list           { $$ = arena.make(@$, astql::DropRole::kind, astql::DropRole::Normal, {$3}); }
   | DROP USER IF EXISTS qualified_name_list { $$ = arena.make(@$, astql::DropRole::kind, astql::DropRole::IfExists, {$5}); }
   ;

DropGroupStmt:
     DROP GROUP qualified_name_list           { $$ = arena.make(@$, astql::DropRole::kind, astql::DropRole::Normal, {$3}); }
   | DROP GROUP IF EXISTS qualified_name_list { $$ = arena.make(@$, astql::DropRole::kind, astql::DropRole::IfExists, {$5}); }
   ;

DropStmt:
     DROP drop_type IF EXISTS any_name_list opt_drop_behavior          { $$ = arena.make(@$, astql::Drop::kind, astql::Drop::IfExists, {$2, $5, $6}); }
   | DROP drop_type any_name_list opt_drop_behavior                    { $$ = arena.make(@$, astql::Drop::kind, astql::Drop::Normal, {$2, $3, $4}); }
   | DROP INDEX CONCURRENTLY any_name_list opt_drop_behavior           { $$ = arena.make(@$, astql::Drop::kind, astql::Drop::IndexConcurrently, {nullptr, $4, $5}); }
   | DROP INDEX CONCURRENTLY IF EXISTS any_name_list opt_drop_behavior { $$ = arena.make(@$, astql::Drop::kind, astql::Drop::IndexConcurrentlyIfExists, {nullptr, $6, $7}); }
   ;

drop_type:
     TABLE             { $$ = arena.make(@$, astql::DropType::kind, astql::DropType::Table, {}); }
   | EXTERNAL STREAM   { $$ = arena.make(@$, astql::DropType::kind, astql::DropType::ExternalStream, {}); }
   | EXTERNAL TABLE    { $$ = arena.make(@$, astql::DropType::kind, astql::DropType::ExternalTable, {}); }
   | SEQUENCE          { $$ = arena.make(@$, astql::DropType::kind, astql::DropType::Sequence, {}); }
   | CONTINUOUS VIEW   { $$ = arena.make(@$, astql::DropType::kind, astql::DropType::ContinuousView, {}); }
   | VIEW              { $$ = arena.make(@$, astql::DropType::kind, astql::DropType::View, {}); }
   | MATERIALIZED VIEW { $$ = arena.make(@$, astql::DropType::kind, astql::DropType::MaterializedView, {}); }
   | INDEX             { $$ = arena.make(@$, astql::DropType::kind, astql::DropType::Index, {}); }
   | FOREIGN TABLE     { $$ = arena.make(@$, astql::DropType::kind, astql::DropType::ForeignTable, {}); }
   | EVENT TRIGGER     { $$ = arena.make(@$, astql::DropType::kind, astql::DropType::EventTrigger, {}); }
   | TYPE              { $$ = arena.make(@$, astql::DropType::kind, astql::DropType::Type, {}); }
   | DOMAIN            { $$ = arena.make(@$, astql::DropType::kind, astql::DropType::Domain, {}); }
   | COLLATION         { $$ = arena.make(@$, astql::DropType::kind, astql::DropType::Collation, {}); }
   | CONVERSION        { $$ = arena.make(@$, astql::DropType::kind, astql::DropType::Conversion, {}); }
   | SCHEMA            { $$ = arena.make(@$, astql::DropType::kind, astql::DropType::Schema, {}); }
   | EXTENSION         { $$ = arena.make(@$, astql::DropType::kind, astql::DropType::Extension, {}); }
   ;

opt_drop_behavior:
     CASCADE  { $$ = arena.make(@$, astql::DropBehavior::kind, astql::DropBehavior::Cascade, {}); }
   | RESTRICT { $$ = arena.make(@$, astql::DropBehavior::kind, astql::DropBehavior::Restrict, {}); }
   | %empty   { $$ = nullptr; }
   ;

any_name_list:
     any_name                   { $$ = arena.list($1); }
   | any_name_list ',' any_name { $$ = arena.append($1, $3); }
   ;

any_name:
     ColId       { $$ = arena.list($1); }
   | ColId attrs { $$ = arena.make(@$, astql::ListEntry::kind, 0, {$1, $2, nullptr}); }
   ;

attrs:
     '.' attr_name       { $$ = arena.list($2); }
   | attrs '.' attr_name { $$ = arena.append($1, $3); }
   ;

DeclareCursorStmt:
     DECLARE cursor_name cursor_options CURSOR opt_hold FOR SelectStmt { $$ = arena.make(@$, astql::DeclareCursor::kind, 0, {$2, $3, $5, $7}); }
   ;

cursor_options:
     %empty                       { $$ = nullptr; }
   | cursor_options cursor_option { $$ = arena.append($1, $2); }
   ;

cursor_option:
     NO SCROLL   { $$ = arena.make(@$, astql::CursorOption::kind, astql::CursorOption::NoScroll, {}); }
   | SCROLL      { $$ = arena.make(@$, astql::CursorOption::kind, astql::CursorOption::Scroll, {}); }
   | BINARY      { $$ = arena.make(@$, astql::CursorOption::kind, astql::CursorOption::Binary, {}); }
   | INSENSITIVE { $$ = arena.make(@$, astql::CursorOption::kind, astql::CursorOption::Insensitive, {}); }
   ;

opt_hold:
     %empty       { $$ = nullptr; }
   | WITH HOLD    { $$ = arena.make(@$, astql::CursorHoldOption::kind, astql::CursorHoldOption::WithHold, {}); }
   | WITHOUT HOLD { $$ = arena.make(@$, astql::CursorHoldOption::kind, astql::CursorHoldOption::WithoutHold, {}); }
   ;

FetchStmt:
     FETCH fetch_args opt_from_in cursor_name { $$ = arena.make(@$, astql::Fetch::kind, astql::Fetch::Normal, {$2, $4}); }
   | FETCH cursor_name                        { $$ = arena.make(@$, astql::Fetch::kind, astql::Fetch::Normal, {nullptr, $2}); }
   | MOVE fetch_args opt_from_in cursor_name  { $$ = arena.make(@$, astql::Fetch::kind, astql::Fetch::Move, {$2, $4}); }
   | MOVE cursor_name                         { $$ = arena.make(@$, astql::Fetch::kind, astql::Fetch::Move, {nullptr, $2}); }
   ;

fetch_args:
     NEXT                  { $$ = arena.make(@$, astql::FetchDirection::kind, astql::FetchDirection::Next, {nullptr}); }
   | PRIOR                 { $$ = arena.make(@$, astql::FetchDirection::kind, astql::FetchDirection::Prior, {nullptr}); }
   | FIRST                 { $$ = arena.make(@$, astql::FetchDirection::kind, astql::FetchDirection::First, {nullptr}); }
   | LAST                  { $$ = arena.make(@$, astql::FetchDirection::kind, astql::FetchDirection::Last, {nullptr}); }
   | ABSOLUTE SignedIconst { $$ = arena.make(@$, astql::FetchDirection::kind, astql::FetchDirection::Absolute, {$2}); }
   | RELATIVE SignedIconst { $$ = arena.make(@$, astql::FetchDirection::kind, astql::FetchDirection::Relative, {$2}); }
   | SignedIconst          { $$ = arena.make(@$, astql::FetchDirection::kind, astql::FetchDirection::Count, {$1}); }
   | ALL                   { $$ = arena.make(@$, astql::FetchDirection::kind, astql::FetchDirection::All, {nullptr}); }
   | FORWARD               { $$ = arena.make(@$, astql::FetchDirection::kind, astql::FetchDirection::Forward, {nullptr}); }
   | FORWARD SignedIconst  { $$ = arena.make(@$, astql::FetchDirection::kind, astql::FetchDirection::ForwardCount, {$2}); }
   | FORWARD ALL           { $$ = arena.make(@$, astql::FetchDirection::kind, astql::FetchDirection::ForwardAll, {nullptr}); }
   | BACKWARD              { $$ = arena.make(@$, astql::FetchDirection::kind, astql::FetchDirection::Backward, {nullptr}); }
   | BACKWARD SignedIconst { $$ = arena.make(@$, astql::FetchDirection::kind, astql::FetchDirection::BackwardCount, {$2}); }
   | BACKWARD ALL          { $$ = arena.make(@$, astql::FetchDirection::kind, astql::FetchDirection::BackwardAll, {nullptr}); }
   ;

opt_from_in:
     FROM
   | IN
   | %empty
   ;

ClosePortalStmt:
     CLOSE cursor_name { $$ = arena.make(@$, astql::CloseCursor::kind, 0, {$2}); }
   | CLOSE ALL         { $$ = arena.make(@$, astql::CloseCursor::kind, 0, {nullptr}); }
   ;

CloseExternalStreamStmt:
     CLOSE EXTERNAL STREAM qualified_name           { $$ = arena.make(@$, astql::CloseExternalStream::kind, astql::CloseExternalStream::Normal, {$4}); }
   | CLOSE EXTERNAL STREAM IF EXISTS qualified_name { $$ = arena.make(@$, astql::CloseExternalStream::kind, astql::CloseExternalStream::IfExists, {$6}); }
   ;

ViewStmt:
     CREATE OptTemp opt_continuous VIEW qualified_name opt_column_list opt_reloptions AS SelectStmt opt_check_option                         { $$ = arena.make(@$, astql::CreateView::kind, 0, {$5, $2, $3, $6, $7, $9, $10, nullptr, nullptr}); }
   | CREATE OR REPLACE OptTemp opt_continuous VIEW qualified_name opt_column_list opt_reloptions AS SelectStmt opt_check_option              { $$ = arena.make(@$, astql::CreateView::kind, 0, {$7, $4, $5, $8, $9, $11, $12, $3, nullptr}); }
   | CREATE OptTemp RECURSIVE opt_continuous VIEW qualified_name '(' columnList ')' opt_reloptions AS SelectStmt opt_check_option            { $$ = arena.make(@$, astql::CreateView::kind, 0, {$6, $2, $4, $8, $10, $12, $13, nullptr, $3}); }
   | CREATE OR REPLACE OptTemp RECURSIVE opt_continuous VIEW qualified_name '(' columnList ')' opt_reloptions AS SelectStmt opt_check_option { $$ = arena.make(@$, astql::CreateView::kind, 0, {$8, $4, $6, $10, $12, $14, $15, $3, $5}); }
   ;

opt_continuous:
     CONTINUOUS { $$ = arena.flag(@$, true); }
   | %empty     { $$ = nullptr; }
   ;

opt_check_option:
     WITH CHECK OPTION          { $$ = arena.make(@$, astql::CreateViewCheck::kind, astql::CreateViewCheck::Cascade, {}); }
   | WITH CASCADED CHECK OPTION { $$ = arena.make(@$, astql::CreateViewCheck::kind, astql::CreateViewCheck::Cascade, {}); }
   | WITH LOCAL CHECK OPTION    { $$ = arena.make(@$, astql::CreateViewCheck::kind, astql::CreateViewCheck::Local, {}); }
   | %empty                     { $$ = nullptr; }
   ;

TruncateStmt:
     TRUNCATE opt_table relation_expr_list opt_restart_seqs opt_drop_behavior { $$ = arena.make(@$, astql::TruncateStatement::kind, 0, {$3, $4, $5}); }
   ;

opt_restart_seqs:
     CONTINUE IDENTITY { $$ = nullptr; }
   | RESTART IDENTITY  { $$ = arena.flag(@$, true); }
   | %empty            { $$ = nullptr; }
   ;

opt_table:
     TABLE  { $$ = nullptr; }
   | %empty { $$ = nullptr; }
   ;

AnalyzeStmt:
     analyze opt_verbose                              { $$ = arena.make(@$, astql::Analyze::kind, 0, {$2, nullptr, nullptr}); }
   | analyze opt_verbose qualified_name opt_name_list { $$ = arena.make(@$, astql::Analyze::kind, 0, {$2, $3, $4}); }
   ;

opt_verbose:
     VERBOSE { $$ = arena.flag(@$, true); }
   | %empty  { $$ = nullptr; }
   ;

analyze:
     ANALYZE
   | ANALYSE
   ;

opt_name_list:
     '(' name_list ')' { $$ = $2; }
   | %empty            { $$ = nullptr; }
   ;

PrepareStmt:
     PREPARE name prep_type_clause AS PreparableStmt { $$ = arena.make(@$, astql::Prepare::kind, 0, {$2, $3, $5}); }
   ;

prep_type_clause:
     '(' type_list ')' { $$ = $2; }
   | %empty            { $$ = nullptr; }
   ;

PreparableStmt:
     SelectStmt
   | InsertStmt
   | UpdateStmt
   | DeleteStmt
   ;

ExecuteStmt:
     EXECUTE name execute_param_clause { $$ = arena.make(@$, astql::Execute::kind, 0, {$2, $3}); }
   ;

execute_param_clause:
     '(' expr_list ')' { $$ = $2; }
   | %empty            { $$ = nullptr; }
   ;

CallStmt:
     CALL name '(' call_param_clause ')' { $$ = arena.make(@$, astql::Call::kind, 0, {$2, $4}); }
   ;

call_param_clause:
     expr_list
   | %empty    { $$ = nullptr; }
   ;

DeallocateStmt:
     DEALLOCATE name         { $$ = arena.make(@$, astql::Deallocate::kind, 0, {$2}); }
   | DEALLOCATE PREPARE name { $$ = arena.make(@$, astql::Deallocate::kind, 0, {$3}); }
   | DEALLOCATE ALL          { $$ = arena.make(@$, astql::Deallocate::kind, 0, {nullptr}); }
   | DEALLOCATE PREPARE ALL  { $$ = arena.make(@$, astql::Deallocate::kind, 0, {nullptr}); }
   ;

ExplainStmt:
     EXPLAIN ExplainableStmt                             { $$ = arena.make(@$, astql::Explain::kind, astql::Explain::Normal, {$2, nullptr}); }
   | EXPLAIN analyze ExplainableStmt                     { $$ = arena.make(@$, astql::Explain::kind, astql::Explain::Analyze, {$3, nullptr}); }
   | EXPLAIN analyze VERBOSE ExplainableStmt             { $$ = arena.make(@$, astql::Explain::kind, astql::Explain::AnalyzeVerbose, {$4, nullptr}); }
   | EXPLAIN VERBOSE ExplainableStmt                     { $$ = arena.make(@$, astql::Explain::kind, astql::Explain::Verbose, {$3, nullptr}); }
   | EXPLAIN '(' explain_option_list ')' ExplainableStmt { $$ = arena.make(@$, astql::Explain::kind, astql::Explain::Options, {$5, $3}); }
   ;

ExplainableStmt:
     SelectStmt
   | InsertStmt
   | UpdateStmt
   | DeleteStmt
   | TruncateStmt
   | CopyStmt
   | ExecuteStmt
   ;

explain_option_list:
     explain_option_elem                         { $$ = arena.list($1); }
   | explain_option_list ',' explain_option_elem { $$ = arena.append($1, $3); }
   ;

explain_option_elem:
     explain_option_name explain_option_arg { $$ = arena.make(@$, astql::GenericOption::kind, 0, {$1, $2}); }
   ;

explain_option_name:
     NonReservedWord
   | analyze
   ;

explain_option_arg:
     opt_boolean_or_string
   | NumericOnly
   | %empty                { $$ = nullptr; }
   ;

GrantStmt:
     GRANT privileges ON privilege_target TO grantee_list opt_grant_grant_option { $$ = arena.make(@$, astql::GrantRevoke::kind, astql::GrantRevoke::Grant, {$2, $4, $6, $7}); }
   ;

RevokeStmt:
     REVOKE privileges ON privilege_target FROM grantee_list opt_drop_behavior                  { $$ = arena.make(@$, astql::GrantRevoke::kind, astql::GrantRevoke::Revoke, {$2, $4, $6, $7}); }
   | REVOKE GRANT OPTION FOR privileges ON privilege_target FROM grantee_list opt_drop_behavior { $$ = arena.make(@$, astql::GrantRevoke::kind, astql::GrantRevoke::RevokeGrant, {$5, $7, $9, $10}); }
   ;

privileges:
     privilege_list
   | ALL                               { $$ = arena.make(@$, astql::GrantAccessPrivilege::kind, astql::GrantAccessPrivilege::All, {nullptr, nullptr}); }
   | ALL PRIVILEGES                    { $$ = arena.make(@$, astql::GrantAccessPrivilege::kind, astql::GrantAccessPrivilege::All, {nullptr, nullptr}); }
   | ALL '(' columnList ')'            { $$ = arena.make(@$, astql::GrantAccessPrivilege::kind, astql::GrantAccessPrivilege::All, {nullptr, $3}); }
   | ALL PRIVILEGES '(' columnList ')' { $$ = arena.make(@$, astql::GrantAccessPrivilege::kind, astql::GrantAccessPrivilege::All, {nullptr, $4}); }
   ;

privilege_list:
     privilege                    { $$ = arena.list($1); }
   | privilege_list ',' privilege { $$ = arena.append($1, $3); }
   ;

privilege:
     SELECT opt_column_list         { $$ = arena.make(@$, astql::GrantAccessPrivilege::kind, astql::GrantAccessPrivilege::Select, {nullptr, $2}); }
   | REFERENCES opt_column_list     { $$ = arena.make(@$, astql::GrantAccessPrivilege::kind, astql::GrantAccessPrivilege::References, {nullptr, $2}); }
   | CREATE opt_column_list         { $$ = arena.make(@$, astql::GrantAccessPrivilege::kind, astql::GrantAccessPrivilege::Create, {nullptr, $2}); }
   | qualified_name opt_column_list { $$ = arena.make(@$, astql::GrantAccessPrivilege::kind, astql::GrantAccessPrivilege::Generic, {$1, $2}); }
   ;

privilege_target:
     qualified_name_list                         { $$ = arena.make(@$, astql::GrantTarget::kind, astql::GrantTarget::Relation, {$1}); }
   | TABLE qualified_name_list                   { $$ = arena.make(@$, astql::GrantTarget::kind, astql::GrantTarget::Relation, {$2}); }
   | SEQUENCE qualified_name_list                { $$ = arena.make(@$, astql::GrantTarget::kind, astql::GrantTarget::Sequence, {$2}); }
   | FOREIGN DATA WRAPPER name_list              { $$ = arena.make(@$, astql::GrantTarget::kind, astql::GrantTarget::FDW, {$4}); }
   | FOREIGN SERVER name_list                    { $$ = arena.make(@$, astql::GrantTarget::kind, astql::GrantTarget::ForeignServer, {$3}); }
   | FUNCTION function_with_argtypes_list        { $$ = arena.make(@$, astql::GrantTarget::kind, astql::GrantTarget::Function, {$2}); }
   | DATABASE name_list                          { $$ = arena.make(@$, astql::GrantTarget::kind, astql::GrantTarget::Database, {$2}); }
   | DOMAIN any_name_list                        { $$ = arena.make(@$, astql::GrantTarget::kind, astql::GrantTarget::Domain, {$2}); }
   | LANGUAGE name_list                          { $$ = arena.make(@$, astql::GrantTarget::kind, astql::GrantTarget::Language, {$2}); }
   | LARGE OBJECT NumericOnly_list               { $$ = arena.make(@$, astql::GrantTarget::kind, astql::GrantTarget::LargeObject, {$3}); }
   | SCHEMA qualified_name_list                  { $$ = arena.make(@$, astql::GrantTarget::kind, astql::GrantTarget::Schema, {$2}); }
   | TABLESPACE name_list                        { $$ = arena.make(@$, astql::GrantTarget::kind, astql::GrantTarget::Tablespace, {$2}); }
   | TYPE any_name_list                          { $$ = arena.make(@$, astql::GrantTarget::kind, astql::GrantTarget::Type, {$2}); }
   | ALL TABLES IN SCHEMA qualified_name_list    { $$ = arena.make(@$, astql::GrantTarget::kind, astql::GrantTarget::AllTablesInSchema, {$5}); }
   | ALL SEQUENCES IN SCHEMA qualified_name_list { $$ = arena.make(@$, astql::GrantTarget::kind, astql::GrantTarget::AllSequencesInSchema, {$5}); }
   | ALL FUNCTIONS IN SCHEMA qualified_name_list { $$ = arena.make(@$, astql::GrantTarget::kind, astql::GrantTarget::AllFunctionsInSchema, {$5}); }
   ;

grantee_list:
     grantee                  { $$ = arena.list($1); }
   | grantee_list ',' grantee { $$ = arena.append($1, $3); }
   ;

grantee:
     qualified_name
   | GROUP qualified_name { $$ = $2; }
   ;

opt_grant_grant_option:
     WITH GRANT OPTION { $$ = arena.flag(@$, true); }
   | %empty            { $$ = nullptr; }
   ;

function_with_argtypes_list:
     function_with_argtypes                                 { $$ = arena.list($1); }
   | function_with_argtypes_list ',' function_with_argtypes { $$ = arena.append($1, $3); }
   ;

GrantRoleStmt:
     GRANT privilege_list TO qualified_name_list opt_grant_admin_option opt_granted_by { $$ = arena.make(@$, astql::GrantRevokeRole::kind, astql::GrantRevokeRole::Grant, {$2, $4, $5, $6}); }
   ;

RevokeRoleStmt:
     REVOKE privilege_list FROM qualified_name_list opt_granted_by opt_drop_behavior                  { $$ = arena.make(@$, astql::GrantRevokeRole::kind, astql::GrantRevokeRole::Revoke, {$2, $4, $6, nullptr}); }
   | REVOKE ADMIN OPTION FOR privilege_list FROM qualified_name_list opt_granted_by opt_drop_behavior { $$ = arena.make(@$, astql::GrantRevokeRole::kind, astql::GrantRevokeRole::RevokeAdmin, {$5, $7, $9, nullptr}); }
   ;

opt_grant_admin_option:
     WITH ADMIN OPTION { $$ = arena.flag(@$, true); }
   | %empty            { $$ = nullptr; }
   ;

opt_granted_by:
     GRANTED BY qualified_name { $$ = $3; }
   | %empty                    { $$ = nullptr; }
   ;

SelectStmt:
     select_no_parens
   | select_with_parens
   ;

select_with_parens:
     '(' select_no_parens ')'   { $$ = $2; }
   | '(' select_with_parens ')' { $$ = $2; }
   ;

select_no_parens:
     simple_select
   | select_clause sort_clause                                                     { $$ = arena.make(@$, astql::SelectOptions::kind, 0, {nullptr, $1, $2, nullptr, nullptr}); }
   | select_clause opt_sort_clause for_locking_clause opt_select_limit             { $$ = arena.make(@$, astql::SelectOptions::kind, 0, {nullptr, $1, $2, $4, $3}); }
   | select_clause opt_sort_clause select_limit opt_for_locking_clause             { $$ = arena.make(@$, astql::SelectOptions::kind, 0, {nullptr, $1, $2, $3, $4}); }
   | with_clause select_clause                                                     { $$ = arena.make(@$, astql::SelectOptions::kind, 0, {$1, $2, nullptr, nullptr, nullptr}); }
   | with_clause select_clause sort_clause                                         { $$ = arena.make(@$, astql::SelectOptions::kind, 0, {$1, $2, $3, nullptr, nullptr}); }
   | with_clause select_clause opt_sort_clause for_locking_clause opt_select_limit { $$ = arena.make(@$, astql::SelectOptions::kind, 0, {$1, $2, $3, $5, $4}); }
   | with_clause select_clause opt_sort_clause select_limit opt_for_locking_clause { $$ = arena.make(@$, astql::SelectOptions::kind, 0, {$1, $2, $3, $4, $5}); }
   ;

select_clause:
     simple_select
   | select_with_parens
   ;

simple_select:
     SELECT opt_distinct opt_target_list into_clause from_clause where_clause group_clause having_clause window_clause { $$ = arena.make(@$, astql::Select::kind, 0, {$2, $3, $4, $5, $6, $7, $8, $9}); }
   | values_clause
   | TABLE relation_expr                                                                                               { $$ = arena.make(@$, astql::ExplicitTable::kind, 0, {$2}); }
   | select_clause UNION opt_all select_clause                                                                         { $$ = arena.make(@$, astql::SetOperation::kind, astql::SetOperation::Union, {$3, $1, $4}); }
   | select_clause INTERSECT opt_all select_clause                                                                     { $$ = arena.make(@$, astql::SetOperation::kind, astql::SetOperation::Intersect, {$3, $1, $4}); }
   | select_clause EXCEPT opt_all select_clause                                                                        { $$ = arena.make(@$, astql::SetOperation::kind, astql::SetOperation::Except, {$3, $1, $4}); }
   ;

opt_all:
     ALL      { $$ = arena.flag(@$, true); }
   | DISTINCT { $$ = nullptr; }
   | %empty   { $$ = nullptr; }
   ;

with_clause:
     WITH cte_list           { $$ = arena.make(@$, astql::WithClause::kind, astql::WithClause::Normal, {$2}); }
   | WITH_AHEAD cte_list     { $$ = arena.make(@$, astql::WithClause::kind, astql::WithClause::Normal, {$2}); }
   | WITH RECURSIVE cte_list { $$ = arena.make(@$, astql::WithClause::kind, astql::WithClause::Recursive, {$3}); }
   ;

cte_list:
     common_table_expr              { $$ = arena.list($1); }
   | cte_list ',' common_table_expr { $$ = arena.append($1, $3); }
   ;

common_table_expr:
     name opt_name_list AS '(' SelectStmt ')'  { $$ = arena.make(@$, astql::CommonTableExpr::kind, 0, {$1, $2, $5}); }
   | name opt_name_list AS '(' ExplainStmt ')' { $$ = arena.make(@$, astql::CommonTableExpr::kind, 0, {$1, $2, $5}); }
   ;

opt_with_clause:
     with_clause
   | %empty      { $$ = nullptr; }
   ;

into_clause:
     INTO OptTempTableName { $$ = $2; }
   | %empty                { $$ = nullptr; }
   ;

OptTempTableName:
     TEMPORARY opt_table qualified_name        { $$ = arena.make(@$, astql::Persistency::kind, astql::Persistency::Temp, {$3}); }
   | TEMP opt_table qualified_name             { $$ = arena.make(@$, astql::Persistency::kind, astql::Persistency::Temp, {$3}); }
   | LOCAL TEMPORARY opt_table qualified_name  { $$ = arena.make(@$, astql::Persistency::kind, astql::Persistency::Temp, {$4}); }
   | LOCAL TEMP opt_table qualified_name       { $$ = arena.make(@$, astql::Persistency::kind, astql::Persistency::Temp, {$4}); }
   | GLOBAL TEMPORARY opt_table qualified_name { $$ = arena.make(@$, astql::Persistency::kind, astql::Persistency::GlobalTemp, {$4}); }
   | GLOBAL TEMP opt_table qualified_name      { $$ = arena.make(@$, astql::Persistency::kind, astql::Persistency::GlobalTemp, {$4}); }
   | UNLOGGED opt_table qualified_name         { $$ = arena.make(@$, astql::Persistency::kind, astql::Persistency::Unlogged, {$3}); }
   | TABLE qualified_name                      { $$ = arena.make(@$, astql::Persistency::kind, astql::Persistency::Permanent, {$2}); }
   | qualified_name                            { $$ = arena.make(@$, astql::Persistency::kind, astql::Persistency::Permanent, {$1}); }
   ;

opt_distinct:
     DISTINCT                      { $$ = arena.make(@$, astql::Distinct::kind, 0, {nullptr}); }
   | DISTINCT ON '(' expr_list ')' { $$ = arena.make(@$, astql::Distinct::kind, 0, {$4}); }
   | ALL                           { $$ = nullptr; }
   | %empty                        { $$ = nullptr; }
   ;

opt_sort_clause:
     sort_clause
   | %empty      { $$ = nullptr; }
   ;

sort_clause:
     ORDER BY sortby_list { $$ = $3; }
   ;

sortby_list:
     sortby                 { $$ = arena.list($1); }
   | sortby_list ',' sortby { $$ = arena.append($1, $3); }
   ;

sortby:
     a_expr opt_asc_desc opt_nulls_order { $$ = arena.make(@$, astql::SortBy::kind, 0, {$1, $2, $3}); }
   ;

group_clause:
     GROUP BY expr_list { $$ = $3; }
   | %empty             { $$ = nullptr; }
   ;

having_clause:
     HAVING a_expr { $$ = $2; }
   | %empty        { $$ = nullptr; }
   ;

select_limit:
     limit_clause offset_clause { $$ = arena.make(@$, astql::Limit::kind, 0, {$1, $2}); }
   | offset_clause limit_clause { $$ = arena.make(@$, astql::Limit::kind, 0, {$2, $1}); }
   | limit_clause               { $$ = arena.make(@$, astql::Limit::kind, 0, {$1, nullptr}); }
   | offset_clause              { $$ = arena.make(@$, astql::Limit::kind, 0, {nullptr, $1}); }
   ;

opt_select_limit:
     select_limit
   | %empty       { $$ = nullptr; }
   ;

limit_clause:
     LIMIT select_limit_value                                          { $$ = $2; }
   | FETCH first_or_next opt_select_fetch_first_value row_or_rows ONLY { $$ = $3; }
   ;

offset_clause:
     OFFSET select_offset_value              { $$ = $2; }
   | OFFSET select_offset_value2 row_or_rows { $$ = $2; }
   ;

select_limit_value:
     a_expr
   | ALL    { $$ = arena.make(@$, astql::Literal::kind, astql::Literal::Null, {nullptr, nullptr, nullptr, nullptr}); }
   ;

select_offset_value:
     a_expr
   ;

opt_select_fetch_first_value:
     SignedIconst   { $$ = arena.make(@$, astql::Literal::kind, astql::Literal::SignedIconst, {nullptr, nullptr, nullptr, $1}); }
   | '(' a_expr ')' { $$ = $2; }
   | %empty         { $$ = arena.oneRowCount(@$); }
   ;

select_offset_value2:
     c_expr
   ;

row_or_rows:
     ROW
   | ROWS
   ;

first_or_next:
     FIRST
   | NEXT
   ;

for_locking_clause:
     for_locking_items
   | FOR READ ONLY     { $$ = nullptr; }
   ;

opt_for_locking_clause:
     for_locking_clause
   | %empty             { $$ = nullptr; }
   ;

for_locking_items:
     for_locking_item                   { $$ = arena.list($1); }
   | for_locking_items for_locking_item { $$ = arena.append($1, $2); }
   ;

for_locking_item:
     for_locking_strength locked_rels_list opt_nowait { $$ = arena.make(@$, astql::LockingClause::kind, 0, {$1, $2, $3}); }
   ;

for_locking_strength:
     FOR UPDATE        { $$ = arena.make(@$, astql::LockingStrength::kind, astql::LockingStrength::ForUpdate, {}); }
   | FOR NO KEY UPDATE { $$ = arena.make(@$, astql::LockingStrength::kind, astql::LockingStrength::ForNoKeyUpdate, {}); }
   | FOR SHARE         { $$ = arena.make(@$, astql::LockingStrength::kind, astql::LockingStrength::ForShare, {}); }
   | FOR KEY SHARE     { $$ = arena.make(@$, astql::LockingStrength::kind, astql::LockingStrength::ForKeyShare, {}); }
   ;

locked_rels_list:
     OF qualified_name_list { $$ = $2; }
   | %empty                 { $$ = nullptr; }
   ;

opt_nowait:
     NOWAIT { $$ = arena.flag(@$, true); }
   | %empty { $$ = nullptr; }
   ;

values_clause:
     VALUES ctext_row            { $$ = arena.make(@$, astql::Values::kind, 0, {$2, nullptr, nullptr}); }
   | values_clause ',' ctext_row { $$ = arena.appendValues($1, $3, @$); }
   ;

ctext_row:
     '(' ctext_expr_list ')' { $$ = $2; }
   ;

ctext_expr_list:
     ctext_expr                     { $$ = arena.list($1); }
   | ctext_expr_list ',' ctext_expr { $$ = arena.append($1, $3); }
   ;

ctext_expr:
     a_expr
   | DEFAULT { $$ = arena.make(@$, astql::SetToDefault::kind, 0, {}); }
   ;

opt_procedural:
     PROCEDURAL { $$ = nullptr; }
   | %empty     { $$ = nullptr; }
   ;

from_clause:
     FROM from_list { $$ = $2; }
   | %empty         { $$ = nullptr; }
   ;

from_list:
     table_ref               { $$ = arena.list($1); }
   | from_list ',' table_ref { $$ = arena.append($1, $3); }
   ;

table_ref:
     relation_expr opt_alias_clause                    { $$ = arena.make(@$, astql::TableRef::kind, astql::TableRef::Normal, {$1, $2, nullptr}); }
   | relation_expr opt_alias_clause tablesample_clause { $$ = arena.make(@$, astql::TableRef::kind, astql::TableRef::TableSample, {$1, $2, $3}); }
   | stream_expr opt_alias_clause                      { $$ = arena.make(@$, astql::TableRef::kind, astql::TableRef::Stream, {$1, $2, nullptr}); }
   | func_table func_alias_clause                      { $$ = arena.make(@$, astql::TableRef::kind, astql::TableRef::Function, {$1, $2, nullptr}); }
   | LATERAL func_table func_alias_clause              { $$ = arena.make(@$, astql::TableRef::kind, astql::TableRef::LateralFunction, {$2, $3, nullptr}); }
   | select_with_parens opt_alias_clause               { $$ = arena.make(@$, astql::TableRef::kind, astql::TableRef::SubQuery, {$1, $2, nullptr}); }
   | LATERAL select_with_parens opt_alias_clause       { $$ = arena.make(@$, astql::TableRef::kind, astql::TableRef::LateralSubQuery, {$2, $3, nullptr}); }
   | joined_table                                      { $$ = arena.make(@$, astql::TableRef::kind, astql::TableRef::SubQuery, {$1, nullptr, nullptr}); }
   | '(' joined_table ')' alias_clause                 { $$ = arena.make(@$, astql::TableRef::kind, astql::TableRef::SubQuery, {$2, $4, nullptr}); }
   | file_table opt_alias_clause                       { $$ = arena.make(@$, astql::TableRef::kind, astql::TableRef::File, {$1, $2, nullptr}); }
   ;

relation_expr:
     qualified_name
   | qualified_name '*'          { $$ = $1; }
   | ONLY qualified_name         { $$ = $2; }
   | ONLY '(' qualified_name ')' { $$ = $3; }
   ;

relation_expr_list:
     relation_expr                        { $$ = arena.list($1); }
   | relation_expr_list ',' relation_expr { $$ = arena.append($1, $3); }
   ;

relation_expr_opt_alias:
     relation_expr %prec UMINUS { $$ = arena.make(@$, astql::RelationAlias::kind, 0, {$1, nullptr}); }
   | relation_expr ColId        { $$ = arena.make(@$, astql::RelationAlias::kind, 0, {$1, $2}); }
   | relation_expr AS ColId     { $$ = arena.make(@$, astql::RelationAlias::kind, 0, {$1, $3}); }
   ;

stream_expr:
     EXTERNAL STREAM qualified_name opt_with_cardinality_hint { $$ = arena.make(@$, astql::ExternalStream::kind, 0, {$3, $4}); }
   ;

opt_with_cardinality_hint:
     '(' WITH '(' CARDINALITY cardinality_hint ')' ')' { $$ = $5; }
   | %empty                                            { $$ = nullptr; }
   ;

cardinality_hint:
     NumericOnly
   ;

file_table:
     from_file_name                                          { $$ = arena.make(@$, astql::FileTable::kind, 0, {$1, nullptr, nullptr}); }
   | from_file_name '(' opt_schema opt_with copy_options ')' { $$ = arena.make(@$, astql::FileTable::kind, 0, {$1, $3, $5}); }
   ;

from_file_name:
     Sconst
   ;

opt_schema:
     SCHEMA opt_like qualified_name { $$ = $3; }
   | SCHEMA '(' columnDef_list ')'  { $$ = $3; }
   | %empty                         { $$ = nullptr; }
   ;

opt_like:
     LIKE
   | %empty { $$ = nullptr; }
   ;

columnDef_list:
     columnDef                    { $$ = arena.list($1); }
   | columnDef_list ',' columnDef { $$ = arena.append($1, $3); }
   ;

joined_table:
     '(' joined_table ')'                         { $$ = $2; }
   | table_ref CROSS JOIN table_ref               { $$ = arena.make(@$, astql::Join::kind, astql::Join::Inner, {$1, $4, nullptr, nullptr}); }
   | table_ref join_type JOIN table_ref join_qual { $$ = arena.make(@$, astql::Join::kind, astql::Join::Other, {$1, $4, $5, $2}); }
   | table_ref JOIN table_ref join_qual           { $$ = arena.make(@$, astql::Join::kind, astql::Join::Inner, {$1, $3, $4, nullptr}); }
   | table_ref NATURAL join_type JOIN table_ref   { $$ = arena.make(@$, astql::Join::kind, astql::Join::Natural, {$1, $5, nullptr, $3}); }
   | table_ref NATURAL JOIN table_ref             { $$ = arena.make(@$, astql::Join::kind, astql::Join::Natural, {$1, $4, nullptr, nullptr}); }
   ;

join_type:
     FULL join_outer  { $$ = arena.make(@$, astql::JoinType::kind, astql::JoinType::FullOuter, {}); }
   | LEFT join_outer  { $$ = arena.make(@$, astql::JoinType::kind, astql::JoinType::LeftOuter, {}); }
   | RIGHT join_outer { $$ = arena.make(@$, astql::JoinType::kind, astql::JoinType::RightOuter, {}); }
   | INNER            { $$ = arena.make(@$, astql::JoinType::kind, astql::JoinType::Inner, {}); }
   ;

join_outer:
     OUTER
   | %empty
   ;

join_qual:
     USING '(' name_list ')' { $$ = $3; }
   | ON a_expr               { $$ = $2; }
   ;

alias_clause:
     AS ColId '(' name_list ')' { $$ = arena.make(@$, astql::Alias::kind, 0, {$2, $4}); }
   | AS ColId                   { $$ = arena.make(@$, astql::Alias::kind, 0, {$2, nullptr}); }
   | ColId '(' name_list ')'    { $$ = arena.make(@$, astql::Alias::kind, 0, {$1, $3}); }
   | ColId                      { $$ = arena.make(@$, astql::Alias::kind, 0, {$1, nullptr}); }
   ;

opt_alias_clause:
     alias_clause
   | %empty       { $$ = nullptr; }
   ;

func_alias_clause:
     alias_clause                          { $$ = arena.make(@$, astql::FunctionAlias::kind, 0, {$1, nullptr}); }
   | AS '(' TableFuncElementList ')'       { $$ = arena.make(@$, astql::FunctionAlias::kind, 0, {nullptr, $3}); }
   | AS ColId '(' TableFuncElementList ')' { $$ = arena.make(@$, astql::FunctionAlias::kind, 0, {$2, $4}); }
   | ColId '(' TableFuncElementList ')'    { $$ = arena.make(@$, astql::FunctionAlias::kind, 0, {$1, $3}); }
   | %empty                                { $$ = arena.make(@$, astql::FunctionAlias::kind, 0, {nullptr, nullptr}); }
   ;

tablesample_clause:
     TABLESAMPLE func_name '(' sample_size ')' opt_repeatable_clause { $$ = arena.make(@$, astql::TableSample::kind, 0, {$2, $4, $6}); }
   ;

sample_size:
     AexprConst                          { $$ = arena.make(@$, astql::SampleSize::kind, astql::SampleSize::Percent, {$1, nullptr}); }
   | AexprConst PERCENT opt_limit_clause { $$ = arena.make(@$, astql::SampleSize::kind, astql::SampleSize::Percent, {$1, $3}); }
   | AexprConst ROWS                     { $$ = arena.make(@$, astql::SampleSize::kind, astql::SampleSize::Rows, {$1, nullptr}); }
   ;

opt_repeatable_clause:
     REPEATABLE '(' AexprConst ')' { $$ = $3; }
   | %empty                        { $$ = nullptr; }
   ;

opt_limit_clause:
     BETWEEN AexprConst ROWS AND AexprConst ROWS { $$ = arena.make(@$, astql::SampleLimit::kind, 0, {$2, $5}); }
   | BETWEEN UNBOUNDED ROWS AND AexprConst ROWS  { $$ = arena.make(@$, astql::SampleLimit::kind, 0, {nullptr, $5}); }
   | BETWEEN AexprConst ROWS AND UNBOUNDED ROWS  { $$ = arena.make(@$, astql::SampleLimit::kind, 0, {$2, nullptr}); }
   | %empty                                      { $$ = nullptr; }
   ;

func_table:
     func_expr_windowless opt_ordinality            { $$ = arena.make(@$, astql::TableFunction::kind, astql::TableFunction::Normal, {$1, $2}); }
   | ROWS FROM '(' rowsfrom_list ')' opt_ordinality { $$ = arena.make(@$, astql::TableFunction::kind, astql::TableFunction::Multiple, {$4, $6}); }
   ;

rowsfrom_item:
     func_expr_windowless opt_col_def_list { $$ = arena.make(@$, astql::RowsFromItem::kind, 0, {$1, $2}); }
   ;

rowsfrom_list:
     rowsfrom_item                   { $$ = arena.list($1); }
   | rowsfrom_list ',' rowsfrom_item { $$ = arena.append($1, $3); }
   ;

opt_col_def_list:
     AS '(' TableFuncElementList ')' { $$ = $3; }
   | %empty                          { $$ = nullptr; }
   ;

opt_ordinality:
     WITH_AHEAD ORDINALITY { $$ = arena.flag(@$, true); }
   | %empty                { $$ = nullptr; }
   ;

OptTableFuncElementList:
     TableFuncElementList
   | %empty               { $$ = nullptr; }
   ;

TableFuncElementList:
     TableFuncElement                          { $$ = arena.list($1); }
   | TableFuncElementList ',' TableFuncElement { $$ = arena.append($1, $3); }
   ;

TableFuncElement:
     ColId Typename opt_collate_clause opt_not_null { $$ = arena.make(@$, astql::TableFuncColumnDef::kind, 0, {$1, $2, $3, $4}); }
   ;

opt_collate_clause:
     COLLATE any_name { $$ = arena.make(@$, astql::CollateClause::kind, 0, {$2}); }
   | %empty           { $$ = nullptr; }
   ;

opt_not_null:
     NOT NULL { $$ = arena.flag(@$, true); }
   | %empty   { $$ = nullptr; }
   ;

where_clause:
     WHERE a_expr { $$ = $2; }
   | %empty       { $$ = nullptr; }
   ;

where_or_current_clause:
     WHERE a_expr                 { $$ = $2; }
   | WHERE CURRENT OF cursor_name { $$ = arena.make(@$, astql::CurrentOf::kind, 0, {$4}); }
   | %empty                       { $$ = nullptr; }
   ;

cursor_name:
     name
   ;

TransactionStmt:
     ABORT opt_transaction                                { $$ = arena.make(@$, astql::Transaction::kind, astql::Transaction::Rollback, {nullptr}); }
   | BEGIN opt_transaction transaction_mode_list_or_empty { $$ = arena.make(@$, astql::Transaction::kind, astql::Transaction::Begin, {$3}); }
   | START TRANSACTION transaction_mode_list_or_empty     { $$ = arena.make(@$, astql::Transaction::kind, astql::Transaction::Start, {$3}); }
   | COMMIT opt_transaction                               { $$ = arena.make(@$, astql::Transaction::kind, astql::Transaction::Commit, {nullptr}); }
   | END opt_transaction                                  { $$ = arena.make(@$, astql::Transaction::kind, astql::Transaction::Commit, {nullptr}); }
   | ROLLBACK opt_transaction                             { $$ = arena.make(@$, astql::Transaction::kind, astql::Transaction::Rollback, {nullptr}); }
   | SAVEPOINT ColId                                      { $$ = arena.make(@$, astql::Transaction::kind, astql::Transaction::Savepoint, {$2}); }
   | RELEASE SAVEPOINT ColId                              { $$ = arena.make(@$, astql::Transaction::kind, astql::Transaction::Release, {$3}); }
   | RELEASE ColId                                        { $$ = arena.make(@$, astql::Transaction::kind, astql::Transaction::Release, {$2}); }
   | ROLLBACK opt_transaction TO SAVEPOINT ColId          { $$ = arena.make(@$, astql::Transaction::kind, astql::Transaction::RollbackTo, {$5}); }
   | ROLLBACK opt_transaction TO ColId                    { $$ = arena.make(@$, astql::Transaction::kind, astql::Transaction::RollbackTo, {$4}); }
   | PREPARE TRANSACTION Sconst                           { $$ = arena.make(@$, astql::Transaction::kind, astql::Transaction::Prepare, {$3}); }
   | COMMIT PREPARED Sconst                               { $$ = arena.make(@$, astql::Transaction::kind, astql::Transaction::CommitPrepared, {$3}); }
   | ROLLBACK PREPARED Sconst                             { $$ = arena.make(@$, astql::Transaction::kind, astql::Transaction::RollbackPrepared, {$3}); }
   ;

opt_transaction:
     WORK
   | TRANSACTION
   | %empty
   ;

transaction_mode_item:
     ISOLATION LEVEL iso_level { $$ = arena.make(@$, astql::TransactionMode::kind, astql::TransactionMode::IsolationLevel, {$3}); }
   | READ ONLY                 { $$ = arena.make(@$, astql::TransactionMode::kind, astql::TransactionMode::ReadOnly, {nullptr}); }
   | READ WRITE                { $$ = arena.make(@$, astql::TransactionMode::kind, astql::TransactionMode::ReadWrite, {nullptr}); }
   | DEFERRABLE                { $$ = arena.make(@$, astql::TransactionMode::kind, astql::TransactionMode::Deferrable, {nullptr}); }
   | NOT DEFERRABLE            { $$ = arena.make(@$, astql::TransactionMode::kind, astql::TransactionMode::NotDeferrable, {nullptr}); }
   ;

iso_level:
     READ UNCOMMITTED { $$ = arena.make(@$, astql::TransactionIsoLevel::kind, astql::TransactionIsoLevel::ReadUncommitted, {}); }
   | READ COMMITTED   { $$ = arena.make(@$, astql::TransactionIsoLevel::kind, astql::TransactionIsoLevel::ReadCommitted, {}); }
   | REPEATABLE READ  { $$ = arena.make(@$, astql::TransactionIsoLevel::kind, astql::TransactionIsoLevel::RepeatableRead, {}); }
   | SERIALIZABLE     { $$ = arena.make(@$, astql::TransactionIsoLevel::kind, astql::TransactionIsoLevel::Serializable, {}); }
   ;

transaction_mode_list:
     transaction_mode_item                           { $$ = arena.list($1); }
   | transaction_mode_list ',' transaction_mode_item { $$ = arena.append($1, $3); }
   | transaction_mode_list transaction_mode_item     { $$ = arena.append($1, $2); }
   ;

transaction_mode_list_or_empty:
     transaction_mode_list
   | %empty                { $$ = nullptr; }
   ;

UpdateStmt:
     opt_with_clause UPDATE relation_expr_opt_alias SET set_clause_list from_clause where_or_current_clause returning_clause { $$ = arena.make(@$, astql::UpdateStatement::kind, 0, {$1, $3, $5, $6, $7, $8}); }
   ;

set_clause_list:
     set_clause                     { $$ = arena.list($1); }
   | set_clause_list ',' set_clause { $$ = arena.append($1, $3); }
   ;

set_clause:
     single_set_clause
   | multiple_set_clause
   ;

single_set_clause:
     set_target '=' ctext_expr { $$ = arena.make(@$, astql::UpdateSet::kind, astql::UpdateSet::Single, {$1, $3}); }
   ;

multiple_set_clause:
     '(' set_target_list ')' '=' ctext_row          { $$ = arena.make(@$, astql::UpdateSet::kind, astql::UpdateSet::Multiple, {$2, $5}); }
   | '(' set_target_list ')' '=' ROW ctext_row      { $$ = arena.make(@$, astql::UpdateSet::kind, astql::UpdateSet::Multiple, {$2, $6}); }
   | '(' set_target_list ')' '=' select_with_parens { $$ = arena.make(@$, astql::UpdateSet::kind, astql::UpdateSet::MultipleSubquery, {$2, $5}); }
   ;

set_target:
     ColId opt_indirection { $$ = arena.make(@$, astql::Target::kind, 0, {nullptr, $1, $2}); }
   ;

set_target_list:
     set_target                     { $$ = arena.list($1); }
   | set_target_list ',' set_target { $$ = arena.append($1, $3); }
   ;

ValidateStmt:
     VALIDATE opt_db_locality DATABASE database_name { $$ = arena.make(@$, astql::ValidateDatabase::kind, 0, {$2, $4}); }
   ;

VariableSetStmt:
     SET set_rest         { $$ = arena.make(@$, astql::SetStatement::kind, astql::SetStatement::Normal, {$2}); }
   | SET LOCAL set_rest   { $$ = arena.make(@$, astql::SetStatement::kind, astql::SetStatement::Local, {$3}); }
   | SET SESSION set_rest { $$ = arena.make(@$, astql::SetStatement::kind, astql::SetStatement::Normal, {$3}); }
   ;

set_rest:
     TRANSACTION transaction_mode_list                            { $$ = arena.make(@$, astql::Set::kind, astql::Set::Transaction, {nullptr, $2}); }
   | SESSION CHARACTERISTICS AS TRANSACTION transaction_mode_list { $$ = arena.make(@$, astql::Set::kind, astql::Set::SessionCharacteristics, {nullptr, $5}); }
   | set_rest_more
   ;

generic_set:
     var_name TO var_list  { $$ = arena.make(@$, astql::Set::kind, astql::Set::Value, {$1, $3}); }
   | var_name '=' var_list { $$ = arena.make(@$, astql::Set::kind, astql::Set::Value, {$1, $3}); }
   | var_name TO DEFAULT   { $$ = arena.make(@$, astql::Set::kind, astql::Set::Default, {$1, nullptr}); }
   | var_name '=' DEFAULT  { $$ = arena.make(@$, astql::Set::kind, astql::Set::Default, {$1, nullptr}); }
   ;

set_rest_more:
     generic_set
   | var_name FROM CURRENT                           { $$ = arena.make(@$, astql::Set::kind, astql::Set::Current, {$1, nullptr}); }
   | TIME ZONE zone_value                            { $$ = arena.make(@$, astql::Set::kind, astql::Set::TimeZone, {nullptr, $3}); }
   | CATALOG Sconst                                  { $$ = arena.make(@$, astql::Set::kind, astql::Set::Catalog, {nullptr, $2}); }
   | SCHEMA Sconst                                   { $$ = arena.make(@$, astql::Set::kind, astql::Set::Schema, {nullptr, $2}); }
   | NAMES opt_encoding                              { $$ = arena.make(@$, astql::Set::kind, astql::Set::ClientEncoding, {nullptr, $2}); }
   | ROLE NonReservedWord_or_Sconst                  { $$ = arena.make(@$, astql::Set::kind, astql::Set::Role, {nullptr, $2}); }
   | SESSION AUTHORIZATION NonReservedWord_or_Sconst { $$ = arena.make(@$, astql::Set::kind, astql::Set::SessionAuthorization, {nullptr, $3}); }
   | SESSION AUTHORIZATION DEFAULT                   { $$ = arena.make(@$, astql::Set::kind, astql::Set::SessionAuthorization, {nullptr, nullptr}); }
   | TRANSACTION SNAPSHOT Sconst                     { $$ = arena.make(@$, astql::Set::kind, astql::Set::TransactionSnapshot, {nullptr, $3}); }
   ;

var_name:
     ColId              { $$ = arena.list($1); }
   | var_name '.' ColId { $$ = arena.append($1, $3); }
   ;

var_list:
     var_value              { $$ = arena.list($1); }
   | var_list ',' var_value { $$ = arena.append($1, $3); }
   ;

var_value:
     opt_boolean_or_string
   | NumericOnly
   ;

zone_value:
     Sconst                              { $$ = arena.make(@$, astql::ZoneValue::kind, astql::ZoneValue::Literal, {$1, nullptr, nullptr}); }
   | identifier                          { $$ = arena.make(@$, astql::ZoneValue::kind, astql::ZoneValue::Literal, {$1, nullptr, nullptr}); }
   | ConstInterval Sconst opt_interval   { $$ = arena.make(@$, astql::ZoneValue::kind, astql::ZoneValue::Interval, {$2, $1, $3}); }
   | ConstInterval '(' Iconst ')' Sconst { $$ = arena.make(@$, astql::ZoneValue::kind, astql::ZoneValue::IntervalGeneric, {$5, $1, $3}); }
   | NumericOnly                         { $$ = arena.make(@$, astql::ZoneValue::kind, astql::ZoneValue::Numeric, {$1, nullptr, nullptr}); }
   | DEFAULT                             { $$ = nullptr; }
   | LOCAL                               { $$ = nullptr; }
   ;

opt_encoding:
     Sconst
   | DEFAULT { $$ = nullptr; }
   | %empty  { $$ = nullptr; }
   ;

VariableResetStmt:
     RESET reset_rest { $$ = arena.make(@$, astql::ResetStatement::kind, 0, {$2}); }
   ;

reset_rest:
     generic_reset
   | TIME ZONE                   { $$ = arena.make(@$, astql::Reset::kind, astql::Reset::TimeZone, {nullptr}); }
   | TRANSACTION ISOLATION LEVEL { $$ = arena.make(@$, astql::Reset::kind, astql::Reset::TransactionIsolation, {nullptr}); }
   | SESSION AUTHORIZATION       { $$ = arena.make(@$, astql::Reset::kind, astql::Reset::SessionAuthorization, {nullptr}); }
   ;

generic_reset:
     var_name   { $$ = arena.make(@$, astql::Reset::kind, astql::Reset::Variable, {$1}); }
   | ALL        { $$ = arena.make(@$, astql::Reset::kind, astql::Reset::All, {nullptr}); }
   | ALL GLOBAL { $$ = arena.make(@$, astql::Reset::kind, astql::Reset::AllGlobal, {nullptr}); }
   ;

SetResetClause:
     SET set_rest      { $$ = $2; }
   | VariableResetStmt
   ;

FunctionSetResetClause:
     SET set_rest_more { $$ = $2; }
   | VariableResetStmt
   ;

VariableShowStmt:
     SHOW var_name                    { $$ = arena.make(@$, astql::ShowStatement::kind, astql::ShowStatement::Variable, {$2}); }
   | SHOW TIME ZONE                   { $$ = arena.make(@$, astql::ShowStatement::kind, astql::ShowStatement::TimeZone, {nullptr}); }
   | SHOW TRANSACTION ISOLATION LEVEL { $$ = arena.make(@$, astql::ShowStatement::kind, astql::ShowStatement::TransactionIsolation, {nullptr}); }
   | SHOW SESSION AUTHORIZATION       { $$ = arena.make(@$, astql::ShowStatement::kind, astql::ShowStatement::SessionAuthorization, {nullptr}); }
   | SHOW ALL                         { $$ = arena.make(@$, astql::ShowStatement::kind, astql::ShowStatement::All, {nullptr}); }
   ;

Typename:
     SimpleTypename opt_array_bounds           { $$ = arena.make(@$, astql::Type::kind, astql::Type::Normal, {$1, nullptr, nullptr, nullptr, $2}); }
   | SETOF SimpleTypename opt_array_bounds     { $$ = arena.make(@$, astql::Type::kind, astql::Type::SetOf, {$2, nullptr, nullptr, nullptr, $3}); }
   | SimpleTypename ARRAY '[' Iconst ']'       { $$ = arena.make(@$, astql::Type::kind, astql::Type::Array, {$1, nullptr, nullptr, nullptr, $4}); }
   | SETOF SimpleTypename ARRAY '[' Iconst ']' { $$ = arena.make(@$, astql::Type::kind, astql::Type::SetOfArray, {$2, nullptr, nullptr, nullptr, $5}); }
   | SimpleTypename ARRAY                      { $$ = arena.make(@$, astql::Type::kind, astql::Type::Array, {$1, nullptr, nullptr, nullptr, nullptr}); }
   | SETOF SimpleTypename ARRAY                { $$ = arena.make(@$, astql::Type::kind, astql::Type::SetOfArray, {$2, nullptr, nullptr, nullptr, nullptr}); }
   ;

opt_array_bounds:
     opt_array_bounds '[' ']'        { $$ = arena.make(@$, astql::ArrayBounds::kind, 0, {$1, nullptr}); }
   | opt_array_bounds '[' Iconst ']' { $$ = arena.make(@$, astql::ArrayBounds::kind, 0, {$1, $3}); }
   | %empty                          { $$ = nullptr; }
   ;

SimpleTypename:
     GenericType
   | Numeric
   | Bit
   | Character
   | ConstDatetime
   | ConstInterval opt_interval   { $$ = arena.make(@$, astql::Type::kind, astql::Type::Interval, {$1, nullptr, $2, nullptr, nullptr}); }
   | ConstInterval '(' Iconst ')' { $$ = arena.make(@$, astql::Type::kind, astql::Type::Interval, {$1, $3, nullptr, nullptr, nullptr}); }
   ;

ConstTypename:
     Numeric
   | ConstBit
   | ConstCharacter
   | ConstDatetime
   ;

GenericType:
     type_function_name opt_type_modifiers       { $$ = arena.make(@$, astql::Type::kind, astql::Type::Generic, {$1, $2, nullptr, nullptr, nullptr}); }
   | type_function_name attrs opt_type_modifiers { $$ = arena.make(@$, astql::Type::kind, astql::Type::Generic, {$1, $3, nullptr, $2, nullptr}); }
   ;

opt_type_modifiers:
     '(' expr_list ')' { $$ = $2; }
   | %empty            { $$ = nullptr; }
   ;

Numeric:
     INT                        { $$ = arena.make(@$, astql::Type::kind, astql::Type::Integer, {$1, nullptr, nullptr, nullptr, nullptr}); }
   | INTEGER                    { $$ = arena.make(@$, astql::Type::kind, astql::Type::Integer, {$1, nullptr, nullptr, nullptr, nullptr}); }
   | SMALLINT                   { $$ = arena.make(@$, astql::Type::kind, astql::Type::SmallInt, {$1, nullptr, nullptr, nullptr, nullptr}); }
   | BIGINT                     { $$ = arena.make(@$, astql::Type::kind, astql::Type::BigInt, {$1, nullptr, nullptr, nullptr, nullptr}); }
   | REAL                       { $$ = arena.make(@$, astql::Type::kind, astql::Type::Real, {$1, nullptr, nullptr, nullptr, nullptr}); }
   | FLOAT opt_float            { $$ = arena.make(@$, astql::Type::kind, astql::Type::Float, {$1, $2, nullptr, nullptr, nullptr}); }
   | DOUBLE PRECISION           { $$ = arena.make(@$, astql::Type::kind, astql::Type::Double, {nullptr, nullptr, nullptr, nullptr, nullptr}); }
   | DECIMAL opt_type_modifiers { $$ = arena.make(@$, astql::Type::kind, astql::Type::Numeric, {$1, $2, nullptr, nullptr, nullptr}); }
   | DEC opt_type_modifiers     { $$ = arena.make(@$, astql::Type::kind, astql::Type::Numeric, {$1, $2, nullptr, nullptr, nullptr}); }
   | NUMERIC opt_type_modifiers { $$ = arena.make(@$, astql::Type::kind, astql::Type::Numeric, {$1, $2, nullptr, nullptr, nullptr}); }
   | BOOLEAN                    { $$ = arena.make(@$, astql::Type::kind, astql::Type::Bool, {$1, nullptr, nullptr, nullptr, nullptr}); }
   ;

opt_float:
     '(' Iconst ')' { $$ = $2; }
   | %empty         { $$ = nullptr; }
   ;

Bit:
     BitWithLength
   | BitWithoutLength
   ;

ConstBit:
     BitWithLength
   | BitWithoutLength { $$ = arena.make(@$, astql::Type::kind, astql::Type::Constant, {$1, nullptr, nullptr, nullptr, nullptr}); }
   ;

BitWithLength:
     BIT opt_varying '(' expr_list ')' { $$ = arena.make(@$, astql::Type::kind, astql::Type::Bit, {$2, $4, nullptr, nullptr, nullptr}); }
   ;

BitWithoutLength:
     BIT opt_varying { $$ = arena.make(@$, astql::Type::kind, astql::Type::Bit, {$2, nullptr, nullptr, nullptr, nullptr}); }
   ;

Character:
     CharacterWithLength
   | CharacterWithoutLength
   ;

ConstCharacter:
     CharacterWithLength
   | CharacterWithoutLength { $$ = arena.make(@$, astql::Type::kind, astql::Type::Constant, {$1, nullptr, nullptr, nullptr, nullptr}); }
   ;

CharacterWithLength:
     character '(' Iconst ')' opt_charset { $$ = arena.make(@$, astql::Type::kind, astql::Type::Character, {$1, $3, $5, nullptr, nullptr}); }
   ;

CharacterWithoutLength:
     character opt_charset { $$ = arena.make(@$, astql::Type::kind, astql::Type::Character, {$1, nullptr, $2, nullptr, nullptr}); }
   ;

character:
     CHARACTER opt_varying          { $$ = arena.make(@$, astql::CharType::kind, astql::CharType::Char, {$2}); }
   | CHAR opt_varying               { $$ = arena.make(@$, astql::CharType::kind, astql::CharType::Char, {$2}); }
   | VARCHAR                        { $$ = arena.make(@$, astql::CharType::kind, astql::CharType::VarChar, {nullptr}); }
   | NATIONAL CHARACTER opt_varying { $$ = arena.make(@$, astql::CharType::kind, astql::CharType::NChar, {$3}); }
   | NATIONAL CHAR opt_varying      { $$ = arena.make(@$, astql::CharType::kind, astql::CharType::NChar, {$3}); }
   | NCHAR opt_varying              { $$ = arena.make(@$, astql::CharType::kind, astql::CharType::NChar, {$2}); }
   ;

opt_varying:
     VARYING { $$ = arena.flag(@$, true); }
   | %empty  { $$ = nullptr; }
   ;

opt_charset:
     CHARACTER SET ColId { $$ = $3; }
   | %empty              { $$ = nullptr; }
   ;

ConstDatetime:
     TIMESTAMP opt_timezone { $$ = arena.make(@$, astql::Type::kind, astql::Type::Timestamp, {$1, nullptr, $2, nullptr, nullptr}); }
   | TIME opt_timezone      { $$ = arena.make(@$, astql::Type::kind, astql::Type::Time, {$1, nullptr, $2, nullptr, nullptr}); }
   ;

ConstInterval:
     INTERVAL { $$ = arena.make(@$, astql::Type::kind, astql::Type::Interval, {nullptr, nullptr, nullptr, nullptr, nullptr}); }
   ;

opt_timezone:
     WITH_AHEAD TIME ZONE { $$ = arena.flag(@$, true); }
   | WITHOUT TIME ZONE    { $$ = nullptr; }
   | %empty               { $$ = nullptr; }
   ;

opt_interval:
     YEAR                      { $$ = arena.make(@$, astql::IntervalSpec::kind, astql::IntervalSpec::Year, {nullptr}); }
   | MONTH                     { $$ = arena.make(@$, astql::IntervalSpec::kind, astql::IntervalSpec::Month, {nullptr}); }
   | DAY                       { $$ = arena.make(@$, astql::IntervalSpec::kind, astql::IntervalSpec::Day, {nullptr}); }
   | HOUR                      { $$ = arena.make(@$, astql::IntervalSpec::kind, astql::IntervalSpec::Hour, {nullptr}); }
   | MINUTE                    { $$ = arena.make(@$, astql::IntervalSpec::kind, astql::IntervalSpec::Minute, {nullptr}); }
   | interval_second
   | YEAR TO MONTH             { $$ = arena.make(@$, astql::IntervalSpec::kind, astql::IntervalSpec::YearToMonth, {nullptr}); }
   | DAY TO HOUR               { $$ = arena.make(@$, astql::IntervalSpec::kind, astql::IntervalSpec::DayToHour, {nullptr}); }
   | DAY TO MINUTE             { $$ = arena.make(@$, astql::IntervalSpec::kind, astql::IntervalSpec::DayToMinute, {nullptr}); }
   | DAY TO interval_second    { $$ = arena.make(@$, astql::IntervalSpec::kind, astql::IntervalSpec::DayToSecond, {$3}); }
   | HOUR TO MINUTE            { $$ = arena.make(@$, astql::IntervalSpec::kind, astql::IntervalSpec::HourToMinute, {nullptr}); }
   | HOUR TO interval_second   { $$ = arena.make(@$, astql::IntervalSpec::kind, astql::IntervalSpec::HourToSecond, {$3}); }
   | MINUTE TO interval_second { $$ = arena.make(@$, astql::IntervalSpec::kind, astql::IntervalSpec::MinuteToSecond, {$3}); }
   | %empty                    { $$ = nullptr; }
   ;

interval_second:
     SECOND                { $$ = arena.make(@$, astql::IntervalSpec::kind, astql::IntervalSpec::Second, {nullptr}); }
   | SECOND '(' Iconst ')' { $$ = arena.make(@$, astql::IntervalSpec::kind, astql::IntervalSpec::Second, {$3}); }
   ;

a_expr:
     c_expr
   | a_expr TYPECAST Typename                                                { $$ = arena.make(@$, astql::Cast::kind, astql::Cast::Trap, {$1, $3}); }
   | a_expr COLLATE any_name                                                 { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::Collate, {$1, $3, nullptr}); }
   | a_expr AT TIME ZONE a_expr %prec AT                                     { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::AtTimeZone, {$1, $5, nullptr}); }
   | '+' a_expr %prec UMINUS                                                 { $$ = arena.make(@$, astql::UnaryExpression::kind, astql::UnaryExpression::Plus, {$2, nullptr}); }
   | '-' a_expr %prec UMINUS                                                 { $$ = arena.make(@$, astql::UnaryExpression::kind, astql::UnaryExpression::Minus, {$2, nullptr}); }
   | a_expr '+' a_expr                                                       { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::Plus, {$1, $3, nullptr}); }
   | a_expr '-' a_expr                                                       { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::Minus, {$1, $3, nullptr}); }
   | a_expr '*' a_expr                                                       { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::Mul, {$1, $3, nullptr}); }
   | a_expr '/' a_expr                                                       { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::Div, {$1, $3, nullptr}); }
   | a_expr '%' a_expr                                                       { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::Mod, {$1, $3, nullptr}); }
   | a_expr '^' a_expr                                                       { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::Power, {$1, $3, nullptr}); }
   | a_expr '<' a_expr                                                       { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::Less, {$1, $3, nullptr}); }
   | a_expr '>' a_expr                                                       { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::Greater, {$1, $3, nullptr}); }
   | a_expr '=' a_expr                                                       { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::Equals, {$1, $3, nullptr}); }
   | a_expr LESS_EQUALS a_expr                                               { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::GenericOp, {$1, $3, $2}); }
   | a_expr GREATER_EQUALS a_expr                                            { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::GenericOp, {$1, $3, $2}); }
   | a_expr NOT_EQUALS a_expr                                                { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::GenericOp, {$1, $3, $2}); }
   | a_expr qual_Op a_expr %prec Op                                          { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::GenericOp, {$1, $3, $2}); }
   | qual_Op a_expr %prec Op                                                 { $$ = arena.make(@$, astql::UnaryExpression::kind, astql::UnaryExpression::PrefixOp, {$2, $1}); }
   | a_expr qual_Op                                                          { $$ = arena.make(@$, astql::UnaryExpression::kind, astql::UnaryExpression::PostfixOp, {$1, $2}); }
   | a_expr AND a_expr                                                       { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::And, {$1, $3, nullptr}); }
   | a_expr OR a_expr                                                        { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::Or, {$1, $3, nullptr}); }
   | NOT a_expr                                                              { $$ = arena.make(@$, astql::UnaryExpression::kind, astql::UnaryExpression::Not, {$2, nullptr}); }
   | NOT_AHEAD a_expr %prec NOT                                              { $$ = arena.make(@$, astql::UnaryExpression::kind, astql::UnaryExpression::Not, {$2, nullptr}); }
   | a_expr LIKE a_expr                                                      { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::Like, {$1, $3, nullptr}); }
   | a_expr LIKE a_expr ESCAPE a_expr %prec LIKE                             { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::Like, {$1, $3, $5}); }
   | a_expr NOT_AHEAD LIKE a_expr                                            { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::NotLike, {$1, $4, nullptr}); }
   | a_expr NOT_AHEAD LIKE a_expr ESCAPE a_expr %prec LIKE                   { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::NotLike, {$1, $4, $6}); }
   | a_expr ILIKE a_expr                                                     { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::ILike, {$1, $3, nullptr}); }
   | a_expr ILIKE a_expr ESCAPE a_expr %prec ILIKE                           { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::ILike, {$1, $3, $5}); }
   | a_expr NOT_AHEAD ILIKE a_expr                                           { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::NotILike, {$1, $4, nullptr}); }
   | a_expr NOT_AHEAD ILIKE a_expr ESCAPE a_expr %prec ILIKE                 { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::NotILike, {$1, $4, $6}); }
   | a_expr SIMILAR TO a_expr %prec SIMILAR                                  { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::Similar, {$1, $4, nullptr}); }
   | a_expr SIMILAR TO a_expr ESCAPE a_expr %prec SIMILAR                    { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::Similar, {$1, $4, $6}); }
   | a_expr NOT_AHEAD SIMILAR TO a_expr %prec SIMILAR                        { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::NotSimilar, {$1, $5, nullptr}); }
   | a_expr NOT_AHEAD SIMILAR TO a_expr ESCAPE a_expr %prec SIMILAR          { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::NotSimilar, {$1, $5, $7}); }
   | a_expr IS NULL %prec IS                                                 { $$ = arena.make(@$, astql::UnaryExpression::kind, astql::UnaryExpression::IsNull, {$1, nullptr}); }
   | a_expr ISNULL                                                           { $$ = arena.make(@$, astql::UnaryExpression::kind, astql::UnaryExpression::IsNull, {$1, nullptr}); }
   | a_expr IS NOT NULL %prec IS                                             { $$ = arena.make(@$, astql::UnaryExpression::kind, astql::UnaryExpression::IsNotNull, {$1, nullptr}); }
   | a_expr NOTNULL                                                          { $$ = arena.make(@$, astql::UnaryExpression::kind, astql::UnaryExpression::IsNotNull, {$1, nullptr}); }
   | row OVERLAPS row                                                        { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::Overlaps, {$1, $3, nullptr}); }
   | a_expr IS TRUE %prec IS                                                 { $$ = arena.make(@$, astql::UnaryExpression::kind, astql::UnaryExpression::IsTrue, {$1, nullptr}); }
   | a_expr IS NOT TRUE %prec IS                                             { $$ = arena.make(@$, astql::UnaryExpression::kind, astql::UnaryExpression::IsNotTrue, {$1, nullptr}); }
   | a_expr IS FALSE %prec IS                                                { $$ = arena.make(@$, astql::UnaryExpression::kind, astql::UnaryExpression::IsFalse, {$1, nullptr}); }
   | a_expr IS NOT FALSE %prec IS                                            { $$ = arena.make(@$, astql::UnaryExpression::kind, astql::UnaryExpression::IsNotFalse, {$1, nullptr}); }
   | a_expr IS UNKNOWN %prec IS                                              { $$ = arena.make(@$, astql::UnaryExpression::kind, astql::UnaryExpression::IsUnknown, {$1, nullptr}); }
   | a_expr IS NOT UNKNOWN %prec IS                                          { $$ = arena.make(@$, astql::UnaryExpression::kind, astql::UnaryExpression::IsNotUnknown, {$1, nullptr}); }
   | a_expr IS DISTINCT FROM a_expr %prec IS                                 { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::IsDistinctFrom, {$1, $5, nullptr}); }
   | a_expr IS NOT DISTINCT FROM a_expr %prec IS                             { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::IsNotDistinctFrom, {$1, $6, nullptr}); }
   | a_expr IS OF '(' type_list ')' %prec IS                                 { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::IsOf, {$1, $5, nullptr}); }
   | a_expr IS NOT OF '(' type_list ')' %prec IS                             { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::IsNotOf, {$1, $6, nullptr}); }
   | a_expr BETWEEN opt_asymmetric b_expr AND a_expr %prec BETWEEN           { $$ = arena.make(@$, astql::TernaryExpression::kind, astql::TernaryExpression::Between, {$1, $4, $6}); }
   | a_expr NOT_AHEAD BETWEEN opt_asymmetric b_expr AND a_expr %prec BETWEEN { $$ = arena.make(@$, astql::TernaryExpression::kind, astql::TernaryExpression::NotBetween, {$1, $5, $7}); }
   | a_expr BETWEEN SYMMETRIC b_expr AND a_expr %prec BETWEEN                { $$ = arena.make(@$, astql::TernaryExpression::kind, astql::TernaryExpression::BetweenSymmetric, {$1, $4, $6}); }
   | a_expr NOT_AHEAD BETWEEN SYMMETRIC b_expr AND a_expr %prec BETWEEN      { $$ = arena.make(@$, astql::TernaryExpression::kind, astql::TernaryExpression::NotBetweenSymmetric, {$1, $5, $7}); }
   | a_expr IN in_expr                                                       { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::In, {$1, $3, nullptr}); }
   | a_expr NOT_AHEAD IN in_expr                                             { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::NotIn, {$1, $4, nullptr}); }
   | a_expr subquery_Op sub_type select_with_parens                          { $$ = arena.make(@$, astql::SubLink::kind, astql::SubLink::Quantifier, {$4, $1, $2, $3, nullptr}); }
   | a_expr subquery_Op sub_type '(' a_expr ')'                              { $$ = arena.make(@$, astql::Quantifier::kind, 0, {$1, $2, $3, $5}); }
   | UNIQUE select_with_parens                                               { $$ = arena.make(@$, astql::UnaryExpression::kind, astql::UnaryExpression::Unique, {$2, nullptr}); }
   ;

opt_asymmetric:
     ASYMMETRIC
   | %empty
   ;

b_expr:
     c_expr
   | b_expr TYPECAST Typename                    { $$ = arena.make(@$, astql::Cast::kind, astql::Cast::Trap, {$1, $3}); }
   | '+' b_expr %prec UMINUS                     { $$ = arena.make(@$, astql::UnaryExpression::kind, astql::UnaryExpression::Plus, {$2, nullptr}); }
   | '-' b_expr %prec UMINUS                     { $$ = arena.make(@$, astql::UnaryExpression::kind, astql::UnaryExpression::Minus, {$2, nullptr}); }
   | b_expr '+' b_expr                           { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::Plus, {$1, $3, nullptr}); }
   | b_expr '-' b_expr                           { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::Minus, {$1, $3, nullptr}); }
   | b_expr '*' b_expr                           { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::Mul, {$1, $3, nullptr}); }
   | b_expr '/' b_expr                           { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::Div, {$1, $3, nullptr}); }
   | b_expr '%' b_expr                           { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::Mod, {$1, $3, nullptr}); }
   | b_expr '^' b_expr                           { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::Power, {$1, $3, nullptr}); }
   | b_expr '<' b_expr                           { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::Less, {$1, $3, nullptr}); }
   | b_expr '>' b_expr                           { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::Greater, {$1, $3, nullptr}); }
   | b_expr '=' b_expr                           { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::Equals, {$1, $3, nullptr}); }
   | b_expr LESS_EQUALS b_expr                   { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::GenericOp, {$1, $3, $2}); }
   | b_expr GREATER_EQUALS b_expr                { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::GenericOp, {$1, $3, $2}); }
   | b_expr NOT_EQUALS b_expr                    { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::GenericOp, {$1, $3, $2}); }
   | b_expr qual_Op b_expr %prec Op              { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::GenericOp, {$1, $3, $2}); }
   | qual_Op b_expr %prec Op                     { $$ = arena.make(@$, astql::UnaryExpression::kind, astql::UnaryExpression::PrefixOp, {$2, $1}); }
   | b_expr qual_Op                              { $$ = arena.make(@$, astql::UnaryExpression::kind, astql::UnaryExpression::PostfixOp, {$1, $2}); }
   | b_expr IS DISTINCT FROM b_expr %prec IS     { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::IsDistinctFrom, {$1, $5, nullptr}); }
   | b_expr IS NOT DISTINCT FROM b_expr %prec IS { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::IsNotDistinctFrom, {$1, $6, nullptr}); }
   | b_expr IS OF '(' type_list ')' %prec IS     { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::IsOf, {$1, $5, nullptr}); }
   | b_expr IS NOT OF '(' type_list ')' %prec IS { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::IsNotOf, {$1, $6, nullptr}); }
   ;

c_expr:
     columnref
   | AexprConst
   | PARAM opt_indirection          { $$ = arena.make(@$, astql::Parameter::kind, 0, {$1, $2}); }
   | '(' a_expr ')' opt_indirection { $$ = arena.make(@$, astql::Indirection::kind, astql::Indirection::Base, {$2, $4}); }
   | case_expr
   | func_expr
   | select_with_parens             { $$ = arena.make(@$, astql::SubLink::kind, astql::SubLink::Scalar, {$1, nullptr, nullptr, nullptr, nullptr}); }
   | select_with_parens indirection { $$ = arena.make(@$, astql::SubLink::kind, astql::SubLink::Scalar, {$1, nullptr, nullptr, nullptr, $2}); }
   | EXISTS select_with_parens      { $$ = arena.make(@$, astql::UnaryExpression::kind, astql::UnaryExpression::Exists, {$2, nullptr}); }
   | ARRAY select_with_parens       { $$ = arena.make(@$, astql::SubLink::kind, astql::SubLink::Array, {$2, nullptr, nullptr, nullptr, nullptr}); }
   | ARRAY array_expr               { $2->begin = @1.begin; $$ = $2; }
   | row                            { $$ = arena.make(@$, astql::UnaryExpression::kind, astql::UnaryExpression::Row, {$1, nullptr}); }
   ;

row:
     ROW '(' expr_list ')'        { $$ = $3; }
   | ROW '(' ')'                  { $$ = arena.make(@$, astql::ListEntry::kind, 0, {nullptr, nullptr, nullptr}); }
   | '(' expr_list ',' a_expr ')' { $$ = arena.append($2, $4); }
   ;

sub_type:
     ANY  { $$ = arena.make(@$, astql::QuantifierType::kind, astql::QuantifierType::Any, {}); }
   | SOME { $$ = arena.make(@$, astql::QuantifierType::kind, astql::QuantifierType::Any, {}); }
   | ALL  { $$ = arena.make(@$, astql::QuantifierType::kind, astql::QuantifierType::All, {}); }
   ;

all_Op:
     Op
   | MathOp
   ;

MathOp:
     '+'
   | '-'
   | '*'
   | '/'
   | '%'
   | '^'
   | '<'
   | '>'
   | '='
   | LESS_EQUALS
   | GREATER_EQUALS
   | NOT_EQUALS
   ;

qual_Op:
     Op
   | OPERATOR '(' any_operator ')' { $$ = $3; }
   ;

qual_all_Op:
     all_Op
   | OPERATOR '(' any_operator ')' { $$ = $3; }
   ;

subquery_Op:
     all_Op
   | OPERATOR '(' any_operator ')' { $$ = $3; }
   | LIKE                          { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::Like, {nullptr, nullptr, nullptr}); }
   | NOT_AHEAD LIKE                { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::NotLike, {nullptr, nullptr, nullptr}); }
   | ILIKE                         { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::ILike, {nullptr, nullptr, nullptr}); }
   | NOT_AHEAD ILIKE               { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::NotILike, {nullptr, nullptr, nullptr}); }
   ;

any_operator:
     all_Op                 { $$ = arena.list($1); }
   | ColId '.' any_operator { $$ = arena.make(@$, astql::ListEntry::kind, 0, {$1, $3, nullptr}); }
   ;

expr_list:
     a_expr               { $$ = arena.list($1); }
   | expr_list ',' a_expr { $$ = arena.append($1, $3); }
   ;

type_list:
     Typename               { $$ = arena.list($1); }
   | type_list ',' Typename { $$ = arena.append($1, $3); }
   ;

array_expr:
     '[' expr_list ']'       { $$ = arena.make(@$, astql::ArrayExpression::kind, 0, {$2}); }
   | '[' array_expr_list ']' { $$ = arena.make(@$, astql::ArrayExpression::kind, 0, {$2}); }
   | '[' ']'                 { $$ = arena.make(@$, astql::ArrayExpression::kind, 0, {nullptr}); }
   ;

array_expr_list:
     array_expr                     { $$ = arena.list($1); }
   | array_expr_list ',' array_expr { $$ = arena.append($1, $3); }
   ;

in_expr:
     select_with_parens { $$ = arena.make(@$, astql::SubLink::kind, astql::SubLink::In, {$1, nullptr, nullptr, nullptr, nullptr}); }
   | '(' expr_list ')'  { $$ = $2; }
   ;

case_expr:
     CASE case_arg when_clause_list case_default END { $$ = arena.make(@$, astql::CaseExpression::kind, astql::CaseExpression::Normal, {$2, $3, $4}); }
   ;

when_clause_list:
     when_clause                  { $$ = arena.list($1); }
   | when_clause_list when_clause { $$ = arena.append($1, $2); }
   ;

when_clause:
     WHEN a_expr THEN a_expr { $$ = arena.make(@$, astql::CaseWhen::kind, 0, {$2, $4}); }
   ;

case_default:
     ELSE a_expr { $$ = $2; }
   | %empty      { $$ = nullptr; }
   ;

case_arg:
     a_expr
   | %empty { $$ = nullptr; }
   ;

columnref:
     ColId             { $$ = arena.make(@$, astql::ColumnRef::kind, 0, {$1, nullptr}); }
   | ColId indirection { $$ = arena.make(@$, astql::ColumnRef::kind, 0, {$1, $2}); }
   ;

indirection_el:
     '.' attr_name             { $$ = arena.make(@$, astql::Indirection::kind, astql::Indirection::Step, {$2, nullptr}); }
   | '.' '*'                   { $$ = arena.make(@$, astql::Indirection::kind, astql::Indirection::Star, {nullptr, nullptr}); }
   | '[' a_expr ']'            { $$ = arena.make(@$, astql::Indirection::kind, astql::Indirection::Array, {$2, nullptr}); }
   | '[' a_expr ':' a_expr ']' { $$ = arena.make(@$, astql::Indirection::kind, astql::Indirection::ArrayRange, {$2, $4}); }
   /* An omitted bound of a slice reaches to that end of the array. */
   | '[' ':' a_expr ']'        { $$ = arena.make(@$, astql::Indirection::kind, astql::Indirection::ArrayRange, {nullptr, $3}); }
   | '[' a_expr ':' ']'        { $$ = arena.make(@$, astql::Indirection::kind, astql::Indirection::ArrayRange, {$2, nullptr}); }
   | '[' ':' ']'               { $$ = arena.make(@$, astql::Indirection::kind, astql::Indirection::ArrayRange, {nullptr, nullptr}); }
   ;

indirection:
     indirection_el             { $$ = arena.list($1); }
   | indirection indirection_el { $$ = arena.append($1, $2); }
   ;

opt_indirection:
     %empty                         { $$ = nullptr; }
   | opt_indirection indirection_el { $$ = arena.append($1, $2); }
   ;

func_application:
     func_name '(' opt_sort_clause ')'                                               { $$ = arena.make(@$, astql::FunctionCall::kind, 0, {$1, nullptr, $3, nullptr, nullptr, nullptr}); }
   | func_name '(' func_arg_list opt_sort_clause ')'                                 { $$ = arena.make(@$, astql::FunctionCall::kind, 0, {$1, $3, $4, nullptr, nullptr, nullptr}); }
   | func_name '(' VARIADIC func_arg_list_item opt_sort_clause ')'                   { $$ = arena.make(@$, astql::FunctionCall::kind, 0, {$1, nullptr, $5, $4, nullptr, nullptr}); }
   | func_name '(' func_arg_list ',' VARIADIC func_arg_list_item opt_sort_clause ')' { $$ = arena.make(@$, astql::FunctionCall::kind, 0, {$1, $3, $7, $6, nullptr, nullptr}); }
   | func_name '(' ALL func_arg_list opt_sort_clause ')'                             { $$ = arena.make(@$, astql::FunctionCall::kind, 0, {$1, $4, $5, nullptr, nullptr, nullptr}); }
   | func_name '(' DISTINCT func_arg_list opt_sort_clause ')'                        { $$ = arena.make(@$, astql::FunctionCall::kind, 0, {$1, $4, $5, nullptr, $3, nullptr}); }
   | func_name '(' '*' ')'                                                           { $$ = arena.make(@$, astql::FunctionCall::kind, 0, {$1, nullptr, nullptr, nullptr, nullptr, nullptr}); }
   ;

nth_value_name:
     NTH_VALUE { $$ = arena.make(@$, astql::FunctionName::kind, 0, {$1, nullptr}); }
   ;

func_builtin_window:
     nth_value_name '(' func_arg_list ')' opt_from_last { $$ = arena.make(@$, astql::FunctionCall::kind, 0, {$1, $3, nullptr, nullptr, nullptr, $5}); }
   ;

opt_from_last:
     FROM FIRST { $$ = arena.flag(@$, false); }
   | FROM LAST  { $$ = arena.flag(@$, true); }
   | %empty     { $$ = nullptr; }
   ;

null_treatment:
     RESPECT NULLS { $$ = arena.flag(@$, false); }
   | IGNORE NULLS  { $$ = arena.flag(@$, true); }
   | %empty        { $$ = nullptr; }
   ;

func_expr:
     func_application null_treatment within_group_clause filter_clause opt_over_clause { $$ = arena.make(@$, astql::FunctionSpec::kind, 0, {$1, $2, $3, $4, $5}); }
   | func_builtin_window null_treatment over_clause                                    { $$ = arena.make(@$, astql::FunctionSpec::kind, 0, {$1, $2, nullptr, nullptr, $3}); }
   | func_expr_common_subexpr
   ;

func_expr_windowless:
     func_application
   | func_expr_common_subexpr
   ;

within_group_clause:
     WITHIN GROUP '(' sort_clause ')' { $$ = $4; }
   | %empty                           { $$ = nullptr; }
   ;

filter_clause:
     FILTER '(' WHERE a_expr ')' { $$ = $4; }
   | %empty                      { $$ = nullptr; }
   ;

func_arg_list:
     func_arg_list_item                   { $$ = arena.list($1); }
   | func_arg_list ',' func_arg_list_item { $$ = arena.append($1, $3); }
   ;

func_arg_list_item:
     func_arg_expr
   | param_name COLON_EQUALS func_arg_expr   { $$ = arena.make(@$, astql::NamedArgExpr::kind, 0, {$1, $3}); }
   | param_name EQUALS_GREATER func_arg_expr { $$ = arena.make(@$, astql::NamedArgExpr::kind, 0, {$1, $3}); }
   ;

func_arg_expr:
     a_expr
   | descriptor
   | table_arg
   | LAMBDA '(' opt_lambda_labels ')' a_expr { $$ = arena.make(@$, astql::LambdaExpression::kind, 0, {$3, $5}); }
   ;

opt_lambda_labels:
     columnList
   | %empty     { $$ = nullptr; }
   ;

table_arg:
     TABLE '(' qualified_name ')'   { $$ = arena.make(@$, astql::TableArg::kind, astql::TableArg::Name, {$3}); }
   | TABLE '(' select_no_parens ')' { $$ = arena.make(@$, astql::TableArg::kind, astql::TableArg::Query, {$3}); }
   ;

descriptor:
     DESCRIPTOR '(' descriptor_arg_list ')' { $$ = arena.make(@$, astql::Descriptor::kind, 0, {$3}); }
   ;

descriptor_arg_list:
     descriptor_arg                         { $$ = arena.list($1); }
   | descriptor_arg_list ',' descriptor_arg { $$ = arena.append($1, $3); }
   ;

descriptor_arg:
     NonReservedWord opt_descriptor_type { $$ = arena.make(@$, astql::DescriptorEntry::kind, 0, {$1, $2}); }
   ;

opt_descriptor_type:
     Typename
   | %empty   { $$ = nullptr; }
   ;

func_expr_common_subexpr:
     COLLATION FOR '(' a_expr ')'              { $$ = arena.make(@$, astql::BuiltinExpression::kind, astql::BuiltinExpression::CollationFor, {$4, nullptr}); }
   | CURRENT_DATE                              { $$ = arena.make(@$, astql::BuiltinExpression::kind, astql::BuiltinExpression::CurrentDate, {nullptr, nullptr}); }
   | CURRENT_TIME                              { $$ = arena.make(@$, astql::BuiltinExpression::kind, astql::BuiltinExpression::CurrentTime, {nullptr, nullptr}); }
   | CURRENT_TIME '(' Iconst ')'               { $$ = arena.make(@$, astql::BuiltinExpression::kind, astql::BuiltinExpression::CurrentTime, {$3, nullptr}); }
   | CURRENT_TIMESTAMP                         { $$ = arena.make(@$, astql::BuiltinExpression::kind, astql::BuiltinExpression::CurrentTimestamp, {nullptr, nullptr}); }
   | CURRENT_TIMESTAMP '(' Iconst ')'          { $$ = arena.make(@$, astql::BuiltinExpression::kind, astql::BuiltinExpression::CurrentTimestamp, {$3, nullptr}); }
   | LOCALTIME                                 { $$ = arena.make(@$, astql::BuiltinExpression::kind, astql::BuiltinExpression::LocalTime, {nullptr, nullptr}); }
   | LOCALTIME '(' Iconst ')'                  { $$ = arena.make(@$, astql::BuiltinExpression::kind, astql::BuiltinExpression::LocalTime, {$3, nullptr}); }
   | LOCALTIMESTAMP                            { $$ = arena.make(@$, astql::BuiltinExpression::kind, astql::BuiltinExpression::LocalTimestamp, {nullptr, nullptr}); }
   | LOCALTIMESTAMP '(' Iconst ')'             { $$ = arena.make(@$, astql::BuiltinExpression::kind, astql::BuiltinExpression::LocalTimestamp, {$3, nullptr}); }
   | CURRENT_ROLE                              { $$ = arena.make(@$, astql::BuiltinExpression::kind, astql::BuiltinExpression::CurrentUser, {nullptr, nullptr}); }
   | CURRENT_USER                              { $$ = arena.make(@$, astql::BuiltinExpression::kind, astql::BuiltinExpression::CurrentUser, {nullptr, nullptr}); }
   | SESSION_USER                              { $$ = arena.make(@$, astql::BuiltinExpression::kind, astql::BuiltinExpression::SessionUser, {nullptr, nullptr}); }
   | USER                                      { $$ = arena.make(@$, astql::BuiltinExpression::kind, astql::BuiltinExpression::CurrentUser, {nullptr, nullptr}); }
   | CURRENT_CATALOG                           { $$ = arena.make(@$, astql::BuiltinExpression::kind, astql::BuiltinExpression::CurrentDatabase, {nullptr, nullptr}); }
   | CURRENT_SCHEMA                            { $$ = arena.make(@$, astql::BuiltinExpression::kind, astql::BuiltinExpression::CurrentSchema, {nullptr, nullptr}); }
   | CAST '(' a_expr AS Typename ')'           { $$ = arena.make(@$, astql::Cast::kind, astql::Cast::Trap, {$3, $5}); }
   | CAST '(' a_expr AS Typename OR NULL ')'   { $$ = arena.make(@$, astql::Cast::kind, astql::Cast::Mask, {$3, $5}); }
   | EXTRACT '(' extract_list ')'              { $$ = arena.make(@$, astql::BuiltinExpression::kind, astql::BuiltinExpression::Extract, {$3, nullptr}); }
   | OVERLAY '(' overlay_list ')'              { $$ = arena.make(@$, astql::BuiltinExpression::kind, astql::BuiltinExpression::Overlay, {$3, nullptr}); }
   | POSITION '(' position_list ')'            { $$ = arena.make(@$, astql::BuiltinExpression::kind, astql::BuiltinExpression::Position, {$3, nullptr}); }
   | SUBSTRING '(' substr_list ')'             { $$ = arena.make(@$, astql::BuiltinExpression::kind, astql::BuiltinExpression::Substring, {$3, nullptr}); }
   | TREAT '(' a_expr AS Typename ')'          { $$ = arena.make(@$, astql::BuiltinExpression::kind, astql::BuiltinExpression::Treat, {$3, $5}); }
   | TRIM '(' BOTH trim_list ')'               { $$ = arena.make(@$, astql::BuiltinExpression::kind, astql::BuiltinExpression::TrimBoth, {$4, nullptr}); }
   | TRIM '(' LEADING trim_list ')'            { $$ = arena.make(@$, astql::BuiltinExpression::kind, astql::BuiltinExpression::TrimLeading, {$4, nullptr}); }
   | TRIM '(' TRAILING trim_list ')'           { $$ = arena.make(@$, astql::BuiltinExpression::kind, astql::BuiltinExpression::TrimTrailing, {$4, nullptr}); }
   | TRIM '(' trim_list ')'                    { $$ = arena.make(@$, astql::BuiltinExpression::kind, astql::BuiltinExpression::TrimBoth, {$3, nullptr}); }
   | NULLIF '(' a_expr ',' a_expr ')'          { $$ = arena.make(@$, astql::CaseExpression::kind, astql::CaseExpression::NullIf, {$3, $5, nullptr}); }
   | COALESCE '(' expr_list ')'                { $$ = arena.make(@$, astql::CaseExpression::kind, astql::CaseExpression::Coalesce, {$3, nullptr, nullptr}); }
   | GREATEST '(' expr_list ')'                { $$ = arena.make(@$, astql::CaseExpression::kind, astql::CaseExpression::Greatest, {$3, nullptr, nullptr}); }
   | LEAST '(' expr_list ')'                   { $$ = arena.make(@$, astql::CaseExpression::kind, astql::CaseExpression::Least, {$3, nullptr, nullptr}); }
   | GREATEST '(' PRESERVE NULLS expr_list ')' { $$ = arena.make(@$, astql::CaseExpression::kind, astql::CaseExpression::GreatestPropagateNull, {$5, nullptr, nullptr}); }
   | LEAST '(' PRESERVE NULLS expr_list ')'    { $$ = arena.make(@$, astql::CaseExpression::kind, astql::CaseExpression::LeastPropagateNull, {$5, nullptr, nullptr}); }
   ;

extract_list:
     extract_arg FROM a_expr { $$ = arena.make(@$, astql::ExtractList::kind, 0, {$1, $3}); }
   | %empty                  { $$ = nullptr; }
   ;

extract_arg:
     identifier { $$ = arena.make(@$, astql::ExtractSpec::kind, astql::ExtractSpec::Identifier, {$1}); }
   | YEAR       { $$ = arena.make(@$, astql::ExtractSpec::kind, astql::ExtractSpec::Year, {nullptr}); }
   | MONTH      { $$ = arena.make(@$, astql::ExtractSpec::kind, astql::ExtractSpec::Month, {nullptr}); }
   | DAY        { $$ = arena.make(@$, astql::ExtractSpec::kind, astql::ExtractSpec::Day, {nullptr}); }
   | HOUR       { $$ = arena.make(@$, astql::ExtractSpec::kind, astql::ExtractSpec::Hour, {nullptr}); }
   | MINUTE     { $$ = arena.make(@$, astql::ExtractSpec::kind, astql::ExtractSpec::Minute, {nullptr}); }
   | SECOND     { $$ = arena.make(@$, astql::ExtractSpec::kind, astql::ExtractSpec::Second, {nullptr}); }
   | Sconst     { $$ = arena.make(@$, astql::ExtractSpec::kind, astql::ExtractSpec::String, {$1}); }
   ;

overlay_list:
     a_expr overlay_placing substr_from substr_for { $$ = arena.make(@$, astql::OverlaySpec::kind, 0, {$1, $2, $3, $4}); }
   | a_expr overlay_placing substr_from            { $$ = arena.make(@$, astql::OverlaySpec::kind, 0, {$1, $2, $3, nullptr}); }
   ;

overlay_placing:
     PLACING a_expr { $$ = $2; }
   ;

position_list:
     b_expr IN b_expr { $$ = arena.make(@$, astql::BinaryExpression::kind, astql::BinaryExpression::In, {$1, $3, nullptr}); }
   | %empty           { $$ = nullptr; }
   ;

substr_list:
     a_expr substr_from substr_for { $$ = arena.make(@$, astql::SubstringSpec::kind, astql::SubstringSpec::Normal, {$1, $3, $2}); }
   | a_expr substr_for substr_from { $$ = arena.make(@$, astql::SubstringSpec::kind, astql::SubstringSpec::Normal, {$1, $2, $3}); }
   | a_expr substr_from            { $$ = arena.make(@$, astql::SubstringSpec::kind, astql::SubstringSpec::Normal, {$1, nullptr, $2}); }
   | a_expr substr_for             { $$ = arena.make(@$, astql::SubstringSpec::kind, astql::SubstringSpec::Normal, {$1, $2, nullptr}); }
   | a_expr SIMILAR a_expr ESCAPE a_expr { $$ = arena.make(@$, astql::SubstringSpec::kind, astql::SubstringSpec::Normal, {$1, $5, $3}); }
   | expr_list                     { $$ = arena.make(@$, astql::SubstringSpec::kind, astql::SubstringSpec::Positional, {$1, nullptr, nullptr}); }
   | %empty                        { $$ = arena.make(@$, astql::SubstringSpec::kind, astql::SubstringSpec::Positional, {nullptr, nullptr, nullptr}); }
   ;

substr_from:
     FROM a_expr { $$ = $2; }
   ;

substr_for:
     FOR a_expr { $$ = $2; }
   ;

trim_list:
     a_expr FROM expr_list { $$ = arena.make(@$, astql::TrimSpec::kind, astql::TrimSpec::Normal, {$3, $1}); }
   | FROM expr_list        { $$ = arena.make(@$, astql::TrimSpec::kind, astql::TrimSpec::Positional, {$2, nullptr}); }
   | expr_list             { $$ = arena.make(@$, astql::TrimSpec::kind, astql::TrimSpec::Positional, {$1, nullptr}); }
   ;

window_clause:
     WINDOW window_definition_list { $$ = $2; }
   | %empty                        { $$ = nullptr; }
   ;

window_definition_list:
     window_definition                            { $$ = arena.list($1); }
   | window_definition_list ',' window_definition { $$ = arena.append($1, $3); }
   ;

window_definition:
     ColId AS window_specification { $$ = arena.make(@$, astql::WindowDefinition::kind, astql::WindowDefinition::Definition, {$1, $3, nullptr, nullptr, nullptr}); }
   ;

over_clause:
     OVER window_specification { $$ = $2; }
   | OVER ColId                { $$ = arena.make(@$, astql::WindowDefinition::kind, astql::WindowDefinition::Reference, {$2, nullptr, nullptr, nullptr, nullptr}); }
   ;

opt_over_clause:
     over_clause
   | %empty      { $$ = nullptr; }
   ;

window_specification:
     '(' opt_existing_window_name opt_partition_clause opt_sort_clause opt_frame_clause ')' { $$ = arena.make(@$, astql::WindowDefinition::kind, astql::WindowDefinition::Spec, {$2, nullptr, $3, $4, $5}); }
   ;

opt_existing_window_name:
     ColId
   | %empty %prec Op { $$ = nullptr; }
   ;

opt_partition_clause:
     PARTITION BY expr_list { $$ = $3; }
   | %empty                 { $$ = nullptr; }
   ;

opt_frame_clause:
     RANGE frame_extent opt_window_exclusion_clause  { $$ = arena.make(@$, astql::WindowFrame::kind, astql::WindowFrame::Range, {$2, $3}); }
   | ROWS frame_extent opt_window_exclusion_clause   { $$ = arena.make(@$, astql::WindowFrame::kind, astql::WindowFrame::Rows, {$2, $3}); }
   | GROUPS frame_extent opt_window_exclusion_clause { $$ = arena.make(@$, astql::WindowFrame::kind, astql::WindowFrame::Groups, {$2, $3}); }
   | %empty                                          { $$ = nullptr; }
   ;

frame_extent:
     frame_bound                         { $$ = arena.make(@$, astql::WindowExtent::kind, astql::WindowExtent::HalfRange, {$1, nullptr}); }
   | BETWEEN frame_bound AND frame_bound { $$ = arena.make(@$, astql::WindowExtent::kind, astql::WindowExtent::FullRange, {$2, $4}); }
   ;

frame_bound:
     UNBOUNDED PRECEDING      { $$ = arena.make(@$, astql::FrameBound::kind, astql::FrameBound::UnboundedPreceding, {nullptr}); }
   | UNBOUNDED FOLLOWING      { $$ = arena.make(@$, astql::FrameBound::kind, astql::FrameBound::UnboundedFollowing, {nullptr}); }
   | CURRENT ROW              { $$ = arena.make(@$, astql::FrameBound::kind, astql::FrameBound::CurrentRow, {nullptr}); }
   | a_expr PRECEDING         { $$ = arena.make(@$, astql::FrameBound::kind, astql::FrameBound::Preceding, {$1}); }
   | a_expr FOLLOWING         { $$ = arena.make(@$, astql::FrameBound::kind, astql::FrameBound::Following, {$1}); }
   | a_expr PRECEDING OR NULL { $$ = arena.make(@$, astql::FrameBound::kind, astql::FrameBound::PrecedingOrNull, {$1}); }
   | a_expr FOLLOWING OR NULL { $$ = arena.make(@$, astql::FrameBound::kind, astql::FrameBound::FollowingOrNull, {$1}); }
   ;

opt_window_exclusion_clause:
     EXCLUDE CURRENT ROW { $$ = arena.make(@$, astql::WindowFrameExclusion::kind, astql::WindowFrameExclusion::CurrentRow, {}); }
   | EXCLUDE GROUP       { $$ = arena.make(@$, astql::WindowFrameExclusion::kind, astql::WindowFrameExclusion::Group, {}); }
   | EXCLUDE TIES        { $$ = arena.make(@$, astql::WindowFrameExclusion::kind, astql::WindowFrameExclusion::Ties, {}); }
   | EXCLUDE NO OTHERS   { $$ = nullptr; }
   | %empty              { $$ = nullptr; }
   ;

opt_target_list:
     target_list
   | %empty      { $$ = nullptr; }
   ;

target_list:
     target_el                 { $$ = arena.list($1); }
   | target_list ',' target_el { $$ = arena.append($1, $3); }
   ;

target_el:
     a_expr AS ColLabel { $$ = arena.make(@$, astql::Target::kind, 0, {$1, $3, nullptr}); }
   | a_expr identifier  { $$ = arena.make(@$, astql::Target::kind, 0, {$1, $2, nullptr}); }
   | a_expr             { $$ = arena.make(@$, astql::Target::kind, 0, {$1, nullptr, nullptr}); }
   | '*'                { $$ = arena.make(@$, astql::Target::kind, 0, {nullptr, nullptr, nullptr}); }
   ;

qualified_name_list:
     qualified_name                         { $$ = arena.list($1); }
   | qualified_name_list ',' qualified_name { $$ = arena.append($1, $3); }
   ;

qualified_name:
     ColId             { $$ = arena.make(@$, astql::QualifiedName::kind, 0, {$1, nullptr}); }
   | ColId indirection { $$ = arena.make(@$, astql::QualifiedName::kind, 0, {$1, $2}); }
   ;

name_list:
     name               { $$ = arena.list($1); }
   | name_list ',' name { $$ = arena.append($1, $3); }
   ;

name:
     ColId
   ;

database_name:
     ColId
   ;

access_method:
     ColId
   ;

attr_name:
     ColLabel
   ;

index_name:
     ColId
   ;

func_name:
     type_function_name { $$ = arena.make(@$, astql::FunctionName::kind, 0, {$1, nullptr}); }
   | ColId indirection  { $$ = arena.make(@$, astql::FunctionName::kind, 0, {$1, $2}); }
   ;

RoleId:
     NonReservedWord
   ;

role_list:
     RoleId               { $$ = arena.list($1); }
   | role_list ',' RoleId { $$ = arena.append($1, $3); }
   ;

AexprConst:
     Iconst                                                 { $$ = arena.make(@$, astql::Literal::kind, astql::Literal::Integer, {nullptr, nullptr, nullptr, $1}); }
   | floatliteral                                           { $$ = arena.make(@$, astql::Literal::kind, astql::Literal::Float, {nullptr, nullptr, nullptr, $1}); }
   | Sconst                                                 { $$ = arena.make(@$, astql::Literal::kind, astql::Literal::String, {nullptr, nullptr, nullptr, $1}); }
   | bitliteral                                             { $$ = arena.make(@$, astql::Literal::kind, astql::Literal::BitString, {nullptr, nullptr, nullptr, $1}); }
   | hexbitliteral                                          { $$ = arena.make(@$, astql::Literal::kind, astql::Literal::BitString, {nullptr, nullptr, nullptr, $1}); }
   | func_name Sconst                                       { $$ = arena.make(@$, astql::Literal::kind, astql::Literal::Generic, {$1, nullptr, nullptr, $2}); }
   | func_name '(' func_arg_list opt_sort_clause ')' Sconst { $$ = arena.make(@$, astql::Literal::kind, astql::Literal::Generic, {$1, $3, $4, $6}); }
   | ConstTypename Sconst                                   { $$ = arena.make(@$, astql::Literal::kind, astql::Literal::ConstGeneric, {$1, nullptr, nullptr, $2}); }
   | ConstInterval Sconst opt_interval                      { $$ = arena.make(@$, astql::Literal::kind, astql::Literal::ConstInterval, {$1, $3, nullptr, $2}); }
   | ConstInterval '(' Iconst ')' Sconst                    { $$ = arena.make(@$, astql::Literal::kind, astql::Literal::ConstInterval, {$1, nullptr, $3, $5}); }
   | TRUE                                                   { $$ = arena.make(@$, astql::Literal::kind, astql::Literal::True, {nullptr, nullptr, nullptr, nullptr}); }
   | FALSE                                                  { $$ = arena.make(@$, astql::Literal::kind, astql::Literal::False, {nullptr, nullptr, nullptr, nullptr}); }
   | NULL                                                   { $$ = arena.make(@$, astql::Literal::kind, astql::Literal::Null, {nullptr, nullptr, nullptr, nullptr}); }
   ;

Iconst:
     intliteral
   ;

Sconst:
     stringliteral
   ;

SignedIconst:
     Iconst
   | '+' Iconst { $$ = $2; }
   | '-' Iconst { $$ = arena.make(@$, astql::UnaryExpression::kind, astql::UnaryExpression::Minus, {$2, nullptr}); }
   ;

ColId:
     identifier
   | unreserved_keyword
   | col_name_keyword
   ;

type_function_name:
     identifier
   | unreserved_keyword
   | type_func_name_keyword
   ;

NonReservedWord:
     identifier
   | unreserved_keyword
   | col_name_keyword
   | type_func_name_keyword
   ;

ColLabel:
     identifier
   | unreserved_keyword
   | col_name_keyword
   | type_func_name_keyword
   | reserved_keyword
   ;

RenameStmt:
     ALTER AGGREGATE func_name aggr_args RENAME TO name                              { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::Aggregate, {nullptr, $3, $4, $7, nullptr}); }
   | ALTER COLLATION any_name RENAME TO name                                         { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::Collation, {nullptr, $3, nullptr, $6, nullptr}); }
   | ALTER CONVERSION any_name RENAME TO name                                        { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::Conversion, {nullptr, $3, nullptr, $6, nullptr}); }
   | ALTER opt_db_locality DATABASE database_name RENAME TO database_name            { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::Database, {$2, $4, nullptr, $7, nullptr}); }
   | ALTER DOMAIN any_name RENAME TO name                                            { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::Domain, {nullptr, $3, nullptr, $6, nullptr}); }
   | ALTER DOMAIN any_name RENAME CONSTRAINT name TO name                            { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::DomainConstraint, {nullptr, $3, $6, $8, nullptr}); }
   | ALTER FOREIGN DATA WRAPPER name RENAME TO name                                  { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::FDW, {nullptr, $5, nullptr, $8, nullptr}); }
   | ALTER FUNCTION function_with_argtypes RENAME TO name                            { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::Function, {nullptr, $3, nullptr, $6, nullptr}); }
   | ALTER GROUP qualified_name RENAME TO RoleId                                     { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::Role, {nullptr, $3, nullptr, $6, nullptr}); }
   | ALTER ROLE qualified_name RENAME TO RoleId                                      { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::Role, {nullptr, $3, nullptr, $6, nullptr}); }
   | ALTER USER qualified_name RENAME TO RoleId                                      { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::Role, {nullptr, $3, nullptr, $6, nullptr}); }
   | ALTER opt_procedural LANGUAGE name RENAME TO name                               { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::Language, {nullptr, $4, nullptr, $7, nullptr}); }
   | ALTER OPERATOR CLASS any_name USING access_method RENAME TO name                { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::OperatorClass, {nullptr, $4, $6, $9, nullptr}); }
   | ALTER OPERATOR FAMILY any_name USING access_method RENAME TO name               { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::OperatorFamily, {nullptr, $4, $6, $9, nullptr}); }
   | ALTER POLICY name ON qualified_name RENAME TO name                              { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::Policy, {nullptr, $3, $5, $8, nullptr}); }
   | ALTER POLICY IF EXISTS name ON qualified_name RENAME TO name                    { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::PolicyIfExists, {nullptr, $5, $7, $10, nullptr}); }
   | ALTER SCHEMA qualified_name RENAME TO name                                      { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::Schema, {nullptr, $3, nullptr, $6, nullptr}); }
   | ALTER SERVER name RENAME TO name                                                { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::Server, {nullptr, $3, nullptr, $6, nullptr}); }
   | ALTER TABLE relation_expr RENAME TO name                                        { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::Table, {nullptr, $3, nullptr, $6, nullptr}); }
   | ALTER TABLE IF EXISTS relation_expr RENAME TO name                              { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::TableIfExists, {nullptr, $5, nullptr, $8, nullptr}); }
   | ALTER SEQUENCE qualified_name RENAME TO name                                    { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::Sequence, {nullptr, $3, nullptr, $6, nullptr}); }
   | ALTER SEQUENCE IF EXISTS qualified_name RENAME TO name                          { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::SequenceIfExists, {nullptr, $5, nullptr, $8, nullptr}); }
   | ALTER VIEW qualified_name RENAME TO name                                        { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::View, {nullptr, $3, nullptr, $6, nullptr}); }
   | ALTER VIEW IF EXISTS qualified_name RENAME TO name                              { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::ViewIfExists, {nullptr, $5, nullptr, $8, nullptr}); }
   | ALTER CONTINUOUS VIEW qualified_name RENAME TO name                             { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::ContinuousView, {nullptr, $4, nullptr, $7, nullptr}); }
   | ALTER CONTINUOUS VIEW IF EXISTS qualified_name RENAME TO name                   { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::ContinuousViewIfExists, {nullptr, $6, nullptr, $9, nullptr}); }
   | ALTER MATERIALIZED VIEW qualified_name RENAME TO name                           { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::MaterializedView, {nullptr, $4, nullptr, $7, nullptr}); }
   | ALTER MATERIALIZED VIEW IF EXISTS qualified_name RENAME TO name                 { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::MaterializedViewIfExists, {nullptr, $6, nullptr, $9, nullptr}); }
   | ALTER INDEX qualified_name RENAME TO name                                       { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::Index, {nullptr, $3, nullptr, $6, nullptr}); }
   | ALTER INDEX IF EXISTS qualified_name RENAME TO name                             { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::IndexIfExists, {nullptr, $5, nullptr, $8, nullptr}); }
   | ALTER FOREIGN TABLE relation_expr RENAME TO name                                { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::ForeignTable, {nullptr, $4, nullptr, $7, nullptr}); }
   | ALTER FOREIGN TABLE IF EXISTS relation_expr RENAME TO name                      { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::ForeignTableIfExists, {nullptr, $6, nullptr, $9, nullptr}); }
   | ALTER TABLE relation_expr RENAME opt_column name TO name                        { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::Column, {nullptr, $6, $3, $8, nullptr}); }
   | ALTER TABLE IF EXISTS relation_expr RENAME opt_column name TO name              { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::ColumnIfExists, {nullptr, $8, $5, $10, nullptr}); }
   | ALTER MATERIALIZED VIEW qualified_name RENAME opt_column name TO name           { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::MatViewColumn, {nullptr, $7, $4, $9, nullptr}); }
   | ALTER MATERIALIZED VIEW IF EXISTS qualified_name RENAME opt_column name TO name { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::MatViewColumnIfExists, {nullptr, $9, $6, $11, nullptr}); }
   | ALTER TABLE relation_expr RENAME CONSTRAINT name TO name                        { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::TableConstraint, {nullptr, $6, $3, $8, nullptr}); }
   | ALTER FOREIGN TABLE relation_expr RENAME opt_column name TO name                { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::ForeignTableColumn, {nullptr, $7, $4, $9, nullptr}); }
   | ALTER FOREIGN TABLE IF EXISTS relation_expr RENAME opt_column name TO name      { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::ForeignTableColumnIfExists, {nullptr, $9, $6, $11, nullptr}); }
   | ALTER RULE name ON qualified_name RENAME TO name                                { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::Rule, {nullptr, $3, $5, $8, nullptr}); }
   | ALTER TRIGGER name ON qualified_name RENAME TO name                             { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::Trigger, {nullptr, $3, $5, $8, nullptr}); }
   | ALTER EVENT TRIGGER name RENAME TO name                                         { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::EventTrigger, {nullptr, $4, nullptr, $7, nullptr}); }
   | ALTER TABLESPACE name RENAME TO name                                            { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::Tablespace, {nullptr, $3, nullptr, $6, nullptr}); }
   | ALTER TEXT SEARCH PARSER any_name RENAME TO name                                { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::TextSearchParser, {nullptr, $5, nullptr, $8, nullptr}); }
   | ALTER TEXT SEARCH DICTIONARY any_name RENAME TO name                            { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::TextSearchDictionary, {nullptr, $5, nullptr, $8, nullptr}); }
   | ALTER TEXT SEARCH TEMPLATE any_name RENAME TO name                              { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::TextSearchTemplate, {nullptr, $5, nullptr, $8, nullptr}); }
   | ALTER TEXT SEARCH CONFIGURATION any_name RENAME TO name                         { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::TextSearchConfiguration, {nullptr, $5, nullptr, $8, nullptr}); }
   | ALTER TYPE any_name RENAME TO name                                              { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::Type, {nullptr, $3, nullptr, $6, nullptr}); }
   | ALTER TYPE any_name RENAME ATTRIBUTE name TO name opt_drop_behavior             { $$ = arena.make(@$, astql::RenameStatement::kind, astql::RenameStatement::TypeAttribute, {nullptr, $6, $3, $8, $9}); }
   ;

opt_column:
     COLUMN { $$ = arena.flag(@$, true); }
   | %empty { $$ = nullptr; }
   ;

unreserved_keyword:
     ABORT
   | ABSOLUTE
   | ACCESS
   | ACTION
   | ADD
   | ADMIN
   | AFTER
   | AGGREGATE
   | ALSO
   | ALTER
   | ALWAYS
   | ASSERTION
   | ASSIGNMENT
   | AT
   | ATTACH
   | ATTRIBUTE
   | BACKWARD
   | BEFORE
   | BEGIN
   | BULK
   | BY
   | CACHE
   | CALL
   | CALLED
   | CASCADE
   | CASCADED
   | CATALOG
   | CHAIN
   | CHARACTERISTICS
   | CHECKPOINT
   | CLASS
   | CLOSE
   | CLUSTER
   | COMMENT
   | COMMENTS
   | COMMIT
   | COMMITTED
   | CONFIGURATION
   | CONNECTION
   | CONSTRAINTS
   | CONTENT
   | CONTINUE
   | CONTINUOUS
   | CONVERSION
   | COPY
   | COST
   | CSV
   | CURRENT
   | CURSOR
   | CYCLE
   | DATA
   | DATABASE
   | DAY
   | DEALLOCATE
   | DECLARE
   | DEFAULTS
   | DEFERRED
   | DEFINER
   | DELETE
   | DELIMITER
   | DELIMITERS
   | DETACH
   | DICTIONARY
   | DISABLE
   | DISCARD
   | DOCUMENT
   | DOMAIN
   | DOUBLE
   | DROP
   | EACH
   | ENABLE
   | ENCODING
   | ENCRYPTED
   | ENUM
   | ESCAPE
   | EVENT
   | EXCLUDE
   | EXCLUDING
   | EXCLUSIVE
   | EXECUTE
   | EXPLAIN
   | EXTENSION
   | EXTERNAL
   | FAMILY
   | FILTER
   | FIRST
   | FOLLOWING
   | FORCE
   | FORWARD
   | FUNCTION
   | FUNCTIONS
   | GLOBAL
   | GRANTED
   | GROUPS
   | HANDLER
   | HEADER
   | HOLD
   | HOUR
   | IDENTITY
   | IF
   | IGNORE
   | IMMEDIATE
   | IMMUTABLE
   | IMPLICIT
   | IMPORT
   | INCLUDING
   | INCREMENT
   | INDEX
   | INDEXES
   | INHERIT
   | INHERITS
   | INLINE
   | INPUT
   | INSENSITIVE
   | INSERT
   | INSTEAD
   | INVOKER
   | ISOLATION
   | KEY
   | LABEL
   | LANGUAGE
   | LARGE
   | LAST
   | LEAKPROOF
   | LEVEL
   | LISTEN
   | LOAD
   | LOCAL
   | LOCATION
   | LOCK
   | LOCKED
   | LOGGED
   | MAPPING
   | MATCH
   | MATERIALIZED
   | MAXVALUE
   | MINUTE
   | MINVALUE
   | MODE
   | MONTH
   | MOVE
   | NAME
   | NAMES
   | NEXT
   | NO
   | NOTHING
   | NOTIFY
   | NOWAIT
   | NULLS
   | OBJECT
   | OF
   | OFF
   | OIDS
   | OPERATOR
   | OPTION
   | OPTIONS
   | ORDINALITY
   | OTHERS
   | OVER
   | OWNED
   | OWNER
   | PARSER
   | PARTIAL
   | PARTITION
   | PASSING
   | PASSWORD
   | BUFFERED
   | PLANS
   | POLICY
   | PRECEDING
   | PREPARE
   | PREPARED
   | PRESERVE
   | PRIOR
   | PRIVILEGES
   | PROCEDURAL
   | PROCEDURE
   | PROGRAM
   | QUOTE
   | RANGE
   | READ
   | REASSIGN
   | RECHECK
   | RECURSIVE
   | REF
   | REFRESH
   | REINDEX
   | RELATIVE
   | RELEASE
   | RENAME
   | REPEATABLE
   | REPLACE
   | REPLICA
   | RESET
   | RESPECT
   | RESTART
   | RESTRICT
   | RETURNS
   | REVOKE
   | ROLE
   | ROLLBACK
   | ROWS
   | RULE
   | SAVEPOINT
   | SCHEMA
   | SCROLL
   | SEARCH
   | SECOND
   | SECURITY
   | SEQUENCE
   | SEQUENCES
   | SERIALIZABLE
   | SERVER
   | SESSION
   | SET
   | SHARE
   | SHOW
   | SIMPLE
   | SKIP
   | SNAPSHOT
   | STABLE
   | STANDALONE
   | START
   | STATEMENT
   | STATISTICS
   | STDIN
   | STDOUT
   | STORAGE
   | STRICT
   | STRIP
   | SYSID
   | SYSTEM
   | TABLES
   | TABLESPACE
   | TEMP
   | TEMPLATE
   | TEMPORARY
   | TEXT
   | TIES
   | TRANSACTION
   | TRIGGER
   | TRUNCATE
   | TRUSTED
   | TYPE
   | TYPES
   | UNBOUNDED
   | UNCOMMITTED
   | UNENCRYPTED
   | UNKNOWN
   | UNLISTEN
   | UNLOGGED
   | UNTIL
   | UPDATE
   | VACUUM
   | VALID
   | VALIDATE
   | VALIDATOR
   | VALUE
   | VARYING
   | VERSION
   | VIEW
   | VIEWS
   | VOLATILE
   | WHITESPACE
   | WITHIN
   | WITHOUT
   | WORK
   | WRAPPER
   | WRITE
   | XML
   | YEAR
   | YES
   | ZONE
   | BOUNDED
   | BREAK
   | CARDINALITY
   | CONSTANT
   | DEFRAGMENTATION
   | FORCEFULLY
   | GRACEFULLY
   | RETURN
   | SANITIZE
   | STREAM
   | THROW
   | UNLOAD
   | WHILE
   | YIELD
   | VAR
   ;

col_name_keyword:
     BETWEEN
   | BIGINT
   | BIT
   | BOOLEAN
   | CHAR
   | CHARACTER
   | COALESCE
   | DEC
   | DECIMAL
   | DESCRIPTOR
   | EXISTS
   | EXTRACT
   | FLOAT
   | GREATEST
   | INOUT
   | INT
   | INTEGER
   | INTERVAL
   | LEAST
   | NATIONAL
   | NCHAR
   | NONE
   | NTH_VALUE
   | NULLIF
   | NUMERIC
   | OUT
   | OVERLAY
   | POSITION
   | PRECISION
   | REAL
   | ROW
   | SETOF
   | SMALLINT
   | SUBSTRING
   | TIME
   | TIMESTAMP
   | TREAT
   | TRIM
   | VALUES
   | VARCHAR
   | XMLATTRIBUTES
   | XMLCONCAT
   | XMLELEMENT
   | XMLEXISTS
   | XMLFOREST
   | XMLPARSE
   | XMLPI
   | XMLROOT
   | XMLSERIALIZE
   ;

type_func_name_keyword:
     AUTHORIZATION
   | BINARY
   | COLLATION
   | CONCURRENTLY
   | CROSS
   | CURRENT_SCHEMA
   | FREEZE
   | FULL
   | ILIKE
   | INNER
   | IS
   | ISNULL
   | JOIN
   | LEFT
   | LIKE
   | NATURAL
   | NOTNULL
   | OUTER
   | OVERLAPS
   | RIGHT
   | SIMILAR
   | TABLESAMPLE
   | VERBOSE
   ;

reserved_keyword:
     ALL
   | ANALYSE
   | ANALYZE
   | AND
   | ANY
   | ARRAY
   | AS
   | ASC
   | ASSUMED
   | ASYMMETRIC
   | BOTH
   | CASE
   | CAST
   | CHECK
   | COLLATE
   | COLUMN
   | CONSTRAINT
   | CREATE
   | CURRENT_CATALOG
   | CURRENT_DATE
   | CURRENT_ROLE
   | CURRENT_TIME
   | CURRENT_TIMESTAMP
   | CURRENT_USER
   | DEFAULT
   | DEFERRABLE
   | DESC
   | DISTINCT
   | DO
   | ELSE
   | END
   | EXCEPT
   | FALSE
   | FETCH
   | FOR
   | FOREIGN
   | FROM
   | GRANT
   | GROUP
   | HAVING
   | IN
   | INITIALLY
   | INTERSECT
   | INTO
   | LATERAL
   | LEADING
   | LIMIT
   | LOCALTIME
   | LOCALTIMESTAMP
   | NOT
   | NULL
   | OFFSET
   | ON
   | ONLY
   | OR
   | ORDER
   | PLACING
   | PRIMARY
   | REFERENCES
   | RETURNING
   | SELECT
   | SESSION_USER
   | SOME
   | SYMMETRIC
   | TABLE
   | THEN
   | TO
   | TRAILING
   | TRUE
   | UNION
   | UNIQUE
   | USER
   | USING
   | VARIADIC
   | WHEN
   | WHERE
   | WINDOW
   | WITH
   ;
