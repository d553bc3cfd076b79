# A psycopg2 session against the server: connects with the DSN of the first argument, uses what the
# driver sends on connect and on first use (BEGIN before the first statement), and prints one line
# per observation for the test to compare.
import sys

import psycopg2

connection = psycopg2.connect(sys.argv[1])
print("server_version", connection.server_version)
print("encoding", connection.encoding)
cursor = connection.cursor()
cursor.execute("SHOW DateStyle")
print("datestyle", cursor.fetchone()[0])
cursor.execute("SET DateStyle = 'ISO, DMY'")
cursor.execute("SHOW DateStyle")
print("columns", [column.name for column in cursor.description])
print("datestyle", cursor.fetchone()[0])
print("status", connection.get_transaction_status())
connection.commit()
try:
    cursor.execute("SELECT 1 FROM t")
except psycopg2.Error as error:
    print("error", error.pgcode)
print("status", connection.get_transaction_status())
connection.rollback()
try:
    cursor.execute("SET no_such_setting = 1")
except psycopg2.Error as error:
    print("error", error.pgcode)
connection.rollback()
connection.autocommit = True
cursor.execute("RESET DateStyle")
cursor.execute("SHOW DateStyle")
print("datestyle", cursor.fetchone()[0])
print("status", connection.get_transaction_status())
connection.close()
