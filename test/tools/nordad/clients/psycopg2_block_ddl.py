# psycopg2 in its default mode, where every statement runs in a transaction block that commit() or
# rollback() ends: tables, an index and a view made in the block, what a second session sees before
# and after the commit, and a rolled-back block that leaves nothing. With "read" as second argument
# it only reads what a committed run left. Prints one line per observation for the test to compare.
import sys

import psycopg2


def state_of(connection, statement):
    cursor = connection.cursor()
    try:
        cursor.execute(statement)
        return "rows %s" % (cursor.fetchall(),)
    except psycopg2.Error as error:
        if not connection.autocommit:
            connection.rollback()
        return "error %s" % error.pgcode


def read(connection):
    print("made", state_of(connection, "SELECT id, label FROM made ORDER BY id"))
    print("later", state_of(connection, "SELECT id, label, extra FROM later ORDER BY id"))
    print("view", state_of(connection, "SELECT label FROM later_labels ORDER BY label"))
    print("gone", state_of(connection, "SELECT * FROM gone"))
    print("dropped", state_of(connection, "SELECT * FROM scratch"))


if len(sys.argv) > 2 and sys.argv[2] == "read":
    reader = psycopg2.connect(sys.argv[1])
    reader.autocommit = True
    read(reader)
    sys.exit(0)

connection = psycopg2.connect(sys.argv[1])
other = psycopg2.connect(sys.argv[1])
other.autocommit = True
cursor = connection.cursor()
cursor.execute("CREATE TABLE made (id integer PRIMARY KEY, label text)")
cursor.executemany("INSERT INTO made VALUES (%s, %s)", [(1, "one"), (2, "two"), (3, "three")])
cursor.execute("SELECT count(*) FROM made")
print("own count", cursor.fetchone())
print("other before commit", state_of(other, "SELECT * FROM made"))
connection.commit()
print("other after commit", state_of(other, "SELECT id, label FROM made ORDER BY id"))

# A second block: a table, changed and dropped again, beside an index, a column and a view.
cursor.execute("CREATE TABLE scratch (a integer)")
cursor.execute("CREATE TABLE later (id integer, label text)")
cursor.execute("CREATE INDEX later_id ON later (id)")
cursor.execute("ALTER TABLE later ADD COLUMN extra integer")
cursor.execute("DROP TABLE scratch")
cursor.execute("INSERT INTO later VALUES (7, 'seven', 70), (8, 'eight', NULL)")
cursor.execute("CREATE VIEW later_labels AS SELECT label FROM later WHERE extra IS NOT NULL")
cursor.execute("SELECT label FROM later_labels")
print("own view", cursor.fetchall())
print("other sees later", state_of(other, "SELECT * FROM later"))
connection.commit()
print("other after second commit", state_of(other, "SELECT id, label, extra FROM later ORDER BY id"))

# A rolled-back block leaves neither the table nor its rows, in either session.
cursor.execute("CREATE TABLE gone (a integer)")
cursor.execute("INSERT INTO gone VALUES (1)")
cursor.execute("CREATE VIEW gone_view AS SELECT a FROM gone")
connection.rollback()
print("own after rollback", state_of(connection, "SELECT * FROM gone"))
print("other after rollback", state_of(other, "SELECT * FROM gone_view"))

# The name is free again.
cursor.execute("CREATE TABLE gone (b text)")
connection.rollback()
print("own after second rollback", state_of(connection, "SELECT * FROM gone"))
connection.close()
other.close()
