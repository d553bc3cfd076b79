// What DatabaseMetaData and ResultSetMetaData give a tool that browses a schema of tables with primary, unique and
// foreign keys, NOT NULL columns, defaults, a view and an index, printed one observation a line so that the answers
// of two servers can be compared. Every listing must answer; names that depend on the server (its database, its
// user) are compared with what the connection reports. Arguments: the URL, the user and the password.
import java.sql.Connection;
import java.sql.DatabaseMetaData;
import java.sql.DriverManager;
import java.sql.ResultSet;
import java.sql.ResultSetMetaData;
import java.sql.SQLException;
import java.sql.Statement;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.HashSet;
import java.util.List;
import java.util.Set;

public class JdbcCatalogListings {
    private static Connection connection;

    private interface Listing {
        ResultSet get() throws SQLException;
    }

    private interface Row {
        boolean keep(ResultSet rows) throws SQLException;
    }

    // The named columns of the rows of a listing that the filter keeps, or the SQL state of its error.
    private static List<String> lines(String what, Listing listing, Row filter, String... columns) {
        List<String> lines = new ArrayList<>();
        try (ResultSet rows = listing.get()) {
            while (rows.next()) {
                if (!filter.keep(rows)) continue;
                StringBuilder text = new StringBuilder(what).append(" ->");
                for (String column : columns) text.append(' ').append(rows.getString(column));
                lines.add(text.toString());
            }
        } catch (SQLException error) {
            lines.add(what + " -> error " + error.getSQLState());
        }
        return lines;
    }

    private static void list(String what, Listing listing, String... columns) {
        lines(what, listing, rows -> true, columns).forEach(System.out::println);
    }

    private static void run(String sql) {
        try (Statement statement = connection.createStatement()) {
            statement.execute(sql);
        } catch (SQLException error) {
            System.out.println(sql + " -> error " + error.getSQLState());
        }
    }

    private static void describe(String sql) {
        try (Statement statement = connection.createStatement(); ResultSet rows = statement.executeQuery(sql)) {
            ResultSetMetaData columns = rows.getMetaData();
            for (int i = 1; i <= columns.getColumnCount(); ++i)
                System.out.println("result column of " + sql + " -> " + columns.getColumnName(i) + " " + columns.getColumnTypeName(i) + " "
                    + columns.getColumnType(i) + " precision=" + columns.getPrecision(i) + " scale=" + columns.getScale(i) + " nullable="
                    + columns.isNullable(i) + " auto=" + columns.isAutoIncrement(i) + " table=" + columns.getTableName(i) + " schema="
                    + columns.getSchemaName(i));
        } catch (SQLException error) {
            System.out.println("result of " + sql + " -> error " + error.getSQLState());
        }
    }

    public static void main(String[] arguments) throws Exception {
        connection = DriverManager.getConnection(arguments[0], arguments[1], arguments[2]);
        run("CREATE TABLE cl_parent (id integer PRIMARY KEY, code varchar(8) NOT NULL UNIQUE, name text, born date, "
            + "amount numeric(9,2) DEFAULT 0)");
        run("CREATE TABLE cl_child (pid integer NOT NULL REFERENCES cl_parent (id), seq smallint NOT NULL, note char(4), "
            + "PRIMARY KEY (pid, seq))");
        run("CREATE TABLE cl_typed (sm smallint, i integer NOT NULL DEFAULT 7, b bigint DEFAULT 42, f double precision, "
            + "n2 numeric(12,3), o boolean DEFAULT true, c char(3), c1 char, v varchar(10), t text, by bytea, d date, tm time, "
            + "ts timestamp, tz timestamptz, iv interval, u uuid, js json, oi oid)");
        run("CREATE INDEX cl_parent_born ON cl_parent (born)");
        run("COMMENT ON COLUMN cl_parent.code IS 'their code'");
        run("CREATE VIEW cl_view AS SELECT p.id, p.name, c.seq FROM cl_parent p JOIN cl_child c ON c.pid = p.id");
        DatabaseMetaData meta = connection.getMetaData();
        String user = meta.getUserName();

        list("tables", () -> meta.getTables(null, "public", "cl%", null), "TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS");
        list("views", () -> meta.getTables(null, "public", "cl%", new String[] {"VIEW"}), "TABLE_NAME", "TABLE_TYPE");
        list("indexes", () -> meta.getTables(null, "public", "cl%", new String[] {"INDEX"}), "TABLE_NAME", "TABLE_TYPE");
        list("columns", () -> meta.getColumns(null, "public", "cl%", "%"), "TABLE_NAME", "COLUMN_NAME", "ORDINAL_POSITION", "DATA_TYPE",
            "TYPE_NAME", "COLUMN_SIZE", "DECIMAL_DIGITS", "NUM_PREC_RADIX", "NULLABLE", "COLUMN_DEF", "CHAR_OCTET_LENGTH", "IS_NULLABLE",
            "IS_AUTOINCREMENT", "IS_GENERATEDCOLUMN", "REMARKS");
        String[] keyColumns = {"PKTABLE_NAME", "PKCOLUMN_NAME", "FKTABLE_NAME", "FKCOLUMN_NAME", "KEY_SEQ", "UPDATE_RULE", "DELETE_RULE",
            "PK_NAME", "DEFERRABILITY"};
        list("imported", () -> meta.getImportedKeys(null, "public", "cl_child"), keyColumns);
        list("exported", () -> meta.getExportedKeys(null, "public", "cl_parent"), keyColumns);
        // The types both servers list under one name; the whole list names each server's own types.
        Set<String> common = new HashSet<>(Arrays.asList("text", "bytea", "date", "time", "timestamp", "interval", "uuid", "json", "oid"));
        // The listing's order is the servers' own.
        List<String> types = lines("type", () -> meta.getTypeInfo(), rows -> common.contains(rows.getString("TYPE_NAME")), "TYPE_NAME",
            "DATA_TYPE", "PRECISION", "LITERAL_PREFIX", "LITERAL_SUFFIX", "NULLABLE", "CASE_SENSITIVE", "SEARCHABLE", "UNSIGNED_ATTRIBUTE",
            "FIXED_PREC_SCALE", "AUTO_INCREMENT", "MINIMUM_SCALE", "MAXIMUM_SCALE", "NUM_PREC_RADIX");
        Collections.sort(types);
        types.forEach(System.out::println);
        list("schema", () -> meta.getSchemas(null, "pub%"), "TABLE_SCHEM", "TABLE_CATALOG");
        try (ResultSet rows = meta.getCatalogs()) {
            int found = 0;
            boolean current = false;
            while (rows.next()) {
                ++found;
                current |= rows.getString("TABLE_CAT").equals(connection.getCatalog());
            }
            System.out.println("catalogs -> some " + (found > 0) + " current " + current);
        } catch (SQLException error) {
            System.out.println("catalogs -> error " + error.getSQLState());
        }
        list("version column", () -> meta.getVersionColumns(null, "public", "cl_parent"), "COLUMN_NAME", "DATA_TYPE", "PSEUDO_COLUMN");
        list("column privilege", () -> meta.getColumnPrivileges(null, "public", "cl_view", "%"), "COLUMN_NAME", "PRIVILEGE", "IS_GRANTABLE");
        list("function column", () -> meta.getFunctionColumns(null, "public", "%", "%"), "FUNCTION_NAME", "COLUMN_NAME");
        list("procedure column", () -> meta.getProcedureColumns(null, "public", "%", "%"), "PROCEDURE_NAME", "COLUMN_NAME");
        list("function", () -> meta.getFunctions(null, "public", "%"), "FUNCTION_NAME");
        list("procedure", () -> meta.getProcedures(null, "public", "%"), "PROCEDURE_NAME");
        for (String table : new String[] {"cl_child", "cl_view"}) {
            try (ResultSet rows = meta.getTablePrivileges(null, "public", table)) {
                while (rows.next())
                    System.out.println("table privilege -> " + rows.getString("TABLE_NAME") + " " + rows.getString("PRIVILEGE") + " "
                        + rows.getString("IS_GRANTABLE") + " by owner " + user.equals(rows.getString("GRANTOR")) + " to owner "
                        + user.equals(rows.getString("GRANTEE")));
            } catch (SQLException error) {
                System.out.println("table privileges -> error " + error.getSQLState());
            }
        }

        describe("SELECT * FROM cl_parent");
        describe("SELECT * FROM cl_typed");
        describe("SELECT c.pid, c.seq, c.note AS remark, p.code, p.amount FROM cl_child c JOIN cl_parent p ON p.id = c.pid");
        describe("SELECT * FROM cl_view");

        run("DROP VIEW cl_view");
        run("DROP TABLE cl_child");
        run("DROP TABLE cl_parent");
        run("DROP TABLE cl_typed");
        connection.close();
    }
}
