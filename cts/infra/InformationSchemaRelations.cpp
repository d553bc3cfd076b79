// The information schema's views of namespaces and relations: schemata, tables, views and columns of the queried
// catalog and of the session's temporary catalog, with the words and type descriptions of the SQL standard's
// information schema as PostgreSQL answers them.
#include "cts/infra/InformationSchemaSupport.hpp"

#include "cts/infra/CatalogViewWalk.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/UserTypeDirectory.hpp"
#include "cts/infra/VirtualTable.hpp"
#include "cts/infra/VirtualTableBase.hpp"
#include "rts/database/Database.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace norda {

namespace informationschema {

// Finds the attachment whose loaded database owns the queried catalog, comparing catalogs by
// address, and returns its alias. When none matches, as for the temporary catalog, the first
// attachment that is not unloaded names the result. A session with no such attachment gets an
// empty string.
std::string catalogName(Transaction& transaction, const Schema& queried) {
   const auto& attached = transaction.getSession().getAttachedDatabases();
   // The null check on database comes before getCatalog() is called on it, so an attachment
   // without a database is passed over here. The fallback loop below reads just the alias and
   // needs no such check.
   for (const DatabaseAttachment& attachment : attached)
      if (!attachment.unloaded && attachment.database && &attachment.database->getCatalog() == &queried) return attachment.alias;
   // The temporary catalog's objects belong to the session's default database.
   for (const DatabaseAttachment& attachment : attached)
      if (!attachment.unloaded) return attachment.alias;
   return {};
}

}

namespace {

using namespace virtualtable;
using informationschema::yesOrNo;

// Writes the text, or NULL for none.
void writeOptionalText(VirtualTableRowData& rows, const std::optional<std::string>& text) {
   if (text) writeNullableText(rows, *text);
   else writeNull(rows);
}

// Keeps to one value per call, a number or a NULL, so that a caller can use it for a requested
// column without a test of its own.
void writeOptionalNumber(VirtualTableRowData& rows, std::optional<int32_t> value) {
   if (value) writeNullableInteger(rows, *value);
   else writeNull(rows);
}

// One relation the views list, with what its rows say of it.
struct Listed {
   // The members are references into the walk that forEachRelation runs, and name refers to its
   // loop variable. A visitor has to use them within its call and copy whatever it wants to keep.
   const Schema& catalog;
   const Namespace& ns;
   const std::string& name;
   SchemaEntryKind kind;
   SchemaObjectId id;
};

// Calls visit with every table, view, external table and system table of the queried and the temporary catalog.
template <class Visit>
void forEachRelation(Transaction& transaction, Schema& schema, Visit&& visit) {
   // Walks the namespaces and, in each, the entries of the relation name class. That class can
   // hold kinds the views do not list, so the switch names the four that pass and drops the rest.
   // The order of the visits is the order of the walk; nothing is sorted here.
   catalogview::forEachNamespace(transaction, schema, [&](const Schema& catalog, const Namespace& ns) {
      for (const catalogview::Member& member : catalogview::latchedMembers(transaction, catalog, ns, NameClass::Relation)) {
         switch (member.entry.kind) {
            case SchemaEntryKind::Table:
            case SchemaEntryKind::View:
            case SchemaEntryKind::ExternalTable:
            case SchemaEntryKind::VirtualTable:
               visit(Listed{catalog, ns, member.name, member.entry.kind, static_cast<SchemaObjectId>(member.entry.id)});
               break;
            default: break;
         }
      }
   });
}

// A system table's columns as it describes them.
struct SystemTableShape {
   // The vectors run in parallel, one element per column. The columns view treats a column beyond
   // the end of hidden as visible, so a shorter hidden is accepted there.
   std::vector<std::string> names;
   std::vector<Type> types;
   std::vector<bool> hidden;
   bool isView = false;
};

// The shape comes from the identifier alone, without a transaction or catalog. Each call fills
// fresh vectors, so callers ask just for entries of kind VirtualTable and keep the result while
// they loop over it.
SystemTableShape shapeOf(SchemaObjectId id) {
   SystemTableShape shape;
   VirtualTable::getTableSchema(id, shape.names, shape.types, shape.hidden, shape.isView);
   return shape;
}

// Lists one row per namespace of the queried and the temporary catalog. Both kinds of row carry
// the same database name, which is looked up once before the walk.
class Schemata final : public VirtualTableBase {
   public:
   Schemata() : VirtualTableBase("schemata", 8040, AccessScope::Namespaces, Home::InformationSchema) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      // A name's place in this list is the column number that produce() receives in
      // configuration.columns, so the cases 0, 1 and 2 there stand for catalog_name, schema_name
      // and schema_owner. Inserting a name in the middle means renumbering them.
      names = {"catalog_name", "schema_name", "schema_owner", "default_character_set_catalog", "default_character_set_schema",
         "default_character_set_name", "sql_path"};
      types.assign(names.size(), informationschema::text);
      hidden.assign(names.size(), false);
      isView = true;
   }

   void produce(Transaction& transaction, Schema& schema, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      const std::string database = informationschema::catalogName(transaction, schema);
      catalogview::forEachNamespace(transaction, schema, [&](const Schema& catalog, const Namespace& ns) {
         beginRow(rows, offsets);
         // Just the requested columns are written, in the order of the configuration. Each turn of
         // the loop writes one value, and the default branch writes NULL for the four columns that
         // have no content here, so a row never comes out short.
         for (uint32_t column : configuration.columns) {
            switch (column) {
               case 0: writeNullableText(rows, database); break;
               case 1: writeNullableText(rows, ns.name); break;
               // The owner is looked up in the catalog of the namespace at hand, which may be the
               // temporary one, and just when the query asks for this column.
               case 2: writeNullableText(rows, catalogview::ownerName(transaction, catalog, ns.owner)); break;
               default: writeNull(rows); break;
            }
         }
      });
   }
};

// The enumerators number the columns and must stay in the order of the names in
// Tables::describeColumns(). IsInsertableInto is 9, for example, because is_insertable_into is the
// tenth name.
enum TablesColumn : uint32_t {
   TableCatalog, TableSchema, TableName, TableType, SelfReferencingColumnName, ReferenceGeneration, UserDefinedTypeCatalog,
   UserDefinedTypeSchema, UserDefinedTypeName, IsInsertableInto, IsTyped, CommitAction
};

// Lists one row per relation that forEachRelation() visits. The kind of the entry, the isView flag
// of a system table and the transience of the catalog together decide the words in table_type.
class Tables final : public VirtualTableBase {
   public:
   Tables() : VirtualTableBase("tables", 8041, AccessScope::NamespacesAndRelations, Home::InformationSchema) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"table_catalog", "table_schema", "table_name", "table_type", "self_referencing_column_name", "reference_generation",
         "user_defined_type_catalog", "user_defined_type_schema", "user_defined_type_name", "is_insertable_into", "is_typed",
         "commit_action"};
      types.assign(names.size(), informationschema::text);
      hidden.assign(names.size(), false);
      isView = true;
   }

   void produce(Transaction& transaction, Schema& schema, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      const std::string database = informationschema::catalogName(transaction, schema);
      forEachRelation(transaction, schema, [&](const Listed& relation) {
         const bool temporary = relation.catalog.isTransient();
         // A system table is a view when its own description says so. The kind is tested first, so
         // shapeOf() is never asked about the identifier of another kind of entry.
         const bool view = relation.kind == SchemaEntryKind::View ||
            (relation.kind == SchemaEntryKind::VirtualTable && shapeOf(relation.id).isView);
         // The order of the tests matters. A view in the temporary catalog is still a VIEW and an
         // external table is FOREIGN wherever it lives; the catalog decides just between LOCAL
         // TEMPORARY and BASE TABLE for what remains.
         const char* type = view ? "VIEW"
            : relation.kind == SchemaEntryKind::ExternalTable ? "FOREIGN"
            : temporary ? "LOCAL TEMPORARY"
                        : "BASE TABLE";
         beginRow(rows, offsets);
         for (uint32_t column : configuration.columns) {
            switch (column) {
               case TableCatalog: writeNullableText(rows, database); break;
               case TableSchema: writeNullableText(rows, relation.ns.name); break;
               case TableName: writeNullableText(rows, relation.name); break;
               case TableType: writeNullableText(rows, type); break;
               // Depends on the entry's kind and not on the word in table_type: a system table
               // that is no view can read BASE TABLE and still answers NO here.
               case IsInsertableInto: writeNullableText(rows, yesOrNo(relation.kind == SchemaEntryKind::Table)); break;
               case IsTyped: writeNullableText(rows, "NO"); break;
               default: writeNull(rows); break;
            }
         }
      });
   }
};

// Numbers the columns in the order of the names in Views::describeColumns(). The enums of this
// file are unscoped and share one namespace, so names such as ViewIsInsertableInto need their
// prefix to keep apart from TablesColumn.
enum ViewsColumn : uint32_t {
   ViewCatalog, ViewSchema, ViewName, ViewDefinition, CheckOption, IsUpdatable, ViewIsInsertableInto, IsTriggerUpdatable,
   IsTriggerDeletable, IsTriggerInsertableInto
};

class Views final : public VirtualTableBase {
   public:
   Views() : VirtualTableBase("views", 8042, AccessScope::NamespacesAndRelations, Home::InformationSchema) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"table_catalog", "table_schema", "table_name", "view_definition", "check_option", "is_updatable",
         "is_insertable_into", "is_trigger_updatable", "is_trigger_deletable", "is_trigger_insertable_into"};
      types.assign(names.size(), informationschema::text);
      hidden.assign(names.size(), false);
      isView = true;
   }

   // Views take no rows here (their INSERT, UPDATE and DELETE are refused), and have no triggers.
   void produce(Transaction& transaction, Schema& schema, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      const std::string database = informationschema::catalogName(transaction, schema);
      forEachRelation(transaction, schema, [&](const Listed& relation) {
         // Only stored views get a row. System tables are passed over, even those whose isView
         // flag makes the tables view call them VIEW, as the lines below read a LogicalView from
         // the catalog.
         if (relation.kind != SchemaEntryKind::View) return;
         // The entry is fetched before the row begins and held until the row is written, because
         // view_definition is read from it. The identifier is looked up in the relation's own
         // catalog, which may be the temporary one.
         auto view = relation.catalog.getLocked<LogicalView>(transaction, relation.id);
         beginRow(rows, offsets);
         for (uint32_t column : configuration.columns) {
            switch (column) {
               case ViewCatalog: writeNullableText(rows, database); break;
               case ViewSchema: writeNullableText(rows, relation.ns.name); break;
               case ViewName: writeNullableText(rows, relation.name); break;
               case ViewDefinition: writeNullableText(rows, view->query); break;
               case CheckOption: writeNullableText(rows, "NONE"); break;
               case IsUpdatable:
               case ViewIsInsertableInto:
               case IsTriggerUpdatable:
               case IsTriggerDeletable:
               case IsTriggerInsertableInto: writeNullableText(rows, "NO"); break;
               default: writeNull(rows); break;
            }
         }
      });
   }
};

// How the columns view describes a column's type.
struct TypeDescription {
   // A number left unset becomes NULL in the row, which is how a type says that a property does
   // not apply to it. The schema starts as pg_catalog and is replaced just for enum and struct
   // types.
   std::string dataType;
   std::string udtSchema = "pg_catalog";
   std::string udtName;
   std::optional<int32_t> characterMaximumLength, characterOctetLength, numericPrecision, numericPrecisionRadix, numericScale,
      datetimePrecision;
};

// PostgreSQL's internal names of the built-in types, by type identifier.
std::string internalTypeName(uint32_t oid, const Type& type) {
   // Types outside this list fall back to the name that the type's own formatting gives. The
   // caller passes the scalar type, and puts the underscore of an array before the result itself.
   switch (oid) {
      case 16: return "bool";
      case 17: return "bytea";
      case 20: return "int8";
      case 21: return "int2";
      case 22: return "int2vector";
      case 23: return "int4";
      case 24: return "regproc";
      case 25: return "text";
      case 26: return "oid";
      case 30: return "oidvector";
      case 114: return "json";
      case 701: return "float8";
      case 1033: return "aclitem";
      case 1042: return "bpchar";
      case 1043: return "varchar";
      case 1082: return "date";
      case 1083: return "time";
      case 1114: return "timestamp";
      case 1184: return "timestamptz";
      case 1186: return "interval";
      case 1700: return "numeric";
      case 2205: return "regclass";
      case 2206: return "regtype";
      case 2950: return "uuid";
      default: {
         std::ostringstream name;
         type.format(name, false, false);
         return name.str();
      }
   }
}

// Works in three steps: it splits the type into its scalar part and an array flag, names the
// scalar, then adds lengths and precisions by tag. The later steps may overwrite the data type
// name set by the second one.
TypeDescription describeType(Transaction& transaction, Type type) {
   TypeDescription description;
   // The lowest bit of a tag marks an array and the other bits name the element type. A tag of 7
   // would thus give the scalar tag 6 with array set, and a tag of 6 the same scalar without it.
   const auto scalarTag = static_cast<TypeTag>(static_cast<uint8_t>(type.getTag()) & ~1u);
   // Both modifiers are carried over, so the scalar keeps its length or its precision and scale
   // when it is formatted. Its nullability is fixed to true; is_nullable is taken from the
   // column's type elsewhere.
   const Type scalar(scalarTag, true, type.getFirstModifier(), type.getSecondModifier());
   const bool array = static_cast<uint8_t>(type.getTag()) & 1;
   if (scalarTag == TypeTag::Enum || scalarTag == TypeTag::Struct) {
      // For enum and struct types the first modifier is the key by which the directory finds the
      // schema and name; it is no length here.
      UserTypeDirectory::QualifiedName name = UserTypeDirectory::nameOf(transaction, type.getFirstModifier());
      description.udtSchema = std::move(name.schema);
      description.udtName = std::move(name.name);
      description.dataType = "USER-DEFINED";
   } else {
      description.udtName = internalTypeName(scalar.getPGType().oid, scalar);
      std::ostringstream name;
      scalar.format(name, false, false);
      description.dataType = name.str();
   }
   // An array of integers yields the udt name _int4 and the data type ARRAY. Returning here leaves
   // every length, precision and scale unset, so the element's numbers do not show. The schema
   // stays that of the element, also for a user-defined one.
   if (array) {
      description.udtName = "_" + description.udtName;
      description.dataType = "ARRAY";
      return description;
   }
   // At most four bytes a character in UTF-8; an unlimited text takes up to a gigabyte.
   auto characters = [&](std::optional<int32_t> length) {
      // A varchar of length 10 gives 10 characters and 40 octets. Without a length the character
      // maximum stays NULL while the octet length is still a number, 1073741824.
      description.characterMaximumLength = length;
      description.characterOctetLength = length ? *length * 4 : 1073741824;
   };
   auto binary = [&](int32_t bits) {
      // An integer column gives precision 32, radix 2 and scale 0: the precision counts bits, not
      // decimal digits.
      description.numericPrecision = bits;
      description.numericPrecisionRadix = 2;
      description.numericScale = 0;
   };
   // Only scalars get here. Enum and struct types take the default branch and keep USER-DEFINED
   // with no numbers; so does a built-in type without a case, which keeps its formatted name.
   switch (scalarTag) {
      case TypeTag::Char:
         description.dataType = "character";
         characters(static_cast<int32_t>(type.getFirstModifier()));
         break;
      // The length is the constant 1, giving 4 octets, and the modifier is not read for this tag.
      case TypeTag::Char1:
         description.dataType = "character";
         characters(1);
         break;
      case TypeTag::Varchar:
         // A first modifier of 0 means that no length was declared. It has to become an empty
         // optional, or the column would show a maximum of 0 characters.
         characters(type.getFirstModifier() ? std::optional<int32_t>(static_cast<int32_t>(type.getFirstModifier())) : std::nullopt);
         break;
      case TypeTag::Clob:
         description.dataType = "character varying";
         characters(std::nullopt);
         break;
      case TypeTag::SmallInt: binary(16); break;
      case TypeTag::Integer: binary(32); break;
      case TypeTag::BigInt: binary(64); break;
      // Sets no scale, so numeric_scale is NULL for a double, whereas the integer types show 0.
      case TypeTag::Double:
         description.numericPrecision = 53;
         description.numericPrecisionRadix = 2;
         break;
      // Precision and scale come straight from the modifiers and count decimal digits:
      // numeric(10,2) gives precision 10, radix 10 and scale 2.
      case TypeTag::Numeric:
         description.numericPrecision = static_cast<int32_t>(type.getFirstModifier());
         description.numericPrecisionRadix = 10;
         description.numericScale = static_cast<int32_t>(type.getSecondModifier());
         break;
      case TypeTag::Date: description.datetimePrecision = 0; break;
      case TypeTag::Time:
         description.dataType = "time without time zone";
         description.datetimePrecision = 6;
         break;
      case TypeTag::Timestamp:
         description.dataType = "timestamp without time zone";
         description.datetimePrecision = 6;
         break;
      // These keep the name that formatting gave them and add just the precision, unlike Time and
      // Timestamp above, whose names are replaced.
      case TypeTag::TimestampTZ:
      case TypeTag::Interval: description.datetimePrecision = 6; break;
      default: break;
   }
   return description;
}

// Follows the order of the names in Columns::describeColumns() one to one, and both the types set
// there and the switch in writeRow() rely on it. A new column goes into the list and the enum at
// the same place.
enum ColumnsColumn : uint32_t {
   ColumnTableCatalog, ColumnTableSchema, ColumnTableName, ColumnName, OrdinalPosition, ColumnDefault, IsNullable, DataType,
   CharacterMaximumLength, CharacterOctetLength, NumericPrecision, NumericPrecisionRadix, NumericScale, DatetimePrecision,
   IntervalType, IntervalPrecision, CharacterSetCatalog, CharacterSetSchema, CharacterSetName, CollationCatalog, CollationSchema,
   CollationName, DomainCatalog, DomainSchema, DomainName, UdtCatalog, UdtSchema, UdtName, ScopeCatalog, ScopeSchema, ScopeName,
   MaximumCardinality, DtdIdentifier, IsSelfReferencing, IsIdentity, IdentityGeneration, IdentityStart, IdentityIncrement,
   IdentityMaximum, IdentityMinimum, IdentityCycle, IsGenerated, GenerationExpression, ColumnIsUpdatable
};

// One column as a row shows it.
struct ListedColumn {
   // Lives just for one call of writeRow(), as it refers to the entry or shape being listed. A
   // null defaultText or collation means the relation's kind offers none; an empty text is treated
   // the same way, and both end as NULL.
   const std::string& name;
   Type type;
   const std::string* defaultText;
   const std::string* collation;
};

// Brings the four kinds of relation to one form: produce() turns each column into a ListedColumn
// with its position, and writeRow() writes the row from that and the description of its type.
class Columns final : public VirtualTableBase {
   public:
   Columns() : VirtualTableBase("columns", 8043, AccessScope::NamespacesAndRelations, Home::InformationSchema) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"table_catalog", "table_schema", "table_name", "column_name", "ordinal_position", "column_default", "is_nullable",
         "data_type", "character_maximum_length", "character_octet_length", "numeric_precision", "numeric_precision_radix",
         "numeric_scale", "datetime_precision", "interval_type", "interval_precision", "character_set_catalog",
         "character_set_schema", "character_set_name", "collation_catalog", "collation_schema", "collation_name",
         "domain_catalog", "domain_schema", "domain_name", "udt_catalog", "udt_schema", "udt_name", "scope_catalog",
         "scope_schema", "scope_name", "maximum_cardinality", "dtd_identifier", "is_self_referencing", "is_identity",
         "identity_generation", "identity_start", "identity_increment", "identity_maximum", "identity_minimum",
         "identity_cycle", "is_generated", "generation_expression", "is_updatable"};
      types.assign(names.size(), informationschema::text);
      // Each column that writeRow() fills through an integer writer has to be named here, since
      // all others are declared as text. dtd_identifier stays text although it repeats the
      // position, and is therefore written as a string.
      for (uint32_t numeric : {OrdinalPosition, CharacterMaximumLength, CharacterOctetLength, NumericPrecision,
              NumericPrecisionRadix, NumericScale, DatetimePrecision, IntervalPrecision, MaximumCardinality})
         types[numeric] = informationschema::number;
      hidden.assign(names.size(), false);
      isView = true;
   }

   void produce(Transaction& transaction, Schema& schema, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      const std::string database = informationschema::catalogName(transaction, schema);
      forEachRelation(transaction, schema, [&](const Listed& relation) {
         bool updatable = false;
         // Captures updatable by reference, so a case of the switch below must set the flag before
         // it lists its columns. It starts out false, and just the Table case changes it.
         auto write = [&](int32_t position, const ListedColumn& column) {
            writeRow(transaction, rows, offsets, configuration, database, relation, position, column, updatable);
         };
         auto listColumns = [&](const std::vector<Column>& columns, bool withDefaults) {
            // Positions count from 1, so the attribute at index 0 has ordinal position 1. When
            // withDefaults is false the default pointer is null and column_default reads NULL.
            for (size_t i = 0; i < columns.size(); ++i)
               write(static_cast<int32_t>(i + 1), {columns[i].name, columns[i].type,
                                                      withDefaults ? &columns[i].defaultValue : nullptr, &columns[i].collate});
         };
         switch (relation.kind) {
            case SchemaEntryKind::Table: {
               auto table = relation.catalog.getLocked<Relation>(transaction, relation.id);
               updatable = true;
               listColumns(table->attributes, true);
               break;
            }
            case SchemaEntryKind::ExternalTable: {
               // Listed without defaults, and updatable stays false, so each column of an external
               // table answers NO under is_updatable.
               auto external = relation.catalog.getLocked<ExternalTable>(transaction, relation.id);
               listColumns(external->attributes, false);
               break;
            }
            case SchemaEntryKind::View: {
               // A view's columns are never NOT NULL, as PostgreSQL lists them.
               auto view = relation.catalog.getLocked<LogicalView>(transaction, relation.id);
               for (size_t i = 0; i < view->attributes.size(); ++i)
                  write(static_cast<int32_t>(i + 1), {view->attributes[i].name, view->attributes[i].type.withNullable(true), nullptr,
                                                         &view->attributes[i].collate});
               break;
            }
            case SchemaEntryKind::VirtualTable: {
               const SystemTableShape shape = shapeOf(relation.id);
               int32_t position = 0;
               // Hidden columns are left out and take no number: with the second of three columns
               // hidden, the first and third get positions 1 and 2. That is why position is
               // counted apart from i.
               for (size_t i = 0; i < shape.names.size(); ++i)
                  if (i >= shape.hidden.size() || !shape.hidden[i]) write(++position, {shape.names[i], shape.types[i], nullptr, nullptr});
               break;
            }
            default: break;
         }
      });
   }

   private:
   static void writeRow(Transaction& transaction, VirtualTableRowData& rows, VirtualTableRowOffsets& offsets,
      const Configuration& configuration, const std::string& database, const Listed& relation, int32_t position,
      const ListedColumn& column, bool updatable) {
      // The type is described once per row, before the fields are written, so the fields that draw
      // on it agree with each other whichever of them the query asks for.
      const TypeDescription type = describeType(transaction, column.type);
      const bool collated = column.collation && !column.collation->empty();
      beginRow(rows, offsets);
      for (uint32_t field : configuration.columns) {
         switch (field) {
            case ColumnTableCatalog:
            case UdtCatalog: writeNullableText(rows, database); break;
            case ColumnTableSchema: writeNullableText(rows, relation.ns.name); break;
            case ColumnTableName: writeNullableText(rows, relation.name); break;
            case ColumnName: writeNullableText(rows, column.name); break;
            case OrdinalPosition: writeNullableInteger(rows, position); break;
            case ColumnDefault:
               // An empty default text stands for a column without a default and is shown as NULL,
               // not as an empty string.
               writeOptionalText(rows, column.defaultText && !column.defaultText->empty() ? std::optional<std::string>(*column.defaultText)
                                                                                         : std::nullopt);
               break;
            case IsNullable: writeNullableText(rows, yesOrNo(column.type.isNullable())); break;
            case DataType: writeNullableText(rows, type.dataType); break;
            case CharacterMaximumLength: writeOptionalNumber(rows, type.characterMaximumLength); break;
            case CharacterOctetLength: writeOptionalNumber(rows, type.characterOctetLength); break;
            case NumericPrecision: writeOptionalNumber(rows, type.numericPrecision); break;
            case NumericPrecisionRadix: writeOptionalNumber(rows, type.numericPrecisionRadix); break;
            case NumericScale: writeOptionalNumber(rows, type.numericScale); break;
            case DatetimePrecision: writeOptionalNumber(rows, type.datetimePrecision); break;
            // The three collation fields are filled or NULL together, as they share the one test.
            // The schema is given as pg_catalog for whatever collation name the column carries.
            case CollationCatalog:
               if (collated) writeNullableText(rows, database);
               else writeNull(rows);
               break;
            case CollationSchema:
               if (collated) writeNullableText(rows, "pg_catalog");
               else writeNull(rows);
               break;
            case CollationName:
               if (collated) writeNullableText(rows, *column.collation);
               else writeNull(rows);
               break;
            case UdtSchema: writeNullableText(rows, type.udtSchema); break;
            case UdtName: writeNullableText(rows, type.udtName); break;
            case DtdIdentifier: writeNullableText(rows, std::to_string(position)); break;
            case IsSelfReferencing:
            case IsIdentity:
            case IdentityCycle: writeNullableText(rows, "NO"); break;
            case IsGenerated: writeNullableText(rows, "NEVER"); break;
            case ColumnIsUpdatable: writeNullableText(rows, yesOrNo(updatable)); break;
            // Covers the fields with no content here, such as the character set, domain, scope and
            // identity details, so that they still put a NULL in their place in the row.
            default: writeNull(rows); break;
         }
      }
   }
};

// One constant object per view, alive for the whole run of the program. The classes add no data
// members and their methods are const, so what a call produces lives in its arguments and locals.
const Schemata schemataInstance;
const Tables tablesInstance;
const Views viewsInstance;
const Columns columnsInstance;

}

}
