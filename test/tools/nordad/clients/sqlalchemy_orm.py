# SQLAlchemy over psycopg2 against the server: the dialect parses version() on connect, create_all
# makes a table, the ORM inserts and reads rows and the inspector lists the table. Prints one line
# per observation for the test to compare.
import sys

import psycopg2
from sqlalchemy import Column, Integer, String, create_engine, inspect, select
from sqlalchemy.orm import Session, declarative_base

Base = declarative_base()


class Item(Base):
    __tablename__ = "items"
    # Explicit keys: SERIAL columns need sequences, which the server does not make.
    id = Column(Integer, primary_key=True, autoincrement=False)
    name = Column(String(40))


engine = create_engine("postgresql+psycopg2://", creator=lambda: psycopg2.connect(sys.argv[1]))
with engine.connect():
    print("server_version_info", engine.dialect.server_version_info)
# create_all runs in the transaction block the driver opens, as it does by default.
Base.metadata.create_all(engine)
with Session(engine) as session:
    session.add_all([Item(id=2, name="b"), Item(id=1, name="a")])
    session.commit()
    print("rows", [(item.id, item.name) for item in session.execute(select(Item).order_by(Item.id)).scalars()])
print("tables", inspect(engine).get_table_names())
