Shipments by city, printed [#Date{*}] at [#Time{*}]

[SEPARATOR]
End of report.
[SEPARATOR]
[SEPARATOR]
+--------------------------------------------+
|[city{44}{C}]|
+--------------------------------------------+
[SEPARATOR]
|[orders_shipped{8}{R}] shipped                            |
+--------------------------------------------+

[SEPARATOR]
SELECT city, COUNT(*) AS orders_shipped FROM customers c JOIN orders o ON o.customer_id = c.id
WHERE o.shipped IS NOT NULL GROUP BY city ORDER BY city
[SEPARATOR]
| [#{2}{R}] [name{18}] [shipped{20}{R}] |
[SEPARATOR]
[SEPARATOR]
SELECT c.name, o.shipped FROM customers c JOIN orders o ON o.customer_id = c.id
WHERE c.city = :city AND o.shipped IS NOT NULL ORDER BY o.shipped
