// The names of the parse-tree node kinds, their variants and their fields, for the JSON dump of a tree.
#include "cts/parser/ASTDescriptors.hpp"

#include "cts/parser/ASTKinds.hpp"

namespace norda::sqlparser {

namespace {

// The name arrays carry no numbers: a descriptor receives just the list, so a name is tied to its
// variant or field by position alone. Inserting, removing or reordering an entry silently renames
// those behind it in the dump. A new name goes where its number is, not where the alphabet
// suggests. Field names become JSON keys beside "t" and "s", so a field must not use either of
// those, and the names within one array must differ.
constexpr const char* fieldsAggregationArguments[] = {"order", "values"};
constexpr const char* fieldsAlias[] = {"name", "columns"};
constexpr const char* fieldsAlterDatabase[] = {"locality", "database", "options", "args"};
constexpr const char* variantsAlterRole[] = {"Normal", "Settings", "Add", "Drop"};
constexpr const char* fieldsAlterRole[] = {"role", "database", "args"};
// The IF EXISTS form is a variant of the node instead of a field, so it shows up under "s" in the
// dump. Several later arrays repeat this pair, with position 0 for the plain form and position 1
// for the tolerant one.
constexpr const char* variantsAlterSequence[] = {"Normal", "IfExists"};
constexpr const char* fieldsAlterSequence[] = {"name", "options"};
constexpr const char* variantsAlterTable[] = {"Normal", "IfExists"};
constexpr const char* fieldsAlterTable[] = {"name", "elements"};
// The column commands stand in pairs (DropColumn 2, DropColumnIfExists 3), but
// DropConstraintIfExists is at 10, far from DropConstraint at 5. Moving it next to its partner
// would shift SetDefault and the four names after it.
constexpr const char* variantsAlterTableCmd[] = {"AddColumn", "AddColumnIfNotExists", "DropColumn", "DropColumnIfExists", "AddConstraint", "DropConstraint", "SetDefault", "DropDefault", "SetNotNull", "DropNotNull", "DropConstraintIfExists"};
constexpr const char* fieldsAlterTableCmd[] = {"name", "def"};
constexpr const char* fieldsAnalyze[] = {"verbose", "table", "columns"};
constexpr const char* fieldsArrayBounds[] = {"inner", "bounds"};
constexpr const char* fieldsArrayExpression[] = {"args"};
constexpr const char* fieldsAttachDatabase[] = {"locality", "path", "alias", "options"};
// These 27 names run alphabetically from And at 0 to Similar at 26, and negated operators have
// entries of their own: In is 8 and NotIn is 19. There is no entry for <=, >= or <>. A new
// operator inserted in alphabetical order would renumber every name behind it, so the matching
// variant numbers would have to move with it.
constexpr const char* variantsBinaryExpression[] = {"And", "AtTimeZone", "Collate", "Div", "Equals", "GenericOp", "Greater", "ILike", "In", "IsDistinctFrom", "IsNotDistinctFrom", "IsNotOf", "IsOf", "Less", "Like", "Minus", "Mod", "Mul", "NotILike", "NotIn", "NotLike", "NotSimilar", "Or", "Overlaps", "Plus", "Power", "Similar"};
constexpr const char* fieldsBinaryExpression[] = {"left", "right", "info"};
// All 18 functions share the two general slots arg1 and arg2, whatever the arguments mean for the
// function at hand. As null fields are left out of the dump, a node that fills neither slot prints
// just its kind and variant.
constexpr const char* variantsBuiltinExpression[] = {"CollationFor", "CurrentDatabase", "CurrentDate", "CurrentSchema", "CurrentTime", "CurrentTimestamp", "CurrentUser", "Extract", "LocalTime", "LocalTimestamp", "Overlay", "Position", "SessionUser", "Substring", "Treat", "TrimBoth", "TrimLeading", "TrimTrailing"};
constexpr const char* fieldsBuiltinExpression[] = {"arg1", "arg2"};
// The seven forms share one field list, so a reader has to look at the variant before interpreting
// arg, when and defaultResult. The forms that propagate NULL are at 5 and 6, behind both plain
// ones, so Greatest at 3 and its counterpart are two positions apart, as are Least and its own.
constexpr const char* variantsCaseExpression[] = {"Normal", "Coalesce", "NullIf", "Greatest", "Least", "GreatestPropagateNull", "LeastPropagateNull"};
constexpr const char* fieldsCaseExpression[] = {"arg", "when", "defaultResult"};
constexpr const char* fieldsCaseWhen[] = {"value", "result"};
constexpr const char* variantsCast[] = {"Trap", "Mask"};
constexpr const char* fieldsCast[] = {"value", "type"};
constexpr const char* fieldsCall[] = {"name", "args"};
constexpr const char* variantsCharType[] = {"Char", "NChar", "VarChar"};
constexpr const char* fieldsCharType[] = {"varying"};
constexpr const char* fieldsCloseCursor[] = {"name"};
constexpr const char* variantsCloseExternalStream[] = {"Normal", "IfExists"};
constexpr const char* fieldsCloseExternalStream[] = {"name"};
constexpr const char* fieldsCollateClause[] = {"name"};
constexpr const char* fieldsColumnDef[] = {"name", "type", "options", "qualifier"};
// Column constraints and table constraints are numbered independently: ForeignKey is 10 here but 6
// in the Constraint list, and Check is 8 here but 1 there. A variant number must be looked up with
// the kind it belongs to.
constexpr const char* variantsColumnConstraint[] = {"Named", "Collate", "NotNull", "Null", "Unique", "AssumedUnique", "PrimaryKey", "AssumedPrimaryKey", "Check", "Default", "ForeignKey", "AssumedForeignKey", "Deferrable", "NotDeferrable", "Deferred", "Immediate"};
constexpr const char* fieldsColumnConstraint[] = {"arg", "columns", "keyMatch", "keyActions"};
constexpr const char* fieldsColumnRef[] = {"name", "indirection"};
constexpr const char* fieldsComment[] = {"name", "description"};
constexpr const char* variantsCommitOption[] = {"Drop", "DeleteRows", "PreserveRows"};
constexpr const char* fieldsCommonTableExpr[] = {"name", "columns", "query"};
constexpr const char* variantsConstraint[] = {"Name", "Check", "Unique", "AssumedUnique", "PrimaryKey", "AssumedPrimaryKey", "ForeignKey", "AssumedForeignKey"};
// The first four names equal those of ColumnConstraint and stand at the same positions; the
// remaining three exist only here. A change to one of the shared names should be made in both
// arrays if the two dumps are to stay alike.
constexpr const char* fieldsConstraint[] = {"arg", "columns", "keyMatch", "keyActions", "other", "otherCols", "attributes"};
// NotDeferrable comes before Deferrable here, at 0 and 1, whereas ColumnConstraint has Deferrable
// at 12 and NotDeferrable at 13. Copying the order from one list to the other would print the
// opposite meaning.
constexpr const char* variantsConstraintAttribute[] = {"NotDeferrable", "Deferrable", "InitiallyImmediate", "InitiallyDeferred", "NotValid", "NoInherit"};
// Binary, oids and delimiter are fields of the statement and also appear among the variants of
// CopyOption. A consumer of the dump that wants one of these settings has to look at both the
// statement and its options.
constexpr const char* fieldsCopyStatement[] = {"binary", "relation", "columns", "oids", "from", "query", "program", "fileName", "delimiter", "options"};
constexpr const char* variantsCopyOption[] = {"Binary", "Oids", "Freeze", "Delimiter", "Null", "CSV", "Header", "Quote", "Escape", "ForceQuote", "ForceNotNull", "ForceNull", "Encoding", "Sanitize", "Generic"};
constexpr const char* fieldsCopyOption[] = {"name", "value"};
constexpr const char* variantsCreateDatabaseFrom[] = {"Normal", "IfNotExists"};
// The first three fields match those of CreateDatabase, position for position; the last three
// repeat locality, name and options for the source. The prefix keeps the keys apart, since one
// JSON object would otherwise hold the same name twice.
constexpr const char* fieldsCreateDatabaseFrom[] = {"locality", "name", "options", "sourceLocality", "source", "sourceOptions"};
constexpr const char* variantsCreateDatabase[] = {"Normal", "IfNotExists"};
constexpr const char* fieldsCreateDatabase[] = {"locality", "name", "options"};
constexpr const char* variantsCreateDatabaseOption[] = {"Generic", "ConnectionLimit", "Encoding", "Location", "Owner", "Tablespace", "Template"};
constexpr const char* fieldsCreateDatabaseOption[] = {"name"};
constexpr const char* variantsCreateExternalStream[] = {"Normal", "IfNotExists"};
constexpr const char* fieldsCreateExternalStream[] = {"temp", "type", "name", "schema", "options"};
constexpr const char* variantsStreamType[] = {"Normal", "Bounded", "Buffered"};
constexpr const char* fieldsStreamType[] = {"name"};
constexpr const char* variantsCreateExternalTable[] = {"Normal", "IfNotExists"};
constexpr const char* fieldsCreateExternalTable[] = {"temp", "name", "filename", "schema", "options"};
constexpr const char* variantsCreateFunction[] = {"Normal", "TableResult", "NoResult"};
constexpr const char* fieldsCreateFunction[] = {"replace", "name", "parameters", "returnType", "returnTypeNotNull", "options", "withClause"};
// A negated property is a variant of its own: Strict is 0 and NotStrict is 1, LeakProof is 7 and
// NotLeakProof is 8. An option that is absent from the tree can thus be told from one that was
// explicitly turned off.
constexpr const char* variantsCreateFunctionOption[] = {"Strict", "NotStrict", "Immutable", "Stable", "Volatile", "SecurityDefiner", "SecurityInvoker", "LeakProof", "NotLeakProof", "Cost", "Rows", "Set", "Body", "Language", "Window"};
constexpr const char* fieldsCreateFunctionOption[] = {"value"};
constexpr const char* variantsCreateIndex[] = {"Normal", "IfNotExists"};
constexpr const char* fieldsCreateIndex[] = {"unique", "concurrent", "name", "relation", "accessMethod", "indexParams", "options"};
constexpr const char* variantsCreateRole[] = {"Role", "User", "Group"};
constexpr const char* fieldsCreateRole[] = {"role", "options"};
constexpr const char* variantsCreateSchema[] = {"Normal", "IfNotExists"};
constexpr const char* fieldsCreateSchema[] = {"name", "authorization", "elements"};
constexpr const char* variantsCreateSequence[] = {"Normal", "IfNotExists"};
constexpr const char* fieldsCreateSequence[] = {"name", "temp", "options"};
// Restart at 7 and RestartWith at 8 are separate, so restarting without a number does not depend
// on a null value to be recognized. The same holds for NoMinValue and NoMaxValue, which differ
// from their counterparts by variant.
constexpr const char* variantsSequenceOption[] = {"Datatype", "Increment", "MinValue", "NoMinValue", "MaxValue", "NoMaxValue", "StartWith", "Restart", "RestartWith", "Cache", "Cycle", "NoCycle", "Owner"};
constexpr const char* fieldsSequenceOption[] = {"name", "value"};
constexpr const char* variantsCreateTable[] = {"Normal", "IfNotExists"};
constexpr const char* fieldsCreateTable[] = {"temp", "name", "elements", "options", "commit"};
constexpr const char* variantsCreateTableAs[] = {"Normal", "IfNotExists"};
constexpr const char* fieldsCreateTableAs[] = {"temp", "into", "commit", "query", "skipData"};
constexpr const char* fieldsCreateTableAsInto[] = {"name", "columns", "options"};
// The modifiers of a view, such as replace and recursive, are fields, and the kind has no
// variants. This differs from CreateTable, where IF NOT EXISTS is a variant, so code that reads
// the dump cannot handle both statements the same way.
constexpr const char* fieldsCreateView[] = {"name", "temp", "continuous", "columns", "options", "query", "check", "replace", "recursive"};
constexpr const char* variantsCreateViewCheck[] = {"Cascade", "Local"};
constexpr const char* fieldsCurrentOf[] = {"name"};
constexpr const char* variantsCursorOption[] = {"NoScroll", "Scroll", "Binary", "Insensitive"};
constexpr const char* variantsCursorHoldOption[] = {"WithHold", "WithoutHold"};
constexpr const char* fieldsDeclareCursor[] = {"name", "options", "holdOption", "query"};
// The second name has its own key, name2, because a repeated key in one JSON object would make one
// of the two values unreachable for most readers.
constexpr const char* fieldsDefinition[] = {"name", "name2", "arg"};
constexpr const char* variantsDefineStatement[] = {"Aggregate", "AggregateOld", "Operator", "Type", "TypeShell", "StructType", "EnumType", "RangeType", "TextSearchParser", "TextSearchDictionary", "TextSearchTemplate", "TextSearchConfiguration", "Collation", "CollationCopy"};
constexpr const char* fieldsDefineStatement[] = {"name", "args", "definition"};
constexpr const char* fieldsDeleteStatement[] = {"with", "relation", "usingSpec", "where", "returning"};
constexpr const char* fieldsDescriptor[] = {"arguments"};
constexpr const char* fieldsDescriptorEntry[] = {"name", "type"};
constexpr const char* fieldsDetachDatabase[] = {"alias"};
constexpr const char* fieldsDistinct[] = {"values"};
// Two independent choices are folded into one number: positions 1 and 3 carry IF EXISTS, positions
// 2 and 3 carry CONCURRENTLY. A further choice of this sort would double the list, and it would
// have to be appended to leave these four in place.
constexpr const char* variantsDrop[] = {"Normal", "IfExists", "IndexConcurrently", "IndexConcurrentlyIfExists"};
constexpr const char* fieldsDrop[] = {"type", "name", "behavior"};
constexpr const char* variantsDropFunction[] = {"Normal", "IfExists"};
constexpr const char* fieldsDropFunction[] = {"name", "arguments", "behavior"};
// These names belong to a kind of their own without fields, so its row in the table below has
// variants but an empty field list. ContinuousView at 5 and MaterializedView at 6 are distinct
// from View at 4.
constexpr const char* variantsDropType[] = {"Table", "ExternalStream", "ExternalTable", "Sequence", "View", "ContinuousView", "MaterializedView", "Index", "ForeignTable", "EventTrigger", "Type", "Domain", "Collation", "Conversion", "Schema", "Extension"};
// Cascade is 0 and Restrict is 1 here, but KeyAction has Restrict at 1 and Cascade at 2. The two
// lists overlap in names without sharing a numbering, so a number from one must not be looked up
// in the other.
constexpr const char* variantsDropBehavior[] = {"Cascade", "Restrict"};
constexpr const char* variantsDropDatabase[] = {"Normal", "IfExists"};
constexpr const char* fieldsDropDatabase[] = {"locality", "name"};
constexpr const char* variantsDropRole[] = {"Normal", "IfExists"};
constexpr const char* fieldsDropRole[] = {"roles"};
constexpr const char* fieldsPrepare[] = {"name", "argtypes", "query"};
constexpr const char* fieldsExecute[] = {"name", "args"};
constexpr const char* fieldsDeallocate[] = {"name"};
// Normal is at 2 here because the list is alphabetical, unlike Drop or AlterRole, where it is at
// 0. A node whose variant is left at zero would therefore print as Analyze.
constexpr const char* variantsExplain[] = {"Analyze", "AnalyzeVerbose", "Normal", "Options", "Verbose"};
constexpr const char* fieldsExplain[] = {"query", "options"};
constexpr const char* fieldsExplicitTable[] = {"value"};
constexpr const char* fieldsExternalStream[] = {"from", "hint"};
constexpr const char* fieldsExtractList[] = {"spec", "value"};
// Identifier and String stand among the time units, at 2 and 6, so the positions do not form a
// scale of units. The names shared with IntervalSpec are numbered differently too: Second is 5
// here and 10 there.
constexpr const char* variantsExtractSpec[] = {"Day", "Hour", "Identifier", "Minute", "Month", "Second", "String", "Year"};
constexpr const char* fieldsExtractSpec[] = {"value"};
// Directions with and without a number are separate variants: Forward is 8, ForwardCount 9 and
// ForwardAll 10, and the backward forms repeat this at 11 to 13. The single field count serves
// them all and is missing from the dump where it is null.
constexpr const char* variantsFetchDirection[] = {"Next", "Prior", "First", "Last", "Absolute", "Relative", "Count", "All", "Forward", "ForwardCount", "ForwardAll", "Backward", "BackwardCount", "BackwardAll"};
constexpr const char* fieldsFetchDirection[] = {"count"};
constexpr const char* variantsFetch[] = {"Normal", "Move"};
constexpr const char* fieldsFetch[] = {"direction", "name"};
constexpr const char* fieldsFileTable[] = {"from", "schema", "options"};
// The order is alphabetical, not the order of the bounds within a window: UnboundedPreceding, the
// earliest possible bound, is last at 6, and CurrentRow is first at 0. Comparing positions
// therefore says nothing about whether a frame starts before it ends.
constexpr const char* variantsFrameBound[] = {"CurrentRow", "Following", "FollowingOrNull", "Preceding", "PrecedingOrNull", "UnboundedFollowing", "UnboundedPreceding"};
constexpr const char* fieldsFrameBound[] = {"value"};
constexpr const char* fieldsFunctionAlias[] = {"alias", "elements"};
constexpr const char* fieldsFunctionCall[] = {"name", "args", "order", "variadicarg", "distinct", "fromLast"};
constexpr const char* fieldsFunctionName[] = {"name", "modifier"};
constexpr const char* fieldsFunctionParameter[] = {"name", "type", "mode", "notNull"};
constexpr const char* fieldsFunctionParameterDefault[] = {"arg", "defaultValue"};
constexpr const char* variantsFunctionParameterMode[] = {"Out", "InOut", "Variadic"};
// The parts of a call are spread over two kinds: name, args, order and distinct are fields of
// FunctionCall, while filter and over are fields here. The call field links the two, so a reader
// of the dump has to go through it to reach the function's name.
constexpr const char* fieldsFunctionSpec[] = {"call", "nullTreatment", "group", "filter", "over"};
constexpr const char* fieldsFunctionWithArguments[] = {"name", "arguments"};
constexpr const char* fieldsGenericOption[] = {"name", "value"};
// RevokeGrant at 2 is a third form beside the plain revoke at 1, and GrantRevokeRole has
// RevokeAdmin in that place. The two lists agree on positions 0 and 1 only.
constexpr const char* variantsGrantRevoke[] = {"Grant", "Revoke", "RevokeGrant"};
constexpr const char* fieldsGrantRevoke[] = {"privileges", "target", "grantees", "behavior"};
constexpr const char* variantsGrantAccessPrivilege[] = {"All", "Select", "References", "Create", "Generic"};
constexpr const char* fieldsGrantAccessPrivilege[] = {"name", "columns"};
constexpr const char* variantsGrantTarget[] = {"Relation", "Sequence", "FDW", "ForeignServer", "Function", "Database", "Domain", "Language", "LargeObject", "Schema", "Tablespace", "Type", "AllTablesInSchema", "AllSequencesInSchema", "AllFunctionsInSchema"};
constexpr const char* fieldsGrantTarget[] = {"objects"};
constexpr const char* variantsGrantRevokeRole[] = {"Grant", "Revoke", "RevokeAdmin"};
constexpr const char* fieldsGrantRevokeRole[] = {"roles", "grantees", "behavior", "grantor"};
constexpr const char* fieldsIndexElement[] = {"name", "collation", "opclass", "descending", "nullsFirst"};
constexpr const char* variantsIndirection[] = {"Base", "Array", "ArrayRange", "Star", "Step"};
constexpr const char* fieldsIndirection[] = {"value", "indirection"};
constexpr const char* fieldsInsertStatement[] = {"with", "bulk", "relation", "values", "returning"};
constexpr const char* fieldsInsertValues[] = {"select", "columns"};
// Each range is a variant of its own, thirteen in total, instead of a pair of start and end
// fields. The ranges follow their starting unit: Day is 0 and DayToSecond 3, Hour is 4 and
// HourToSecond 6. A new range after Day would shift the ten names from DayToHour or fewer,
// depending on its place.
constexpr const char* variantsIntervalSpec[] = {"Day", "DayToHour", "DayToMinute", "DayToSecond", "Hour", "HourToMinute", "HourToSecond", "Minute", "MinuteToSecond", "Month", "Second", "Year", "YearToMonth"};
constexpr const char* fieldsIntervalSpec[] = {"value"};
constexpr const char* variantsJoin[] = {"Inner", "Natural", "Other"};
constexpr const char* fieldsJoin[] = {"left", "right", "on", "type"};
// Inner appears in this list and in JoinType, but at 1 in JoinType and at 0 in Join. The row of
// each kind in the table below must name its own array; exchanging them would still compile.
constexpr const char* variantsJoinType[] = {"FullOuter", "Inner", "LeftOuter", "RightOuter"};
constexpr const char* fieldsKeyActions[] = {"onUpdate", "onDelete"};
constexpr const char* variantsKeyAction[] = {"NoAction", "Restrict", "Cascade", "SetNull", "SetDefault"};
constexpr const char* variantsKeyMatch[] = {"Full", "Partial", "Simple"};
constexpr const char* fieldsLambdaExpression[] = {"arguments", "body"};
constexpr const char* fieldsLimit[] = {"limit", "offset"};
// Values has the same three names in the same order. The dump writes a list as an array, and
// structural equality leaves out the end field of list entries, so these names describe the links
// of the chain and not data of the statement.
constexpr const char* fieldsListEntry[] = {"head", "tail", "end"};
// The list is alphabetical up to True at 9; SignedIconst follows at 10, out of order. Sorting it
// in would move String from 8 to 9 and True from 9 to 10, and literals would be printed with the
// wrong variant.
constexpr const char* variantsLiteral[] = {"BitString", "ConstGeneric", "ConstInterval", "False", "Float", "Generic", "Integer", "Null", "String", "True", "SignedIconst"};
constexpr const char* fieldsLiteral[] = {"type", "arg", "order", "value"};
constexpr const char* fieldsLockingClause[] = {"strength", "relations", "nowait"};
constexpr const char* variantsLockingStrength[] = {"ForKeyShare", "ForNoKeyUpdate", "ForShare", "ForUpdate"};
constexpr const char* fieldsNamedArgExpr[] = {"name", "value"};
constexpr const char* fieldsOverlaySpec[] = {"value", "placing", "from", "forRange"};
constexpr const char* fieldsParameter[] = {"number", "indirection"};
constexpr const char* variantsPersistency[] = {"Temp", "GlobalTemp", "Unlogged", "Permanent"};
constexpr const char* fieldsPersistency[] = {"name"};
constexpr const char* variantsDbLocality[] = {"Local", "Global"};
constexpr const char* fieldsQualifiedName[] = {"name", "modifier"};
constexpr const char* fieldsQuantifier[] = {"test", "op", "type", "value"};
constexpr const char* variantsQuantifierType[] = {"All", "Any"};
constexpr const char* fieldsRelationAlias[] = {"relation", "alias"};
// Most IfExists forms directly follow their plain form, as with Table at 16 and TableIfExists at
// 17. Up to 33 they fall on odd positions, but TableConstraint at 34 has no such partner, so
// ForeignTableColumnIfExists lands on 36. The tolerant form can therefore not be read from the
// lowest bit of the variant; it needs the exact entry.
constexpr const char* variantsRenameStatement[] = {"Aggregate", "Collation", "Conversion", "Database", "Domain", "DomainConstraint", "FDW", "Function", "Role", "Language", "OperatorClass", "OperatorFamily", "Policy", "PolicyIfExists", "Schema", "Server", "Table", "TableIfExists", "Sequence", "SequenceIfExists", "View", "ViewIfExists", "ContinuousView", "ContinuousViewIfExists", "MaterializedView", "MaterializedViewIfExists", "Index", "IndexIfExists", "ForeignTable", "ForeignTableIfExists", "Column", "ColumnIfExists", "MatViewColumn", "MatViewColumnIfExists", "TableConstraint", "ForeignTableColumn", "ForeignTableColumnIfExists", "Rule", "Trigger", "EventTrigger", "Tablespace", "TextSearchParser", "TextSearchDictionary", "TextSearchTemplate", "TextSearchConfiguration", "Type", "TypeAttribute"};
constexpr const char* fieldsRenameStatement[] = {"locality", "name", "arg", "newName", "behavior"};
constexpr const char* fieldsResetStatement[] = {"arg"};
// The reset, show and set lists name many of the same settings under different numbers: TimeZone
// is 0 here, 1 in ShowStatement and 5 in Set. Each kind needs its own array even though the names
// look interchangeable.
constexpr const char* variantsReset[] = {"TimeZone", "TransactionIsolation", "SessionAuthorization", "Variable", "All", "AllGlobal"};
constexpr const char* fieldsReset[] = {"arg"};
constexpr const char* variantsRoleElement[] = {"Password", "EncryptedPassword", "UnencryptedPassword", "Inherit", "ConnectionLimit", "ValidUntil", "Members", "Generic", "AdminMembers", "AddRoleTo"};
constexpr const char* fieldsRoleElement[] = {"arg"};
constexpr const char* fieldsRowsFromItem[] = {"function", "columns"};
constexpr const char* fieldsSampleLimit[] = {"min", "max"};
constexpr const char* variantsSampleSize[] = {"Percent", "Rows"};
constexpr const char* fieldsSampleSize[] = {"size", "limit"};
constexpr const char* fieldsSelect[] = {"distinct", "target", "into", "from", "where", "groupBy", "having", "window"};
// Sorting, limits and locking are fields here and not of Select. In SQL an ORDER BY or LIMIT can
// apply to the result of a whole set operation, so these clauses need a node around the query
// instead of a place inside one of its selects.
constexpr const char* fieldsSelectOptions[] = {"with", "select", "sort", "limit", "locking"};
constexpr const char* variantsSetOperation[] = {"Except", "Intersect", "Union"};
// ALL is a field while the operation is the variant, so Except, Intersect and Union need three
// entries and not six.
constexpr const char* fieldsSetOperation[] = {"all", "left", "right"};
constexpr const char* variantsSetStatement[] = {"Normal", "Local"};
constexpr const char* fieldsSetStatement[] = {"arg"};
constexpr const char* variantsSet[] = {"Transaction", "SessionCharacteristics", "Value", "Default", "Current", "TimeZone", "Catalog", "Schema", "ClientEncoding", "Role", "SessionAuthorization", "TransactionSnapshot"};
constexpr const char* fieldsSet[] = {"name", "args"};
constexpr const char* variantsShowStatement[] = {"Variable", "TimeZone", "TransactionIsolation", "SessionAuthorization", "All"};
constexpr const char* fieldsShowStatement[] = {"arg"};
constexpr const char* fieldsSortBy[] = {"value", "descending", "nullsFirst"};
constexpr const char* variantsSubLink[] = {"Array", "In", "Quantifier", "Scalar"};
constexpr const char* fieldsSubLink[] = {"subquery", "test", "op", "type", "indirection"};
constexpr const char* variantsSubstringSpec[] = {"Normal", "Positional"};
constexpr const char* fieldsSubstringSpec[] = {"value", "forRange", "from"};
constexpr const char* variantsTableArg[] = {"Query", "Name"};
constexpr const char* fieldsTableArg[] = {"body"};
constexpr const char* variantsTableFunction[] = {"Normal", "Multiple"};
constexpr const char* fieldsTableFunction[] = {"function", "ordinality"};
constexpr const char* fieldsTableFuncColumnDef[] = {"column", "type", "collate", "notNull"};
constexpr const char* fieldsTableLikeClause[] = {"relation", "options"};
constexpr const char* variantsTableLikeOptionList[] = {"Including", "Excluding"};
constexpr const char* fieldsTableLikeOptionList[] = {"list", "value"};
constexpr const char* variantsTableLikeOption[] = {"Defaults", "Constraints", "Indexes", "Storage", "Comments", "All"};
constexpr const char* variantsTableRef[] = {"Normal", "TableSample", "Stream", "SubQuery", "LateralSubQuery", "Function", "LateralFunction", "File"};
constexpr const char* fieldsTableRef[] = {"table", "alias", "tablesample"};
constexpr const char* fieldsTableSample[] = {"method", "size", "seed"};
constexpr const char* fieldsTarget[] = {"value", "name", "indirection"};
// The negated forms are in reverse order: Between is 0 and NotBetween is 3, BetweenSymmetric is 1
// and NotBetweenSymmetric is 2. Adding 2 to a plain form does not negate it; 0 + 2 would give the
// negation of the symmetric form.
constexpr const char* variantsTernaryExpression[] = {"Between", "BetweenSymmetric", "NotBetweenSymmetric", "NotBetween"};
constexpr const char* fieldsTernaryExpression[] = {"value1", "value2", "value3"};
constexpr const char* variantsTransaction[] = {"Begin", "Start", "Rollback", "Commit", "Savepoint", "Release", "RollbackTo", "Prepare", "CommitPrepared", "RollbackPrepared"};
constexpr const char* fieldsTransaction[] = {"options"};
// The levels run from the weakest to the strictest guarantee of the SQL standard, from 0 to 3.
constexpr const char* variantsTransactionIsoLevel[] = {"ReadUncommitted", "ReadCommitted", "RepeatableRead", "Serializable"};
constexpr const char* variantsTransactionMode[] = {"IsolationLevel", "ReadOnly", "ReadWrite", "Deferrable", "NotDeferrable"};
constexpr const char* fieldsTransactionMode[] = {"arg"};
constexpr const char* variantsTrimSpec[] = {"Normal", "Positional"};
constexpr const char* fieldsTrimSpec[] = {"args", "pattern"};
constexpr const char* fieldsTruncateStatement[] = {"relations", "restartseqs", "behavior"};
// The 19 names mix concrete types with forms such as Array, SetOf and Generic, sorted together.
// Normal is at 11, so a zero variant reads as Array. SetOfArray at 14 precedes SetOf at 15,
// against the alphabet.
constexpr const char* variantsType[] = {"Array", "BigInt", "Bit", "Bool", "Character", "Constant", "Double", "Float", "Generic", "Integer", "Interval", "Normal", "Numeric", "Real", "SetOfArray", "SetOf", "SmallInt", "Time", "Timestamp"};
constexpr const char* fieldsType[] = {"type", "modifier", "extra", "attributes", "bounds"};
constexpr const char* variantsTypeForFunction[] = {"Normal", "SetOf"};
constexpr const char* fieldsTypeForFunction[] = {"name", "attributes"};
// Minus and Plus exist for one operand and for two, under different numbers: 9 and 11 here, 15 and
// 24 in BinaryExpression. The negated tests have entries of their own, such as IsNull at 6 and
// IsNotNull at 3.
constexpr const char* variantsUnaryExpression[] = {"Exists", "IsFalse", "IsNotFalse", "IsNotNull", "IsNotTrue", "IsNotUnknown", "IsNull", "IsTrue", "IsUnknown", "Minus", "Not", "Plus", "PostfixOp", "PrefixOp", "Row", "Unique"};
constexpr const char* fieldsUnaryExpression[] = {"value", "info"};
constexpr const char* variantsUnloadDatabase[] = {"Normal", "Forcefully", "Gracefully"};
constexpr const char* fieldsUnloadDatabase[] = {"locality", "name", "defragment"};
constexpr const char* fieldsUpdateStatement[] = {"with", "relation", "target", "from", "where", "returning"};
constexpr const char* variantsUpdateSet[] = {"Single", "Multiple", "MultipleSubquery"};
constexpr const char* fieldsUpdateSet[] = {"target", "value"};
constexpr const char* fieldsValidateDatabase[] = {"locality", "alias"};
constexpr const char* fieldsValues[] = {"head", "tail", "end"};
constexpr const char* variantsWindowDefinition[] = {"Definition", "Reference", "Spec"};
constexpr const char* fieldsWindowDefinition[] = {"name", "spec", "partition", "order", "frame"};
constexpr const char* variantsWindowExtent[] = {"FullRange", "HalfRange"};
constexpr const char* fieldsWindowExtent[] = {"value1", "value2"};
constexpr const char* variantsWindowFrame[] = {"Range", "Rows", "Groups"};
constexpr const char* fieldsWindowFrame[] = {"extent", "exclude"};
// The standard's EXCLUDE NO OTHERS has no name here, so this list cannot express it as a variant.
constexpr const char* variantsWindowFrameExclusion[] = {"CurrentRow", "Group", "Ties"};
constexpr const char* variantsWithClause[] = {"Normal", "Recursive"};
constexpr const char* fieldsWithClause[] = {"views"};
constexpr const char* variantsZoneValue[] = {"Literal", "Interval", "IntervalGeneric", "Numeric"};
constexpr const char* fieldsZoneValue[] = {"arg", "type", "mod"};

// The second name occupies a position so that value stays the third field. Dropping it would put
// the name value on the second position and leave the third without a name.
constexpr const char* fieldsScriptAssignment[] = {"name", "unused", "value"};
// Statements are chained through next, with names other than the head and tail of ListEntry, so
// code that follows lists by field name has to know both pairs.
constexpr const char* fieldsScriptStatementList[] = {"statement", "next"};
constexpr const char* variantsScriptControl[] = {"Break", "Continue"};
constexpr const char* variantsScriptDeclaration[] = {"Variable", "Table"};
constexpr const char* fieldsScriptDeclaration[] = {"type", "name", "value"};
constexpr const char* fieldsScriptCall[] = {"name", "args"};
constexpr const char* fieldsScriptExtendedType[] = {"type", "notNull"};
constexpr const char* fieldsScriptIf[] = {"condition", "thenStatement", "elseStatement"};
// A single kind has room for a condition before the body and one after it, so the loop forms
// differ in which fields are set and not in a variant. The fields are listed by position, which is
// not the order of execution: step stands before body.
constexpr const char* fieldsScriptLoop[] = {"declaration", "preCondition", "step", "body", "postCondition"};
constexpr const char* fieldsScriptYield[] = {"query"};
constexpr const char* fieldsScriptReturn[] = {"value"};
constexpr const char* fieldsScriptThrow[] = {"sqlState", "message"};
constexpr const char* fieldsScriptSQL[] = {"statement", "rowBlock", "elseBlock"};

// The row number is the kind number: Token is 0, AlterRole 4 and BinaryExpression 12. Each row
// gives the kind's name, its variants and its fields, and {} stands for a missing list because C++
// has no arrays of length zero. The two rows between ScriptDeclaration and ScriptCall have neither
// list but still take up their numbers; without them ScriptCall and all later kinds would move
// down by two. The rows refer to the arrays above, so a new array must be declared before this
// table.
constexpr ASTKindDescriptor descriptors[] = {
   {"Token", {}, {}},
   {"AggregationArguments", {}, fieldsAggregationArguments},
   {"Alias", {}, fieldsAlias},
   {"AlterDatabase", {}, fieldsAlterDatabase},
   {"AlterRole", variantsAlterRole, fieldsAlterRole},
   {"AlterSequence", variantsAlterSequence, fieldsAlterSequence},
   {"AlterTable", variantsAlterTable, fieldsAlterTable},
   {"AlterTableCmd", variantsAlterTableCmd, fieldsAlterTableCmd},
   {"Analyze", {}, fieldsAnalyze},
   {"ArrayBounds", {}, fieldsArrayBounds},
   {"ArrayExpression", {}, fieldsArrayExpression},
   {"AttachDatabase", {}, fieldsAttachDatabase},
   {"BinaryExpression", variantsBinaryExpression, fieldsBinaryExpression},
   {"BuiltinExpression", variantsBuiltinExpression, fieldsBuiltinExpression},
   {"CaseExpression", variantsCaseExpression, fieldsCaseExpression},
   {"CaseWhen", {}, fieldsCaseWhen},
   {"Cast", variantsCast, fieldsCast},
   {"Call", {}, fieldsCall},
   {"CharType", variantsCharType, fieldsCharType},
   {"CloseCursor", {}, fieldsCloseCursor},
   {"CloseExternalStream", variantsCloseExternalStream, fieldsCloseExternalStream},
   {"CollateClause", {}, fieldsCollateClause},
   {"ColumnDef", {}, fieldsColumnDef},
   {"ColumnConstraint", variantsColumnConstraint, fieldsColumnConstraint},
   {"ColumnRef", {}, fieldsColumnRef},
   {"Comment", {}, fieldsComment},
   {"CommitOption", variantsCommitOption, {}},
   {"CommonTableExpr", {}, fieldsCommonTableExpr},
   {"Constraint", variantsConstraint, fieldsConstraint},
   {"ConstraintAttribute", variantsConstraintAttribute, {}},
   {"CopyStatement", {}, fieldsCopyStatement},
   {"CopyOption", variantsCopyOption, fieldsCopyOption},
   {"CreateDatabaseFrom", variantsCreateDatabaseFrom, fieldsCreateDatabaseFrom},
   {"CreateDatabase", variantsCreateDatabase, fieldsCreateDatabase},
   {"CreateDatabaseOption", variantsCreateDatabaseOption, fieldsCreateDatabaseOption},
   {"CreateExternalStream", variantsCreateExternalStream, fieldsCreateExternalStream},
   {"StreamType", variantsStreamType, fieldsStreamType},
   {"CreateExternalTable", variantsCreateExternalTable, fieldsCreateExternalTable},
   {"CreateExternalTableInferSchema", {}, {}},
   {"CreateFunction", variantsCreateFunction, fieldsCreateFunction},
   {"CreateFunctionOption", variantsCreateFunctionOption, fieldsCreateFunctionOption},
   {"CreateIndex", variantsCreateIndex, fieldsCreateIndex},
   {"CreateRole", variantsCreateRole, fieldsCreateRole},
   {"CreateSchema", variantsCreateSchema, fieldsCreateSchema},
   {"CreateSequence", variantsCreateSequence, fieldsCreateSequence},
   {"SequenceOption", variantsSequenceOption, fieldsSequenceOption},
   {"CreateTable", variantsCreateTable, fieldsCreateTable},
   {"CreateTableAs", variantsCreateTableAs, fieldsCreateTableAs},
   {"CreateTableAsInto", {}, fieldsCreateTableAsInto},
   {"CreateView", {}, fieldsCreateView},
   {"CreateViewCheck", variantsCreateViewCheck, {}},
   {"CurrentOf", {}, fieldsCurrentOf},
   {"CursorOption", variantsCursorOption, {}},
   {"CursorHoldOption", variantsCursorHoldOption, {}},
   {"DeclareCursor", {}, fieldsDeclareCursor},
   {"Definition", {}, fieldsDefinition},
   {"DefineStatement", variantsDefineStatement, fieldsDefineStatement},
   {"DeleteStatement", {}, fieldsDeleteStatement},
   {"Descriptor", {}, fieldsDescriptor},
   {"DescriptorEntry", {}, fieldsDescriptorEntry},
   {"DetachDatabase", {}, fieldsDetachDatabase},
   {"Distinct", {}, fieldsDistinct},
   {"Drop", variantsDrop, fieldsDrop},
   {"DropFunction", variantsDropFunction, fieldsDropFunction},
   {"DropType", variantsDropType, {}},
   {"DropBehavior", variantsDropBehavior, {}},
   {"DropDatabase", variantsDropDatabase, fieldsDropDatabase},
   {"DropRole", variantsDropRole, fieldsDropRole},
   {"Prepare", {}, fieldsPrepare},
   {"Execute", {}, fieldsExecute},
   {"Deallocate", {}, fieldsDeallocate},
   {"Explain", variantsExplain, fieldsExplain},
   {"ExplicitTable", {}, fieldsExplicitTable},
   {"ExternalStream", {}, fieldsExternalStream},
   {"ExtractList", {}, fieldsExtractList},
   {"ExtractSpec", variantsExtractSpec, fieldsExtractSpec},
   {"FetchDirection", variantsFetchDirection, fieldsFetchDirection},
   {"Fetch", variantsFetch, fieldsFetch},
   {"FileTable", {}, fieldsFileTable},
   {"FrameBound", variantsFrameBound, fieldsFrameBound},
   {"FunctionAlias", {}, fieldsFunctionAlias},
   {"FunctionCall", {}, fieldsFunctionCall},
   {"FunctionName", {}, fieldsFunctionName},
   {"FunctionParameter", {}, fieldsFunctionParameter},
   {"FunctionParameterDefault", {}, fieldsFunctionParameterDefault},
   {"FunctionParameterMode", variantsFunctionParameterMode, {}},
   {"FunctionSpec", {}, fieldsFunctionSpec},
   {"FunctionWithArguments", {}, fieldsFunctionWithArguments},
   {"GenericOption", {}, fieldsGenericOption},
   {"GrantRevoke", variantsGrantRevoke, fieldsGrantRevoke},
   {"GrantAccessPrivilege", variantsGrantAccessPrivilege, fieldsGrantAccessPrivilege},
   {"GrantTarget", variantsGrantTarget, fieldsGrantTarget},
   {"GrantRevokeRole", variantsGrantRevokeRole, fieldsGrantRevokeRole},
   {"IndexElement", {}, fieldsIndexElement},
   {"Indirection", variantsIndirection, fieldsIndirection},
   {"InsertStatement", {}, fieldsInsertStatement},
   {"InsertValues", {}, fieldsInsertValues},
   {"IntervalSpec", variantsIntervalSpec, fieldsIntervalSpec},
   {"Join", variantsJoin, fieldsJoin},
   {"JoinType", variantsJoinType, {}},
   {"KeyActions", {}, fieldsKeyActions},
   {"KeyAction", variantsKeyAction, {}},
   {"KeyMatch", variantsKeyMatch, {}},
   {"LambdaExpression", {}, fieldsLambdaExpression},
   {"Limit", {}, fieldsLimit},
   {"ListEntry", {}, fieldsListEntry},
   {"Literal", variantsLiteral, fieldsLiteral},
   {"LockingClause", {}, fieldsLockingClause},
   {"LockingStrength", variantsLockingStrength, {}},
   {"NamedArgExpr", {}, fieldsNamedArgExpr},
   {"OverlaySpec", {}, fieldsOverlaySpec},
   {"Parameter", {}, fieldsParameter},
   {"Persistency", variantsPersistency, fieldsPersistency},
   {"DbLocality", variantsDbLocality, {}},
   {"QualifiedName", {}, fieldsQualifiedName},
   {"Quantifier", {}, fieldsQuantifier},
   {"QuantifierType", variantsQuantifierType, {}},
   {"RelationAlias", {}, fieldsRelationAlias},
   {"RenameStatement", variantsRenameStatement, fieldsRenameStatement},
   {"ResetStatement", {}, fieldsResetStatement},
   {"Reset", variantsReset, fieldsReset},
   {"RoleElement", variantsRoleElement, fieldsRoleElement},
   {"RowsFromItem", {}, fieldsRowsFromItem},
   {"SampleLimit", {}, fieldsSampleLimit},
   {"SampleSize", variantsSampleSize, fieldsSampleSize},
   {"Select", {}, fieldsSelect},
   {"SelectOptions", {}, fieldsSelectOptions},
   {"SetOperation", variantsSetOperation, fieldsSetOperation},
   {"SetStatement", variantsSetStatement, fieldsSetStatement},
   {"Set", variantsSet, fieldsSet},
   {"SetToDefault", {}, {}},
   {"ShowStatement", variantsShowStatement, fieldsShowStatement},
   {"SortBy", {}, fieldsSortBy},
   {"SubLink", variantsSubLink, fieldsSubLink},
   {"SubstringSpec", variantsSubstringSpec, fieldsSubstringSpec},
   {"TableArg", variantsTableArg, fieldsTableArg},
   {"TableFunction", variantsTableFunction, fieldsTableFunction},
   {"TableFuncColumnDef", {}, fieldsTableFuncColumnDef},
   {"TableLikeClause", {}, fieldsTableLikeClause},
   {"TableLikeOptionList", variantsTableLikeOptionList, fieldsTableLikeOptionList},
   {"TableLikeOption", variantsTableLikeOption, {}},
   {"TableRef", variantsTableRef, fieldsTableRef},
   {"TableSample", {}, fieldsTableSample},
   {"Target", {}, fieldsTarget},
   {"TernaryExpression", variantsTernaryExpression, fieldsTernaryExpression},
   {"Transaction", variantsTransaction, fieldsTransaction},
   {"TransactionIsoLevel", variantsTransactionIsoLevel, {}},
   {"TransactionMode", variantsTransactionMode, fieldsTransactionMode},
   {"TrimSpec", variantsTrimSpec, fieldsTrimSpec},
   {"TruncateStatement", {}, fieldsTruncateStatement},
   {"Type", variantsType, fieldsType},
   {"TypeForFunction", variantsTypeForFunction, fieldsTypeForFunction},
   {"UnaryExpression", variantsUnaryExpression, fieldsUnaryExpression},
   {"UnloadDatabase", variantsUnloadDatabase, fieldsUnloadDatabase},
   {"UnloadRelease", {}, {}},
   {"UpdateStatement", {}, fieldsUpdateStatement},
   {"UpdateSet", variantsUpdateSet, fieldsUpdateSet},
   {"ValidateDatabase", {}, fieldsValidateDatabase},
   {"Values", {}, fieldsValues},
   {"WindowDefinition", variantsWindowDefinition, fieldsWindowDefinition},
   {"WindowExtent", variantsWindowExtent, fieldsWindowExtent},
   {"WindowFrame", variantsWindowFrame, fieldsWindowFrame},
   {"WindowFrameExclusion", variantsWindowFrameExclusion, {}},
   {"WithClause", variantsWithClause, fieldsWithClause},
   {"ZoneValue", variantsZoneValue, fieldsZoneValue},
   {"ScriptAssignment", {}, fieldsScriptAssignment},
   {"ScriptStatementList", {}, fieldsScriptStatementList},
   {"ScriptControl", variantsScriptControl, {}},
   {"ScriptDeclaration", variantsScriptDeclaration, fieldsScriptDeclaration},
   {"", {}, {}},
   {"", {}, {}},
   {"ScriptCall", {}, fieldsScriptCall},
   {"ScriptExtendedType", {}, fieldsScriptExtendedType},
   {"ScriptIf", {}, fieldsScriptIf},
   {"ScriptLoop", {}, fieldsScriptLoop},
   {"ScriptYield", {}, fieldsScriptYield},
   {"ScriptReturn", {}, fieldsScriptReturn},
   {"ScriptRollback", {}, {}},
   {"ScriptThrow", {}, fieldsScriptThrow},
   {"ScriptSQL", {}, fieldsScriptSQL},
};

// A kind added or removed without its row stops the build here. Only the number of rows is
// compared: two exchanged rows, or a row naming another kind's array, pass unnoticed and yield
// wrong names in the dump.
static_assert(std::size(descriptors) == astql::kindCount);

}

// The lookup is a plain index without a range check, so kind must be below astql::kindCount. The
// reference points into the constant table, which lasts as long as the program, so callers may
// keep it and have nothing to release.
const ASTKindDescriptor& describeKind(uint32_t kind) { return descriptors[kind]; }

}
