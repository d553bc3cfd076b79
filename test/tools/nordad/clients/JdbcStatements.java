// What a new JDBC user does first, printed one observation a line so that the answers of two servers can
// be compared: DDL, PREPARE, EXECUTE, DEALLOCATE and ANALYZE through the extended protocol, prepared
// statements with parameters, bound texts too long for their columns, a numeric result past the driver's
// switch to binary transfer, a result fetched in parts inside a transaction, array columns read as
// text and as java.sql.Array, also in binary transfer, and uuid columns read and bound as java.util.UUID in
// both transfers. Arguments: the URL, the user and the password.
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.SQLException;
import java.sql.Statement;
import java.util.Arrays;

public class JdbcStatements {
    private static Connection connection;

    // Runs a statement and prints its rows or its update count, or the SQL state of its error.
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

    public static void main(String[] arguments) throws Exception {
        connection = DriverManager.getConnection(arguments[0], arguments[1], arguments[2]);
        run("CREATE TABLE jt (a integer, n numeric(10,2), s varchar(20))");
        run("INSERT INTO jt VALUES (1, 1.5, 'one'), (2, 2.25, 'two'), (3, NULL, 'three'), (4, 4, NULL), (5, -5.5, 'five')");
        run("SELECT a, n, s FROM jt ORDER BY a");
        run("PREPARE jp AS SELECT a FROM jt WHERE a > 3 ORDER BY a");
        run("EXECUTE jp");
        run("DEALLOCATE jp");
        run("ANALYZE jt");

        try (PreparedStatement insert = connection.prepareStatement("INSERT INTO jt (a, n, s) VALUES (?, ?, ?)")) {
            for (int i = 6; i <= 8; ++i) {
                insert.setInt(1, i);
                insert.setBigDecimal(2, new java.math.BigDecimal(i + ".75"));
                if (i == 7) insert.setNull(3, java.sql.Types.VARCHAR); else insert.setString(3, "p" + i);
                System.out.println("insert " + i + " -> count " + insert.executeUpdate());
            }
        } catch (SQLException error) {
            System.out.println("insert -> error " + error.getSQLState());
        }
        // A bound text too long for its column is refused as a written one is; blanks beyond the length are cut.
        run("CREATE TABLE jv (k integer, v varchar(3), c char(2))");
        String[][] stores = {{"INSERT INTO jv (k, v) VALUES (?, ?)", "abcd"}, {"INSERT INTO jv (k, c) VALUES (?, ?)", "abc"},
            {"INSERT INTO jv (k, v) VALUES (?, ?)", "ab   "}, {"INSERT INTO jv (k, v, c) VALUES (?, ?, 'x')", "xyz"},
            {"UPDATE jv SET v = ? WHERE k > ?", "wxyz"}, {"UPDATE jv SET c = ? WHERE k > ?", "pqr"},
            {"UPDATE jv SET v = ? WHERE k > ?", "q"}};
        for (String[] store : stores) {
            try (PreparedStatement statement = connection.prepareStatement(store[0])) {
                boolean update = store[0].startsWith("UPDATE");
                statement.setString(update ? 1 : 2, store[1]);
                statement.setInt(update ? 2 : 1, update ? 0 : 1);
                System.out.println(store[0] + " with " + store[1] + " -> count " + statement.executeUpdate());
            } catch (SQLException error) {
                System.out.println(store[0] + " with " + store[1] + " -> error " + error.getSQLState());
            }
        }
        run("SELECT k, v, c, length(v) FROM jv ORDER BY v");
        run("DROP TABLE jv");
        try (PreparedStatement select = connection.prepareStatement("SELECT ? AS x, ? + 1 AS y")) {
            select.setString(1, "text");
            select.setInt(2, 41);
            System.out.println("parameters -> " + rows(select.executeQuery()));
        } catch (SQLException error) {
            System.out.println("parameters -> error " + error.getSQLState());
        }
        // The driver switches to binary transfer from the fifth run of a statement on.
        try (PreparedStatement select = connection.prepareStatement("SELECT n, a, s FROM jt WHERE a >= ? ORDER BY a")) {
            for (int run = 1; run <= 8; ++run) {
                select.setInt(1, run);
                System.out.println("run " + run + " -> " + rows(select.executeQuery()));
            }
        } catch (SQLException error) {
            System.out.println("runs -> error " + error.getSQLState());
        }
        // A fetch size inside a transaction makes the driver fetch the result two rows at a time.
        connection.setAutoCommit(false);
        try (Statement statement = connection.createStatement()) {
            statement.setFetchSize(2);
            System.out.println("fetched -> " + rows(statement.executeQuery("SELECT a, s FROM jt ORDER BY a")));
            connection.commit();
        } catch (SQLException error) {
            System.out.println("fetched -> error " + error.getSQLState());
            connection.rollback();
        }
        connection.setAutoCommit(true);
        run("SELECT count(*) FROM jt");
        run("DROP TABLE jt");

        run("CREATE TEMPORARY TABLE ja (a integer, i integer[], t text[], b bigint[])");
        run("INSERT INTO ja VALUES (1, '{1,2,3}', '{x,\"y z\"}', '{10}'), (2, '{}', '{}', NULL), (3, ARRAY[4,NULL], ARRAY[NULL,'q'], '{-1,-2}')");
        run("SELECT a, i, t, b FROM ja ORDER BY a");
        try (PreparedStatement select = connection.prepareStatement("SELECT i, t, b FROM ja WHERE a >= ? ORDER BY a")) {
            for (int run = 1; run <= 6; ++run) {
                select.setInt(1, 1);
                StringBuilder text = new StringBuilder();
                try (ResultSet rows = select.executeQuery()) {
                    while (rows.next()) {
                        for (int column = 1; column <= 3; ++column) {
                            java.sql.Array array = rows.getArray(column);
                            text.append(array == null ? "null" : Arrays.deepToString((Object[]) array.getArray())).append(' ');
                        }
                    }
                }
                System.out.println("arrays " + run + " -> " + text);
            }
        } catch (SQLException error) {
            System.out.println("arrays -> error " + error.getSQLState());
        }
        try (PreparedStatement select = connection.prepareStatement("SELECT a FROM ja WHERE ? = ANY(i) ORDER BY a")) {
            select.setInt(1, 4);
            System.out.println("any -> " + rows(select.executeQuery()));
        } catch (SQLException error) {
            System.out.println("any -> error " + error.getSQLState());
        }
        run("DROP TABLE ja");

        run("CREATE TEMPORARY TABLE ju (k integer, u uuid)");
        run("INSERT INTO ju VALUES (1, 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'), (2, NULL), (3, '00000000-0000-0000-0000-0000000000ff')");
        // From the fifth execution on the driver reads the results in binary.
        try (PreparedStatement select = connection.prepareStatement("SELECT u FROM ju WHERE k >= ? ORDER BY k")) {
            for (int run = 1; run <= 6; ++run) {
                select.setInt(1, 1);
                StringBuilder text = new StringBuilder();
                try (ResultSet rows = select.executeQuery()) {
                    while (rows.next()) {
                        Object value = rows.getObject(1);
                        text.append(value == null ? "null" : value.getClass().getSimpleName() + ":" + value).append(' ');
                    }
                }
                System.out.println("uuids " + run + " -> " + text);
            }
        } catch (SQLException error) {
            System.out.println("uuids -> error " + error.getSQLState());
        }
        try (PreparedStatement select = connection.prepareStatement("SELECT k FROM ju WHERE u = ?")) {
            for (int run = 1; run <= 6; ++run) {
                select.setObject(1, java.util.UUID.fromString("00000000-0000-0000-0000-0000000000ff"));
                System.out.println("uuid parameter " + run + " -> " + rows(select.executeQuery()));
            }
        } catch (SQLException error) {
            System.out.println("uuid parameter -> error " + error.getSQLState());
        }
        run("DROP TABLE ju");
        run("SELECT a FROM jt");
        connection.close();
    }
}
