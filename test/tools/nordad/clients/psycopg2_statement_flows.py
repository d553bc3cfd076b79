# Statements an application sends through psycopg2, against the server of the DSN in the first argument, printed
# one observation a line so that the answers of two servers can be compared: the fields of binary COPY TO of
# character(n) values, which keep their padding blanks; CSV COPY TO of values written in pieces (padded
# character(n) values, arrays), quoted only where the whole value needs it.
# Argument: the connection string.
import io
import struct
import sys

import psycopg2

connection = psycopg2.connect(sys.argv[1])
cursor = connection.cursor()


def binary_fields(data):
    """The rows of a binary COPY stream, each a list of its fields' bytes (None for NULL)."""
    position = 19
    rows = []
    while True:
        (count,) = struct.unpack(">h", data[position:position + 2])
        position += 2
        if count == -1:
            return rows
        row = []
        for _ in range(count):
            (length,) = struct.unpack(">i", data[position:position + 4])
            position += 4
            if length == -1:
                row.append(None)
            else:
                row.append(data[position:position + length].hex())
                position += length
        rows.append(row)


def copy_to(sql, out, shown):
    try:
        cursor.copy_expert(sql, out)
        print(sql, "->", shown(out.getvalue()))
    except psycopg2.Error as error:
        print(sql, "-> error", error.pgcode)
    connection.rollback()


def copy_text(sql):
    copy_to(sql, io.StringIO(), repr)


def copy_out(sql):
    copy_to(sql, io.BytesIO(), binary_fields)


# Catalog changes run outside a transaction block here: nordad refuses those of committed tables inside one (25001).
connection.autocommit = True
cursor.execute("CREATE TABLE padded (k integer, c4 char(4), c3 char(3), c1 char(1), v varchar(4), t text)")
cursor.execute("INSERT INTO padded VALUES (1, 'ab', '', 'x', 'ab ', 'ab  '), (2, 'abcd', 'é', NULL, '', ''), "
               "(3, NULL, 'éé', ' ', NULL, NULL), (4, 'a,b', 'a\"', ',', 'a,b', 'a,b')")
# Arrays are kept by temporary tables only.
cursor.execute("CREATE TEMPORARY TABLE listed (k integer, i integer[], t text[])")
cursor.execute("INSERT INTO listed VALUES (1, ARRAY[1, NULL, 3], ARRAY['a b', 'c,d', 'e\"f', NULL, '']), (2, '{}', '{}'), "
               "(3, ARRAY[4], ARRAY['x'])")
connection.autocommit = False
# Each value comes in two pieces, its text and then its blanks; the field's length counts both.
copy_out("COPY padded TO STDOUT (FORMAT binary)")
copy_out("COPY (SELECT c4, c3 || 'z', k FROM padded ORDER BY k DESC) TO STDOUT (FORMAT binary)")
copy_out("COPY (SELECT 'q'::char(6) AS a, ''::char(2) AS b) TO STDOUT (FORMAT binary)")
for options in ["(FORMAT csv)", "(FORMAT csv, DELIMITER ';')", "(FORMAT csv, QUOTE '|', NULL 'ab  ')"]:
    copy_text("COPY padded TO STDOUT " + options)
    copy_text("COPY (SELECT * FROM listed ORDER BY k) TO STDOUT " + options)
copy_text("COPY (SELECT c3 FROM padded ORDER BY k) TO STDOUT (FORMAT csv, NULL ' ')")
# What went out in binary comes back in.
out = io.BytesIO()
cursor.copy_expert("COPY padded TO STDOUT (FORMAT binary)", out)
out.seek(0)
cursor.copy_expert("COPY padded FROM STDIN (FORMAT binary)", out)
print("loaded binary", cursor.rowcount)
cursor.execute("SELECT k, c4, c3, c1, v, t, octet_length(c4), count(*) OVER (PARTITION BY k) FROM padded ORDER BY k")
for row in cursor.fetchall():
    print("row", row)
connection.commit()
