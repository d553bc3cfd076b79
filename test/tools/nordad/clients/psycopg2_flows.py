# What a psycopg2 application runs beyond single statements, printed one observation a line so that the
# answers of two servers can be compared: executemany, execute_values and execute_batch, values of the common
# types read back as Python objects, RETURNING rows, dictionary rows, server-side cursors, and sessions set
# read only and back.
# Argument: the connection string.
import datetime
import decimal
import sys
import uuid

import psycopg2
import psycopg2.extras

connection = psycopg2.connect(sys.argv[1])
psycopg2.extras.register_uuid()
cursor = connection.cursor()


def run(sql, parameters=None):
    try:
        cursor.execute(sql, parameters)
        if cursor.description:
            print(sql, "->", [(d.name, d.type_code) for d in cursor.description], cursor.fetchall())
        else:
            print(sql, "-> count", cursor.rowcount)
        connection.commit()
    except psycopg2.Error as error:
        print(sql, "-> error", error.pgcode)
        connection.rollback()


# Catalog changes run outside a transaction block here: nordad refuses those of committed tables inside one (25001).
connection.autocommit = True
run("CREATE TEMPORARY TABLE pf (i integer, b bigint, n numeric(12,3), t text, v varchar(10), o boolean, d date, "
    "ts timestamp, tz timestamptz, by bytea, u uuid, ai integer[], f double precision)")
connection.autocommit = False
row = (1, 2 ** 40, decimal.Decimal("12.345"), "text", "vc", True, datetime.date(2024, 2, 29),
       datetime.datetime(2024, 2, 29, 12, 34, 56, 789000),
       datetime.datetime(2024, 2, 29, 12, 34, 56, 789000, tzinfo=datetime.timezone(datetime.timedelta(hours=2))),
       psycopg2.Binary(b"\x00\x01\xff"), uuid.UUID("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"), [1, 2, None], 1.5)
run("INSERT INTO pf VALUES (%s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s)", row)
cursor.execute("SELECT i, b, n, t, v, o, d, ts, tz, by, u, ai, f FROM pf")
values = cursor.fetchone()
print("values", [type(value).__name__ for value in values], values[:9], bytes(values[9]), values[10:])
connection.commit()

try:
    cursor.executemany("INSERT INTO pf (i, t) VALUES (%s, %s)", [(k, "m%d" % k) for k in range(10, 15)])
    print("executemany -> count", cursor.rowcount)
    psycopg2.extras.execute_values(cursor, "INSERT INTO pf (i, t) VALUES %s", [(k, "v%d" % k) for k in range(20, 25)])
    print("execute_values -> count", cursor.rowcount)
    # One statement a page: nordad refuses several statements in one query text (0A000).
    psycopg2.extras.execute_batch(cursor, "INSERT INTO pf (i, t) VALUES (%s, %s)", [(k, "b%d" % k) for k in range(30, 33)], page_size=1)
    print("execute_batch -> count", cursor.rowcount)
    rows = psycopg2.extras.execute_values(cursor, "INSERT INTO pf (i, t) VALUES %s RETURNING i, t", [(40, "r"), (41, "s")], fetch=True)
    print("execute_values returning ->", rows)
    connection.commit()
except psycopg2.Error as error:
    print("many -> error", error.pgcode)
    connection.rollback()
# A failing entry of executemany fails the transaction, and the rollback undoes the entries before it.
try:
    cursor.executemany("INSERT INTO pf (i, v) VALUES (%s, %s)", [(50, "fits"), (51, "far too long for it")])
    connection.commit()
except psycopg2.Error as error:
    print("failing executemany -> error", error.pgcode)
    connection.rollback()
run("SELECT i, t FROM pf WHERE i >= 10 ORDER BY i")
run("INSERT INTO pf (i, t) VALUES (%s, %s) RETURNING i, t, v", (60, "returned"))
run("UPDATE pf SET t = upper(t) WHERE i IN (%s, %s) RETURNING i, t", (10, 20))
dictionaries = connection.cursor(cursor_factory=psycopg2.extras.RealDictCursor)
dictionaries.execute("SELECT i, t FROM pf WHERE i BETWEEN %s AND %s ORDER BY i", (20, 22))
print("dictionaries", [dict(row) for row in dictionaries.fetchall()])
connection.rollback()
# Server-side (named) cursors: read in pieces of itersize, kept past a commit WITH HOLD, and scrolled.
try:
    cursor.executemany("INSERT INTO pf (i, t) VALUES (%s, %s)", [(k, "p%d" % k) for k in range(80, 87)])
    connection.commit()
    named = connection.cursor("pf_named")
    named.itersize = 3
    named.execute("SELECT i, t FROM pf WHERE i >= %s ORDER BY i", (80,))
    print("named ->", named.fetchone(), named.fetchmany(2), named.fetchall(), [d.name for d in named.description])
    named.close()
    connection.commit()
    iterated = connection.cursor("pf_iterated")
    iterated.itersize = 2
    iterated.execute("SELECT i FROM pf WHERE i >= 80 ORDER BY i DESC")
    print("iterated ->", [row[0] for row in iterated])
    iterated.close()
    connection.commit()
    held = connection.cursor("pf_held", withhold=True)
    held.execute("SELECT i FROM pf WHERE i >= 80 ORDER BY i")
    before = held.fetchmany(2)
    connection.commit()
    print("held ->", before, held.fetchmany(2))
    held.close()
    connection.commit()
    scrolled = connection.cursor("pf_scrolled", scrollable=True)
    scrolled.execute("SELECT i FROM pf WHERE i >= 80 ORDER BY i")
    first = scrolled.fetchmany(3)
    scrolled.scroll(0, mode="absolute")
    again = scrolled.fetchone()
    scrolled.scroll(2)
    print("scrolled ->", first, again, scrolled.fetchone())
    scrolled.close()
    connection.commit()
except psycopg2.Error as error:
    print("named cursors -> error", error.pgcode)
    connection.rollback()
# A read-only session refuses changes of a stored table until it is made writable again.
connection.autocommit = True
run("CREATE TABLE pr (k integer)")
connection.autocommit = False
for isolation, readonly in (("SERIALIZABLE", True), ("READ COMMITTED", False), ("REPEATABLE READ", True)):
    connection.set_session(isolation_level=isolation, readonly=readonly)
    run("INSERT INTO pr VALUES (70)")
    run("SELECT count(*) FROM pr")
connection.set_session(isolation_level="DEFAULT", readonly="DEFAULT", autocommit=True)
run("DROP TABLE pr")
connection.close()
