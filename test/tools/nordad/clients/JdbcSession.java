// A JDBC session against the server: connects with the URL, user and password of the arguments
// (the driver sends its start-up settings and uses the extended protocol for every statement) and
// prints one line per observation for the test to compare.
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.SQLException;
import java.sql.Statement;

public class JdbcSession {
    private static String show(Statement statement, String name) throws SQLException {
        try (ResultSet rows = statement.executeQuery("SHOW " + name)) {
            rows.next();
            return rows.getMetaData().getColumnName(1) + "=" + rows.getString(1);
        }
    }

    public static void main(String[] arguments) throws Exception {
        try (Connection connection = DriverManager.getConnection(arguments[0], arguments[1], arguments[2]);
             Statement statement = connection.createStatement()) {
            System.out.println("product " + connection.getMetaData().getDatabaseProductVersion());
            System.out.println("show " + show(statement, "DateStyle"));
            System.out.println("show " + show(statement, "application_name"));
            statement.execute("SET DateStyle = 'ISO, DMY'");
            System.out.println("show " + show(statement, "DateStyle"));
            try (PreparedStatement prepared = connection.prepareStatement("SHOW TimeZone");
                 ResultSet rows = prepared.executeQuery()) {
                System.out.println("prepared " + rows.next());
            }
            connection.setAutoCommit(false);
            statement.execute("SET DateStyle = 'ISO, MDY'");
            connection.commit();
            try {
                statement.executeQuery("SELECT 1 FROM t");
            } catch (SQLException error) {
                System.out.println("error " + error.getSQLState());
            }
            connection.rollback();
            connection.setAutoCommit(true);
            System.out.println("show " + show(statement, "DateStyle"));
        }
    }
}
