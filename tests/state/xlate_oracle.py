#!/usr/bin/env python3
"""Checks a print log against the texts it should hold.

    xlate_oracle.py LOG CASE...

LOG holds records, each ending with 0x00 or with 0xFF 0xFF. Record i must
match CASE[i % len(CASE)]:
    nul:TEXT / ffff:TEXT  TEXT in full-width Shift-JIS with that terminator
                          (line feeds as 0xFE 0xFF under ffff, none under nul)
    raw:HEX               exactly these bytes, terminator included
Full-width text is read back with Python's shift_jis codec and NFKC; the three
characters whose codes decode to typographic forms are mapped back.
"""
import sys
import unicodedata

TYPOGRAPHIC = {"\u201d": '"', "\u2019": "'", "\u2212": "-"}


def records(log):
    out, start, i = [], 0, 0
    while i < len(log):
        if log[i] == 0x00:
            out.append(log[start:i + 1])
            start = i = i + 1
        elif log[i] == 0xFF and i + 1 < len(log) and log[i + 1] == 0xFF:
            out.append(log[start:i + 2])
            start = i = i + 2
        else:
            i += 1
    if start != len(log):
        raise SystemExit("log ends inside a record: %s" % log[start:].hex())
    return out


def full_width_line(data):
    text = data.decode("shift_jis")
    if len(data) != 2 * len(text):
        raise ValueError("not all full width: %s" % data.hex())
    text = "".join(TYPOGRAPHIC.get(c, c) for c in text)
    return unicodedata.normalize("NFKC", text)


def check(record, case):
    kind, _, value = case.partition(":")
    if kind == "raw":
        return record == bytes.fromhex(value)
    term = b"\xff\xff" if kind == "ffff" else b"\x00"
    if not record.endswith(term):
        return False
    body = record[:-len(term)]
    lines = body.split(b"\xfe\xff") if kind == "ffff" else [body]
    got = "\n".join(full_width_line(line) for line in lines)
    want = unicodedata.normalize("NFKC", value if kind == "ffff" else value.replace("\n", ""))
    return got == want


def main():
    log = open(sys.argv[1], "rb").read()
    cases = sys.argv[2:]
    recs = records(log)
    for i, rec in enumerate(recs):
        try:
            ok = check(rec, cases[i % len(cases)])
        except (ValueError, UnicodeDecodeError) as e:
            ok, why = False, str(e)
        else:
            why = ""
        if not ok:
            print("record %d (%s) does not match %r %s" % (i, rec.hex(), cases[i % len(cases)], why))
            return 1
    print("%d records" % len(recs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
