// What a JDBC user's tools read of the catalog, printed one observation a line so that the answers of two
// servers can be compared: the tables and the columns DatabaseMetaData lists, and the column descriptions of a
// result, also of columns of every common type. Arguments: the URL, the user and the password.
import java.sql.Connection;
import java.sql.DatabaseMetaData;
import java.sql.DriverManager;
import java.sql.ResultSet;
import java.sql.ResultSetMetaData;
import java.sql.SQLException;
import java.sql.Statement;

public class JdbcMetaData {
    private static void print(String what, ResultSet rows, String... columns) throws SQLException {
        while (rows.next()) {
            StringBuilder text = new StringBuilder(what).append(" ->");
            for (String column : columns) text.append(' ').append(rows.getString(column));
            System.out.println(text);
        }
    }

    public static void main(String[] arguments) throws Exception {
        try (Connection connection = DriverManager.getConnection(arguments[0], arguments[1], arguments[2])) {
            try (Statement statement = connection.createStatement()) {
                statement.execute("CREATE TABLE mt (a integer NOT NULL, b text, c integer DEFAULT 5, d varchar(12), n numeric(10,2))");
                statement.execute("CREATE TABLE mu (x bigint)");
                statement.execute("CREATE TABLE mw (i smallint, f double precision, b boolean, c char(3), c1 char, t text, by bytea, d date, "
                    + "tm time, ts timestamp, tz timestamptz, iv interval, u uuid, js json, o oid)");
            }
            DatabaseMetaData meta = connection.getMetaData();
            try {
                print("table", meta.getTables(null, "public", "%", new String[] {"TABLE"}), "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS");
                print("table", meta.getTables(null, "public", "m_", null), "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE");
            } catch (SQLException error) {
                System.out.println("tables -> error " + error.getSQLState());
            }
            try {
                print("column", meta.getColumns(null, "public", "mt", "%"), "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME",
                    "COLUMN_SIZE", "DECIMAL_DIGITS", "NULLABLE", "COLUMN_DEF", "ORDINAL_POSITION", "IS_NULLABLE");
                print("column", meta.getColumns(null, "public", "mu", "x"), "COLUMN_NAME", "TYPE_NAME", "ORDINAL_POSITION");
                print("column", meta.getColumns(null, "public", "mw", "%"), "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE",
                    "DECIMAL_DIGITS", "NUM_PREC_RADIX", "CHAR_OCTET_LENGTH", "NULLABLE");
            } catch (SQLException error) {
                System.out.println("columns -> error " + error.getSQLState());
            }
            for (String table : new String[] {"mt", "mw"}) {
                try (Statement statement = connection.createStatement(); ResultSet rows = statement.executeQuery("SELECT * FROM " + table)) {
                    ResultSetMetaData columns = rows.getMetaData();
                    for (int i = 1; i <= columns.getColumnCount(); ++i)
                        System.out.println("result column -> " + columns.getColumnName(i) + " " + columns.getColumnTypeName(i) + " "
                            + columns.getColumnType(i) + " precision=" + columns.getPrecision(i) + " scale=" + columns.getScale(i) + " size="
                            + columns.getColumnDisplaySize(i) + " class=" + columns.getColumnClassName(i) + " signed=" + columns.isSigned(i)
                            + " case=" + columns.isCaseSensitive(i));
                } catch (SQLException error) {
                    System.out.println("result -> error " + error.getSQLState());
                }
            }
        }
    }
}
