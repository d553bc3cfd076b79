// What a JDBC application and its tools read beyond plain queries, printed one observation a line so that the
// answers of two servers can be compared: the parameter and result descriptions of prepared statements, foreign
// keys, privileges and table types that DatabaseMetaData lists, batches, generated keys, transactions with
// autocommit off, results read in pieces (fetch size) and cut short (maximum rows). Names that depend on the
// server (its user, its database, constraint names it chose) are left out or compared with what the connection
// reports. Arguments: the URL, the user and the password.
import java.sql.Connection;
import java.sql.DatabaseMetaData;
import java.sql.DriverManager;
import java.sql.ParameterMetaData;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.ResultSetMetaData;
import java.sql.SQLException;
import java.sql.Statement;
import java.util.Arrays;

public class JdbcDriverFlows {
    private static Connection connection;

    private static void run(String sql) {
        try (Statement statement = connection.createStatement()) {
            if (statement.execute(sql)) {
                System.out.println(sql + " -> " + rows(statement.getResultSet()));
            } else {
                System.out.println(sql + " -> count " + statement.getUpdateCount());
            }
        } catch (SQLException error) {
            System.out.println(sql + " -> error " + error.getSQLState());
        }
    }

    private static String rows(ResultSet rows) throws SQLException {
        StringBuilder text = new StringBuilder();
        int columns = rows.getMetaData().getColumnCount();
        while (rows.next()) {
            text.append('(');
            for (int i = 1; i <= columns; ++i) text.append(i > 1 ? "," : "").append(rows.getString(i));
            text.append(')');
        }
        return text.toString();
    }

    private interface Listing {
        ResultSet get() throws SQLException;
    }

    // The named columns of each row of a DatabaseMetaData listing.
    private static void list(String what, Listing listing, String... columns) {
        try (ResultSet rows = listing.get()) {
            while (rows.next()) {
                StringBuilder text = new StringBuilder(what).append(" ->");
                for (String column : columns) text.append(' ').append(rows.getString(column));
                System.out.println(text);
            }
        } catch (SQLException error) {
            System.out.println(what + " -> error " + error.getSQLState());
        }
    }

    private static void describeParameters(String sql) {
        try (PreparedStatement statement = connection.prepareStatement(sql)) {
            ParameterMetaData parameters = statement.getParameterMetaData();
            StringBuilder text = new StringBuilder("parameters of " + sql + " ->");
            for (int i = 1; i <= parameters.getParameterCount(); ++i)
                text.append(' ').append(parameters.getParameterTypeName(i)).append(':').append(parameters.getParameterType(i));
            System.out.println(text);
        } catch (SQLException error) {
            System.out.println("parameters of " + sql + " -> error " + error.getSQLState());
        }
    }

    private static void describeResult(String sql) {
        try (Statement statement = connection.createStatement(); ResultSet rows = statement.executeQuery(sql)) {
            ResultSetMetaData columns = rows.getMetaData();
            for (int i = 1; i <= columns.getColumnCount(); ++i)
                System.out.println("result column of " + sql + " -> " + columns.getColumnName(i) + " " + columns.getColumnLabel(i) + " "
                    + columns.getColumnTypeName(i) + " " + columns.getColumnType(i) + " nullable=" + columns.isNullable(i) + " precision="
                    + columns.getPrecision(i) + " scale=" + columns.getScale(i) + " size=" + columns.getColumnDisplaySize(i) + " table="
                    + columns.getTableName(i) + " schema=" + columns.getSchemaName(i) + " class=" + columns.getColumnClassName(i)
                    + " auto=" + columns.isAutoIncrement(i) + " signed=" + columns.isSigned(i));
        } catch (SQLException error) {
            System.out.println("result of " + sql + " -> error " + error.getSQLState());
        }
    }

    public static void main(String[] arguments) throws Exception {
        connection = DriverManager.getConnection(arguments[0], arguments[1], arguments[2]);
        run("CREATE TABLE df_parent (id integer PRIMARY KEY, name varchar(20) NOT NULL, born date)");
        run("CREATE TABLE df_child (pid integer REFERENCES df_parent (id), note text, amount numeric(9,2))");
        run("CREATE TABLE df_typed (i integer NOT NULL, b bigint, n numeric(12,3), t text, o boolean, d date, ts timestamp, "
            + "tz timestamptz, by bytea, u uuid, f double precision, sm smallint)");
        DatabaseMetaData meta = connection.getMetaData();
        String user = meta.getUserName();

        // The foreign keys as tools draw them; the constraint's name is the server's choice.
        String[] keyColumns = {"PKTABLE_SCHEM", "PKTABLE_NAME", "PKCOLUMN_NAME", "FKTABLE_SCHEM", "FKTABLE_NAME", "FKCOLUMN_NAME", "KEY_SEQ",
            "UPDATE_RULE", "DELETE_RULE", "PK_NAME", "DEFERRABILITY"};
        list("imported", () -> meta.getImportedKeys(null, "public", "df_child"), keyColumns);
        list("exported", () -> meta.getExportedKeys(null, "public", "df_parent"), keyColumns);
        list("cross", () -> meta.getCrossReference(null, "public", "df_parent", null, "public", "df_child"), keyColumns);
        list("no keys", () -> meta.getImportedKeys(null, "public", "df_parent"), keyColumns);
        list("table type", () -> meta.getTableTypes(), "TABLE_TYPE");
        list("schema", () -> meta.getSchemas(null, "publ%"), "TABLE_SCHEM");
        list("procedure", () -> meta.getProcedures(null, "public", "%"), "PROCEDURE_NAME");
        list("function", () -> meta.getFunctions(null, "public", "%"), "FUNCTION_NAME");
        try (ResultSet rows = meta.getTablePrivileges(null, "public", "df_parent")) {
            while (rows.next())
                System.out.println("table privilege -> " + rows.getString("TABLE_NAME") + " " + rows.getString("PRIVILEGE") + " "
                    + rows.getString("IS_GRANTABLE") + " by owner " + user.equals(rows.getString("GRANTOR")) + " to owner "
                    + user.equals(rows.getString("GRANTEE")));
        } catch (SQLException error) {
            System.out.println("table privileges -> error " + error.getSQLState());
        }
        try (ResultSet rows = meta.getColumnPrivileges(null, "public", "df_parent", "na%")) {
            while (rows.next())
                System.out.println("column privilege -> " + rows.getString("COLUMN_NAME") + " " + rows.getString("PRIVILEGE") + " "
                    + rows.getString("IS_GRANTABLE") + " to owner " + user.equals(rows.getString("GRANTEE")));
        } catch (SQLException error) {
            System.out.println("column privileges -> error " + error.getSQLState());
        }

        // The types a prepared statement's description gives its parameters, before any value is bound.
        describeParameters("INSERT INTO df_typed (i, b, n, t, o, d, ts, tz, by, u, f, sm) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        describeParameters("SELECT i FROM df_typed WHERE b > ? AND d = ? AND u = ? AND n < ?");
        describeParameters("UPDATE df_typed SET ts = ?, o = ? WHERE i = ?");
        describeParameters("UPDATE df_parent SET name = ? WHERE id = ?");
        describeParameters("SELECT ?::bigint + ?, ?::date");
        describeParameters("SELECT ?::varchar(3), ?::char(2), CAST(? AS character varying(5)), ?::varchar(4)[]");
        describeResult("SELECT * FROM df_typed");
        describeResult("SELECT p.id, p.name AS who, c.amount, count(*) OVER () AS total FROM df_parent p JOIN df_child c ON c.pid = p.id");

        // Batches: their update counts, then generated keys of single and batched inserts.
        try (PreparedStatement insert = connection.prepareStatement("INSERT INTO df_parent (id, name, born) VALUES (?, ?, ?)")) {
            for (int i = 1; i <= 4; ++i) {
                insert.setInt(1, i);
                insert.setString(2, "n" + i);
                insert.setDate(3, i == 3 ? null : java.sql.Date.valueOf("2000-01-0" + i));
                insert.addBatch();
            }
            System.out.println("batch -> " + Arrays.toString(insert.executeBatch()));
        } catch (SQLException error) {
            System.out.println("batch -> error " + error.getSQLState());
        }
        try (Statement statement = connection.createStatement()) {
            statement.addBatch("INSERT INTO df_child VALUES (1, 'a', 1.5), (2, 'b', 2.25)");
            statement.addBatch("UPDATE df_child SET amount = amount + 1 WHERE pid = 1");
            statement.addBatch("DELETE FROM df_child WHERE pid = 7");
            System.out.println("statement batch -> " + Arrays.toString(statement.executeBatch()));
        } catch (SQLException error) {
            System.out.println("statement batch -> error " + error.getSQLState());
        }
        try (PreparedStatement insert = connection.prepareStatement("INSERT INTO df_parent (id, name) VALUES (?, ?)", new String[] {"id", "name"})) {
            insert.setInt(1, 10);
            insert.setString(2, "ten");
            System.out.println("keyed insert -> count " + insert.executeUpdate() + " keys " + rows(insert.getGeneratedKeys()));
        } catch (SQLException error) {
            System.out.println("keyed insert -> error " + error.getSQLState());
        }
        try (PreparedStatement insert = connection.prepareStatement("INSERT INTO df_child VALUES (?, ?, ?)", Statement.RETURN_GENERATED_KEYS)) {
            for (int i = 0; i < 3; ++i) {
                insert.setInt(1, 10);
                insert.setString(2, "k" + i);
                insert.setBigDecimal(3, new java.math.BigDecimal(i + ".5"));
                insert.addBatch();
            }
            System.out.println("keyed batch -> " + Arrays.toString(insert.executeBatch()) + " keys " + rows(insert.getGeneratedKeys()));
        } catch (SQLException error) {
            System.out.println("keyed batch -> error " + error.getSQLState());
        }
        try (PreparedStatement update = connection.prepareStatement("UPDATE df_parent SET name = upper(name) WHERE id < ?", Statement.RETURN_GENERATED_KEYS)) {
            update.setInt(1, 3);
            System.out.println("keyed update -> count " + update.executeUpdate() + " keys " + rows(update.getGeneratedKeys()));
        } catch (SQLException error) {
            System.out.println("keyed update -> error " + error.getSQLState());
        }
        // Decimals of fewer and more places than the column's scale, bound as the driver sends them.
        try (PreparedStatement insert = connection.prepareStatement("INSERT INTO df_child (pid, note, amount) VALUES (?, ?, ?)")) {
            String[] amounts = {"3", "0.5", "-12.5", "1234567.8", "0.10", "7.000"};
            for (int run = 0; run < 2; ++run)
                for (String amount : amounts) {
                    try {
                        insert.setInt(1, 4);
                        insert.setString(2, "d" + amount);
                        insert.setBigDecimal(3, new java.math.BigDecimal(amount));
                        System.out.println("decimal " + amount + " -> count " + insert.executeUpdate());
                    } catch (SQLException error) {
                        System.out.println("decimal " + amount + " -> error " + error.getSQLState());
                    }
                }
            insert.setInt(1, 4);
            insert.setString(2, "batched");
            insert.setBigDecimal(3, new java.math.BigDecimal("8"));
            insert.addBatch();
            insert.setBigDecimal(3, new java.math.BigDecimal("8.5"));
            insert.addBatch();
            System.out.println("decimal batch -> " + Arrays.toString(insert.executeBatch()));
        } catch (SQLException error) {
            System.out.println("decimals -> error " + error.getSQLState());
        }
        run("SELECT note, amount FROM df_child WHERE pid = 4 ORDER BY amount, note");

        // Autocommit off: the driver opens a block before the first statement; rollback and commit end it.
        connection.setAutoCommit(false);
        try {
            run("INSERT INTO df_child VALUES (2, 'rolled back', 0)");
            connection.rollback();
            run("INSERT INTO df_child VALUES (2, 'committed', 9)");
            connection.commit();
            // Results in pieces of two rows (a portal with a row limit), then a statement executed past the
            // driver's switch to a named server-side statement, each time in pieces of three.
            try (Statement statement = connection.createStatement()) {
                statement.setFetchSize(2);
                System.out.println("fetched -> " + rows(statement.executeQuery("SELECT pid, note, amount FROM df_child ORDER BY note")));
            }
            try (PreparedStatement select = connection.prepareStatement("SELECT id, name FROM df_parent WHERE id >= ? ORDER BY id")) {
                select.setFetchSize(3);
                for (int run = 0; run < 7; ++run) {
                    select.setInt(1, run);
                    System.out.println("fetched run " + run + " -> " + rows(select.executeQuery()));
                }
            }
            // A duplicate key fails its batch entry and the block, until the rollback.
            try (PreparedStatement insert = connection.prepareStatement("INSERT INTO df_parent (id, name) VALUES (?, ?)")) {
                for (int id : new int[] {20, 1, 21}) {
                    insert.setInt(1, id);
                    insert.setString(2, "d" + id);
                    insert.addBatch();
                }
                System.out.println("failing batch -> " + Arrays.toString(insert.executeBatch()));
            } catch (SQLException error) {
                System.out.println("failing batch -> error " + error.getSQLState());
            }
            run("SELECT 1");
            connection.rollback();
            run("SELECT id, name, born FROM df_parent ORDER BY id");
            // Another error, in a statement of its own.
            run("SELECT * FROM df_missing");
            run("SELECT 1");
            connection.rollback();
            run("SELECT count(*) FROM df_child WHERE note = 'committed'");
            connection.commit();
        } catch (SQLException error) {
            System.out.println("transaction -> error " + error.getSQLState());
            connection.rollback();
        }
        connection.setAutoCommit(true);
        // With autocommit on the fetch size does not apply; a maximum row count cuts the result short.
        try (Statement statement = connection.createStatement()) {
            statement.setFetchSize(2);
            statement.setMaxRows(3);
            System.out.println("limited -> " + rows(statement.executeQuery("SELECT id FROM df_parent ORDER BY id")));
        } catch (SQLException error) {
            System.out.println("limited -> error " + error.getSQLState());
        }
        try (PreparedStatement select = connection.prepareStatement("SELECT id FROM df_parent WHERE id > ? ORDER BY id DESC")) {
            select.setMaxRows(2);
            for (int run = 0; run < 6; ++run) {
                select.setInt(1, run);
                System.out.println("limited run " + run + " -> " + rows(select.executeQuery()));
            }
        } catch (SQLException error) {
            System.out.println("limited runs -> error " + error.getSQLState());
        }
        System.out.println("connection -> schema " + connection.getSchema() + " isolation " + connection.getTransactionIsolation() + " valid "
            + connection.isValid(10) + " autocommit " + connection.getAutoCommit());
        connection.setReadOnly(true);
        System.out.println("read only -> " + connection.isReadOnly());
        connection.setReadOnly(false);
        run("DROP TABLE df_child");
        run("DROP TABLE df_parent");
        run("DROP TABLE df_typed");
        connection.close();
    }
}
