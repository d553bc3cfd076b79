# What a new psycopg2 user does first, printed one observation a line so that the answers of two servers
# can be compared: the server version the driver reads, set_session before later transactions, the
# column descriptions of a result, parameters the driver puts into the statement text (Decimal values of many
# digits compared with a numeric column among them), column defaults
# that do not fit their column, arrays, which the driver reads into lists and writes as ARRAY[...], byte
# strings, and named (server-side) cursors.
# Argument: the connection string.
import decimal
import sys

import psycopg2

connection = psycopg2.connect(sys.argv[1])
print("version", connection.server_version // 10000 >= 9)
connection.set_session(autocommit=False)
cursor = connection.cursor()


def run(sql, parameters=None):
    try:
        cursor.execute(sql, parameters)
        if cursor.description:
            print(sql, "->", [(d.name, d.type_code, d.internal_size) for d in cursor.description], cursor.fetchall())
        else:
            print(sql, "-> count", cursor.rowcount)
        connection.commit()
    except psycopg2.Error as error:
        print(sql, "-> error", error.pgcode)
        connection.rollback()


# Catalog changes run outside a transaction block here: nordad refuses those of committed tables inside one (25001).
def ddl(sql):
    connection.set_session(autocommit=True)
    run(sql)
    connection.set_session(autocommit=False)


ddl("CREATE TABLE pt (a integer, b bigint, d double precision, t text, v varchar(5))")
run("INSERT INTO pt VALUES (%s, %s, %s, %s, %s), (%s, %s, %s, %s, %s)", (1, 10, 1.5, "x", "ab", 2, None, -2.5, None, "cd"))
run("SELECT a, b, d, t, v FROM pt WHERE a >= %s ORDER BY a", (1,))
# Decimal values, which the driver writes as decimal literals with all their digits, compared with a numeric column.
ddl("CREATE TABLE pm (a integer, n numeric(10,2))")
run("INSERT INTO pm VALUES (%s, %s), (%s, %s), (%s, %s)", (1, decimal.Decimal("12.34"), 2, decimal.Decimal("-0.5"), 3, None))
for value in [decimal.Decimal(1) / 3, decimal.Decimal("12.3400000000000000000001"), decimal.Decimal("-0.50000000000000000000"), decimal.Decimal("1E+30")]:
    run("SELECT a FROM pm WHERE n = %s OR n < %s ORDER BY a", (value, -value))
    run("SELECT a FROM pm WHERE %s >= n ORDER BY a", (value,))
ddl("DROP TABLE pm")
# A default longer than its column is refused where it would be stored.
ddl("CREATE TABLE pd (a integer, v varchar(3) DEFAULT 'abcd')")
run("INSERT INTO pd (a) VALUES (1)")
run("INSERT INTO pd (a, v) VALUES (2, 'xy')")
ddl("ALTER TABLE pd ADD COLUMN w varchar(2) DEFAULT 'long'")
run("SELECT a, v FROM pd")
ddl("DROP TABLE pd")
ddl("CREATE TEMPORARY TABLE pa (a integer, i integer[], t text[])")
run("INSERT INTO pa VALUES (%s, %s, %s), (%s, %s, %s)", (1, [1, 2, 3], ["x", "y z", None], 2, [], ["q"]))
run("SELECT a, i, t, i[2], array_length(i, 1) FROM pa ORDER BY a")
run("SELECT a FROM pa WHERE %s = ANY(i) ORDER BY a", (2,))
run("SELECT array_agg(a ORDER BY a) AS s FROM pa")
ddl("DROP TABLE pa")
# Byte strings: the driver writes them as escaped literals and reads the hex form back into the same bytes.
data = bytes(range(256)) + b"\\x00'"
ddl("CREATE TEMPORARY TABLE pb (a integer, b bytea)")
run("INSERT INTO pb VALUES (%s, %s), (%s, %s), (%s, %s)", (1, psycopg2.Binary(data), 2, psycopg2.Binary(b""), 3, None))
cursor.execute("SELECT a, b, length(b) FROM pb ORDER BY a")
print("bytea", [(a, None if b is None else bytes(b) == expected, n) for (a, b, n), expected in zip(cursor.fetchall(), [data, b"", None])])
connection.commit()
ddl("DROP TABLE pb")
# A named cursor is a server-side cursor: DECLARE, then FETCH FORWARD itersize rows at a time, MOVE to
# scroll, CLOSE; one WITH HOLD outlives the commit.
def named(name, sql, **options):
    try:
        server = connection.cursor(name, **options)
        server.itersize = 1
        server.execute(sql)
        print(name, "first", server.fetchone())
        print(name, "rest", [tuple(row) for row in server])
        if server.scrollable:
            server.scroll(0, mode="absolute")
            print(name, "scrolled", server.fetchmany(2))
            server.scroll(-2)
            print(name, "back", server.fetchall())
        print(name, "description", [(d.name, d.type_code) for d in server.description])
        if server.withhold:
            connection.commit()
            server.scroll(1, mode="absolute")
            print(name, "after commit", server.fetchall())
        server.close()
        connection.commit()
    except psycopg2.Error as error:
        print(name, "-> error", error.pgcode)
        connection.rollback()


named("pn", "SELECT a, t FROM pt ORDER BY a")
named("ps", "SELECT a, b FROM pt ORDER BY a DESC", scrollable=True)
named("ph", "SELECT a FROM pt ORDER BY a", withhold=True)
connection.set_session(autocommit=True)
run("SELECT count(*) AS c FROM pt")
run("DROP TABLE pt")
connection.close()
