// Transactions of a JDBC connection whose driver sets a savepoint before each statement (autosave): the driver
// sends the savepoint as a simple query between the extended messages of the statement, without a Sync. Each
// argument after the URL, the user and the password names a flow, "<autosave mode>-<fine|failing>": statements
// of one transaction with autocommit off, of which the second fails in a failing flow, then the rows kept.
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.SQLException;
import java.sql.Statement;

public class JdbcAutosave {
    public static void main(String[] arguments) throws Exception {
        for (int f = 3; f < arguments.length; ++f) {
            String flow = arguments[f];
            String mode = flow.substring(0, flow.indexOf('-'));
            boolean failing = flow.endsWith("-failing");
            try (Connection connection = DriverManager.getConnection(arguments[0] + "&autosave=" + mode, arguments[1], arguments[2])) {
                try (Statement statement = connection.createStatement()) {
                    statement.execute("DROP TABLE IF EXISTS saved");
                    statement.execute("CREATE TABLE saved (k integer)");
                }
                connection.setAutoCommit(false);
                String[] statements = {"INSERT INTO saved VALUES (1)", failing ? "SELECT 1 / (k - 1) FROM saved" : "SELECT k FROM saved",
                    "INSERT INTO saved VALUES (2)", "SELECT count(*) FROM saved"};
                for (String sql : statements) {
                    try (PreparedStatement prepared = connection.prepareStatement(sql)) {
                        if (prepared.execute()) {
                            ResultSet rows = prepared.getResultSet();
                            System.out.println(flow + " " + sql + " -> " + (rows.next() ? rows.getString(1) : "no row"));
                        } else {
                            System.out.println(flow + " " + sql + " -> count " + prepared.getUpdateCount());
                        }
                    } catch (SQLException error) {
                        System.out.println(flow + " " + sql + " -> error " + error.getSQLState());
                    }
                }
                connection.commit();
                connection.setAutoCommit(true);
                try (Statement statement = connection.createStatement(); ResultSet rows = statement.executeQuery("SELECT count(*) FROM saved")) {
                    rows.next();
                    System.out.println(flow + " kept " + rows.getString(1));
                }
            }
        }
    }
}
