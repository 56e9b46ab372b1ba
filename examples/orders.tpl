Customer [#{3}{R}] of the run: [name] [city]  (since [since])
-------------------------------------------------------------------
[SEPARATOR]
                                          Customer total [total{10}{R}{2}]
===================================================================

[SEPARATOR]
SELECT c.id AS customer_id, c.name, c.city, c.since,
       (SELECT COALESCE(SUM(i.qty * i.price), 0) FROM orders o JOIN items i ON i.order_id = o.id
        WHERE o.customer_id = c.id) AS total
FROM customers c
ORDER BY c.id
[SEPARATOR]
  Order [order_id{5}{R}] of [day]   paid: [paid]   [note{*}]
[SEPARATOR]

[SEPARATOR]
SELECT id AS order_id, day, paid, note FROM orders WHERE customer_id = :customer_id ORDER BY id
[SEPARATOR]
    [#{2}{R}]. [product] [qty{5}{R}] x [price{7}{R}{3}] = [amount{9}{R}{2}]
[SEPARATOR]
[SEPARATOR]
SELECT product, qty, price, qty * price AS amount
FROM items WHERE order_id = :order_id ORDER BY line
