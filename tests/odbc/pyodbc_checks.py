"""What a Python program does with the driver through Debian's pyodbc, left at its default settings (no
setencoding or setdecoding): connect with a connection string, run statements with ? parameters, fetch,
describe, browse the catalog, and get a Python exception with the engine's reason for a bad statement.

test_dm_tools.py runs this module under /usr/bin/python3 (where Debian's pyodbc is) with the environment
of its temporary ODBC configuration; ZARN_TEST_CONNECTION holds the connection string. The fixture home
holds T1 (no key) and AUTHORS and BOOKS (key ID).
"""

import os
import unittest

import pyodbc

PREFIX = "[Pelmor][ZARNsql driver]"
PARAGRAPH = 10000  # characters of one paragraph of the long value; the kernel keeps at most 32,000 bytes in one
MEGABYTE = 1 << 20


def connect():
    return pyodbc.connect(os.environ["ZARN_TEST_CONNECTION"])


def long_text():
    """About a megabyte of text in paragraphs, quotes and backslashes in each."""
    words = "".join("word %d it's a \\ back'slash; " % i for i in range(PARAGRAPH // 20))[:PARAGRAPH - 2]
    text = ""
    while len(text) < MEGABYTE:
        text += words + "\n\n"
    return text[:MEGABYTE].rstrip("\n")


class Connected(unittest.TestCase):
    """A test class with a connection of its own, made before its tests and closed after them."""

    @classmethod
    def setUpClass(cls):
        cls.db = connect()

    @classmethod
    def tearDownClass(cls):
        cls.db.close()


class DefaultSettings(Connected):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.cursor = cls.db.cursor()
        cls.cursor.execute("CREATE TABLE PYROWS (ID INTEGER NOT NULL, NAME VARCHAR(60), NOTES LONG VARCHAR)")

    def test_parameters_fetching_and_description(self):
        c = self.cursor
        big = long_text()
        rows = [(1, "O'Brien", None), (2, None, "short"), (3, "big", big), (4, "four", "x")]
        for row in rows:
            c.execute("INSERT INTO PYROWS (ID, NAME, NOTES) VALUES (?, ?, ?)", *row)
            self.assertEqual(c.rowcount, 1)

        c.execute("SELECT ID, NAME, NOTES FROM PYROWS WHERE ID <= ? ORDER BY ID", 4)
        self.assertEqual([(d[0], d[1], d[6]) for d in c.description],
                         [("ID", int, False), ("NAME", str, True), ("NOTES", str, True)])
        got = [tuple(r) for r in c.fetchall()]
        self.assertEqual(len(got), 4)
        self.assertEqual(len(got[2][2]), len(big))
        self.assertTrue(got[2][2] == big, "the long value came back changed")
        self.assertEqual(got, rows)

        c.execute("SELECT ID, NAME FROM PYROWS WHERE NAME = ?", "O'Brien")
        self.assertEqual([tuple(r) for r in c.fetchall()], [(1, "O'Brien")])

        c.execute("SELECT ID FROM PYROWS WHERE ID < 10 ORDER BY ID")
        self.assertEqual([r[0] for r in c.fetchmany(3)], [1, 2, 3])
        self.assertEqual([r[0] for r in c.fetchmany(3)], [4])
        self.assertEqual(c.fetchmany(3), [])

    def test_non_ascii_text_there_and_back(self):
        c = self.cursor
        name = "Grüße, Ångström € 'q'"
        c.execute("INSERT INTO PYROWS (ID, NAME, NOTES) VALUES (?, ?, ?)", 10, name, "é\n\nü")
        row = c.execute("SELECT NAME, NOTES FROM PYROWS WHERE NAME = ?", name).fetchone()
        self.assertEqual(tuple(row), (name, "é\n\nü"))

    def test_line_ends_and_blanks_read_back_byte_for_byte(self):
        c = self.cursor
        values = ["a\tb\nc\r\nd", "\n", "   ", " x ", "a\rb"]
        for i, v in enumerate(values):
            c.execute("INSERT INTO PYROWS (ID, NAME) VALUES (?, ?)", 100 + i, v)
        got = c.execute("SELECT NAME FROM PYROWS WHERE ID >= 100 ORDER BY ID").fetchall()
        self.assertEqual([r[0] for r in got], values)

    def test_catalog(self):
        c = self.cursor
        tables = {r.table_name: (r.table_type, r.table_schem) for r in c.tables()}
        self.assertEqual(tables.get("PYROWS"), ("TABLE", "admin"))
        self.assertIn("BOOKS", tables)
        self.assertEqual([r.table_name for r in c.tables(table="BOOKS")], ["BOOKS"])

        columns = [(r.column_name, r.data_type, r.type_name, r.nullable, r.ordinal_position)
                   for r in c.columns(table="PYROWS")]
        self.assertEqual(columns, [("ID", 4, "INTEGER", 0, 1), ("NAME", 12, "VARCHAR", 1, 2),
                                   ("NOTES", -1, "LONG VARCHAR", 1, 3)])

        self.assertEqual([(r.table_name, r.column_name, r.key_seq) for r in c.primaryKeys("BOOKS")],
                         [("BOOKS", "ID", 1)])
        self.assertEqual(c.primaryKeys("PYROWS").fetchall(), [])

    def test_a_bad_statement_raises_the_engines_reason(self):
        for sql, reason in [("SELECT ID FROM NOSUCH", 'Table "NOSUCH" does not exist.'),
                            ("SELECT NOPE FROM BOOKS", 'Could not find column "NOPE" in any specified table.')]:
            with self.assertRaises(pyodbc.Error) as caught:
                self.cursor.execute(sql)
            state, message = caught.exception.args
            self.assertEqual(state, "HY000")
            self.assertIn(PREFIX + reason, message)
        # The connection goes on working.
        self.assertEqual(self.cursor.execute("SELECT COUNT(*) FROM BOOKS").fetchval() > 0, True)

    def test_many_rows_at_once_with_parameter_arrays(self):
        # fast_executemany binds the rows as arrays of parameters, by row and behind a bind offset.
        c = self.db.cursor()
        c.execute("CREATE TABLE PYFAST (NAME VARCHAR(40), NOTE VARCHAR(40))")
        c.fast_executemany = True
        rows = [("n'%d" % i, "é%d" % i if i % 3 else None) for i in range(25)]
        c.executemany("INSERT INTO PYFAST (NAME, NOTE) VALUES (?, ?)", rows)
        got = [tuple(r) for r in c.execute("SELECT NAME, NOTE FROM PYFAST").fetchall()]
        self.assertEqual(sorted(got, key=str), sorted(rows, key=str))
        c.close()

    def test_values_are_stored_whole_or_refused(self):
        c = self.db.cursor()
        c.execute("CREATE TABLE PYVALUES (ID INTEGER, X NUMERIC, S VARCHAR(255))")
        # Negative numbers as parameters, one statement at a time and as arrays of parameters, and as
        # literals.
        c.execute("INSERT INTO PYVALUES (ID, X) VALUES (?, -1.5)", -5)
        c.fast_executemany = True
        # (as texts for INTEGER parameters: the arrays bind Python's integers as 64-bit ones)
        c.setinputsizes([(pyodbc.SQL_INTEGER, 0, 0)])
        c.executemany("INSERT INTO PYVALUES (ID) VALUES (?)", [("-6",), ("7",)])
        c.setinputsizes(None)
        c.fast_executemany = False
        c.executemany("INSERT INTO PYVALUES (ID) VALUES (?)", [(-8,), (9,)])
        c.execute("UPDATE PYVALUES SET ID = ? WHERE ID = ?", -7, 7)
        self.assertEqual(c.rowcount, 1)
        c.execute("UPDATE PYVALUES SET X = -0.25 WHERE ID = -8")
        got = sorted(tuple(r) for r in c.execute("SELECT ID, X FROM PYVALUES").fetchall())
        self.assertEqual([(i, None if x is None else float(x)) for i, x in got],
                         [(-8, -0.25), (-7, None), (-6, None), (-5, -1.5), (9, None)])

        # 255 characters of two bytes each are stored and read back whole; one more is refused.
        umlauts = "\u00fc" * 255
        c.execute("INSERT INTO PYVALUES (ID, S) VALUES (?, ?)", 1, umlauts)
        self.assertEqual(c.execute("SELECT S FROM PYVALUES WHERE ID = 1").fetchval(), umlauts)
        for value in ("x" * 256, "x" * 257, "x" * MEGABYTE, umlauts + "\u00fc"):
            with self.assertRaises(pyodbc.Error) as caught:
                c.execute("INSERT INTO PYVALUES (ID, S) VALUES (?, ?)", 2, value)
            state, message = caught.exception.args
            self.assertEqual(state, "22001")
            self.assertIn('String data, right-truncated: Value too long for column "S": %d characters, '
                          "at most 255 allowed." % len(value), message)
            # Arrays of parameters are sized by the column's description: pyodbc refuses the value itself.
            c.fast_executemany = True
            with self.assertRaises(pyodbc.Error):
                c.executemany("INSERT INTO PYVALUES (ID, S) VALUES (?, ?)", [(2, value)])
            c.fast_executemany = False
        self.assertEqual(c.execute("SELECT COUNT(*) FROM PYVALUES WHERE ID = 2").fetchval(), 0)

        # A comparison with NULL (a None parameter, or '') finds nothing and fails nothing.
        for sql, params in (("SELECT ID FROM PYVALUES WHERE S = ?", (None,)),
                            ("SELECT ID FROM PYVALUES WHERE S <> ?", (None,)),
                            ("SELECT ID FROM PYVALUES WHERE ID > ?", (None,)),
                            ("SELECT ID FROM PYVALUES WHERE S = ''", ())):
            self.assertEqual(c.execute(sql, *params).fetchall(), [], sql)
        self.assertEqual(c.execute("SELECT COUNT(*) FROM PYVALUES WHERE S IS NULL").fetchval(), 5)
        # A comment at the end of the text, with a question mark in it.
        self.assertEqual(c.execute("SELECT ID FROM PYVALUES WHERE ID = ? -- the one?", -5).fetchval(), -5)
        # The smallest INTEGER as a parameter: stored, found and read back.
        c.execute("INSERT INTO PYVALUES (ID) VALUES (?)", -2147483648)
        got = [tuple(r) for r in c.execute("SELECT ID FROM PYVALUES WHERE ID <= ?", -2147483648).fetchall()]
        self.assertEqual(got, [(-2147483648,)])
        c.close()


class OdbcRules(Connected):
    """What pyodbc relies on of an ODBC 3.51 driver: catalog columns by their ODBC names and sizes, Python
    ints in parameter arrays, and a failing row of an array raising."""

    def test_fast_executemany_of_ints_into_an_integer_column(self):
        c = self.db.cursor()
        c.execute("CREATE TABLE PYINTS (ID INTEGER NOT NULL, N INTEGER)")
        c.fast_executemany = True
        # Left at its defaults: pyodbc asks the driver what each marker is (SQLDescribeParam), learns that the
        # columns are INTEGER, and sends the ints as 64-bit numbers.
        rows = [(i, i * 7 % 100003) for i in range(10000)]
        c.executemany("INSERT INTO PYINTS (ID, N) VALUES (?, ?)", rows)
        self.assertEqual(c.execute("SELECT COUNT(*) FROM PYINTS").fetchval(), 10000)
        got = c.execute("SELECT ID, N FROM PYINTS WHERE ID < 20 ORDER BY ID").fetchall()
        self.assertEqual([tuple(r) for r in got], rows[:20])
        # A value beyond 32 bits is refused for its row: the rows before it stay stored, the rest is not run.
        with self.assertRaises(pyodbc.Error) as caught:
            c.executemany("INSERT INTO PYINTS (ID, N) VALUES (?, ?)", [(20001, 1), (20002, 2 ** 31), (20003, 3)])
        self.assertEqual(caught.exception.args[0], "22003")
        got = c.execute("SELECT ID FROM PYINTS WHERE ID > 20000 ORDER BY ID").fetchall()
        self.assertEqual([r[0] for r in got], [20001])
        # None goes as NULL, in a set among numbers and in a set of its own.
        c.executemany("INSERT INTO PYINTS (ID, N) VALUES (?, ?)", [(30001, None), (30002, -5)])
        c.executemany("INSERT INTO PYINTS (ID, N) VALUES (?, ?)", [(30003, None)])
        got = c.execute("SELECT ID, N FROM PYINTS WHERE ID > 30000 ORDER BY ID").fetchall()
        self.assertEqual([tuple(r) for r in got], [(30001, None), (30002, -5), (30003, None)])
        c.close()

    def test_a_failing_row_of_fast_executemany_raises(self):
        c = self.db.cursor()
        c.execute("CREATE TABLE PYKEYS (K VARCHAR(8) NOT NULL PRIMARY KEY)")
        c.fast_executemany = True
        with self.assertRaises(pyodbc.Error):
            c.executemany("INSERT INTO PYKEYS (K) VALUES (?)", [("a",), ("b",), ("a",), ("c",)])
        self.assertEqual([r[0] for r in c.execute("SELECT K FROM PYKEYS ORDER BY K").fetchall()], ["a", "b"])
        c.close()

    def test_catalog_columns_by_name_and_their_sizes(self):
        c = self.db.cursor()
        c.execute("CREATE TABLE PYTYPES (I INTEGER NOT NULL, V VARCHAR(40), L LONG VARCHAR, N NUMERIC, D DATE, "
                  "T TIME, B LONG VARBINARY)")
        types = c.getTypeInfo(pyodbc.SQL_TYPE_DATE).fetchall()
        self.assertEqual([(t.type_name, t.sql_data_type, t.sql_datetime_sub) for t in types], [("DATE", 9, 1)])
        columns = c.columns(table="PYTYPES").fetchall()
        # The datetime types as the type information gives them: SQL_DATETIME with their subcode; a DATE
        # has no decimal digits at all.
        self.assertEqual([(col.data_type, col.sql_data_type, col.sql_datetime_sub) for col in columns],
                         [(4, 4, None), (12, 12, None), (-1, -1, None), (6, 6, None), (91, 9, 1), (92, 9, 2),
                          (-4, -4, None)])
        self.assertEqual([col.decimal_digits for col in columns], [0, None, None, None, None, 0, None])
        catalog = [(col.column_name, col.column_size, col.decimal_digits or 0) for col in columns]
        c.execute("SELECT I, V, L, N, D, T, B FROM PYTYPES")
        described = [(d[0], d[3], d[5]) for d in c.description]
        self.assertEqual(catalog, described)
        c.close()


class DescriptionsAndRefusals(Connected):
    """What applications learn of columns, keys and markers, and how the integrity rules refuse."""

    def test_row_identifiers_carry_a_numeric_scope(self):
        c = self.db.cursor()
        rows = c.rowIdColumns("BOOKS").fetchall()
        self.assertEqual([(r.scope, r.column_name, r.data_type, r.type_name, r.pseudo_column) for r in rows],
                         [(pyodbc.SQL_SCOPE_SESSION, "ID", 4, "INTEGER", pyodbc.SQL_PC_NOT_PSEUDO),
                          (pyodbc.SQL_SCOPE_SESSION, "R", 4, "INTEGER", pyodbc.SQL_PC_PSEUDO)])
        c.close()

    def test_varchar_columns_are_as_wide_as_declared(self):
        c = self.db.cursor()
        c.execute("CREATE TABLE PYWIDTHS (ID INTEGER NOT NULL, NAME VARCHAR(60), CITY VARCHAR(40), OTHER VARCHAR)")
        c.execute("SELECT ID, NAME, CITY AS C, OTHER FROM PYWIDTHS")
        self.assertEqual([(d[0], d[3]) for d in c.description],
                         [("ID", 10), ("NAME", 60), ("C", 40), ("OTHER", 255)])
        c.execute("SELECT MAX(CITY) FROM PYWIDTHS")
        self.assertEqual([d[3] for d in c.description], [40])
        c.execute("SELECT * FROM PYWIDTHS")
        self.assertEqual([d[3] for d in c.description], [10, 60, 40, 255])
        self.assertEqual([(r.column_name, r.column_size, r.buffer_length, r.char_octet_length)
                          for r in c.columns(table="PYWIDTHS")],
                         [("ID", 10, 4, None), ("NAME", 60, 60, 60), ("CITY", 40, 40, 40), ("OTHER", 255, 255, 255)])
        c.close()

    def test_integrity_rules_refuse_with_integrity_error(self):
        c = self.db.cursor()
        c.execute("CREATE TABLE PYPARENT (ID VARCHAR(8) NOT NULL PRIMARY KEY, NAME VARCHAR(20) NOT NULL)")
        c.execute("CREATE TABLE PYCHILD (ID INTEGER NOT NULL, P VARCHAR(8) REFERENCES PYPARENT (ID))")
        c.execute("INSERT INTO PYPARENT (ID, NAME) VALUES ('1', 'one')")
        c.execute("INSERT INTO PYCHILD (ID, P) VALUES (1, '1')")
        for sql in ("INSERT INTO PYPARENT (ID, NAME) VALUES ('1', 'again')",  # the key exists
                    "INSERT INTO PYCHILD (ID, P) VALUES (2, '99')",  # no such parent
                    "DELETE FROM PYPARENT WHERE ID = '1'",  # still referred to
                    "INSERT INTO PYPARENT (ID) VALUES ('2')"):  # a mandatory field left empty
            with self.assertRaises(pyodbc.IntegrityError, msg=sql) as caught:
                c.execute(sql)
            state, message = caught.exception.args
            self.assertEqual(state, "23000", sql)
            self.assertIn(PREFIX + "Integrity constraint violation: ", message)
        self.assertEqual([tuple(r) for r in c.execute("SELECT ID, NAME FROM PYPARENT").fetchall()], [("1", "one")])
        self.assertEqual([tuple(r) for r in c.execute("SELECT ID, P FROM PYCHILD").fetchall()], [(1, "1")])
        c.close()

    def test_markers_are_described_by_their_columns(self):
        c = self.db.cursor()
        c.execute("CREATE TABLE PYMARKS (ID INTEGER NOT NULL, NAME VARCHAR(30), NOTE LONG VARCHAR)")
        c.execute("INSERT INTO PYMARKS (ID, NAME, NOTE) VALUES (?, ?, ?)", 1, "one", "x" * 5000)
        # Ints compare with the INTEGER column and go into it, without setinputsizes.
        c.fast_executemany = True
        c.executemany("UPDATE PYMARKS SET NAME = ?, NOTE = ? WHERE ID = ?", [("uno", "y" * 3000, 1)])
        c.fast_executemany = False
        self.assertEqual(tuple(c.execute("SELECT NAME, NOTE FROM PYMARKS WHERE ID = ?", 1).fetchone()),
                         ("uno", "y" * 3000))
        c.close()

    def test_fast_executemany_loads_csv_rows_with_long_notes(self):
        import csv
        import io
        c = self.db.cursor()
        c.execute("CREATE TABLE PYCSV (ID INTEGER NOT NULL, NAME VARCHAR(40), NOTE LONG VARCHAR)")
        source = io.StringIO()
        writer = csv.writer(source)
        # (the first note longer than 255 characters comes at the seventh row, the longest in the first 200)
        for i in range(300):
            writer.writerow([i, "name %d" % i, ("note %d, é; " % i) * (i * 37 % 200 + 1)])
        rows = list(csv.reader(io.StringIO(source.getvalue())))
        self.assertGreater(max(len(r[2]) for r in rows), 2000)
        c.fast_executemany = True
        c.executemany("INSERT INTO PYCSV (ID, NAME, NOTE) VALUES (?, ?, ?)", rows)
        got = c.execute("SELECT ID, NAME, NOTE FROM PYCSV").fetchall()
        self.assertEqual(sorted((str(r[0]), r[1], r[2]) for r in got), sorted(tuple(r) for r in rows))
        c.close()


class FailedStatements(unittest.TestCase):
    """A statement refused part way (a foreign key, after it changed a first row) changes nothing."""

    def test_a_refused_statement_leaves_every_row_as_it_was(self):
        db = connect()
        c = db.cursor()
        for sql in ("CREATE TABLE PYPAR (ID VARCHAR(8) NOT NULL PRIMARY KEY, N INTEGER)",
                    "CREATE TABLE PYCHI (ID INTEGER NOT NULL, P VARCHAR(8) REFERENCES PYPAR (ID))",
                    "CREATE TABLE PYSRC (ID INTEGER, P VARCHAR(8))"):
            c.execute(sql)
        for table, rows in (("PYPAR", [("1", 10), ("2", 20)]), ("PYCHI", [(1, "2")]),
                            ("PYSRC", [(5, "1"), (6, "99")])):
            for row in rows:
                c.execute("INSERT INTO %s VALUES (?, ?)" % table, *row)

        def tables():
            return [sorted(tuple(r) for r in c.execute("SELECT * FROM %s" % t).fetchall()) for t in ("PYPAR", "PYCHI")]

        before = tables()
        for sql in ("DELETE FROM PYPAR", "UPDATE PYPAR SET ID = 7", "UPDATE PYPAR SET N = 5, ID = 8",
                    "INSERT INTO PYCHI (ID, P) SELECT ID, P FROM PYSRC"):
            with self.assertRaises(pyodbc.Error, msg=sql):
                c.execute(sql)
            self.assertEqual(tables(), before, sql)
        db.close()


class ExactParameters(Connected):
    """A bound value compared with =, <>, <, >, <=, >= or BETWEEN matches only itself: its "%" and "_" are
    characters. LIKE ? keeps the pattern rules, and a "%" typed into the statement keeps cutting = short."""

    VALUES = {1: "%", 2: "_", 3: "a%b", 4: "axb", 5: "a", 6: "ab", 7: "x", 8: "a_b", 9: "abc", 10: "a%"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.cursor = cls.db.cursor()
        cls.cursor.execute("CREATE TABLE PYEXACT (ID INTEGER NOT NULL, V VARCHAR(8))")
        for row in cls.VALUES.items():
            cls.cursor.execute("INSERT INTO PYEXACT (ID, V) VALUES (?, ?)", *row)

    def ids(self, where, *params):
        rows = self.cursor.execute("SELECT ID FROM PYEXACT WHERE " + where, *params).fetchall()
        return sorted(r[0] for r in rows)

    def test_bound_values_compare_exactly(self):
        every = sorted(self.VALUES)
        cases = [
            ("V = ?", ("%",), [1]),
            ("V = ?", ("_",), [2]),
            ("V = ?", ("a%b",), [3]),
            ("V = ?", ("a%",), [10]),
            ("V = ?", ("a_b",), [8]),
            ("? = V", ("%",), [1]),
            ("V <> ?", ("%",), [i for i in every if i != 1]),
            ("V <> ?", ("a%",), [i for i in every if i != 10]),
            # In the kernel's order "%" comes before the letters and "_" after them.
            ("V < ?", ("a%",), [1, 5]),
            ("V <= ?", ("a%",), [1, 5, 10]),
            ("V > ?", ("a_b",), [2, 7]),
            ("V >= ?", ("x",), [2, 7]),
            ("V BETWEEN ? AND ?", ("a%", "a%b"), [3, 10]),
            ("V NOT BETWEEN ? AND ?", ("%", "x"), [2]),
            ("V = ? OR V = ?", ("%", "_"), [1, 2]),
            ("NOT V = ?", ("%",), [i for i in every if i != 1]),
        ]
        for where, params, expected in cases:
            self.assertEqual(self.ids(where, *params), sorted(expected), "%s %r" % (where, params))

    def test_like_keeps_its_pattern_and_typed_text_its_rule(self):
        cases = [
            ("V LIKE ?", ("a%",), [3, 4, 5, 6, 8, 9, 10]),
            ("V LIKE ?", ("a_b",), [3, 4, 8]),
            ("V LIKE ?", ("%",), sorted(self.VALUES)),
            ("V LIKE ?", ("a\\%b",), [3]),
            ("V NOT LIKE ?", ("a%",), [1, 2, 7]),
            # Typed into the statement, "%" still cuts = short; #'...' is the exact form.
            ("V = 'a%'", (), [3, 4, 5, 6, 8, 9, 10]),
            ("V = #'a%'", (), [10]),
            ("V = #'it''s'", (), []),
        ]
        for where, params, expected in cases:
            self.assertEqual(self.ids(where, *params), expected, "%s %r" % (where, params))


class MinusSign(unittest.TestCase):
    """A minus sign stands only before a number: before a text, typed or bound, it is refused."""

    def test_minus_before_a_text_is_refused(self):
        db = connect()
        c = db.cursor()
        c.execute("CREATE TABLE PYNEG (N INTEGER, V VARCHAR(8))")
        for row in ((5, "a"), (-5, "b")):
            c.execute("INSERT INTO PYNEG (N, V) VALUES (?, ?)", *row)
        refused = [
            ("SELECT N FROM PYNEG WHERE N = -'5'", ()),
            ("SELECT N FROM PYNEG WHERE N = -?", ("5",)),
            ("SELECT V FROM PYNEG WHERE V = -'a'", ()),
            ("SELECT V FROM PYNEG WHERE V = -?", ("a",)),
            ("SELECT N FROM PYNEG WHERE N BETWEEN -'9' AND 9", ()),
            ("SELECT N FROM PYNEG WHERE -? < N", ("9",)),
            ("INSERT INTO PYNEG (N, V) VALUES (-'5', 'c')", ()),
            ("INSERT INTO PYNEG (N, V) VALUES (-?, 'c')", ("5",)),
            ("UPDATE PYNEG SET N = -'7' WHERE V = 'a'", ()),
            ("UPDATE PYNEG SET N = 1 WHERE N = -?", ("5",)),
        ]
        for sql, params in refused:
            with self.assertRaises(pyodbc.Error, msg=sql) as caught:
                c.execute(sql, *params)
            self.assertEqual(caught.exception.args[0], "HY000", sql)
        self.assertIn("minus sign", str(caught.exception))
        self.assertEqual(sorted(tuple(r) for r in c.execute("SELECT N, V FROM PYNEG").fetchall()),
                         [(-5, "b"), (5, "a")])
        # Before a number it makes a negative number, typed or bound.
        self.assertEqual(c.execute("SELECT V FROM PYNEG WHERE N = -5").fetchval(), "b")
        self.assertEqual(c.execute("SELECT V FROM PYNEG WHERE N = -?", 5).fetchval(), "b")
        self.assertEqual(c.execute("SELECT V FROM PYNEG WHERE N = ?", -5).fetchval(), "b")
        db.close()


if __name__ == "__main__":
    unittest.main()
