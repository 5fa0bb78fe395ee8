-- The demo database: a small lending library. Authors write books, members borrow them.
-- Loaded once through the SQL engine, statement by statement, when tools/run creates the demo home.

CREATE TABLE AUTHORS (
  AUTHOR_ID VARCHAR(8) NOT NULL PRIMARY KEY,
  NAME VARCHAR(60) NOT NULL,
  BORN INTEGER,
  COUNTRY VARCHAR(40)
);

CREATE TABLE MEMBERS (
  MEMBER_ID VARCHAR(8) NOT NULL PRIMARY KEY,
  NAME VARCHAR(60) NOT NULL,
  CITY VARCHAR(40),
  JOINED DATE
);

CREATE TABLE BOOKS (
  BOOK_ID VARCHAR(8) NOT NULL PRIMARY KEY,
  TITLE VARCHAR(80) NOT NULL,
  AUTHOR_ID VARCHAR(8) REFERENCES AUTHORS (AUTHOR_ID),
  PUBLISHED INTEGER,
  GENRE VARCHAR(20),
  PRICE NUMERIC(6,2),
  SUMMARY LONG VARCHAR
);

CREATE TABLE LOANS (
  LOAN_ID VARCHAR(8) NOT NULL PRIMARY KEY,
  BOOK_ID VARCHAR(8) REFERENCES BOOKS (BOOK_ID),
  MEMBER_ID VARCHAR(8) REFERENCES MEMBERS (MEMBER_ID),
  LOANED DATE,
  RETURNED DATE
);

-- Authors
INSERT INTO AUTHORS (AUTHOR_ID, NAME, BORN, COUNTRY) VALUES ('A01', 'Maren Holt', 1951, 'Norway');
INSERT INTO AUTHORS (AUTHOR_ID, NAME, BORN, COUNTRY) VALUES ('A02', 'Tobias Wrenfield', 1968, 'England');
INSERT INTO AUTHORS (AUTHOR_ID, NAME, BORN, COUNTRY) VALUES ('A03', 'Ilse Vandermeer', 1974, 'Netherlands');
INSERT INTO AUTHORS (AUTHOR_ID, NAME, BORN, COUNTRY) VALUES ('A04', 'Casimir Dobrev', 1943, 'Bulgaria');
INSERT INTO AUTHORS (AUTHOR_ID, NAME, BORN, COUNTRY) VALUES ('A05', 'Amaya Ortuzar', 1982, 'Spain');
INSERT INTO AUTHORS (AUTHOR_ID, NAME, BORN, COUNTRY) VALUES ('A06', 'Jonah Pickering', 1959, 'Canada');
INSERT INTO AUTHORS (AUTHOR_ID, NAME, BORN, COUNTRY) VALUES ('A07', 'Lucia Benedetti', 1966, 'Italy');
INSERT INTO AUTHORS (AUTHOR_ID, NAME, BORN, COUNTRY) VALUES ('A08', 'Oskar Lindqvist', 1937, 'Sweden');
INSERT INTO AUTHORS (AUTHOR_ID, NAME, BORN, COUNTRY) VALUES ('A09', 'Nadia Farouk', 1979, 'Egypt');
INSERT INTO AUTHORS (AUTHOR_ID, NAME, BORN, COUNTRY) VALUES ('A10', 'Henrik Sorensen', 1955, 'Denmark');
INSERT INTO AUTHORS (AUTHOR_ID, NAME, BORN, COUNTRY) VALUES ('A11', 'Beatriz Almeida', 1971, 'Portugal');
INSERT INTO AUTHORS (AUTHOR_ID, NAME, BORN, COUNTRY) VALUES ('A12', 'Declan Murray', 1948, 'Ireland');
INSERT INTO AUTHORS (AUTHOR_ID, NAME, BORN, COUNTRY) VALUES ('A13', 'Yuki Tanabe', 1985, 'Japan');
INSERT INTO AUTHORS (AUTHOR_ID, NAME, BORN, COUNTRY) VALUES ('A14', 'Priya Raman', 1977, 'India');
INSERT INTO AUTHORS (AUTHOR_ID, NAME, BORN, COUNTRY) VALUES ('A15', 'Emile Garnier', 1962, 'France');
INSERT INTO AUTHORS (AUTHOR_ID, NAME, BORN, COUNTRY) VALUES ('A16', 'Katarina Novak', 1970, 'Slovenia');
INSERT INTO AUTHORS (AUTHOR_ID, NAME, BORN, COUNTRY) VALUES ('A17', 'Samuel Okafor', 1981, 'Nigeria');
INSERT INTO AUTHORS (AUTHOR_ID, NAME, BORN, COUNTRY) VALUES ('A18', 'Greta Baumann', 1953, 'Austria');
INSERT INTO AUTHORS (AUTHOR_ID, NAME, BORN, COUNTRY) VALUES ('A19', 'Mateo Ruiz', 1988, 'Mexico');
INSERT INTO AUTHORS (AUTHOR_ID, NAME, BORN, COUNTRY) VALUES ('A20', 'Agnes Kowalczyk', 1946, 'Poland');
INSERT INTO AUTHORS (AUTHOR_ID, NAME, BORN, COUNTRY) VALUES ('A21', 'Theo Marchetti', 1975, 'Switzerland');
INSERT INTO AUTHORS (AUTHOR_ID, NAME, BORN, COUNTRY) VALUES ('A22', 'Freya Campbell', 1990, 'Scotland');
INSERT INTO AUTHORS (AUTHOR_ID, NAME, BORN, COUNTRY) VALUES ('A23', 'Lars Eikeland', 1964, 'Norway');
INSERT INTO AUTHORS (AUTHOR_ID, NAME, BORN, COUNTRY) VALUES ('A24', 'Rosa Delgado', 1958, 'Chile');

-- Members
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M001', 'Ivan Engel', 'Lyon', DATE('2019-06-12'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M002', 'Paula Hansen', 'Porto', DATE('2020-11-23'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M003', 'Bjorn Lund', 'Graz', DATE('2021-04-06'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M004', 'Julia Dahl', 'Turku', DATE('2022-09-17'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M005', 'Rafael Gallo', 'Ghent', DATE('2023-02-28'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M006', 'Clara Keller', 'Aarhus', DATE('2018-07-11'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M007', 'Karl Costa', 'Bologna', DATE('2019-12-22'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M008', 'Sofia Fischer', 'Bergen', DATE('2020-05-05'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M009', 'David Jansen', 'Lyon', DATE('2021-10-16'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M010', 'Lena Berg', 'Porto', DATE('2022-03-27'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M011', 'Tomas Engel', 'Graz', DATE('2023-08-10'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M012', 'Eva Hansen', 'Turku', DATE('2018-01-21'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M013', 'Marco Lund', 'Ghent', DATE('2019-06-04'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M014', 'Ursula Dahl', 'Aarhus', DATE('2020-11-15'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M015', 'Frank Gallo', 'Bologna', DATE('2021-04-26'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M016', 'Nina Keller', 'Bergen', DATE('2022-09-09'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M017', 'Viktor Costa', 'Lyon', DATE('2023-02-20'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M018', 'Hanna Fischer', 'Porto', DATE('2018-07-03'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M019', 'Olaf Jansen', 'Graz', DATE('2019-12-14'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M020', 'Anna Berg', 'Turku', DATE('2020-05-25'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M021', 'Ivan Engel', 'Ghent', DATE('2021-10-08'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M022', 'Paula Hansen', 'Aarhus', DATE('2022-03-19'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M023', 'Bjorn Lund', 'Bologna', DATE('2023-08-02'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M024', 'Julia Dahl', 'Bergen', DATE('2018-01-13'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M025', 'Rafael Gallo', 'Lyon', DATE('2019-06-24'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M026', 'Clara Keller', 'Porto', DATE('2020-11-07'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M027', 'Karl Costa', 'Graz', DATE('2021-04-18'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M028', 'Sofia Fischer', 'Turku', DATE('2022-09-01'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M029', 'David Jansen', 'Ghent', DATE('2023-02-12'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M030', 'Lena Berg', 'Aarhus', DATE('2018-07-23'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M031', 'Tomas Engel', 'Bologna', DATE('2019-12-06'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M032', 'Eva Hansen', 'Bergen', DATE('2020-05-17'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M033', 'Marco Lund', 'Lyon', DATE('2021-10-28'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M034', 'Ursula Dahl', 'Porto', DATE('2022-03-11'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M035', 'Frank Gallo', 'Graz', DATE('2023-08-22'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M036', 'Nina Keller', 'Turku', DATE('2018-01-05'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M037', 'Viktor Costa', 'Ghent', DATE('2019-06-16'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M038', 'Hanna Fischer', 'Aarhus', DATE('2020-11-27'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M039', 'Olaf Jansen', 'Bologna', DATE('2021-04-10'));
INSERT INTO MEMBERS (MEMBER_ID, NAME, CITY, JOINED) VALUES ('M040', 'Anna Berg', 'Bergen', DATE('2022-09-21'));

-- Books: the summary is a long text of several paragraphs
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B001', 'The Salt Harbour', 'A06', 1975, 'Mystery', 15.50, 'Elin Strand, a schoolteacher in a mountain village cut off by snow, finds a song that only the oldest residents can sing.
What begins as a small puzzle soon involves half of the town.

Told in short chapters that switch between two summers, the story lets the reader piece
together what happened before the characters do.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B002', 'The Glass Garden', 'A11', 1988, 'History', 22.95, 'This book follows the great salt roads from the earliest records to the present day.

Each chapter stands on its own and can be read in any order. Maps, drawings and a short
list of further reading close every chapter.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B003', 'The Golden Road', 'A16', 2001, 'Science', 29.25, 'The author spent ten years collecting material on the lighthouses of the northern coast and tells it through the people involved.

Old photographs and plans are reproduced on almost every page, with careful captions.

The ending answers the main question and leaves a smaller one open.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B004', 'The Last Lighthouse', 'A21', 2014, 'Travel', 11.00, 'This book follows the craft of bookbinding from the earliest records to the present day.

Each chapter stands on its own and can be read in any order. Maps, drawings and a short
list of further reading close every chapter.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B005', 'The Iron Compass', 'A02', 1966, 'Poetry', 18.50, 'Iris Calder, a night nurse in the old quarter of a river city, finds a photograph taken fifty years too early.
What begins as a small puzzle soon involves half of the town.

The middle of the book slows down on purpose. Long walks, shared meals and small arguments
show how a closed community keeps its secrets, and how it decides whom to trust.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B006', 'The Silent Harbour', 'A07', 1979, 'Fantasy', 25.95, 'Ada Quill, a beekeeper in a university town in the long vacation, finds a compass that never points north.
What begins as a small puzzle soon involves half of the town.

The middle of the book slows down on purpose. Long walks, shared meals and small arguments
show how a closed community keeps its secrets, and how it decides whom to trust.

Recommended for readers who like slow mysteries with warm characters.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B007', 'The Quiet Road', 'A12', 1992, 'Biography', 32.25, 'This book follows mapmaking before satellites from the earliest records to the present day.

Each chapter stands on its own and can be read in any order. Maps, drawings and a short
list of further reading close every chapter.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B008', 'The Distant Valley', 'A17', 2005, 'Adventure', 14.00, 'Greta Lune, a lighthouse keeper in the old quarter of a river city, finds a song that only the oldest residents can sing.
What begins as a small puzzle soon involves half of the town.

Letters, notes and newspaper cuttings are set between the chapters, so the past speaks
in its own voice beside the present.

The ending answers the main question and leaves a smaller one open.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B009', 'The Iron Harbour', 'A22', 2018, 'Mystery', 21.50, 'Cecily Marsh, a bookbinder in a fishing town on the northern coast, finds a key that fits no door in the town.
What begins as a small puzzle soon involves half of the town.

Letters, notes and newspaper cuttings are set between the chapters, so the past speaks
in its own voice beside the present.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B010', 'The Quiet Library', 'A03', 1970, 'History', 28.95, 'The author spent ten years collecting material on mapmaking before satellites and tells it through the people involved.

Numbers are kept to a minimum; stories of ordinary working people carry the argument
from one century to the next.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B011', 'The Paper Harbour', 'A08', 1983, 'Science', 10.25, 'The author spent ten years collecting material on the great salt roads and tells it through the people involved.

Numbers are kept to a minimum; stories of ordinary working people carry the argument
from one century to the next.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B012', 'The Salt Clockmaker', 'A13', 1996, 'Travel', 17.00, 'A readable account of mapmaking before satellites, written for readers without special training.

Each chapter stands on its own and can be read in any order. Maps, drawings and a short
list of further reading close every chapter.

Several readers have asked for a sequel; the author has not said no.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B013', 'The Hidden Archive', 'A18', 2009, 'Poetry', 24.50, 'Leon Ashby, a clockmaker in a harbour city at the end of a railway line, finds a diary written in a forgotten shorthand.
What begins as a small puzzle soon involves half of the town.

Letters, notes and newspaper cuttings are set between the chapters, so the past speaks
in its own voice beside the present.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B014', 'The Lantern Library', 'A23', 2022, 'Fantasy', 31.95, 'Leon Ashby, a schoolteacher in a border town between two languages, finds a key that fits no door in the town.
What begins as a small puzzle soon involves half of the town.

The search takes the reader through archives, kitchens and back rooms, and each helper
adds a piece of the answer and a new question.

A quiet, generous ending that rewards patient readers.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B015', 'The Broken Valley', 'A04', 1974, 'Biography', 13.25, 'The author spent ten years collecting material on the life of bees and tells it through the people involved.

Numbers are kept to a minimum; stories of ordinary working people carry the argument
from one century to the next.

A quiet, generous ending that rewards patient readers.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B016', 'The Paper Garden', 'A09', 1987, 'Adventure', 20.00, 'Iris Calder, a baker in a border town between two languages, finds a map that shows a street nobody remembers.
What begins as a small puzzle soon involves half of the town.

The middle of the book slows down on purpose. Long walks, shared meals and small arguments
show how a closed community keeps its secrets, and how it decides whom to trust.

Several readers have asked for a sequel; the author has not said no.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B017', 'The Broken Island', 'A14', 2000, 'Mystery', 27.50, 'Iris Calder, a night nurse in a mining town that is slowly emptying, finds a map that shows a street nobody remembers.
What begins as a small puzzle soon involves half of the town.

Every chapter opens with an entry from an old almanac, and the entries slowly turn out to
be a second story hidden inside the first.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B018', 'The Iron Mill', 'A19', 2013, 'History', 9.95, 'A readable account of island communities, written for readers without special training.

Each chapter stands on its own and can be read in any order. Maps, drawings and a short
list of further reading close every chapter.

A quiet, generous ending that rewards patient readers.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B019', 'The Distant Garden', 'A24', 1965, 'Science', 16.25, 'A readable account of river trade in the middle ages, written for readers without special training.

Each chapter stands on its own and can be read in any order. Maps, drawings and a short
list of further reading close every chapter.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B020', 'The Copper Island', 'A05', 1978, 'Travel', 23.00, 'A readable account of mapmaking before satellites, written for readers without special training.

Old photographs and plans are reproduced on almost every page, with careful captions.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B021', 'The Last Tide', 'A10', 1991, 'Poetry', 30.50, 'Elin Strand, a archivist in a university town in the long vacation, finds a box of letters addressed to a stranger.
What begins as a small puzzle soon involves half of the town.

Told in short chapters that switch between two summers, the story lets the reader piece
together what happened before the characters do.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B022', 'The Northern Valley', 'A15', 2004, 'Fantasy', 12.95, 'Greta Lune, a night nurse in the old quarter of a river city, finds a photograph taken fifty years too early.
What begins as a small puzzle soon involves half of the town.

The search takes the reader through archives, kitchens and back rooms, and each helper
adds a piece of the answer and a new question.

The ending answers the main question and leaves a smaller one open.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B023', 'The Broken Garden', 'A20', 2017, 'Biography', 19.25, 'This book follows mountain railways from the earliest records to the present day.

Each chapter stands on its own and can be read in any order. Maps, drawings and a short
list of further reading close every chapter.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B024', 'The Copper Garden', 'A01', 1969, 'Adventure', 26.00, 'Kira Voss, a night nurse in a harbour city at the end of a railway line, finds a box of letters addressed to a stranger.
What begins as a small puzzle soon involves half of the town.

Told in short chapters that switch between two summers, the story lets the reader piece
together what happened before the characters do.

The last chapter returns to the first scene and shows it in a new light.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B025', 'The Copper Road', 'A06', 1982, 'Mystery', 8.50, 'Leon Ashby, a cartographer in a mining town that is slowly emptying, finds a key that fits no door in the town.
What begins as a small puzzle soon involves half of the town.

Told in short chapters that switch between two summers, the story lets the reader piece
together what happened before the characters do.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B026', 'The Winter Clockmaker', 'A11', 1995, 'History', 15.95, 'The author spent ten years collecting material on mountain railways and tells it through the people involved.

Each chapter stands on its own and can be read in any order. Maps, drawings and a short
list of further reading close every chapter.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B027', 'The Glass Valley', 'A16', 2008, 'Science', 22.25, 'A readable account of river trade in the middle ages, written for readers without special training.

Old photographs and plans are reproduced on almost every page, with careful captions.

Several readers have asked for a sequel; the author has not said no.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B028', 'The Northern Station', 'A21', 2021, 'Travel', 29.00, 'A readable account of island communities, written for readers without special training.

Old photographs and plans are reproduced on almost every page, with careful captions.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B029', 'The Salt Atlas', 'A02', 1973, 'Poetry', 11.50, 'Felix Hargrove, a lighthouse keeper in a mountain village cut off by snow, finds a ledger with one page torn out.
What begins as a small puzzle soon involves half of the town.

Told in short chapters that switch between two summers, the story lets the reader piece
together what happened before the characters do.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B030', 'The Hidden Bridge', 'A07', 1986, 'Fantasy', 18.95, 'Brann Osterby, a ferry pilot in a harbour city at the end of a railway line, finds a box of letters addressed to a stranger.
What begins as a small puzzle soon involves half of the town.

The search takes the reader through archives, kitchens and back rooms, and each helper
adds a piece of the answer and a new question.

The ending answers the main question and leaves a smaller one open.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B031', 'The Lantern Garden', 'A12', 1999, 'Biography', 25.25, 'The author spent ten years collecting material on the postal roads of Europe and tells it through the people involved.

Old photographs and plans are reproduced on almost every page, with careful captions.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B032', 'The Copper Archive', 'A17', 2012, 'Adventure', 32.00, 'Dorian Vale, a radio operator in an island reached only at low tide, finds a map that shows a street nobody remembers.
What begins as a small puzzle soon involves half of the town.

Every chapter opens with an entry from an old almanac, and the entries slowly turn out to
be a second story hidden inside the first.

Recommended for readers who like slow mysteries with warm characters.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B033', 'The Quiet Harbour', 'A22', 1964, 'Mystery', 14.50, 'Kira Voss, a ferry pilot in a mining town that is slowly emptying, finds a ledger with one page torn out.
What begins as a small puzzle soon involves half of the town.

Weather is almost a character of its own here: storms close the roads, fog hides the harbour
and a single warm week changes everything.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B034', 'The Hollow Valley', 'A03', 1977, 'History', 21.95, 'The author spent ten years collecting material on island communities and tells it through the people involved.

Numbers are kept to a minimum; stories of ordinary working people carry the argument
from one century to the next.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B035', 'The Hollow Harbour', 'A08', 1990, 'Science', 28.25, 'A readable account of the first weather stations, written for readers without special training.

Old photographs and plans are reproduced on almost every page, with careful captions.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B036', 'The Hidden Road', 'A13', 2003, 'Travel', 10.00, 'The author spent ten years collecting material on the history of paper and tells it through the people involved.

Each chapter stands on its own and can be read in any order. Maps, drawings and a short
list of further reading close every chapter.

A quiet, generous ending that rewards patient readers.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B037', 'The Quiet Island', 'A18', 2016, 'Poetry', 17.50, 'Brann Osterby, a cartographer in a university town in the long vacation, finds a song that only the oldest residents can sing.
What begins as a small puzzle soon involves half of the town.

Every chapter opens with an entry from an old almanac, and the entries slowly turn out to
be a second story hidden inside the first.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B038', 'The Lantern Orchard', 'A23', 1968, 'Fantasy', 24.95, 'Cecily Marsh, a baker in the old quarter of a river city, finds a box of letters addressed to a stranger.
What begins as a small puzzle soon involves half of the town.

Told in short chapters that switch between two summers, the story lets the reader piece
together what happened before the characters do.

Recommended for readers who like slow mysteries with warm characters.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B039', 'The Northern Compass', 'A04', 1981, 'Biography', 31.25, 'This book follows river trade in the middle ages from the earliest records to the present day.

Old photographs and plans are reproduced on almost every page, with careful captions.

A good first book for readers new to the author.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B040', 'The Distant Island', 'A09', 1994, 'Adventure', 13.00, 'Ada Quill, a schoolteacher in a university town in the long vacation, finds a key that fits no door in the town.
What begins as a small puzzle soon involves half of the town.

The search takes the reader through archives, kitchens and back rooms, and each helper
adds a piece of the answer and a new question.

The ending answers the main question and leaves a smaller one open.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B041', 'The Distant Orchard', 'A14', 2007, 'Mystery', 20.50, 'Iris Calder, a ferry pilot in an island reached only at low tide, finds a song that only the oldest residents can sing.
What begins as a small puzzle soon involves half of the town.

The middle of the book slows down on purpose. Long walks, shared meals and small arguments
show how a closed community keeps its secrets, and how it decides whom to trust.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B042', 'The Golden Lighthouse', 'A19', 2020, 'History', 27.95, 'The author spent ten years collecting material on the great salt roads and tells it through the people involved.

Numbers are kept to a minimum; stories of ordinary working people carry the argument
from one century to the next.

The last chapter returns to the first scene and shows it in a new light.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B043', 'The Glass Mill', 'A24', 1972, 'Science', 9.25, 'This book follows the lighthouses of the northern coast from the earliest records to the present day.

Numbers are kept to a minimum; stories of ordinary working people carry the argument
from one century to the next.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B044', 'The Copper Library', 'A05', 1985, 'Travel', 16.00, 'This book follows early radio from the earliest records to the present day.

Each chapter stands on its own and can be read in any order. Maps, drawings and a short
list of further reading close every chapter.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B045', 'The Golden Mill', 'A10', 1998, 'Poetry', 23.50, 'Hugo Penrose, a bookbinder in a mining town that is slowly emptying, finds a diary written in a forgotten shorthand.
What begins as a small puzzle soon involves half of the town.

The search takes the reader through archives, kitchens and back rooms, and each helper
adds a piece of the answer and a new question.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B046', 'The Hidden Island', 'A15', 2011, 'Fantasy', 30.95, 'Greta Lune, a schoolteacher in a university town in the long vacation, finds a song that only the oldest residents can sing.
What begins as a small puzzle soon involves half of the town.

Letters, notes and newspaper cuttings are set between the chapters, so the past speaks
in its own voice beside the present.

The ending answers the main question and leaves a smaller one open.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B047', 'The Glass Harbour', 'A20', 1963, 'Biography', 12.25, 'This book follows the first weather stations from the earliest records to the present day.

Each chapter stands on its own and can be read in any order. Maps, drawings and a short
list of further reading close every chapter.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B048', 'The Paper Library', 'A01', 1976, 'Adventure', 19.00, 'Kira Voss, a lighthouse keeper in a harbour city at the end of a railway line, finds a photograph taken fifty years too early.
What begins as a small puzzle soon involves half of the town.

Every chapter opens with an entry from an old almanac, and the entries slowly turn out to
be a second story hidden inside the first.

Several readers have asked for a sequel; the author has not said no.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B049', 'The Paper Valley', 'A06', 1989, 'Mystery', 26.50, 'Elin Strand, a surveyor in a mining town that is slowly emptying, finds a key that fits no door in the town.
What begins as a small puzzle soon involves half of the town.

Letters, notes and newspaper cuttings are set between the chapters, so the past speaks
in its own voice beside the present.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B050', 'The Last Garden', 'A11', 2002, 'History', 8.95, 'The author spent ten years collecting material on the lighthouses of the northern coast and tells it through the people involved.

Each chapter stands on its own and can be read in any order. Maps, drawings and a short
list of further reading close every chapter.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B051', 'The Distant Mill', 'A16', 2015, 'Science', 15.25, 'The author spent ten years collecting material on the life of bees and tells it through the people involved.

Each chapter stands on its own and can be read in any order. Maps, drawings and a short
list of further reading close every chapter.

The ending answers the main question and leaves a smaller one open.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B052', 'The Lantern Atlas', 'A21', 1967, 'Travel', 22.00, 'This book follows mountain railways from the earliest records to the present day.

Each chapter stands on its own and can be read in any order. Maps, drawings and a short
list of further reading close every chapter.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B053', 'The Salt Orchard', 'A02', 1980, 'Poetry', 29.50, 'Ada Quill, a schoolteacher in a fishing town on the northern coast, finds a ledger with one page torn out.
What begins as a small puzzle soon involves half of the town.

Every chapter opens with an entry from an old almanac, and the entries slowly turn out to
be a second story hidden inside the first.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B054', 'The Paper Tide', 'A07', 1993, 'Fantasy', 11.95, 'Leon Ashby, a baker in a harbour city at the end of a railway line, finds a key that fits no door in the town.
What begins as a small puzzle soon involves half of the town.

Weather is almost a character of its own here: storms close the roads, fog hides the harbour
and a single warm week changes everything.

The last chapter returns to the first scene and shows it in a new light.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B055', 'The Northern Clockmaker', 'A12', 2006, 'Biography', 18.25, 'The author spent ten years collecting material on the craft of bookbinding and tells it through the people involved.

Old photographs and plans are reproduced on almost every page, with careful captions.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B056', 'The Northern Mill', 'A17', 2019, 'Adventure', 25.00, 'Leon Ashby, a bookbinder in a fishing town on the northern coast, finds a key that fits no door in the town.
What begins as a small puzzle soon involves half of the town.

Letters, notes and newspaper cuttings are set between the chapters, so the past speaks
in its own voice beside the present.

Several readers have asked for a sequel; the author has not said no.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B057', 'The Lantern Bridge', 'A22', 1971, 'Mystery', 32.50, 'Dorian Vale, a beekeeper in a university town in the long vacation, finds a map that shows a street nobody remembers.
What begins as a small puzzle soon involves half of the town.

The middle of the book slows down on purpose. Long walks, shared meals and small arguments
show how a closed community keeps its secrets, and how it decides whom to trust.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B058', 'The Copper Station', 'A03', 1984, 'History', 14.95, 'This book follows the postal roads of Europe from the earliest records to the present day.

Old photographs and plans are reproduced on almost every page, with careful captions.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B059', 'The Copper Compass', 'A08', 1997, 'Science', 21.25, 'This book follows the great salt roads from the earliest records to the present day.

Each chapter stands on its own and can be read in any order. Maps, drawings and a short
list of further reading close every chapter.');
INSERT INTO BOOKS (BOOK_ID, TITLE, AUTHOR_ID, PUBLISHED, GENRE, PRICE, SUMMARY)
VALUES ('B060', 'The Hollow Atlas', 'A13', 2010, 'Travel', 28.00, 'This book follows island communities from the earliest records to the present day.

Each chapter stands on its own and can be read in any order. Maps, drawings and a short
list of further reading close every chapter.

Several readers have asked for a sequel; the author has not said no.');

-- Loans: a loan without a return date is still out
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0001', 'B018', 'M008', DATE('2024-01-04'), DATE('2024-01-18'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0002', 'B035', 'M015', DATE('2024-01-07'), DATE('2024-01-21'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0003', 'B052', 'M022', DATE('2024-01-10'), DATE('2024-01-24'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0004', 'B009', 'M029', DATE('2024-01-13'), DATE('2024-01-27'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0005', 'B026', 'M036', DATE('2024-01-16'), DATE('2024-02-02'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0006', 'B043', 'M003', DATE('2024-01-19'), DATE('2024-02-05'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0007', 'B060', 'M010', DATE('2024-01-22'), DATE('2024-02-08'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0008', 'B017', 'M017', DATE('2024-01-25'), DATE('2024-02-11'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0009', 'B034', 'M024', DATE('2024-01-01'), DATE('2024-01-15'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0010', 'B051', 'M031', DATE('2024-01-04'), DATE('2024-01-18'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0011', 'B008', 'M038', DATE('2024-01-07'), DATE('2024-01-21'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0012', 'B025', 'M005', DATE('2024-01-10'), DATE('2024-01-24'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0013', 'B042', 'M012', DATE('2024-01-13'), DATE('2024-01-27'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0014', 'B059', 'M019', DATE('2024-01-16'), DATE('2024-02-02'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0015', 'B016', 'M026', DATE('2024-01-19'), DATE('2024-02-05'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0016', 'B033', 'M033', DATE('2024-01-22'), DATE('2024-02-08'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0017', 'B050', 'M040', DATE('2024-01-25'), DATE('2024-02-11'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0018', 'B007', 'M007', DATE('2024-02-01'), DATE('2024-02-15'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0019', 'B024', 'M014', DATE('2024-02-04'), DATE('2024-02-18'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0020', 'B041', 'M021', DATE('2024-02-07'), DATE('2024-02-21'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0021', 'B058', 'M028', DATE('2024-02-10'), DATE('2024-02-24'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0022', 'B015', 'M035', DATE('2024-02-13'), DATE('2024-02-27'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0023', 'B032', 'M002', DATE('2024-02-16'), NULL);
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0024', 'B049', 'M009', DATE('2024-02-19'), DATE('2024-03-05'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0025', 'B006', 'M016', DATE('2024-02-22'), DATE('2024-03-08'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0026', 'B023', 'M023', DATE('2024-02-25'), DATE('2024-03-11'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0027', 'B040', 'M030', DATE('2024-02-01'), DATE('2024-02-15'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0028', 'B057', 'M037', DATE('2024-02-04'), DATE('2024-02-18'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0029', 'B014', 'M004', DATE('2024-02-07'), DATE('2024-02-21'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0030', 'B031', 'M011', DATE('2024-02-10'), DATE('2024-02-24'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0031', 'B048', 'M018', DATE('2024-02-13'), DATE('2024-02-27'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0032', 'B005', 'M025', DATE('2024-02-16'), DATE('2024-03-02'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0033', 'B022', 'M032', DATE('2024-02-19'), DATE('2024-03-05'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0034', 'B039', 'M039', DATE('2024-02-22'), DATE('2024-03-08'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0035', 'B056', 'M006', DATE('2024-03-25'), DATE('2024-04-11'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0036', 'B013', 'M013', DATE('2024-03-01'), DATE('2024-03-15'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0037', 'B030', 'M020', DATE('2024-03-04'), DATE('2024-03-18'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0038', 'B047', 'M027', DATE('2024-03-07'), DATE('2024-03-21'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0039', 'B004', 'M034', DATE('2024-03-10'), DATE('2024-03-24'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0040', 'B021', 'M001', DATE('2024-03-13'), DATE('2024-03-27'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0041', 'B038', 'M008', DATE('2024-03-16'), DATE('2024-04-02'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0042', 'B055', 'M015', DATE('2024-03-19'), DATE('2024-04-05'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0043', 'B012', 'M022', DATE('2024-03-22'), DATE('2024-04-08'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0044', 'B029', 'M029', DATE('2024-03-25'), DATE('2024-04-11'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0045', 'B046', 'M036', DATE('2024-03-01'), DATE('2024-03-15'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0046', 'B003', 'M003', DATE('2024-03-04'), NULL);
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0047', 'B020', 'M010', DATE('2024-03-07'), DATE('2024-03-21'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0048', 'B037', 'M017', DATE('2024-03-10'), DATE('2024-03-24'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0049', 'B054', 'M024', DATE('2024-03-13'), DATE('2024-03-27'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0050', 'B011', 'M031', DATE('2024-03-16'), DATE('2024-04-02'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0051', 'B028', 'M038', DATE('2024-03-19'), DATE('2024-04-05'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0052', 'B045', 'M005', DATE('2024-04-22'), DATE('2024-05-08'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0053', 'B002', 'M012', DATE('2024-04-25'), DATE('2024-05-11'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0054', 'B019', 'M019', DATE('2024-04-01'), DATE('2024-04-15'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0055', 'B036', 'M026', DATE('2024-04-04'), DATE('2024-04-18'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0056', 'B053', 'M033', DATE('2024-04-07'), DATE('2024-04-21'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0057', 'B010', 'M040', DATE('2024-04-10'), DATE('2024-04-24'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0058', 'B027', 'M007', DATE('2024-04-13'), DATE('2024-04-27'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0059', 'B044', 'M014', DATE('2024-04-16'), DATE('2024-05-02'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0060', 'B001', 'M021', DATE('2024-04-19'), DATE('2024-05-05'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0061', 'B018', 'M028', DATE('2024-04-22'), DATE('2024-05-08'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0062', 'B035', 'M035', DATE('2024-04-25'), DATE('2024-05-11'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0063', 'B052', 'M002', DATE('2024-04-01'), DATE('2024-04-15'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0064', 'B009', 'M009', DATE('2024-04-04'), DATE('2024-04-18'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0065', 'B026', 'M016', DATE('2024-04-07'), DATE('2024-04-21'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0066', 'B043', 'M023', DATE('2024-04-10'), DATE('2024-04-24'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0067', 'B060', 'M030', DATE('2024-04-13'), DATE('2024-04-27'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0068', 'B017', 'M037', DATE('2024-04-16'), DATE('2024-05-02'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0069', 'B034', 'M004', DATE('2024-05-19'), NULL);
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0070', 'B051', 'M011', DATE('2024-05-22'), DATE('2024-06-08'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0071', 'B008', 'M018', DATE('2024-05-25'), DATE('2024-06-11'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0072', 'B025', 'M025', DATE('2024-05-01'), DATE('2024-05-15'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0073', 'B042', 'M032', DATE('2024-05-04'), DATE('2024-05-18'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0074', 'B059', 'M039', DATE('2024-05-07'), DATE('2024-05-21'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0075', 'B016', 'M006', DATE('2024-05-10'), DATE('2024-05-24'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0076', 'B033', 'M013', DATE('2024-05-13'), DATE('2024-05-27'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0077', 'B050', 'M020', DATE('2024-05-16'), DATE('2024-06-02'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0078', 'B007', 'M027', DATE('2024-05-19'), DATE('2024-06-05'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0079', 'B024', 'M034', DATE('2024-05-22'), DATE('2024-06-08'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0080', 'B041', 'M001', DATE('2024-05-25'), DATE('2024-06-11'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0081', 'B058', 'M008', DATE('2024-05-01'), DATE('2024-05-15'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0082', 'B015', 'M015', DATE('2024-05-04'), DATE('2024-05-18'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0083', 'B032', 'M022', DATE('2024-05-07'), DATE('2024-05-21'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0084', 'B049', 'M029', DATE('2024-05-10'), DATE('2024-05-24'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0085', 'B006', 'M036', DATE('2024-05-13'), DATE('2024-05-27'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0086', 'B023', 'M003', DATE('2024-06-16'), DATE('2024-07-02'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0087', 'B040', 'M010', DATE('2024-06-19'), DATE('2024-07-05'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0088', 'B057', 'M017', DATE('2024-06-22'), DATE('2024-07-08'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0089', 'B014', 'M024', DATE('2024-06-25'), DATE('2024-07-11'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0090', 'B031', 'M031', DATE('2024-06-01'), DATE('2024-06-15'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0091', 'B048', 'M038', DATE('2024-06-04'), DATE('2024-06-18'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0092', 'B005', 'M005', DATE('2024-06-07'), NULL);
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0093', 'B022', 'M012', DATE('2024-06-10'), DATE('2024-06-24'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0094', 'B039', 'M019', DATE('2024-06-13'), DATE('2024-06-27'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0095', 'B056', 'M026', DATE('2024-06-16'), DATE('2024-07-02'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0096', 'B013', 'M033', DATE('2024-06-19'), DATE('2024-07-05'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0097', 'B030', 'M040', DATE('2024-06-22'), DATE('2024-07-08'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0098', 'B047', 'M007', DATE('2024-06-25'), DATE('2024-07-11'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0099', 'B004', 'M014', DATE('2024-06-01'), DATE('2024-06-15'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0100', 'B021', 'M021', DATE('2024-06-04'), DATE('2024-06-18'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0101', 'B038', 'M028', DATE('2024-06-07'), DATE('2024-06-21'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0102', 'B055', 'M035', DATE('2024-06-10'), DATE('2024-06-24'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0103', 'B012', 'M002', DATE('2024-07-13'), DATE('2024-07-27'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0104', 'B029', 'M009', DATE('2024-07-16'), DATE('2024-08-02'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0105', 'B046', 'M016', DATE('2024-07-19'), DATE('2024-08-05'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0106', 'B003', 'M023', DATE('2024-07-22'), DATE('2024-08-08'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0107', 'B020', 'M030', DATE('2024-07-25'), DATE('2024-08-11'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0108', 'B037', 'M037', DATE('2024-07-01'), DATE('2024-07-15'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0109', 'B054', 'M004', DATE('2024-07-04'), DATE('2024-07-18'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0110', 'B011', 'M011', DATE('2024-07-07'), DATE('2024-07-21'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0111', 'B028', 'M018', DATE('2024-07-10'), DATE('2024-07-24'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0112', 'B045', 'M025', DATE('2024-07-13'), DATE('2024-07-27'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0113', 'B002', 'M032', DATE('2024-07-16'), DATE('2024-08-02'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0114', 'B019', 'M039', DATE('2024-07-19'), DATE('2024-08-05'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0115', 'B036', 'M006', DATE('2024-07-22'), NULL);
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0116', 'B053', 'M013', DATE('2024-07-25'), DATE('2024-08-11'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0117', 'B010', 'M020', DATE('2024-07-01'), DATE('2024-07-15'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0118', 'B027', 'M027', DATE('2024-07-04'), DATE('2024-07-18'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0119', 'B044', 'M034', DATE('2024-07-07'), DATE('2024-07-21'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0120', 'B001', 'M001', DATE('2024-08-10'), DATE('2024-08-24'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0121', 'B018', 'M008', DATE('2024-08-13'), DATE('2024-08-27'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0122', 'B035', 'M015', DATE('2024-08-16'), DATE('2024-09-02'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0123', 'B052', 'M022', DATE('2024-08-19'), DATE('2024-09-05'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0124', 'B009', 'M029', DATE('2024-08-22'), DATE('2024-09-08'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0125', 'B026', 'M036', DATE('2024-08-25'), DATE('2024-09-11'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0126', 'B043', 'M003', DATE('2024-08-01'), DATE('2024-08-15'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0127', 'B060', 'M010', DATE('2024-08-04'), DATE('2024-08-18'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0128', 'B017', 'M017', DATE('2024-08-07'), DATE('2024-08-21'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0129', 'B034', 'M024', DATE('2024-08-10'), DATE('2024-08-24'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0130', 'B051', 'M031', DATE('2024-08-13'), DATE('2024-08-27'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0131', 'B008', 'M038', DATE('2024-08-16'), DATE('2024-09-02'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0132', 'B025', 'M005', DATE('2024-08-19'), DATE('2024-09-05'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0133', 'B042', 'M012', DATE('2024-08-22'), DATE('2024-09-08'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0134', 'B059', 'M019', DATE('2024-08-25'), DATE('2024-09-11'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0135', 'B016', 'M026', DATE('2024-08-01'), DATE('2024-08-15'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0136', 'B033', 'M033', DATE('2024-08-04'), DATE('2024-08-18'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0137', 'B050', 'M040', DATE('2024-09-07'), DATE('2024-09-21'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0138', 'B007', 'M007', DATE('2024-09-10'), NULL);
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0139', 'B024', 'M014', DATE('2024-09-13'), DATE('2024-09-27'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0140', 'B041', 'M021', DATE('2024-09-16'), DATE('2024-10-02'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0141', 'B058', 'M028', DATE('2024-09-19'), DATE('2024-10-05'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0142', 'B015', 'M035', DATE('2024-09-22'), DATE('2024-10-08'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0143', 'B032', 'M002', DATE('2024-09-25'), DATE('2024-10-11'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0144', 'B049', 'M009', DATE('2024-09-01'), DATE('2024-09-15'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0145', 'B006', 'M016', DATE('2024-09-04'), DATE('2024-09-18'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0146', 'B023', 'M023', DATE('2024-09-07'), DATE('2024-09-21'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0147', 'B040', 'M030', DATE('2024-09-10'), DATE('2024-09-24'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0148', 'B057', 'M037', DATE('2024-09-13'), DATE('2024-09-27'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0149', 'B014', 'M004', DATE('2024-09-16'), DATE('2024-10-02'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0150', 'B031', 'M011', DATE('2024-09-19'), DATE('2024-10-05'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0151', 'B048', 'M018', DATE('2024-09-22'), DATE('2024-10-08'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0152', 'B005', 'M025', DATE('2024-09-25'), DATE('2024-10-11'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0153', 'B022', 'M032', DATE('2024-09-01'), DATE('2024-09-15'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0154', 'B039', 'M039', DATE('2024-10-04'), DATE('2024-10-18'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0155', 'B056', 'M006', DATE('2024-10-07'), DATE('2024-10-21'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0156', 'B013', 'M013', DATE('2024-10-10'), DATE('2024-10-24'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0157', 'B030', 'M020', DATE('2024-10-13'), DATE('2024-10-27'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0158', 'B047', 'M027', DATE('2024-10-16'), DATE('2024-11-02'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0159', 'B004', 'M034', DATE('2024-10-19'), DATE('2024-11-05'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0160', 'B021', 'M001', DATE('2024-10-22'), DATE('2024-11-08'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0161', 'B038', 'M008', DATE('2024-10-25'), NULL);
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0162', 'B055', 'M015', DATE('2024-10-01'), DATE('2024-10-15'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0163', 'B012', 'M022', DATE('2024-10-04'), DATE('2024-10-18'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0164', 'B029', 'M029', DATE('2024-10-07'), DATE('2024-10-21'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0165', 'B046', 'M036', DATE('2024-10-10'), DATE('2024-10-24'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0166', 'B003', 'M003', DATE('2024-10-13'), DATE('2024-10-27'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0167', 'B020', 'M010', DATE('2024-10-16'), DATE('2024-11-02'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0168', 'B037', 'M017', DATE('2024-10-19'), DATE('2024-11-05'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0169', 'B054', 'M024', DATE('2024-10-22'), DATE('2024-11-08'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0170', 'B011', 'M031', DATE('2024-10-25'), DATE('2024-11-11'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0171', 'B028', 'M038', DATE('2024-11-01'), DATE('2024-11-15'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0172', 'B045', 'M005', DATE('2024-11-04'), DATE('2024-11-18'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0173', 'B002', 'M012', DATE('2024-11-07'), DATE('2024-11-21'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0174', 'B019', 'M019', DATE('2024-11-10'), DATE('2024-11-24'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0175', 'B036', 'M026', DATE('2024-11-13'), DATE('2024-11-27'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0176', 'B053', 'M033', DATE('2024-11-16'), DATE('2024-12-02'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0177', 'B010', 'M040', DATE('2024-11-19'), DATE('2024-12-05'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0178', 'B027', 'M007', DATE('2024-11-22'), DATE('2024-12-08'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0179', 'B044', 'M014', DATE('2024-11-25'), DATE('2024-12-11'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0180', 'B001', 'M021', DATE('2024-11-01'), DATE('2024-11-15'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0181', 'B018', 'M028', DATE('2024-11-04'), DATE('2024-11-18'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0182', 'B035', 'M035', DATE('2024-11-07'), DATE('2024-11-21'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0183', 'B052', 'M002', DATE('2024-11-10'), DATE('2024-11-24'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0184', 'B009', 'M009', DATE('2024-11-13'), NULL);
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0185', 'B026', 'M016', DATE('2024-11-16'), DATE('2024-12-02'));
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0186', 'B043', 'M023', DATE('2024-11-19'), NULL);
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0187', 'B060', 'M030', DATE('2024-11-22'), NULL);
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0188', 'B017', 'M037', DATE('2024-12-25'), NULL);
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0189', 'B034', 'M004', DATE('2024-12-01'), NULL);
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0190', 'B051', 'M011', DATE('2024-12-04'), NULL);
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0191', 'B008', 'M018', DATE('2024-12-07'), NULL);
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0192', 'B025', 'M025', DATE('2024-12-10'), NULL);
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0193', 'B042', 'M032', DATE('2024-12-13'), NULL);
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0194', 'B059', 'M039', DATE('2024-12-16'), NULL);
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0195', 'B016', 'M006', DATE('2024-12-19'), NULL);
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0196', 'B033', 'M013', DATE('2024-12-22'), NULL);
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0197', 'B050', 'M020', DATE('2024-12-25'), NULL);
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0198', 'B007', 'M027', DATE('2024-12-01'), NULL);
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0199', 'B024', 'M034', DATE('2024-12-04'), NULL);
INSERT INTO LOANS (LOAN_ID, BOOK_ID, MEMBER_ID, LOANED, RETURNED) VALUES ('L0200', 'B041', 'M001', DATE('2024-12-07'), NULL);
