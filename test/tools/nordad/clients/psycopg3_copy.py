# psycopg 3 against the server: COPY TO STDOUT read row by row with copy.rows(), in text and in
# binary format, and read in blocks with its messages counted. Prints one line per observation for
# the test to compare.
import sys

import psycopg

with psycopg.connect(sys.argv[1], autocommit=True) as connection:
    cursor = connection.cursor()
    cursor.execute("CREATE TABLE copied (a int, b text)")
    cursor.execute("INSERT INTO copied VALUES (1, 'x'), (2, 'line\nbreak'), (3, NULL)")
    with cursor.copy("COPY (SELECT a, b FROM copied ORDER BY a) TO STDOUT") as copy:
        print("text", list(copy.rows()))
    with cursor.copy("COPY (SELECT a, b FROM copied ORDER BY a) TO STDOUT (FORMAT binary)") as copy:
        copy.set_types(["int4", "text"])
        print("binary", list(copy.rows()))
    with cursor.copy("COPY (SELECT a, b FROM copied ORDER BY a) TO STDOUT (FORMAT csv, HEADER)") as copy:
        print("csv blocks", [bytes(block) for block in copy])
