-- A small sales database: customers, their orders, and the items of each order.
CREATE TABLE customers (
  id INTEGER PRIMARY KEY,
  name VARCHAR(20) NOT NULL,
  city VARCHAR(15),
  since DATE
);
CREATE TABLE orders (
  id INTEGER PRIMARY KEY,
  customer_id INTEGER NOT NULL REFERENCES customers(id),
  day DATE NOT NULL,
  shipped DATETIME,
  paid BOOLEAN,
  note TEXT
);
CREATE TABLE items (
  order_id INTEGER NOT NULL REFERENCES orders(id),
  line SMALLINT NOT NULL,
  product VARCHAR(24) NOT NULL,
  qty INTEGER NOT NULL,
  price REAL NOT NULL,
  PRIMARY KEY (order_id, line)
);

INSERT INTO customers VALUES
  (1, 'Andersen & Co', 'Aarhus', '1998-03-14'),
  (2, 'Brasserie Noël', 'Lyon', '2004-11-02'),
  (3, 'Călin Textiles', 'Cluj', '2011-06-30'),
  (4, 'Dunmore Hardware', 'Cork', '2019-01-07');

INSERT INTO orders VALUES
  (101, 1, '2026-10-01', '2026-10-03 09:15:00', 1, 'Rush order'),
  (102, 1, '2026-10-17', '2026-10-18 14:40:30', 1, NULL),
  (103, 2, '2026-10-05', '2026-10-09 00:00:00', 0, 'Deliver before noon'),
  (104, 3, '2026-11-12', NULL, 0, 'Call on arrival');

INSERT INTO items VALUES
  (101, 1, 'Hex bolts M8', 200, 0.12),
  (101, 2, 'Washers M8', 200, 0.035),
  (101, 3, 'Torque wrench', 1, 89.5),
  (102, 1, 'Cable ties 300mm', 500, 0.04),
  (103, 1, 'Crème brûlée dishes', 24, 3.75),
  (103, 2, 'Espresso cups', 36, 2.2),
  (104, 1, 'Linen, natural 150cm', 40, 11.9),
  (104, 2, 'Thread, ecru', 12, 1.25),
  (104, 3, 'Shears 25cm', 2, 24.0);
