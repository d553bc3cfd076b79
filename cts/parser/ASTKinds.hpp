// The parse-tree node kinds: for each kind its number, its variants and its fields in child order.
#pragma once

#include <cstdint>

namespace norda::astql {

// A leaf without children: its content is the source text between the node's begin and end.
// writeJSON tests isToken() before it looks at the kind and prints that text as a plain string, so
// a Token gets no "t" entry in the dump. ASTHelper::anyNode leaves Tokens out, so a test for this
// kind finds nothing there.
struct Token {
   static constexpr uint32_t kind = 0;
   static constexpr uint32_t fieldCount = 0;
};
struct AggregationArguments {
   static constexpr uint32_t kind = 1;
   // Field enumerators double as child indexes: child(order) reads child 0 and child(values) child
   // 1. Inserting a field in the middle renumbers the ones behind it, so the code that builds the
   // node and the field names that writeJSON looks up by index have to change together with the
   // enum.
   enum Field : uint32_t { order, values };
   // Kept equal to the number of Field enumerators by hand; the compiler does not tie the two
   // together.
   static constexpr uint32_t fieldCount = 2;
};
struct Alias {
   static constexpr uint32_t kind = 2;
   enum Field : uint32_t { name, columns };
   static constexpr uint32_t fieldCount = 2;
};
struct AlterDatabase {
   static constexpr uint32_t kind = 3;
   enum Field : uint32_t { locality, database, options, args };
   static constexpr uint32_t fieldCount = 4;
};
struct AlterRole {
   static constexpr uint32_t kind = 4;
   // node->variant() holds one of these numbers. writeJSON uses it directly as an index into the
   // descriptor's variant names, so the values start at 0 without gaps and the names must stand in
   // the same order: Drop is entry 3.
   enum Variant : uint32_t { Normal = 0, Settings = 1, Add = 2, Drop = 3 };
   enum Field : uint32_t { role, database, args };
   static constexpr uint32_t fieldCount = 3;
};
struct AlterSequence {
   static constexpr uint32_t kind = 5;
   // IF EXISTS is kept in the variant and not in a child, so code that compares only the kind
   // treats both forms alike and has to ask for the variant where a missing object matters.
   enum Variant : uint32_t { Normal = 0, IfExists = 1 };
   enum Field : uint32_t { name, options };
   static constexpr uint32_t fieldCount = 2;
};
struct AlterTable {
   static constexpr uint32_t kind = 6;
   enum Variant : uint32_t { Normal = 0, IfExists = 1 };
   enum Field : uint32_t { name, elements };
   static constexpr uint32_t fieldCount = 2;
};
struct AlterTableCmd {
   static constexpr uint32_t kind = 7;
   // The IF EXISTS form does not always follow its plain form: DropColumn is 2 and
   // DropColumnIfExists 3, but DropConstraint is 5 and DropConstraintIfExists 10. Compare against
   // the names; adding 1 to DropConstraint would give SetDefault.
   enum Variant : uint32_t { AddColumn = 0, AddColumnIfNotExists = 1, DropColumn = 2, DropColumnIfExists = 3, AddConstraint = 4, DropConstraint = 5, SetDefault = 6, DropDefault = 7, SetNotNull = 8, DropNotNull = 9, DropConstraintIfExists = 10 };
   enum Field : uint32_t { name, def };
   static constexpr uint32_t fieldCount = 2;
};
struct Analyze {
   static constexpr uint32_t kind = 8;
   // A keyword flag such as verbose takes up a child slot of its own, here child 0, and can only
   // be told by whether that child is null. writeJSON skips null children, so an absent flag does
   // not show in the dump.
   enum Field : uint32_t { verbose, table, columns };
   static constexpr uint32_t fieldCount = 3;
};
struct ArrayBounds {
   static constexpr uint32_t kind = 9;
   enum Field : uint32_t { inner, bounds };
   static constexpr uint32_t fieldCount = 2;
};
struct ArrayExpression {
   static constexpr uint32_t kind = 10;
   enum Field : uint32_t { args };
   static constexpr uint32_t fieldCount = 1;
};
struct AttachDatabase {
   static constexpr uint32_t kind = 11;
   enum Field : uint32_t { locality, path, alias, options };
   static constexpr uint32_t fieldCount = 4;
};
struct BinaryExpression {
   static constexpr uint32_t kind = 12;
   // A negated operator has no fixed distance from its positive form: In is 8 and NotIn 19, Like
   // 14 and NotLike 20, Similar 26 and NotSimilar 21. Negation therefore needs a mapping by name.
   // The comparisons <>, <= and >= have no variant of their own, so a search for Equals, Less and
   // Greater does not cover all comparisons.
   enum Variant : uint32_t { And = 0, AtTimeZone = 1, Collate = 2, Div = 3, Equals = 4, GenericOp = 5, Greater = 6, ILike = 7, In = 8, IsDistinctFrom = 9, IsNotDistinctFrom = 10, IsNotOf = 11, IsOf = 12, Less = 13, Like = 14, Minus = 15, Mod = 16, Mul = 17, NotILike = 18, NotIn = 19, NotLike = 20, NotSimilar = 21, Or = 22, Overlaps = 23, Plus = 24, Power = 25, Similar = 26 };
   enum Field : uint32_t { left, right, info };
   static constexpr uint32_t fieldCount = 3;
};
struct BuiltinExpression {
   static constexpr uint32_t kind = 13;
   enum Variant : uint32_t { CollationFor = 0, CurrentDatabase = 1, CurrentDate = 2, CurrentSchema = 3, CurrentTime = 4, CurrentTimestamp = 5, CurrentUser = 6, Extract = 7, LocalTime = 8, LocalTimestamp = 9, Overlay = 10, Position = 11, SessionUser = 12, Substring = 13, Treat = 14, TrimBoth = 15, TrimLeading = 16, TrimTrailing = 17 };
   // Shared by functions that take no argument in SQL, such as CurrentDate, and by ones that take
   // several, such as Overlay. Which child may be null depends on the variant, so test before use.
   enum Field : uint32_t { arg1, arg2 };
   static constexpr uint32_t fieldCount = 2;
};
// COALESCE, NULLIF, GREATEST and LEAST share this kind with the real CASE. Code that handles kind
// 14 as WHEN/THEN branches must first check that the variant is Normal.
struct CaseExpression {
   static constexpr uint32_t kind = 14;
   enum Variant : uint32_t { Normal = 0, Coalesce = 1, NullIf = 2, Greatest = 3, Least = 4, GreatestPropagateNull = 5, LeastPropagateNull = 6 };
   enum Field : uint32_t { arg, when, defaultResult };
   static constexpr uint32_t fieldCount = 3;
};
struct CaseWhen {
   static constexpr uint32_t kind = 15;
   enum Field : uint32_t { value, result };
   static constexpr uint32_t fieldCount = 2;
};
struct Cast {
   static constexpr uint32_t kind = 16;
   enum Variant : uint32_t { Trap = 0, Mask = 1 };
   enum Field : uint32_t { value, type };
   static constexpr uint32_t fieldCount = 2;
};
struct Call {
   static constexpr uint32_t kind = 17;
   enum Field : uint32_t { name, args };
   static constexpr uint32_t fieldCount = 2;
};
struct CharType {
   static constexpr uint32_t kind = 18;
   enum Variant : uint32_t { Char = 0, NChar = 1, VarChar = 2 };
   // SQL spells the variable-length type both VARCHAR and CHAR VARYING. The first has a variant,
   // the second shows in this child, so a test for variant VarChar alone does not recognise every
   // variable-length type.
   enum Field : uint32_t { varying };
   static constexpr uint32_t fieldCount = 1;
};
struct CloseCursor {
   static constexpr uint32_t kind = 19;
   enum Field : uint32_t { name };
   static constexpr uint32_t fieldCount = 1;
};
struct CloseExternalStream {
   static constexpr uint32_t kind = 20;
   enum Variant : uint32_t { Normal = 0, IfExists = 1 };
   enum Field : uint32_t { name };
   static constexpr uint32_t fieldCount = 1;
};
struct CollateClause {
   static constexpr uint32_t kind = 21;
   enum Field : uint32_t { name };
   static constexpr uint32_t fieldCount = 1;
};
struct ColumnDef {
   static constexpr uint32_t kind = 22;
   enum Field : uint32_t { name, type, options, qualifier };
   static constexpr uint32_t fieldCount = 4;
};
struct ColumnConstraint {
   static constexpr uint32_t kind = 23;
   // These numbers are not those of Constraint, although many names are the same: Unique is 4 here
   // and 2 there, PrimaryKey 6 here and 4 there. A variant must not be carried over from one kind
   // to the other without a mapping.
   enum Variant : uint32_t { Named = 0, Collate = 1, NotNull = 2, Null = 3, Unique = 4, AssumedUnique = 5, PrimaryKey = 6, AssumedPrimaryKey = 7, Check = 8, Default = 9, ForeignKey = 10, AssumedForeignKey = 11, Deferrable = 12, NotDeferrable = 13, Deferred = 14, Immediate = 15 };
   enum Field : uint32_t { arg, columns, keyMatch, keyActions };
   static constexpr uint32_t fieldCount = 4;
};
struct ColumnRef {
   static constexpr uint32_t kind = 24;
   enum Field : uint32_t { name, indirection };
   static constexpr uint32_t fieldCount = 2;
};
struct Comment {
   static constexpr uint32_t kind = 25;
   enum Field : uint32_t { name, description };
   static constexpr uint32_t fieldCount = 2;
};
// Has no fields, so the variant is the whole content. In the dump such a node is an object with
// just the "t" and "s" entries, because writeJSON finds a child count of 0 and closes it at once.
struct CommitOption {
   static constexpr uint32_t kind = 26;
   enum Variant : uint32_t { Drop = 0, DeleteRows = 1, PreserveRows = 2 };
   static constexpr uint32_t fieldCount = 0;
};
struct CommonTableExpr {
   static constexpr uint32_t kind = 27;
   enum Field : uint32_t { name, columns, query };
   static constexpr uint32_t fieldCount = 3;
};
struct Constraint {
   static constexpr uint32_t kind = 28;
   enum Variant : uint32_t { Name = 0, Check = 1, Unique = 2, AssumedUnique = 3, PrimaryKey = 4, AssumedPrimaryKey = 5, ForeignKey = 6, AssumedForeignKey = 7 };
   // The first four fields have the same indexes as in ColumnConstraint. The last three exist only
   // here: a table constraint keeps its deferral settings under attributes, while on a column they
   // are separate ColumnConstraint nodes, variants 12 to 15.
   enum Field : uint32_t { arg, columns, keyMatch, keyActions, other, otherCols, attributes };
   static constexpr uint32_t fieldCount = 7;
};
struct ConstraintAttribute {
   static constexpr uint32_t kind = 29;
   // The positive and the negative form are in the opposite order to ColumnConstraint:
   // NotDeferrable is 0 and Deferrable 1 here, against Deferrable 12 and NotDeferrable 13 there.
   enum Variant : uint32_t { NotDeferrable = 0, Deferrable = 1, InitiallyImmediate = 2, InitiallyDeferred = 3, NotValid = 4, NoInherit = 5 };
   static constexpr uint32_t fieldCount = 0;
};
struct CopyStatement {
   static constexpr uint32_t kind = 30;
   // binary, oids and delimiter are fields here and also variants of CopyOption (Binary 0, Oids 1,
   // Delimiter 3). Code that wants to know such a setting has to look at these children as well as
   // at the option nodes.
   enum Field : uint32_t { binary, relation, columns, oids, from, query, program, fileName, delimiter, options };
   static constexpr uint32_t fieldCount = 10;
};
struct CopyOption {
   static constexpr uint32_t kind = 31;
   enum Variant : uint32_t { Binary = 0, Oids = 1, Freeze = 2, Delimiter = 3, Null = 4, CSV = 5, Header = 6, Quote = 7, Escape = 8, ForceQuote = 9, ForceNotNull = 10, ForceNull = 11, Encoding = 12, Sanitize = 13, Generic = 14 };
   enum Field : uint32_t { name, value };
   static constexpr uint32_t fieldCount = 2;
};
struct CreateDatabaseFrom {
   static constexpr uint32_t kind = 32;
   enum Variant : uint32_t { Normal = 0, IfNotExists = 1 };
   // Fields 0 to 2 have the same names and indexes as in CreateDatabase and describe the new
   // database; fields 3 to 5 repeat the triple for the source. The kinds still differ, so a
   // handler for CreateDatabase does not see this statement.
   enum Field : uint32_t { locality, name, options, sourceLocality, source, sourceOptions };
   static constexpr uint32_t fieldCount = 6;
};
struct CreateDatabase {
   static constexpr uint32_t kind = 33;
   enum Variant : uint32_t { Normal = 0, IfNotExists = 1 };
   enum Field : uint32_t { locality, name, options };
   static constexpr uint32_t fieldCount = 3;
};
struct CreateDatabaseOption {
   static constexpr uint32_t kind = 34;
   enum Variant : uint32_t { Generic = 0, ConnectionLimit = 1, Encoding = 2, Location = 3, Owner = 4, Tablespace = 5, Template = 6 };
   enum Field : uint32_t { name };
   static constexpr uint32_t fieldCount = 1;
};
struct CreateExternalStream {
   static constexpr uint32_t kind = 35;
   enum Variant : uint32_t { Normal = 0, IfNotExists = 1 };
   enum Field : uint32_t { temp, type, name, schema, options };
   static constexpr uint32_t fieldCount = 5;
};
struct StreamType {
   static constexpr uint32_t kind = 36;
   enum Variant : uint32_t { Normal = 0, Bounded = 1, Buffered = 2 };
   enum Field : uint32_t { name };
   static constexpr uint32_t fieldCount = 1;
};
struct CreateExternalTable {
   static constexpr uint32_t kind = 37;
   enum Variant : uint32_t { Normal = 0, IfNotExists = 1 };
   enum Field : uint32_t { temp, name, filename, schema, options };
   static constexpr uint32_t fieldCount = 5;
};
// Has neither variants nor fields, so the presence of the node is all it says. The dump shows only
// its "t" entry.
struct CreateExternalTableInferSchema {
   static constexpr uint32_t kind = 38;
   static constexpr uint32_t fieldCount = 0;
};
struct CreateFunction {
   static constexpr uint32_t kind = 39;
   enum Variant : uint32_t { Normal = 0, TableResult = 1, NoResult = 2 };
   enum Field : uint32_t { replace, name, parameters, returnType, returnTypeNotNull, options, withClause };
   static constexpr uint32_t fieldCount = 7;
};
struct CreateFunctionOption {
   static constexpr uint32_t kind = 40;
   // Each option of a function is one node, and contradictory ones have separate variants: Strict
   // and NotStrict, or Immutable, Stable and Volatile. Nothing in the numbering keeps two of them
   // from standing in the same list. For function bodies ASTHelper has its own getter,
   // getFunctionBodyText, which allows 64 MiB of source text where getLiteralText stops at 1 MiB.
   enum Variant : uint32_t { Strict = 0, NotStrict = 1, Immutable = 2, Stable = 3, Volatile = 4, SecurityDefiner = 5, SecurityInvoker = 6, LeakProof = 7, NotLeakProof = 8, Cost = 9, Rows = 10, Set = 11, Body = 12, Language = 13, Window = 14 };
   enum Field : uint32_t { value };
   static constexpr uint32_t fieldCount = 1;
};
struct CreateIndex {
   static constexpr uint32_t kind = 41;
   enum Variant : uint32_t { Normal = 0, IfNotExists = 1 };
   enum Field : uint32_t { unique, concurrent, name, relation, accessMethod, indexParams, options };
   static constexpr uint32_t fieldCount = 7;
};
struct CreateRole {
   static constexpr uint32_t kind = 42;
   enum Variant : uint32_t { Role = 0, User = 1, Group = 2 };
   enum Field : uint32_t { role, options };
   static constexpr uint32_t fieldCount = 2;
};
struct CreateSchema {
   static constexpr uint32_t kind = 43;
   enum Variant : uint32_t { Normal = 0, IfNotExists = 1 };
   enum Field : uint32_t { name, authorization, elements };
   static constexpr uint32_t fieldCount = 3;
};
struct CreateSequence {
   static constexpr uint32_t kind = 44;
   enum Variant : uint32_t { Normal = 0, IfNotExists = 1 };
   enum Field : uint32_t { name, temp, options };
   static constexpr uint32_t fieldCount = 3;
};
struct SequenceOption {
   static constexpr uint32_t kind = 45;
   // NoMinValue, NoMaxValue and NoCycle are variants of their own and not a null value of the
   // positive option, so "explicitly none" stays apart from "not mentioned". Restart and
   // RestartWith differ likewise: without a number, a sequence restarts at its recorded start
   // value.
   enum Variant : uint32_t { Datatype = 0, Increment = 1, MinValue = 2, NoMinValue = 3, MaxValue = 4, NoMaxValue = 5, StartWith = 6, Restart = 7, RestartWith = 8, Cache = 9, Cycle = 10, NoCycle = 11, Owner = 12 };
   enum Field : uint32_t { name, value };
   static constexpr uint32_t fieldCount = 2;
};
struct CreateTable {
   static constexpr uint32_t kind = 46;
   enum Variant : uint32_t { Normal = 0, IfNotExists = 1 };
   // temp is child 0 and name child 1 here, but CreateSequence and CreateView have name first and
   // temp second. Read each through its own struct, or the two children get swapped.
   enum Field : uint32_t { temp, name, elements, options, commit };
   static constexpr uint32_t fieldCount = 5;
};
struct CreateTableAs {
   static constexpr uint32_t kind = 47;
   enum Variant : uint32_t { Normal = 0, IfNotExists = 1 };
   // There is no name field: the name, column list and options of the new table sit one level
   // deeper, in a CreateTableAsInto node. The commit option is child 2 here and child 4 in
   // CreateTable.
   enum Field : uint32_t { temp, into, commit, query, skipData };
   static constexpr uint32_t fieldCount = 5;
};
struct CreateTableAsInto {
   static constexpr uint32_t kind = 48;
   enum Field : uint32_t { name, columns, options };
   static constexpr uint32_t fieldCount = 3;
};
struct CreateView {
   static constexpr uint32_t kind = 49;
   // Without a Variant enum, the sort of view shows only in the children: temp (1), continuous
   // (2), replace (7) and recursive (8). A reader must test these, since variant() tells nothing.
   enum Field : uint32_t { name, temp, continuous, columns, options, query, check, replace, recursive };
   static constexpr uint32_t fieldCount = 9;
};
struct CreateViewCheck {
   static constexpr uint32_t kind = 50;
   enum Variant : uint32_t { Cascade = 0, Local = 1 };
   static constexpr uint32_t fieldCount = 0;
};
struct CurrentOf {
   static constexpr uint32_t kind = 51;
   enum Field : uint32_t { name };
   static constexpr uint32_t fieldCount = 1;
};
struct CursorOption {
   static constexpr uint32_t kind = 52;
   enum Variant : uint32_t { NoScroll = 0, Scroll = 1, Binary = 2, Insensitive = 3 };
   static constexpr uint32_t fieldCount = 0;
};
struct CursorHoldOption {
   static constexpr uint32_t kind = 53;
   enum Variant : uint32_t { WithHold = 0, WithoutHold = 1 };
   static constexpr uint32_t fieldCount = 0;
};
struct DeclareCursor {
   static constexpr uint32_t kind = 54;
   enum Field : uint32_t { name, options, holdOption, query };
   static constexpr uint32_t fieldCount = 4;
};
struct Definition {
   static constexpr uint32_t kind = 55;
   enum Field : uint32_t { name, name2, arg };
   static constexpr uint32_t fieldCount = 3;
};
struct DefineStatement {
   static constexpr uint32_t kind = 56;
   enum Variant : uint32_t { Aggregate = 0, AggregateOld = 1, Operator = 2, Type = 3, TypeShell = 4, StructType = 5, EnumType = 6, RangeType = 7, TextSearchParser = 8, TextSearchDictionary = 9, TextSearchTemplate = 10, TextSearchConfiguration = 11, Collation = 12, CollationCopy = 13 };
   enum Field : uint32_t { name, args, definition };
   static constexpr uint32_t fieldCount = 3;
};
struct DeleteStatement {
   static constexpr uint32_t kind = 57;
   // where is child 3 here but child 4 in Select and UpdateStatement, so code that treats several
   // statements alike must take the index from the matching struct.
   enum Field : uint32_t { with, relation, usingSpec, where, returning };
   static constexpr uint32_t fieldCount = 5;
};
struct Descriptor {
   static constexpr uint32_t kind = 58;
   enum Field : uint32_t { arguments };
   static constexpr uint32_t fieldCount = 1;
};
struct DescriptorEntry {
   static constexpr uint32_t kind = 59;
   enum Field : uint32_t { name, type };
   static constexpr uint32_t fieldCount = 2;
};
struct DetachDatabase {
   static constexpr uint32_t kind = 60;
   enum Field : uint32_t { alias };
   static constexpr uint32_t fieldCount = 1;
};
struct Distinct {
   static constexpr uint32_t kind = 61;
   enum Field : uint32_t { values };
   static constexpr uint32_t fieldCount = 1;
};
struct Drop {
   static constexpr uint32_t kind = 62;
   // The two properties combine like bits: IF EXISTS adds 1 and CONCURRENTLY adds 2, which gives 3
   // for both. A test for IF EXISTS must accept 1 and 3.
   enum Variant : uint32_t { Normal = 0, IfExists = 1, IndexConcurrently = 2, IndexConcurrentlyIfExists = 3 };
   enum Field : uint32_t { type, name, behavior };
   static constexpr uint32_t fieldCount = 3;
};
struct DropFunction {
   static constexpr uint32_t kind = 63;
   enum Variant : uint32_t { Normal = 0, IfExists = 1 };
   enum Field : uint32_t { name, arguments, behavior };
   static constexpr uint32_t fieldCount = 3;
};
// Names the sort of object for a Drop node. Functions, databases and roles are not among the
// variants because they have statement kinds of their own: DropFunction, DropDatabase and
// DropRole.
struct DropType {
   static constexpr uint32_t kind = 64;
   enum Variant : uint32_t { Table = 0, ExternalStream = 1, ExternalTable = 2, Sequence = 3, View = 4, ContinuousView = 5, MaterializedView = 6, Index = 7, ForeignTable = 8, EventTrigger = 9, Type = 10, Domain = 11, Collation = 12, Conversion = 13, Schema = 14, Extension = 15 };
   static constexpr uint32_t fieldCount = 0;
};
struct DropBehavior {
   static constexpr uint32_t kind = 65;
   // Zero is Cascade, the destructive choice, so a zero must not stand in for an unwritten
   // behavior, which SQL systems such as PostgreSQL treat as RESTRICT. KeyAction numbers the two
   // the other way round, with Restrict 1 and Cascade 2.
   enum Variant : uint32_t { Cascade = 0, Restrict = 1 };
   static constexpr uint32_t fieldCount = 0;
};
struct DropDatabase {
   static constexpr uint32_t kind = 66;
   enum Variant : uint32_t { Normal = 0, IfExists = 1 };
   enum Field : uint32_t { locality, name };
   static constexpr uint32_t fieldCount = 2;
};
struct DropRole {
   static constexpr uint32_t kind = 67;
   enum Variant : uint32_t { Normal = 0, IfExists = 1 };
   enum Field : uint32_t { roles };
   static constexpr uint32_t fieldCount = 1;
};
struct Prepare {
   static constexpr uint32_t kind = 68;
   enum Field : uint32_t { name, argtypes, query };
   static constexpr uint32_t fieldCount = 3;
};
struct Execute {
   static constexpr uint32_t kind = 69;
   enum Field : uint32_t { name, args };
   static constexpr uint32_t fieldCount = 2;
};
struct Deallocate {
   static constexpr uint32_t kind = 70;
   enum Field : uint32_t { name };
   static constexpr uint32_t fieldCount = 1;
};
struct Explain {
   static constexpr uint32_t kind = 71;
   // Normal is 2 here, while other kinds that have a Normal variant mostly give it 0, so a zero
   // variant means ANALYZE. Options (3) is a variant and options (1) a field; both are unscoped
   // enumerators of the same struct and differ only in case.
   enum Variant : uint32_t { Analyze = 0, AnalyzeVerbose = 1, Normal = 2, Options = 3, Verbose = 4 };
   enum Field : uint32_t { query, options };
   static constexpr uint32_t fieldCount = 2;
};
struct ExplicitTable {
   static constexpr uint32_t kind = 72;
   enum Field : uint32_t { value };
   static constexpr uint32_t fieldCount = 1;
};
struct ExternalStream {
   static constexpr uint32_t kind = 73;
   enum Field : uint32_t { from, hint };
   static constexpr uint32_t fieldCount = 2;
};
struct ExtractList {
   static constexpr uint32_t kind = 74;
   enum Field : uint32_t { spec, value };
   static constexpr uint32_t fieldCount = 2;
};
struct ExtractSpec {
   static constexpr uint32_t kind = 75;
   // The numbers are shared with IntervalSpec only for Day: Hour is 1 here and 4 there, Year 7
   // here and 11 there. Identifier and String have no counterpart in IntervalSpec at all.
   enum Variant : uint32_t { Day = 0, Hour = 1, Identifier = 2, Minute = 3, Month = 4, Second = 5, String = 6, Year = 7 };
   enum Field : uint32_t { value };
   static constexpr uint32_t fieldCount = 1;
};
struct FetchDirection {
   static constexpr uint32_t kind = 76;
   // Count (6) is a variant and count (0) the field that follows, told apart by case alone. Mixing
   // them up compiles, since both are unscoped enumerators that convert to uint32_t.
   enum Variant : uint32_t { Next = 0, Prior = 1, First = 2, Last = 3, Absolute = 4, Relative = 5, Count = 6, All = 7, Forward = 8, ForwardCount = 9, ForwardAll = 10, Backward = 11, BackwardCount = 12, BackwardAll = 13 };
   enum Field : uint32_t { count };
   static constexpr uint32_t fieldCount = 1;
};
struct Fetch {
   static constexpr uint32_t kind = 77;
   // MOVE shares the kind with FETCH. It positions the cursor without returning rows, so whoever
   // produces a result for kind 77 must check the variant first.
   enum Variant : uint32_t { Normal = 0, Move = 1 };
   enum Field : uint32_t { direction, name };
   static constexpr uint32_t fieldCount = 2;
};
struct FileTable {
   static constexpr uint32_t kind = 78;
   enum Field : uint32_t { from, schema, options };
   static constexpr uint32_t fieldCount = 3;
};
struct FrameBound {
   static constexpr uint32_t kind = 79;
   // The numbers do not follow the order of rows in a partition: UnboundedPreceding, the earliest
   // bound, has the highest number, 6, and CurrentRow the lowest. Whether a frame's start lies
   // before its end cannot be found by comparing variants.
   enum Variant : uint32_t { CurrentRow = 0, Following = 1, FollowingOrNull = 2, Preceding = 3, PrecedingOrNull = 4, UnboundedFollowing = 5, UnboundedPreceding = 6 };
   enum Field : uint32_t { value };
   static constexpr uint32_t fieldCount = 1;
};
struct FunctionAlias {
   static constexpr uint32_t kind = 80;
   enum Field : uint32_t { alias, elements };
   static constexpr uint32_t fieldCount = 2;
};
struct FunctionCall {
   static constexpr uint32_t kind = 81;
   enum Field : uint32_t { name, args, order, variadicarg, distinct, fromLast };
   static constexpr uint32_t fieldCount = 6;
};
// Has the same fields as QualifiedName but a kind of its own. ASTHelper::getFunctionName reads it
// without a NameKind argument, as up to three parts: name, schema.name or database.schema.name.
struct FunctionName {
   static constexpr uint32_t kind = 82;
   enum Field : uint32_t { name, modifier };
   static constexpr uint32_t fieldCount = 2;
};
struct FunctionParameter {
   static constexpr uint32_t kind = 83;
   enum Field : uint32_t { name, type, mode, notNull };
   static constexpr uint32_t fieldCount = 4;
};
struct FunctionParameterDefault {
   static constexpr uint32_t kind = 84;
   enum Field : uint32_t { arg, defaultValue };
   static constexpr uint32_t fieldCount = 2;
};
struct FunctionParameterMode {
   static constexpr uint32_t kind = 85;
   // There is no variant for IN, the mode SQL assumes when none is written, so a plain input
   // parameter cannot be recognised by looking for a mode variant.
   enum Variant : uint32_t { Out = 0, InOut = 1, Variadic = 2 };
   static constexpr uint32_t fieldCount = 0;
};
struct FunctionSpec {
   static constexpr uint32_t kind = 86;
   // Holds the clauses that SQL writes after the closing parenthesis of a call, such as FILTER and
   // OVER, around the call itself. What stands inside the parentheses, such as DISTINCT and ORDER
   // BY, belongs to FunctionCall, so an aggregate has to be judged from both nodes.
   enum Field : uint32_t { call, nullTreatment, group, filter, over };
   static constexpr uint32_t fieldCount = 5;
};
struct FunctionWithArguments {
   static constexpr uint32_t kind = 87;
   enum Field : uint32_t { name, arguments };
   static constexpr uint32_t fieldCount = 2;
};
struct GenericOption {
   static constexpr uint32_t kind = 88;
   // The option getters in ASTHelper treat a missing value differently: getBooleanOption reads an
   // option without a value as true, while checkOptionLiteral raises 42601 for null. Which getter
   // is called decides whether the value may be left out.
   enum Field : uint32_t { name, value };
   static constexpr uint32_t fieldCount = 2;
};
struct GrantRevoke {
   static constexpr uint32_t kind = 89;
   // Two of the three variants take something away: Revoke (1) and RevokeGrant (2). A test for
   // Revoke alone misses the second. GrantRevokeRole follows the same pattern with RevokeAdmin.
   enum Variant : uint32_t { Grant = 0, Revoke = 1, RevokeGrant = 2 };
   enum Field : uint32_t { privileges, target, grantees, behavior };
   static constexpr uint32_t fieldCount = 4;
};
struct GrantAccessPrivilege {
   static constexpr uint32_t kind = 90;
   enum Variant : uint32_t { All = 0, Select = 1, References = 2, Create = 3, Generic = 4 };
   enum Field : uint32_t { name, columns };
   static constexpr uint32_t fieldCount = 2;
};
struct GrantTarget {
   static constexpr uint32_t kind = 91;
   enum Variant : uint32_t { Relation = 0, Sequence = 1, FDW = 2, ForeignServer = 3, Function = 4, Database = 5, Domain = 6, Language = 7, LargeObject = 8, Schema = 9, Tablespace = 10, Type = 11, AllTablesInSchema = 12, AllSequencesInSchema = 13, AllFunctionsInSchema = 14 };
   enum Field : uint32_t { objects };
   static constexpr uint32_t fieldCount = 1;
};
struct GrantRevokeRole {
   static constexpr uint32_t kind = 92;
   enum Variant : uint32_t { Grant = 0, Revoke = 1, RevokeAdmin = 2 };
   // The order differs from GrantRevoke: grantees is child 1 and behavior child 2 here, against
   // children 2 and 3 there.
   enum Field : uint32_t { roles, grantees, behavior, grantor };
   static constexpr uint32_t fieldCount = 4;
};
struct IndexElement {
   static constexpr uint32_t kind = 93;
   enum Field : uint32_t { name, collation, opclass, descending, nullsFirst };
   static constexpr uint32_t fieldCount = 5;
};
struct Indirection {
   static constexpr uint32_t kind = 94;
   // A '.name' step, a star and a subscript are all this kind and differ in the variant.
   // ASTHelper's qualified names consist of a name and '.name' steps only, so code that builds
   // names has to tell these variants apart.
   enum Variant : uint32_t { Base = 0, Array = 1, ArrayRange = 2, Star = 3, Step = 4 };
   enum Field : uint32_t { value, indirection };
   static constexpr uint32_t fieldCount = 2;
};
struct InsertStatement {
   static constexpr uint32_t kind = 95;
   enum Field : uint32_t { with, bulk, relation, values, returning };
   static constexpr uint32_t fieldCount = 5;
};
struct InsertValues {
   static constexpr uint32_t kind = 96;
   enum Field : uint32_t { select, columns };
   static constexpr uint32_t fieldCount = 2;
};
struct IntervalSpec {
   static constexpr uint32_t kind = 97;
   enum Variant : uint32_t { Day = 0, DayToHour = 1, DayToMinute = 2, DayToSecond = 3, Hour = 4, HourToMinute = 5, HourToSecond = 6, Minute = 7, MinuteToSecond = 8, Month = 9, Second = 10, Year = 11, YearToMonth = 12 };
   enum Field : uint32_t { value };
   static constexpr uint32_t fieldCount = 1;
};
struct Join {
   static constexpr uint32_t kind = 98;
   // Inner is 0 here and 1 in JoinType. The two enums answer separate questions, and a number from
   // one must not be compared with the other; under JoinType, 0 means FullOuter.
   enum Variant : uint32_t { Inner = 0, Natural = 1, Other = 2 };
   enum Field : uint32_t { left, right, on, type };
   static constexpr uint32_t fieldCount = 4;
};
struct JoinType {
   static constexpr uint32_t kind = 99;
   enum Variant : uint32_t { FullOuter = 0, Inner = 1, LeftOuter = 2, RightOuter = 3 };
   static constexpr uint32_t fieldCount = 0;
};
struct KeyActions {
   static constexpr uint32_t kind = 100;
   // onUpdate comes first, whatever order the two clauses have in the SQL text. They are separate
   // children, so one can be absent without shifting the other.
   enum Field : uint32_t { onUpdate, onDelete };
   static constexpr uint32_t fieldCount = 2;
};
struct KeyAction {
   static constexpr uint32_t kind = 101;
   enum Variant : uint32_t { NoAction = 0, Restrict = 1, Cascade = 2, SetNull = 3, SetDefault = 4 };
   static constexpr uint32_t fieldCount = 0;
};
struct KeyMatch {
   static constexpr uint32_t kind = 102;
   // SQL's default when no MATCH clause is written is SIMPLE, which is 2 here. A zero taken as a
   // default would turn it into FULL.
   enum Variant : uint32_t { Full = 0, Partial = 1, Simple = 2 };
   static constexpr uint32_t fieldCount = 0;
};
struct LambdaExpression {
   static constexpr uint32_t kind = 103;
   enum Field : uint32_t { arguments, body };
   static constexpr uint32_t fieldCount = 2;
};
struct Limit {
   static constexpr uint32_t kind = 104;
   enum Field : uint32_t { limit, offset };
   static constexpr uint32_t fieldCount = 2;
};
// One link of a list: head is the element, tail the next link or null. The list (a, b) is an entry
// with head a whose tail is an entry with head b and a null tail. writeJSON moves one stack frame
// along the tails, so list length does not add to its stack, and it never prints end.
// ASTHelper::anyNode takes care not to read end twice.
struct ListEntry {
   static constexpr uint32_t kind = 105;
   enum Field : uint32_t { head, tail, end };
   static constexpr uint32_t fieldCount = 3;
};
struct Literal {
   static constexpr uint32_t kind = 106;
   // SQL's NULL is a Literal node with variant Null (7), which is not the same as a null child
   // pointer, the sign that something was left out. The integer forms are split between Integer
   // (6) and SignedIconst (10); ASTHelper::getIntegerConstant looks through the Literal to the
   // Token inside.
   enum Variant : uint32_t { BitString = 0, ConstGeneric = 1, ConstInterval = 2, False = 3, Float = 4, Generic = 5, Integer = 6, Null = 7, String = 8, True = 9, SignedIconst = 10 };
   enum Field : uint32_t { type, arg, order, value };
   static constexpr uint32_t fieldCount = 4;
};
struct LockingClause {
   static constexpr uint32_t kind = 107;
   enum Field : uint32_t { strength, relations, nowait };
   static constexpr uint32_t fieldCount = 3;
};
struct LockingStrength {
   static constexpr uint32_t kind = 108;
   // Numbered by name and not by strength. In PostgreSQL the order from weak to strong is KEY
   // SHARE, SHARE, NO KEY UPDATE, UPDATE, which is 0, 2, 1, 3 here, so the stronger of two locks
   // must not be picked with a maximum.
   enum Variant : uint32_t { ForKeyShare = 0, ForNoKeyUpdate = 1, ForShare = 2, ForUpdate = 3 };
   static constexpr uint32_t fieldCount = 0;
};
struct NamedArgExpr {
   static constexpr uint32_t kind = 109;
   enum Field : uint32_t { name, value };
   static constexpr uint32_t fieldCount = 2;
};
struct OverlaySpec {
   static constexpr uint32_t kind = 110;
   // from is child 2 and forRange child 3. SubstringSpec has the two the other way round, with
   // forRange 1 and from 2.
   enum Field : uint32_t { value, placing, from, forRange };
   static constexpr uint32_t fieldCount = 4;
};
struct Parameter {
   static constexpr uint32_t kind = 111;
   enum Field : uint32_t { number, indirection };
   static constexpr uint32_t fieldCount = 2;
};
struct Persistency {
   static constexpr uint32_t kind = 112;
   // Zero is Temp and Permanent is 3, so a zero-initialised variant would describe a temporary
   // object.
   enum Variant : uint32_t { Temp = 0, GlobalTemp = 1, Unlogged = 2, Permanent = 3 };
   enum Field : uint32_t { name };
   static constexpr uint32_t fieldCount = 1;
};
struct DbLocality {
   static constexpr uint32_t kind = 113;
   enum Variant : uint32_t { Local = 0, Global = 1 };
   static constexpr uint32_t fieldCount = 0;
};
// The parse-tree node, not the norda::QualifiedName value that ASTHelper returns.
// ASTHelper::getQualifiedName turns one into the other, and its NameKind decides how many parts
// are allowed: a.b is database a and schema b for Schema, but schema a and name b for Qualified.
struct QualifiedName {
   static constexpr uint32_t kind = 114;
   enum Field : uint32_t { name, modifier };
   static constexpr uint32_t fieldCount = 2;
};
struct Quantifier {
   static constexpr uint32_t kind = 115;
   // The same four roles as in SubLink, but shifted: test, op and type are children 0 to 2 here
   // and 1 to 3 there, where subquery comes first.
   enum Field : uint32_t { test, op, type, value };
   static constexpr uint32_t fieldCount = 4;
};
struct QuantifierType {
   static constexpr uint32_t kind = 116;
   enum Variant : uint32_t { All = 0, Any = 1 };
   static constexpr uint32_t fieldCount = 0;
};
struct RelationAlias {
   static constexpr uint32_t kind = 117;
   enum Field : uint32_t { relation, alias };
   static constexpr uint32_t fieldCount = 2;
};
struct RenameStatement {
   static constexpr uint32_t kind = 118;
   // An IF EXISTS form, where there is one, follows its plain form by 1: Table is 16 and
   // TableIfExists 17. Odd numbers prove nothing, though: Server is 15, and ForeignTableColumn is
   // 35 with its IF EXISTS form at 36. TableConstraint, Rule and others have no such form.
   enum Variant : uint32_t { Aggregate = 0, Collation = 1, Conversion = 2, Database = 3, Domain = 4, DomainConstraint = 5, FDW = 6, Function = 7, Role = 8, Language = 9, OperatorClass = 10, OperatorFamily = 11, Policy = 12, PolicyIfExists = 13, Schema = 14, Server = 15, Table = 16, TableIfExists = 17, Sequence = 18, SequenceIfExists = 19, View = 20, ViewIfExists = 21, ContinuousView = 22, ContinuousViewIfExists = 23, MaterializedView = 24, MaterializedViewIfExists = 25, Index = 26, IndexIfExists = 27, ForeignTable = 28, ForeignTableIfExists = 29, Column = 30, ColumnIfExists = 31, MatViewColumn = 32, MatViewColumnIfExists = 33, TableConstraint = 34, ForeignTableColumn = 35, ForeignTableColumnIfExists = 36, Rule = 37, Trigger = 38, EventTrigger = 39, Tablespace = 40, TextSearchParser = 41, TextSearchDictionary = 42, TextSearchTemplate = 43, TextSearchConfiguration = 44, Type = 45, TypeAttribute = 46 };
   enum Field : uint32_t { locality, name, arg, newName, behavior };
   static constexpr uint32_t fieldCount = 5;
};
struct ResetStatement {
   static constexpr uint32_t kind = 119;
   enum Field : uint32_t { arg };
   static constexpr uint32_t fieldCount = 1;
};
struct Reset {
   static constexpr uint32_t kind = 120;
   // TimeZone, TransactionIsolation and SessionAuthorization also occur in Set or ShowStatement
   // under other numbers: TimeZone is 0 here, 5 in Set and 1 in ShowStatement. Set also has no
   // variant for the isolation level.
   enum Variant : uint32_t { TimeZone = 0, TransactionIsolation = 1, SessionAuthorization = 2, Variable = 3, All = 4, AllGlobal = 5 };
   enum Field : uint32_t { arg };
   static constexpr uint32_t fieldCount = 1;
};
struct RoleElement {
   static constexpr uint32_t kind = 121;
   enum Variant : uint32_t { Password = 0, EncryptedPassword = 1, UnencryptedPassword = 2, Inherit = 3, ConnectionLimit = 4, ValidUntil = 5, Members = 6, Generic = 7, AdminMembers = 8, AddRoleTo = 9 };
   enum Field : uint32_t { arg };
   static constexpr uint32_t fieldCount = 1;
};
struct RowsFromItem {
   static constexpr uint32_t kind = 122;
   enum Field : uint32_t { function, columns };
   static constexpr uint32_t fieldCount = 2;
};
struct SampleLimit {
   static constexpr uint32_t kind = 123;
   enum Field : uint32_t { min, max };
   static constexpr uint32_t fieldCount = 2;
};
struct SampleSize {
   static constexpr uint32_t kind = 124;
   enum Variant : uint32_t { Percent = 0, Rows = 1 };
   enum Field : uint32_t { size, limit };
   static constexpr uint32_t fieldCount = 2;
};
// The bare SELECT block. ORDER BY, LIMIT, locking and WITH are not here but in SelectOptions.
// ASTHelper::getSingleSelectValue accepts this kind only when every field but target is null, so a
// field added here must be added to that check too, or a query with the new clause would pass as a
// plain value.
struct Select {
   static constexpr uint32_t kind = 125;
   enum Field : uint32_t { distinct, target, into, from, where, groupBy, having, window };
   static constexpr uint32_t fieldCount = 8;
};
// Wraps a query with the clauses that apply to its whole result. As the outer node has this kind
// and not Select, ASTHelper::getSingleSelectValue gives null for it, even if the query inside has
// a single target.
struct SelectOptions {
   static constexpr uint32_t kind = 126;
   enum Field : uint32_t { with, select, sort, limit, locking };
   static constexpr uint32_t fieldCount = 5;
};
struct SetOperation {
   static constexpr uint32_t kind = 127;
   enum Variant : uint32_t { Except = 0, Intersect = 1, Union = 2 };
   // all comes first, so left and right are children 1 and 2, not 0 and 1 as in BinaryExpression
   // and Join. With a null all child, SQL removes duplicates from the result.
   enum Field : uint32_t { all, left, right };
   static constexpr uint32_t fieldCount = 3;
};
struct SetStatement {
   static constexpr uint32_t kind = 128;
   // LOCAL sets a value for the current transaction only. It is recorded here while what is set
   // sits in the child, so a handler that goes straight to the child loses the scope.
   enum Variant : uint32_t { Normal = 0, Local = 1 };
   enum Field : uint32_t { arg };
   static constexpr uint32_t fieldCount = 1;
};
struct Set {
   static constexpr uint32_t kind = 129;
   enum Variant : uint32_t { Transaction = 0, SessionCharacteristics = 1, Value = 2, Default = 3, Current = 4, TimeZone = 5, Catalog = 6, Schema = 7, ClientEncoding = 8, Role = 9, SessionAuthorization = 10, TransactionSnapshot = 11 };
   enum Field : uint32_t { name, args };
   static constexpr uint32_t fieldCount = 2;
};
struct SetToDefault {
   static constexpr uint32_t kind = 130;
   static constexpr uint32_t fieldCount = 0;
};
struct ShowStatement {
   static constexpr uint32_t kind = 131;
   enum Variant : uint32_t { Variable = 0, TimeZone = 1, TransactionIsolation = 2, SessionAuthorization = 3, All = 4 };
   enum Field : uint32_t { arg };
   static constexpr uint32_t fieldCount = 1;
};
struct SortBy {
   static constexpr uint32_t kind = 132;
   enum Field : uint32_t { value, descending, nullsFirst };
   static constexpr uint32_t fieldCount = 3;
};
struct SubLink {
   static constexpr uint32_t kind = 133;
   // EXISTS is missing here because it is a variant of UnaryExpression, so a search for subqueries
   // in expressions must cover both kinds. IN also appears twice: as variant 1 here and as
   // BinaryExpression::In, which is 8.
   enum Variant : uint32_t { Array = 0, In = 1, Quantifier = 2, Scalar = 3 };
   enum Field : uint32_t { subquery, test, op, type, indirection };
   static constexpr uint32_t fieldCount = 5;
};
struct SubstringSpec {
   static constexpr uint32_t kind = 134;
   enum Variant : uint32_t { Normal = 0, Positional = 1 };
   enum Field : uint32_t { value, forRange, from };
   static constexpr uint32_t fieldCount = 3;
};
struct TableArg {
   static constexpr uint32_t kind = 135;
   enum Variant : uint32_t { Query = 0, Name = 1 };
   enum Field : uint32_t { body };
   static constexpr uint32_t fieldCount = 1;
};
struct TableFunction {
   static constexpr uint32_t kind = 136;
   enum Variant : uint32_t { Normal = 0, Multiple = 1 };
   enum Field : uint32_t { function, ordinality };
   static constexpr uint32_t fieldCount = 2;
};
struct TableFuncColumnDef {
   static constexpr uint32_t kind = 137;
   enum Field : uint32_t { column, type, collate, notNull };
   static constexpr uint32_t fieldCount = 4;
};
struct TableLikeClause {
   static constexpr uint32_t kind = 138;
   enum Field : uint32_t { relation, options };
   static constexpr uint32_t fieldCount = 2;
};
// Its fields are list and value, not head and tail, so neither ASTHelper's list iteration nor the
// array form of writeJSON applies to it. The dump shows it as an object.
struct TableLikeOptionList {
   static constexpr uint32_t kind = 139;
   enum Variant : uint32_t { Including = 0, Excluding = 1 };
   enum Field : uint32_t { list, value };
   static constexpr uint32_t fieldCount = 2;
};
struct TableLikeOption {
   static constexpr uint32_t kind = 140;
   enum Variant : uint32_t { Defaults = 0, Constraints = 1, Indexes = 2, Storage = 3, Comments = 4, All = 5 };
   static constexpr uint32_t fieldCount = 0;
};
struct TableRef {
   static constexpr uint32_t kind = 141;
   // The LATERAL form follows its plain form: SubQuery 3 and 4, Function 5 and 6. A lateral item
   // may refer to FROM items on its left, so these must be resolved before it. TableSample (1) is
   // a variant and tablesample (2) a field, different only in case.
   enum Variant : uint32_t { Normal = 0, TableSample = 1, Stream = 2, SubQuery = 3, LateralSubQuery = 4, Function = 5, LateralFunction = 6, File = 7 };
   enum Field : uint32_t { table, alias, tablesample };
   static constexpr uint32_t fieldCount = 3;
};
struct TableSample {
   static constexpr uint32_t kind = 142;
   enum Field : uint32_t { method, size, seed };
   static constexpr uint32_t fieldCount = 3;
};
struct Target {
   static constexpr uint32_t kind = 143;
   // For ASTHelper::getSingleSelectValue a target counts as a plain value only if name and
   // indirection are null. A target without a value gives null there, the same answer as for an
   // unsuitable query.
   enum Field : uint32_t { value, name, indirection };
   static constexpr uint32_t fieldCount = 3;
};
struct TernaryExpression {
   static constexpr uint32_t kind = 144;
   // The pairs mirror each other: Between 0 and NotBetween 3, BetweenSymmetric 1 and
   // NotBetweenSymmetric 2. The negation of a variant is thus 3 minus its number, and not its
   // neighbour.
   enum Variant : uint32_t { Between = 0, BetweenSymmetric = 1, NotBetweenSymmetric = 2, NotBetween = 3 };
   enum Field : uint32_t { value1, value2, value3 };
   static constexpr uint32_t fieldCount = 3;
};
struct Transaction {
   static constexpr uint32_t kind = 145;
   enum Variant : uint32_t { Begin = 0, Start = 1, Rollback = 2, Commit = 3, Savepoint = 4, Release = 5, RollbackTo = 6, Prepare = 7, CommitPrepared = 8, RollbackPrepared = 9 };
   // The only field, so whatever a variant carries besides its number hangs here, be it
   // transaction modes or a savepoint's name. The variant must be known before this child can be
   // read.
   enum Field : uint32_t { options };
   static constexpr uint32_t fieldCount = 1;
};
struct TransactionIsoLevel {
   static constexpr uint32_t kind = 146;
   // These do rise in strength, from ReadUncommitted 0 to Serializable 3, unlike the numbers in
   // LockingStrength.
   enum Variant : uint32_t { ReadUncommitted = 0, ReadCommitted = 1, RepeatableRead = 2, Serializable = 3 };
   static constexpr uint32_t fieldCount = 0;
};
struct TransactionMode {
   static constexpr uint32_t kind = 147;
   enum Variant : uint32_t { IsolationLevel = 0, ReadOnly = 1, ReadWrite = 2, Deferrable = 3, NotDeferrable = 4 };
   enum Field : uint32_t { arg };
   static constexpr uint32_t fieldCount = 1;
};
struct TrimSpec {
   static constexpr uint32_t kind = 148;
   enum Variant : uint32_t { Normal = 0, Positional = 1 };
   enum Field : uint32_t { args, pattern };
   static constexpr uint32_t fieldCount = 2;
};
struct TruncateStatement {
   static constexpr uint32_t kind = 149;
   enum Field : uint32_t { relations, restartseqs, behavior };
   static constexpr uint32_t fieldCount = 3;
};
struct Type {
   static constexpr uint32_t kind = 150;
   // An array shows in the variant, and SETOF has one form for arrays (14) and one without (15),
   // so a test for sets must accept both. TypeForFunction numbers its own SetOf 1.
   enum Variant : uint32_t { Array = 0, BigInt = 1, Bit = 2, Bool = 3, Character = 4, Constant = 5, Double = 6, Float = 7, Generic = 8, Integer = 9, Interval = 10, Normal = 11, Numeric = 12, Real = 13, SetOfArray = 14, SetOf = 15, SmallInt = 16, Time = 17, Timestamp = 18 };
   enum Field : uint32_t { type, modifier, extra, attributes, bounds };
   static constexpr uint32_t fieldCount = 5;
};
struct TypeForFunction {
   static constexpr uint32_t kind = 151;
   enum Variant : uint32_t { Normal = 0, SetOf = 1 };
   enum Field : uint32_t { name, attributes };
   static constexpr uint32_t fieldCount = 2;
};
struct UnaryExpression {
   static constexpr uint32_t kind = 152;
   // Sign operators and predicates share this kind. ASTHelper::getIntegerConstant goes through any
   // number of Plus and Minus nodes, so - - 5 is two nested nodes around the constant and yields
   // 5. IsNotTrue is not the same as IsFalse: for a null operand the first is true and the second
   // false.
   enum Variant : uint32_t { Exists = 0, IsFalse = 1, IsNotFalse = 2, IsNotNull = 3, IsNotTrue = 4, IsNotUnknown = 5, IsNull = 6, IsTrue = 7, IsUnknown = 8, Minus = 9, Not = 10, Plus = 11, PostfixOp = 12, PrefixOp = 13, Row = 14, Unique = 15 };
   enum Field : uint32_t { value, info };
   static constexpr uint32_t fieldCount = 2;
};
struct UnloadDatabase {
   static constexpr uint32_t kind = 153;
   enum Variant : uint32_t { Normal = 0, Forcefully = 1, Gracefully = 2 };
   enum Field : uint32_t { locality, name, defragment };
   static constexpr uint32_t fieldCount = 3;
};
struct UnloadRelease {
   static constexpr uint32_t kind = 154;
   static constexpr uint32_t fieldCount = 0;
};
struct UpdateStatement {
   static constexpr uint32_t kind = 155;
   enum Field : uint32_t { with, relation, target, from, where, returning };
   static constexpr uint32_t fieldCount = 6;
};
struct UpdateSet {
   static constexpr uint32_t kind = 156;
   enum Variant : uint32_t { Single = 0, Multiple = 1, MultipleSubquery = 2 };
   enum Field : uint32_t { target, value };
   static constexpr uint32_t fieldCount = 2;
};
struct ValidateDatabase {
   static constexpr uint32_t kind = 157;
   enum Field : uint32_t { locality, alias };
   static constexpr uint32_t fieldCount = 2;
};
// The fields must keep the numbers of ListEntry: writeJSON treats both kinds as lists and reads
// head and tail with ListEntry's enumerators, 0 and 1. Rows therefore appear as a plain array
// without a "t" entry. ASTHelper::listBegin demands a ListEntry, so its iteration does not work on
// this kind.
struct Values {
   static constexpr uint32_t kind = 158;
   enum Field : uint32_t { head, tail, end };
   static constexpr uint32_t fieldCount = 3;
};
struct WindowDefinition {
   static constexpr uint32_t kind = 159;
   enum Variant : uint32_t { Definition = 0, Reference = 1, Spec = 2 };
   enum Field : uint32_t { name, spec, partition, order, frame };
   static constexpr uint32_t fieldCount = 5;
};
struct WindowExtent {
   static constexpr uint32_t kind = 160;
   enum Variant : uint32_t { FullRange = 0, HalfRange = 1 };
   enum Field : uint32_t { value1, value2 };
   static constexpr uint32_t fieldCount = 2;
};
struct WindowFrame {
   static constexpr uint32_t kind = 161;
   enum Variant : uint32_t { Range = 0, Rows = 1, Groups = 2 };
   enum Field : uint32_t { extent, exclude };
   static constexpr uint32_t fieldCount = 2;
};
struct WindowFrameExclusion {
   static constexpr uint32_t kind = 162;
   // SQL's fourth form, EXCLUDE NO OTHERS, has no variant. It is also the default, so a frame that
   // excludes nothing cannot be recognised by a variant of this node.
   enum Variant : uint32_t { CurrentRow = 0, Group = 1, Ties = 2 };
   static constexpr uint32_t fieldCount = 0;
};
struct WithClause {
   static constexpr uint32_t kind = 163;
   // RECURSIVE belongs to the whole clause and not to a single CommonTableExpr. Whether a
   // particular view refers to itself has to be found from its query.
   enum Variant : uint32_t { Normal = 0, Recursive = 1 };
   enum Field : uint32_t { views };
   static constexpr uint32_t fieldCount = 1;
};
struct ZoneValue {
   static constexpr uint32_t kind = 164;
   enum Variant : uint32_t { Literal = 0, Interval = 1, IntervalGeneric = 2, Numeric = 3 };
   enum Field : uint32_t { arg, type, mod };
   static constexpr uint32_t fieldCount = 3;
};

// The nodes of the script language's own statements, built by the script grammar.
struct ScriptAssignment {
   static constexpr uint32_t kind = 165;
   // The slot in the middle keeps its index although it is called unused, so value is child 2.
   // Removing it would move value to 1 and break every place that builds or reads the node by
   // position.
   enum Field : uint32_t { name, unused, value };
   static constexpr uint32_t fieldCount = 3;
};
// A chain like ListEntry, but with its own kind, so it is not handled as a list. writeJSON nests
// each next statement in the object before it and keeps a frame for each: a block of 1000
// statements needs about 1000 frames. They lie in a vector and not on the call stack, so a long
// script is no problem for it.
struct ScriptStatementList {
   static constexpr uint32_t kind = 166;
   enum Field : uint32_t { statement, next };
   static constexpr uint32_t fieldCount = 2;
};
struct ScriptControl {
   static constexpr uint32_t kind = 167;
   enum Variant : uint32_t { Break = 0, Continue = 1 };
   static constexpr uint32_t fieldCount = 0;
};
struct ScriptDeclaration {
   static constexpr uint32_t kind = 168;
   // Both forms use the same three fields, so the variant must be read before type is taken for
   // the type of a variable.
   enum Variant : uint32_t { Variable = 0, Table = 1 };
   enum Field : uint32_t { type, name, value };
   static constexpr uint32_t fieldCount = 3;
};
struct ScriptCall {
   static constexpr uint32_t kind = 171;
   enum Field : uint32_t { name, args };
   static constexpr uint32_t fieldCount = 2;
};
struct ScriptExtendedType {
   static constexpr uint32_t kind = 172;
   enum Field : uint32_t { type, notNull };
   static constexpr uint32_t fieldCount = 2;
};
struct ScriptIf {
   static constexpr uint32_t kind = 173;
   enum Field : uint32_t { condition, thenStatement, elseStatement };
   static constexpr uint32_t fieldCount = 3;
};
struct ScriptLoop {
   static constexpr uint32_t kind = 174;
   // All loop forms share this kind, and with no Variant enum only the children tell them apart:
   // preCondition belongs before the body, postCondition after it. step is child 2, ahead of body,
   // although in a counting loop it runs after the body.
   enum Field : uint32_t { declaration, preCondition, step, body, postCondition };
   static constexpr uint32_t fieldCount = 5;
};
struct ScriptYield {
   static constexpr uint32_t kind = 175;
   enum Field : uint32_t { query };
   static constexpr uint32_t fieldCount = 1;
};
struct ScriptReturn {
   static constexpr uint32_t kind = 176;
   // The single child is the returned expression; a RETURN without one can only show as a null
   // child, so test it before reading the value.
   enum Field : uint32_t { value };
   static constexpr uint32_t fieldCount = 1;
};
// Separate from the SQL Transaction node with variant Rollback. Code that wants to find every
// rollback in a script has to look for both kinds.
struct ScriptRollback {
   static constexpr uint32_t kind = 177;
   static constexpr uint32_t fieldCount = 0;
};
struct ScriptThrow {
   static constexpr uint32_t kind = 178;
   enum Field : uint32_t { sqlState, message };
   static constexpr uint32_t fieldCount = 2;
};
struct ScriptSQL {
   // The highest kind in use. kindCount is one more, 180, and counts the numbers including the
   // gap, not the structs. A new kind appended as 180 needs kindCount raised to 181.
   static constexpr uint32_t kind = 179;
   enum Field : uint32_t { statement, rowBlock, elseBlock };
   static constexpr uint32_t fieldCount = 3;
};

// Kinds 169 and 170 are not built by any grammar.
constexpr uint32_t kindCount = 180;

}
