# pandas over SQLAlchemy and psycopg2 against the server: read_sql of a query, to_sql of a frame and
# read_sql of the stored table. Prints one line per observation for the test to compare.
import sys

import pandas
import psycopg2
from sqlalchemy import create_engine

engine = create_engine("postgresql+psycopg2://", creator=lambda: psycopg2.connect(sys.argv[1]))
print("query", pandas.read_sql("SELECT 1 AS a, 'x' AS b UNION ALL SELECT 2, 'y' ORDER BY a", engine).to_dict("list"))
# to_sql creates its table and fills it in one transaction block.
frame = pandas.DataFrame({"k": [1, 2, 3], "v": ["p", "q", None]})
frame.to_sql("frame", engine, index=False)
print("stored", pandas.read_sql("SELECT k, v FROM frame ORDER BY k", engine).to_dict("list"))
