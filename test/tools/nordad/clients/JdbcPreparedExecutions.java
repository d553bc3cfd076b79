// Prepared statements as a JDBC application runs them: one statement executed many times with new values
// of the common types and NULLs, the driver preparing it on the server from the first execution on and
// moving to binary transfer, printed one observation a line so that the answers of two servers can be
// compared. Arguments: the URL, the user and the password.
import java.math.BigDecimal;
import java.sql.Connection;
import java.sql.Date;
import java.sql.DriverManager;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.SQLException;
import java.sql.Statement;
import java.sql.Timestamp;
import java.sql.Types;
import java.util.Properties;

public class JdbcPreparedExecutions {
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
            for (int i = 1; i <= columns; ++i) {
                Object value = rows.getObject(i);
                if (value instanceof byte[]) value = java.util.Arrays.toString((byte[]) value);
                text.append(i > 1 ? "," : "").append(value);
            }
            text.append(')');
        }
        return text.toString();
    }

    public static void main(String[] arguments) throws Exception {
        Properties properties = new Properties();
        properties.setProperty("user", arguments[1]);
        properties.setProperty("password", arguments[2]);
        // A named statement on the server from the first execution, values and results in binary where the driver can.
        properties.setProperty("prepareThreshold", "1");
        connection = DriverManager.getConnection(arguments[0], properties);
        run("CREATE TABLE je (id integer, t text, v varchar(8), n numeric(12,3), d date, ts timestamp, f double precision, "
                + "ok boolean, big bigint, small smallint, raw bytea)");

        try (PreparedStatement insert = connection.prepareStatement("INSERT INTO je VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")) {
            for (int i = 0; i < 40; ++i) {
                try {
                    insert.setInt(1, i);
                    if (i % 7 == 3) insert.setNull(2, Types.VARCHAR); else insert.setString(2, i % 2 == 0 ? "t" + i : "a text longer than twelve bytes " + i);
                    insert.setString(3, i == 13 ? "nine chars" : "v" + i);
                    if (i % 5 == 4) insert.setNull(4, Types.NUMERIC); else insert.setBigDecimal(4, new BigDecimal(i * 1000 + ".125").negate());
                    insert.setDate(5, Date.valueOf("2020-02-" + (10 + i % 19)));
                    if (i % 6 == 5) insert.setNull(6, Types.TIMESTAMP); else insert.setTimestamp(6, Timestamp.valueOf("2021-03-04 05:06:" + (10 + i) + ".5"));
                    insert.setDouble(7, i / 8.0 - 2);
                    if (i % 4 == 1) insert.setNull(8, Types.BOOLEAN); else insert.setBoolean(8, i % 3 == 0);
                    insert.setLong(9, (long) i * 100000000000L - 7);
                    insert.setShort(10, (short) (i - 20));
                    if (i % 9 == 8) insert.setNull(11, Types.BINARY); else insert.setBytes(11, new byte[] {(byte) i, 0, (byte) 255});
                    System.out.println("insert " + i + " -> count " + insert.executeUpdate());
                } catch (SQLException error) {
                    System.out.println("insert " + i + " -> error " + error.getSQLState());
                }
            }
        }
        run("SELECT count(*), count(t), count(n), count(ts), count(ok), count(raw) FROM je");

        try (PreparedStatement select = connection.prepareStatement(
                "SELECT id, t, v, n, d, ts, f, ok, big, small, raw FROM je WHERE id >= ? AND (t = ? OR ? IS NULL) ORDER BY id LIMIT 3")) {
            for (int i = 0; i < 45; i += 3) {
                select.setInt(1, i);
                if (i % 2 == 0) select.setString(2, "t" + i); else select.setString(2, "nothing");
                if (i % 9 == 0) select.setNull(3, Types.VARCHAR); else select.setString(3, "x");
                try (ResultSet rows = select.executeQuery()) {
                    System.out.println("select " + i + " -> " + rows(rows));
                } catch (SQLException error) {
                    System.out.println("select " + i + " -> error " + error.getSQLState());
                }
            }
        }

        try (PreparedStatement sum = connection.prepareStatement("SELECT sum(n) + ?, max(f) * ?, count(ok) > 2 OR ? FROM je WHERE small < ?")) {
            for (int i = 0; i < 12; ++i) {
                sum.setInt(1, i * 3 - 5);
                sum.setDouble(2, i);
                if (i % 3 == 2) sum.setNull(3, Types.BOOLEAN); else sum.setBoolean(3, i % 2 == 0);
                sum.setShort(4, (short) (i * 4 - 20));
                try (ResultSet rows = sum.executeQuery()) {
                    System.out.println("sum " + i + " -> " + rows(rows));
                }
            }
        }
        // BigDecimal values (the driver's binary numerics) rounded and truncated to places, and a value added to a
        // timestamp as a string of no declared type (Types.OTHER).
        try (PreparedStatement rounded = connection.prepareStatement("SELECT round(?, 2), trunc(?, 1), ts + ? FROM je WHERE id = ?")) {
            for (int i = 0; i < 6; ++i) {
                rounded.setBigDecimal(1, new BigDecimal(i + ".567").negate());
                rounded.setBigDecimal(2, new BigDecimal("12.3" + i));
                rounded.setObject(3, i + " days", Types.OTHER);
                rounded.setInt(4, i);
                try (ResultSet rows = rounded.executeQuery()) {
                    System.out.println("rounded " + i + " -> " + rows(rows));
                } catch (SQLException error) {
                    System.out.println("rounded " + i + " -> error " + error.getSQLState());
                }
            }
        }
        // BigDecimal values where the statement gives the parameter another type: text, an integer (integral
        // values) and a double.
        try (PreparedStatement other = connection.prepareStatement("SELECT ?, 'n=' || ?, ? * 2, ? * 0.5e0 FROM je WHERE id = ?")) {
            for (int i = 0; i < 6; ++i) {
                other.setBigDecimal(1, new BigDecimal(i + ".50").negate());
                other.setBigDecimal(2, new BigDecimal("0.0" + i));
                other.setBigDecimal(3, new BigDecimal(i * 10000 + 7));
                other.setBigDecimal(4, new BigDecimal(i + ".25"));
                other.setBigDecimal(5, new BigDecimal(i));
                try (ResultSet rows = other.executeQuery()) {
                    System.out.println("typed by the statement " + i + " -> " + rows(rows));
                } catch (SQLException error) {
                    System.out.println("typed by the statement " + i + " -> error " + error.getSQLState());
                }
            }
        }
        // BigDecimal values beside numerics keep their places, and a name cast to regclass prints as the name.
        try (PreparedStatement arithmetic = connection.prepareStatement("SELECT ? + 0.1, 0.25 * ?, ?::regclass FROM je WHERE id = ?")) {
            for (int i = 0; i < 6; ++i) {
                arithmetic.setBigDecimal(1, new BigDecimal("3.4" + i + "6"));
                arithmetic.setBigDecimal(2, new BigDecimal(i + ".125").negate());
                arithmetic.setString(3, "je");
                arithmetic.setInt(4, i);
                try (ResultSet rows = arithmetic.executeQuery()) {
                    System.out.println("arithmetic " + i + " -> " + rows(rows));
                } catch (SQLException error) {
                    System.out.println("arithmetic " + i + " -> error " + error.getSQLState());
                }
            }
        }
        // BigDecimal values with fewer places than the numerics they meet, or with trailing zeros, keep their own in
        // what is computed from them, at every execution of the statement.
        try (PreparedStatement fewer = connection.prepareStatement("SELECT n * ?, ? * 0.25, ? + 0.1 FROM je WHERE id = ?")) {
            String[] values = {"2", "-3", "2.5", "1.000", "0", "7"};
            for (int i = 0; i < 6; ++i) {
                fewer.setBigDecimal(1, new BigDecimal(values[i]));
                fewer.setBigDecimal(2, new BigDecimal(values[(i + 1) % 6]));
                fewer.setBigDecimal(3, new BigDecimal(values[(i + 2) % 6]));
                fewer.setInt(4, i);
                try (ResultSet rows = fewer.executeQuery()) {
                    System.out.println("fewer places " + i + " -> " + rows(rows));
                } catch (SQLException error) {
                    System.out.println("fewer places " + i + " -> error " + error.getSQLState());
                }
            }
        }
        // BigDecimal values with more places than a numeric column keeps are rounded to its scale as they are stored.
        run("CREATE TABLE jr (n numeric(10,2))");
        try (PreparedStatement stored = connection.prepareStatement("INSERT INTO jr VALUES (?) RETURNING n")) {
            for (String value : new String[] {"1.2355", "1.5", "-0.005", "99999999.994", "99999999.996"}) {
                stored.setBigDecimal(1, new BigDecimal(value));
                try (ResultSet rows = stored.executeQuery()) {
                    System.out.println("stored " + value + " -> " + rows(rows));
                } catch (SQLException error) {
                    System.out.println("stored " + value + " -> error " + error.getSQLState());
                }
            }
        }
        run("DROP TABLE jr");
        // 'now' is the time of the transaction that the driver's messages up to their Sync share: that of the Parse,
        // which the statement keeps for its later executions, and a value's at each of them.
        try (PreparedStatement now = connection.prepareStatement("SELECT 'now'::timestamptz = now(), ?::timestamptz = now()")) {
            for (int i = 0; i < 3; ++i) {
                now.setString(1, "now");
                try (ResultSet rows = now.executeQuery()) {
                    System.out.println("now " + i + " -> " + rows(rows));
                }
            }
        }
        // BigDecimal values compared with a numeric column: more places than it keeps and more digits than any
        // numeric holds, in comparisons, BETWEEN and an IN list beside an integer.
        String[] compared = {"-3000.125", "-3000.1250000000001", "123456789012345678901234.5", "-0.0000000000000000000001", "7", "-1E+30"};
        try (PreparedStatement select = connection.prepareStatement(
                "SELECT count(CASE WHEN n = ? THEN 1 END), count(CASE WHEN n < ? THEN 1 END), count(CASE WHEN n BETWEEN ? AND 0 THEN 1 END), "
                + "count(CASE WHEN n IN (?, 7) THEN 1 END) FROM je")) {
            for (int i = 0; i < 6; ++i) {
                for (int p = 1; p <= 4; ++p) select.setBigDecimal(p, new BigDecimal(compared[(i + p) % compared.length]));
                try (ResultSet rows = select.executeQuery()) {
                    System.out.println("compared " + i + " -> " + rows(rows));
                } catch (SQLException error) {
                    System.out.println("compared " + i + " -> error " + error.getSQLState());
                }
            }
        }
        // BigDecimal values compared with integer columns of each width: places, digits beyond the column's range
        // and whole values, past the driver's switch to a named statement; then the rows an update found so.
        String[] againstIntegers = {"1.5", "-20", "2147483648", "-3.000", "99999999999999999999.5", "19.5", "-32769"};
        try (PreparedStatement select = connection.prepareStatement(
                "SELECT count(CASE WHEN id = ? THEN 1 END), count(CASE WHEN small < ? THEN 1 END), count(CASE WHEN big >= ? THEN 1 END), "
                + "count(CASE WHEN id BETWEEN ? AND 30 THEN 1 END) FROM je")) {
            for (int i = 0; i < 8; ++i) {
                for (int p = 1; p <= 4; ++p) select.setBigDecimal(p, new BigDecimal(againstIntegers[(i + p) % againstIntegers.length]));
                try (ResultSet rows = select.executeQuery()) {
                    System.out.println("against integers " + i + " -> " + rows(rows));
                } catch (SQLException error) {
                    System.out.println("against integers " + i + " -> error " + error.getSQLState());
                }
            }
        }
        try (PreparedStatement update = connection.prepareStatement("UPDATE je SET n = ?, t = ? WHERE id = ? RETURNING id, n, t, small")) {
            for (String id : new String[] {"3", "3.5", "4"}) {
                update.setNull(1, Types.NUMERIC);
                update.setNull(2, Types.VARCHAR);
                update.setBigDecimal(3, new BigDecimal(id));
                try (ResultSet rows = update.executeQuery()) {
                    System.out.println("updated by " + id + " -> " + rows(rows));
                } catch (SQLException error) {
                    System.out.println("updated by " + id + " -> error " + error.getSQLState());
                }
            }
        }
        // A prepared query, data change and catalog change run again after their table was dropped and after it was
        // made again: missing while it is gone, then run against the new table.
        run("CREATE TABLE jc (a integer)");
        run("INSERT INTO jc VALUES (1)");
        try (PreparedStatement insert = connection.prepareStatement("INSERT INTO jc VALUES (?)");
                PreparedStatement query = connection.prepareStatement("SELECT a FROM jc WHERE a >= ? ORDER BY a");
                PreparedStatement alter = connection.prepareStatement("ALTER TABLE jc ADD COLUMN b text")) {
            for (int round = 0; round < 3; ++round) {
                if (round == 1) run("DROP TABLE jc");
                if (round == 2) run("CREATE TABLE jc (a integer)");
                insert.setInt(1, 10 + round);
                query.setInt(1, 0);
                for (PreparedStatement statement : new PreparedStatement[] {insert, query, alter}) {
                    String label = "after change " + round + " statement";
                    try {
                        if (statement.execute()) {
                            try (ResultSet rows = statement.getResultSet()) {
                                System.out.println(label + " -> " + rows(rows));
                            }
                        } else {
                            System.out.println(label + " -> count " + statement.getUpdateCount());
                        }
                    } catch (SQLException error) {
                        System.out.println(label + " -> error " + error.getSQLState());
                    }
                }
            }
        }
        run("SELECT a, b FROM jc ORDER BY a");
        run("DROP TABLE jc");
        run("DROP TABLE je");
        connection.close();
    }
}
