#!/usr/bin/env python3
"""The kardex worked out apart from the server, with exact decimals.

Reads the queued lines as CSV on standard input (number, line, company,
action, warehouse, item, batch, serial, kardex type or -1 for an item without
an items row, quantity, ordered, committed, value) and writes the movement
rows ("R|..."), entries ("E|...") and item costs ("I|...") the posting must
leave, one per line, sorted.
"""
import csv
import sys
from decimal import ROUND_DOWN, ROUND_HALF_EVEN, Decimal, getcontext

getcontext().prec = 60
Q4 = Decimal("0.0001")
Q2 = Decimal("0.01")


def fmt(d):
    d = d.quantize(Q4)
    return format(Decimal(0).quantize(Q4) if d == 0 else d, "f")


def average(value, on_hand):
    return Decimal(0) if on_hand == 0 else (value / on_hand).quantize(Q2, rounding=ROUND_DOWN)


def key(wh, item, batch, serial, t):
    k = "|" + (wh or "#") + "|" + (item or "#")
    if t == 3:
        k += "|" + batch + "|" + serial
    k += "|" + (batch if t == 1 else "#")
    k += "|" + (serial if t == 2 else "#")
    return k + "|"


lines = []
for r in csv.reader(sys.stdin):
    lines.append(r)
lines.sort(key=lambda r: (int(r[0]), int(r[1])))

rows = {}  # (company, key) -> list of rows
entry = {}  # (company, key) -> [on_hand, value, average, on_order, committed]
items = {}  # item -> [average, last]
for r in lines:
    _, _, company, action, wh, item, batch, serial, t, qty, ordered, committed, value = r
    t = int(t)
    qty, ordered, committed, value = (Decimal(x or "0") for x in (qty, ordered, committed, value))
    k = (company, key(wh, item, batch, serial, max(t, 0)))
    if k not in rows:
        rows[k] = [[1, "Begin", Decimal(0), Decimal(0), Decimal(0), Decimal(0), Decimal(0), Decimal(0), Decimal(0)]]
        entry[k] = [Decimal(0)] * 5
    last = rows[k][-1]
    on_order, comm, on_hand, val = last[4], last[5], last[6], last[7]
    avg = entry[k][2]
    if action == "In":
        on_hand += qty; val += value; on_order -= qty; mq, mv = qty, value
    elif action == "Out":
        mv = (qty * avg).quantize(Q4, rounding=ROUND_HALF_EVEN)
        on_hand -= qty; val -= mv; comm -= qty; mq = qty
    elif action == "Cost":
        val += value; mq, mv = Decimal(0), value
    elif action == "Ordered":
        on_order += ordered; mq, mv = ordered, value
    elif action == "Committed":
        comm += committed; mq, mv = committed, value
    else:
        raise SystemExit("unknown action " + action)
    new_avg = average(val, on_hand)
    rows[k].append([last[0] + 1, action, mq, mv, on_order, comm, on_hand, val, new_avg])
    entry[k] = [on_hand, Decimal(0) if on_hand == 0 else val, new_avg, on_order, comm]
    if t >= 0:
        c = items.setdefault(item, [Decimal(0), Decimal(0)])
        c[0] = new_avg
        if action == "In" and qty > 0:
            c[1] = (value / qty).quantize(Q2, rounding=ROUND_DOWN)

out = []
for k, rs in rows.items():
    for i, r in enumerate(rs):
        final = i == len(rs) - 1
        out.append("|".join(["R", k[0], k[1], str(r[0]), r[1]] + [fmt(x) for x in r[2:]] +
                            ["0" if final else "1", "70" if final else "71"]))
    e = entry[k]
    out.append("|".join(["E", k[0], k[1]] + [fmt(x) for x in e]))
for item, c in items.items():
    out.append("|".join(["I", item, fmt(c[0]), fmt(c[1])]))
print("\n".join(sorted(out)))
