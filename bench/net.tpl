Customer [id{6}{R}] [name] [city]
[SEPARATOR]
End of customer [id{*}]
[SEPARATOR]
SELECT id, name, city FROM customer ORDER BY id
[SEPARATOR]
  Order [oid{8}{R}] of customer [customer_id{*}]
[SEPARATOR]
[SEPARATOR]
SELECT id AS oid, customer_id FROM orders WHERE customer_id = :id ORDER BY id
[SEPARATOR]
    [line{3}{R}] [product] [qty{4}{R}] [price{10}{R}{2}]
[SEPARATOR]
[SEPARATOR]
SELECT line, product, qty, price FROM item WHERE order_id = :oid ORDER BY line
