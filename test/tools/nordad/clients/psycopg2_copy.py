# COPY through psycopg2's copy_expert against the server of the DSN in the first argument, into and out
# of the table items (id integer NOT NULL, qty bigint, name text, flag boolean, code varchar(4)): loads
# in CSV and text, a refused load, the table written back in CSV, text and binary, and the binary copy
# loaded into a new table; one line per observation for the test to compare.
import io
import sys

import psycopg2

connection = psycopg2.connect(sys.argv[1])
cursor = connection.cursor()
cursor.copy_expert("COPY items FROM STDIN WITH (FORMAT csv)", io.StringIO('1,10,bolt,true,AB\n2,,"nut, hex",false,\n'))
print("loaded csv", cursor.rowcount)
cursor.copy_expert("COPY items (id, name) FROM STDIN", io.StringIO("3\tline\\nbreak\n4\t\\N\n"))
print("loaded text", cursor.rowcount)
connection.commit()
try:
    cursor.copy_expert("COPY items FROM STDIN WITH (FORMAT csv)", io.StringIO("5,1,a,t,x\nsix,1,a,t,x\n"))
except psycopg2.Error as error:
    print("error", error.pgcode)
connection.rollback()
for options in ["(FORMAT csv)", "(FORMAT text)", "(FORMAT csv, HEADER, DELIMITER ';')"]:
    out = io.StringIO()
    cursor.copy_expert("COPY (SELECT * FROM items ORDER BY id) TO STDOUT WITH " + options, out)
    print("copied out", options, repr(out.getvalue()))
binary = io.BytesIO()
cursor.copy_expert("COPY (SELECT * FROM items ORDER BY id) TO STDOUT WITH (FORMAT binary)", binary)
print("binary bytes", len(binary.getvalue()), binary.getvalue()[:11])
# A catalog change runs outside a transaction block.
connection.commit()
connection.autocommit = True
cursor.execute("CREATE TABLE again (id integer NOT NULL, qty bigint, name text, flag boolean, code varchar(4))")
connection.autocommit = False
binary.seek(0)
cursor.copy_expert("COPY again FROM STDIN WITH (FORMAT binary)", binary)
print("loaded binary", cursor.rowcount)
cursor.execute("SELECT id, qty, name, flag, code FROM again ORDER BY id")
for row in cursor.fetchall():
    print("row", row)
connection.commit()
