// The catalog relations that clients read but the engine does not maintain (pg_proc, pg_inherits, pg_locks and
// the statistics views among them): system tables with the full column layout of the relation they are named
// after that never yield a row, declared as data and served by one class.
#include "rts/types/Type.hpp"
#include "cts/infra/VirtualTableBase.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace norda {

namespace {

// A stub by its name, its id, whether a hidden oid column comes first, whether it presents itself as a view,
// and its columns: "name code" pairs separated by ", ", a code naming the type (o oid, t text, s smallint,
// i integer, b bigint, B boolean, c character(1), d double precision, y bytea, z timestamptz, Z timestamp,
// v interval, 2 int2vector, V oidvector; T O A C D U the arrays of text, oid, aclitem, character(1), double
// precision and unknown), with "?" after a nullable one. Every column of a view is nullable.
struct StubDeclaration {
   const char* name;
   // Must be unique among all system tables, not just in this list. The views here use 8055 to
   // 8088 without 8059, and other tables hold 8001, 8016 to 8020 and 8098.
   VirtualTableBase::Id id;
   // The oid column is not part of the columns string; the constructor of PgStubTable adds it in
   // front. No view in the list sets this.
   bool hiddenOid;
   // Also decides nullability: for a view the "?" marks are not needed, since the constructor
   // makes each of its columns nullable.
   bool isView;
   // The constructor splits this text without checking it, so each entry needs one blank before
   // its code, and entries must be separated by exactly a comma and a blank.
   const char* columns;
};

// A new stub needs only a line here, as the tables are built from this array in its order. Being
// constexpr, the array is ready before any constructor runs at start-up, including the one of
// stubTables that reads it.
constexpr StubDeclaration declarations[] = {
   {"pg_aggregate", 2600, false, false, "aggfnoid o, aggtransfn o, aggfinalfn o, aggsortop o, aggtranstype o, agginitval t?"},
   {"pg_amop", 2602, true, false, "amopfamily o, amoplefttype o, amoprighttype o, amopstrategy s, amoppurpose c, amopopr o, amopmethod o, amopsortfamily o"},
   {"pg_amproc", 2603, true, false, "amprocfamily o, amproclefttype o, amprocrighttype o, amprocnum s, amproc o"},
   {"pg_auth_members", 1261, false, false, "roleid o, member o, grantor o, admin_option B"},
   {"pg_cast", 2605, true, false, "castsource o, casttarget o, castfunc o, castcontext c, castmethod c"},
   {"pg_conversion", 2607, true, false, "conname t, connamespace o, conowner o, conforencoding i, contoencoding i, conproc o, condefault B"},
   {"pg_db_role_setting", 2964, false, false, "setdatabase o, setrole o, setconfig T?"},
   {"pg_default_acl", 826, true, false, "defaclrole o, defaclnamespace o, defaclobjtype c, defaclacl A?"},
   {"pg_depend", 2608, false, false, "classid o, objid o, objsubid i, refclassid o, refobjid o, refobjsubid i, deptype c"},
   {"pg_enum", 3501, true, false, "enumtypid o, enumsortorder d, enumlabel t"},
   {"pg_extension", 3079, true, false, "extname t, extowner o, extnamespace o, extrelocatable B, extversion t?, extconfig O?, extcondition T?"},
   {"pg_foreign_data_wrapper", 2328, true, false, "fdwname t, fdwowner o, fdwhandler o, fdwvalidator o, fdwacl A?, fdwoptions T?"},
   {"pg_foreign_server", 1417, true, false, "srvname t, srvowner o, srvfdw o, srvtype t?, srvversion t?, srvacl A?, srvoptions T?"},
   {"pg_foreign_table", 3118, false, false, "ftrelid o, ftserver o, ftoptions T?"},
   {"pg_inherits", 2611, false, false, "inhrelid o, inhparent o, inhseqno i"},
   {"pg_language", 2612, true, false, "lanname t, lanowner o, lanispl B, lanpltrusted B, lanplcallfoid o, laninline o, lanvalidator o, lanacl A?"},
   {"pg_largeobject", 2613, false, false, "loid o, pageno i, data y?"},
   {"pg_largeobject_metadata", 2995, true, false, "lomowner o, lomacl A?"},
   {"pg_opclass", 2616, true, false, "opcmethod o, opcname t, opcnamespace o, opcowner o, opcfamily o, opcintype o, opcdefault B, opckeytype o"},
   {"pg_operator", 2617, true, false, "oprname t, oprnamespace o, oprowner o, oprkind c, oprcanmerge B, oprcanhash B, oprleft o, oprright o, oprresult o, oprcom o, oprnegate o, oprcode o, oprrest o, oprjoin o"},
   {"pg_opfamily", 2753, true, false, "opfmethod o, opfname t, opfnamespace o, opfowner o"},
   {"pg_pltemplate", 1136, false, false, "tmplname t, tmpltrusted B, tmpldbacreate B, tmplhandler t?, tmplinline t?, tmplvalidator t?, tmpllibrary t?, tmplacl A?"},
   {"pg_proc", 1255, true, false, "proname t, pronamespace o, proowner o, prolang o, procost d, prorows d, provariadic o, proisagg B, proiswindow B, prosecdef B, proisstrict B, proretset B, provolatile c, pronargs s, pronargdefaults s, prorettype o, proargtypes V, proallargtypes O?, proargmodes C?, proargnames T?, proargdefaults t?, prosrc t?, probin t?, proconfig T?, proacl A?"},
   {"pg_seclabel", 3596, false, false, "objoid o, classoid o, objsubid i, provider t?, label t?"},
   {"pg_shdepend", 1214, false, false, "dbid o, classid o, objid o, objsubid i, refclassid o, refobjid o, deptype c"},
   {"pg_shdescription", 2396, false, false, "objoid o, classoid o, description t?"},
   {"pg_statistic", 2619, false, false, "starelid o, staattnum s, stainherit B, stanullfrac d, stawidth i, stadistinct d, stakind1 s, stakind2 s, stakind3 s, stakind4 s, stakind5 s, staop1 o, staop2 o, staop3 o, staop4 o, staop5 o, stanumbers1 D?, stanumbers2 D?, stanumbers3 D?, stanumbers4 D?, stanumbers5 D?, stavalues1 U?, stavalues2 U?, stavalues3 U?, stavalues4 U?, stavalues5 U?"},
   {"pg_trigger", 2620, true, false, "tgrelid o, tgname t, tgfoid o, tgtype s, tgenabled c, tgisinternal B, tgconstrrelid o, tgconstrindid o, tgconstraint o, tgdeferrable B, tginitdeferred B, tgnargs s, tgattr 2, tgargs y?, tgqual t?"},
   {"pg_ts_config", 3602, true, false, "cfgname t, cfgnamespace o, cfgowner o, cfgparser o"},
   {"pg_ts_config_map", 3603, false, false, "mapcfg o, maptokentype i, mapseqno i, mapdict o"},
   {"pg_ts_dict", 3600, true, false, "dictname t, dictnamespace o, dictowner o, dicttemplate o, dictinitoption t?"},
   {"pg_ts_parser", 3601, true, false, "prsname t, prsnamespace o, prsstart o, prstoken o, prsend o, prsheadline o, prslextype o"},
   {"pg_ts_template", 3764, true, false, "tmplname t, tmplnamespace o, tmplinit o, tmpllexize o"},
   {"pg_user_mapping", 1418, true, false, "umuser o, umserver o, umoptions T?"},
   {"pg_available_extensions", 8055, false, true, "name t, default_version t, installed_version t, comment t"},
   {"pg_available_extension_versions", 8056, false, true, "name t, version t, installed B, superuser B, relocatable B, schema t, requires T, comment t"},
   {"pg_cursors", 8057, false, true, "name t, statement t, is_holdable B, is_binary B, is_scrollable B, creation_time z"},
   {"pg_group", 8058, false, true, "groname t, grosysid o, grolist O"},
   {"pg_locks", 8060, false, true, "locktype t, database o, relation o, page i, tuple s, virtualxid t, transactionid b, classid o, objid o, objsubid s, virtualtransaction t, pid i, mode t, granted B"},
   {"pg_prepared_statements", 8061, false, true, "name t, statement t, prepare_time z, parameter_types O, from_sql B"},
   {"pg_prepared_xacts", 8062, false, true, "transaction b, gid t, prepared z, owner t, database t"},
   {"pg_rules", 8063, false, true, "schemaname t, tablename t, rulename t, definition t"},
   {"pg_seclabels", 8064, false, true, "objoid o, classoid o, objsubid i, objtype t, objnamespace o, objname t, provider t, label t"},
   {"pg_shadow", 8065, false, true, "usename t, usesysid o, usecreatedb B, usesuper B, usecatupd B, passwd t, valuntil Z, useconfig T"},
   {"pg_timezone_abbrevs", 8066, false, true, "abbrev t, utc_offset v, is_dst B"},
   {"pg_timezone_names", 8067, false, true, "name t, abbrev t, utc_offset v, is_dst B"},
   {"pg_user_mappings", 8068, false, true, "umid o, srvid o, srvname t, umuser o, usename t, umoptions T"},
   {"pg_stat_bgwriter", 8069, false, true, "checkpoints_timed b, checkpoints_req b, checkpoint_write_time d, checkpoint_sync_time d, buffers_checkpoint b, buffers_clean b, maxwritten_clean b, buffers_backend b, buffers_backend_fsync b, buffers_alloc b, stats_reset z"},
   {"pg_stat_database", 8070, false, true, "datid o, datname t, numbackends i, xact_commit b, xact_rollback b, blks_read b, blks_hit b, tup_returned b, tup_fetched b, tup_inserted b, tup_updated b, tup_deleted b, conflicts b, temp_files b, temp_bytes b, deadlocks b, blk_read_time d, blk_write_time d, stats_reset z"},
   {"pg_stat_database_conflicts", 8071, false, true, "datid o, datname t, confl_tablespace b, confl_lock b, confl_snapshot b, confl_bufferpin b, confl_deadlock b"},
   {"pg_stat_replication", 8072, false, true, "procpid i, usesysid o, usename t, application_name t, client_addr t, client_hostname t, client_port i, backend_start z, backend_xmin b, state t, sent_location b, write_location b, flush_location b, replay_location b, sync_priority i, sync_state t"},
   {"pg_stat_sys_tables", 8073, false, true, "relid o, schemaname t, relname t, seq_scan b, seq_tup_read b, idx_scan b, idx_tup_fetch b, n_tup_ins b, n_tup_upd b, n_tup_del b, n_tup_hot_upd b, n_live_tup b, n_dead_tup b, n_mod_since_analyze b, last_vacuum z, last_autovacuum z, last_analyze z, last_autoanalyze z, vacuum_count b, autovacuum_count b, analyze_count b, autoanalyze_count b"},
   {"pg_stat_user_tables", 8074, false, true, "relid o, schemaname t, relname t, seq_scan b, seq_tup_read b, idx_scan b, idx_tup_fetch b, n_tup_ins b, n_tup_upd b, n_tup_del b, n_tup_hot_upd b, n_live_tup b, n_dead_tup b, n_mod_since_analyze b, last_vacuum z, last_autovacuum z, last_analyze z, last_autoanalyze z, vacuum_count b, autovacuum_count b, analyze_count b, autoanalyze_count b"},
   {"pg_stat_xact_all_tables", 8075, false, true, "relid o, schemaname t, relname t, seq_scan b, seq_tup_read b, idx_scan b, idx_tup_fetch b, n_tup_ins b, n_tup_upd b, n_tup_del b, n_tup_hot_upd b"},
   {"pg_stat_xact_sys_tables", 8076, false, true, "relid o, schemaname t, relname t, seq_scan b, seq_tup_read b, idx_scan b, idx_tup_fetch b, n_tup_ins b, n_tup_upd b, n_tup_del b, n_tup_hot_upd b"},
   {"pg_stat_xact_user_tables", 8077, false, true, "relid o, schemaname t, relname t, seq_scan b, seq_tup_read b, idx_scan b, idx_tup_fetch b, n_tup_ins b, n_tup_upd b, n_tup_del b, n_tup_hot_upd b"},
   {"pg_stat_sys_indexes", 8078, false, true, "relid o, indexrelid o, schemaname t, relname t, indexrelname t, idx_scan b, idx_tup_read b, idx_tup_fetch b"},
   {"pg_stat_user_indexes", 8079, false, true, "relid o, indexrelid o, schemaname t, relname t, indexrelname t, idx_scan b, idx_tup_read b, idx_tup_fetch b"},
   {"pg_statio_sys_tables", 8080, false, true, "relid o, schemaname t, relname t, heap_blks_read b, heap_blks_hit b, idx_blks_read b, idx_blks_hit b, toast_blks_read b, toast_blks_hit b, tidx_blks_read b, tidx_blks_hit b"},
   {"pg_statio_user_tables", 8081, false, true, "relid o, schemaname t, relname t, heap_blks_read b, heap_blks_hit b, idx_blks_read b, idx_blks_hit b, toast_blks_read b, toast_blks_hit b, tidx_blks_read b, tidx_blks_hit b"},
   {"pg_statio_sys_indexes", 8082, false, true, "relid o, indexrelid o, schemaname t, relname t, indexrelname t, idx_blks_read b, idx_blks_hit b"},
   {"pg_statio_user_indexes", 8083, false, true, "relid o, indexrelid o, schemaname t, relname t, indexrelname t, idx_blks_read b, idx_blks_hit b"},
   {"pg_statio_all_sequences", 8084, false, true, "relid o, schemaname t, relname t, blks_read b, blks_hit b"},
   {"pg_statio_sys_sequences", 8085, false, true, "relid o, schemaname t, relname t, blks_read b, blks_hit b"},
   {"pg_statio_user_sequences", 8086, false, true, "relid o, schemaname t, relname t, blks_read b, blks_hit b"},
   {"pg_stat_user_functions", 8087, false, true, "funcid o, schemaname t, funcname t, calls b, total_time d, self_time d"},
   {"pg_stat_xact_user_functions", 8088, false, true, "funcid o, schemaname t, funcname t, calls b, total_time d, self_time d"},
};

// Works in two steps: the first switch returns the types that have a tag of their own, and what is
// left is taken as an array code. Case matters. For o, t, c and d the capital letter is the array
// of the small one, but b and B, z and Z, and v and V are pairs of unrelated or merely similar
// types.
TypeTag tagOf(char code) {
   switch (code) {
      case 'o': return TypeTag::Oid;
      case 't': return TypeTag::Varchar;
      case 's': return TypeTag::SmallInt;
      case 'i': return TypeTag::Integer;
      case 'b': return TypeTag::BigInt;
      case 'B': return TypeTag::Bool;
      case 'c': return TypeTag::Char1;
      case 'd': return TypeTag::Double;
      case 'y': return TypeTag::Bytea;
      case 'z': return TypeTag::TimestampTZ;
      case 'Z': return TypeTag::Timestamp;
      case 'v': return TypeTag::Interval;
      // The two vector types have their own tags and are not formed as element plus one, so they
      // must be answered here and not in the array step. They serve tgattr of pg_trigger and
      // proargtypes of pg_proc.
      case '2': return TypeTag::Int2Vector;
      case 'V': return TypeTag::OidVector;
      default: break;
   }
   // The arrays: the odd tag after their element's.
   TypeTag element = TypeTag::Unknown;
   // The code U has no case and keeps the Unknown set above, which gives the array of unknown. Any
   // code not listed ends the same way, so a mistyped letter in a declaration shows up as a wrong
   // column type and not as an error.
   switch (code) {
      case 'T': element = TypeTag::Varchar; break;
      case 'O': element = TypeTag::Oid; break;
      case 'A': element = TypeTag::AclItem; break;
      case 'C': element = TypeTag::Char1; break;
      case 'D': element = TypeTag::Double; break;
      default: break;
   }
   // For "setconfig T?" the element is Varchar, and the tag one above it is the text array. The
   // cast to a number is needed because the tag type is a scoped enum without arithmetic.
   return static_cast<TypeTag>(static_cast<uint8_t>(element) + 1);
}

// Parses its declaration once, in the constructor, into three parallel vectors. After that the
// object does not change: describeColumns hands out copies of them, and produce has nothing to
// write.
class PgStubTable final : public VirtualTableBase {
   public:
   // isView is set in the initialiser list, so it already holds its value when the loop in the
   // body uses it to decide nullability.
   explicit PgStubTable(const StubDeclaration& declaration) : VirtualTableBase(declaration.name, declaration.id, AccessScope::None), isView(declaration.isView) {
      // Has to run before the parsing, so that oid takes position 0 and the declared columns move
      // up by one. For pg_enum the result is oid, enumtypid, enumsortorder and enumlabel at
      // positions 0 to 3, with only the first hidden.
      if (declaration.hiddenOid) {
         columnNames.emplace_back("oid");
         columnTypes.emplace_back(TypeTag::Oid, false);
         hiddenColumns.push_back(true);
      }
      // Only a view into the declaration's literal: cutting pieces off its front copies nothing,
      // and the names are copied when they enter columnNames.
      std::string_view rest = declaration.columns;
      while (!rest.empty()) {
         // At the last column no separator is found, and substr then takes the whole remainder.
         std::string_view column = rest.substr(0, rest.find(", "));
         // Drops the column and the two characters of its separator. In "roleid o, member o,
         // grantor o, admin_option B" the first column has 8 characters, so 10 are removed and the
         // rest starts at "member o". The last column has no separator, and removing two more
         // characters would go past the end, so only its own length is dropped, which empties the
         // rest and ends the loop.
         rest.remove_prefix(column.size() == rest.size() ? column.size() : column.size() + 2);
         // The blank must be there: without one, find returns npos, and npos + 1 wraps to 0, so
         // the first letter of the name would be read as the type code.
         const std::string_view::size_type blank = column.find(' ');
         // In pg_aggregate "agginitval t?" is nullable and "aggfnoid o" is not. In a view such as
         // pg_group "groname t" is nullable without the mark.
         const bool nullable = isView || column.back() == '?';
         columnNames.emplace_back(column.substr(0, blank));
         // Reads only the one character after the blank, so a "?" behind it does not disturb the
         // type. In "data y?" the blank is at 4 and the code is the y at 5.
         columnTypes.emplace_back(tagOf(column[blank + 1]), nullable);
         // Each pass adds one element to all three vectors, as does the oid step above; this keeps
         // equal positions describing the same column.
         hiddenColumns.push_back(false);
      }
   }

   // Replaces whatever the caller's lists held, and gives the same answer at each call. The last
   // parameter is named view because isView would hide the member of that name.
   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& view) const override {
      names = columnNames;
      types = columnTypes;
      hidden = hiddenColumns;
      view = isView;
   }

   // Starts no row, so the result is empty for any choice of columns. Clients can still name the
   // columns in a query, since the layout comes from describeColumns alone.
   void produce(Transaction&, Schema&, const Configuration&, VirtualTableRowData&, VirtualTableRowOffsets&) const override {}

   private:
   // This vector and the next two have one element per column, with the hidden oid first where
   // there is one. Only the constructor fills them.
   std::vector<std::string> columnNames;
   std::vector<Type> columnTypes;
   std::vector<bool> hiddenColumns;
   bool isView;
};

// Built before main, in declaration order, and destroyed at exit.
const struct PgStubTables {
   PgStubTables() {
      // Each table is allocated on its own, so its address stays the same while the vector grows.
      // The base class is constructed with the name and id at this point, which makes the order of
      // the declarations the order of construction.
      for (const StubDeclaration& declaration : declarations) tables.push_back(std::make_unique<PgStubTable>(declaration));
   }
   // Sole owner of the stub tables. They live as long as stubTables itself, so pointers to them
   // must not be used once static objects are being destroyed at exit.
   std::vector<std::unique_ptr<PgStubTable>> tables;
} stubTables;

}

}
