-- The data of the network benchmark: :customers customers (psql -v customers=N), their orders
-- and the orders' items, the same rows on every run (the generator is seeded).
SELECT setseed(0.25);
CREATE TABLE customer (id integer PRIMARY KEY, name varchar(30), city varchar(20));
INSERT INTO customer
  SELECT i, 'Customer ' || i, (ARRAY['Aarhus', 'Lyon', 'Cork', 'Porto', 'Graz'])[1 + i % 5]
  FROM generate_series(1, :customers) AS i;
CREATE TABLE orders (id integer PRIMARY KEY, customer_id integer NOT NULL);
CREATE TABLE item (order_id integer NOT NULL, line integer NOT NULL, product varchar(20),
                   qty integer, price numeric(10, 2));
DO $$
DECLARE
  next_order integer := 0;
BEGIN
  FOR c IN 1..(SELECT max(id) FROM customer) LOOP
    FOR o IN 1..floor(random() * 20)::integer LOOP
      next_order := next_order + 1;
      INSERT INTO orders VALUES (next_order, c);
      INSERT INTO item
        SELECT next_order, l, 'Product ' || floor(random() * 97)::integer,
               1 + floor(random() * 13)::integer, round((random() * 200)::numeric, 2)
        FROM generate_series(1, floor(random() * 21)::integer) AS l;
    END LOOP;
  END LOOP;
END $$;
CREATE INDEX orders_customer ON orders (customer_id, id);
CREATE INDEX item_order ON item (order_id, line);
ANALYZE;
