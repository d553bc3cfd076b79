# CREATE DATABASE through the client's streams with psycopg2's copy_expert, against the server of the DSN in the
# first argument, with database files in the folder of the second: a database sent to the client and sent in again
# under another name, where its rows are read; input that is no database file, a file cut short and no input at all
# refused with their states while the session goes on. One line per observation for the test to compare.
import io
import os
import re
import sys

import psycopg2

dsn, folder = sys.argv[1], sys.argv[2]


def name(file):
    return '"' + os.path.join(folder, file) + '"'


connection = psycopg2.connect(dsn)
connection.autocommit = True
cursor = connection.cursor()
cursor.execute("CREATE DATABASE " + name("source.norda"))
cursor.execute("ATTACH DATABASE " + name("source.norda") + " AS s")
cursor.execute("CREATE TABLE s.public.t (a integer, b text)")
cursor.execute("INSERT INTO s.public.t SELECT i, 'row ' || i FROM generate_series(1, 5000) AS g(i)")
cursor.execute("SELECT count(*), sum(a), min(b), max(b) FROM s.public.t")
print("source", cursor.fetchone())
cursor.execute("DETACH DATABASE s")

sent = io.BytesIO()
cursor.copy_expert("CREATE DATABASE STDOUT FROM " + name("source.norda"), sent)
print("sent", len(sent.getvalue()) > 0)
cursor.copy_expert("CREATE DATABASE " + name("copy.norda") + " FROM STDIN", io.BytesIO(sent.getvalue()))
cursor.execute("ATTACH DATABASE " + name("copy.norda") + " AS c")
cursor.execute("SELECT count(*), sum(a), min(b), max(b) FROM c.public.t")
print("copy", cursor.fetchone())
cursor.execute("DETACH DATABASE c")

data = sent.getvalue()
for label, payload in [("no database", b"no database file " * 4000), ("cut short", data[: len(data) // 2]), ("no input", b"")]:
    try:
        cursor.copy_expert("CREATE DATABASE " + name("bad.norda") + " FROM STDIN", io.BytesIO(payload))
        print(label, "accepted")
    except psycopg2.Error as error:
        message = error.pgerror.splitlines()[0].replace(folder, "<folder>")
        # The sizes of a cut file follow from the file's layout, which is not the point here.
        if label == "cut short":
            message = re.sub(r"\d+", "N", message)
        print(label, error.pgcode, message)
    cursor.execute("SELECT 1")
    print(label, "then", cursor.fetchone())
    print(label, "left a file", os.path.exists(os.path.join(folder, "bad.norda")))
