# What psycopg2's cursor.description gives a result's columns over a schema of keys, NOT NULL columns,
# defaults and a view: name, type code, display and internal size, precision, scale and nullability, one
# result a line, so that the answers of two servers can be compared.
# Argument: the connection string.
import sys

import psycopg2

connection = psycopg2.connect(sys.argv[1])
connection.autocommit = True
cursor = connection.cursor()

for sql in [
    "CREATE TABLE pd_parent (id integer PRIMARY KEY, code varchar(8) NOT NULL UNIQUE, amount numeric(9,2) DEFAULT 0, born date)",
    "CREATE TABLE pd_typed (sm smallint, i integer NOT NULL DEFAULT 7, b bigint, f double precision, n numeric(12,3), o boolean, "
    "c char(3), v varchar(10), t text, by bytea, d date, tm time, ts timestamp, tz timestamptz, iv interval, u uuid, js json, oi oid)",
    "CREATE VIEW pd_view AS SELECT id, code, amount FROM pd_parent",
]:
    cursor.execute(sql)


# A numeric's internal size is this server's own (8 bytes, not PostgreSQL's variable size).
def described(column):
    size = "numeric" if column.type_code == 1700 else column.internal_size
    return (column.name, column.type_code, column.display_size, size, column.precision, column.scale, column.null_ok)


for sql in [
    "SELECT * FROM pd_parent",
    "SELECT * FROM pd_typed",
    "SELECT * FROM pd_view",
    "SELECT p.code, v.amount, p.id + 1 AS next FROM pd_parent p JOIN pd_view v ON v.id = p.id",
    "SELECT count(*), count(code) AS codes, bool_and(id > 0) FROM pd_parent",
]:
    try:
        cursor.execute(sql)
        print(sql, "->", [described(column) for column in cursor.description])
    except psycopg2.Error as error:
        print(sql, "-> error", error.pgcode)

for sql in ["DROP VIEW pd_view", "DROP TABLE pd_typed", "DROP TABLE pd_parent"]:
    cursor.execute(sql)
connection.close()
