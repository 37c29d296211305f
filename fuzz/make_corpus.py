#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz target into fuzz/corpus/.

Each seed is a settings file and a program of operations in the target's
input layout (see zvconf_fuzz.cpp): a flags byte, the file's length in two
bytes, the file, then operations. Names are dictionary indices (a byte below
0xc0) or literals (0xc0 | length, then the bytes)."""
# SPDX-License-Identifier: MIT
import os
import struct

# The target's fixed dictionary, in its order.
DICT = ["g", "k", "Token", "Name", "MaxGroups", "p", "p.t0", "t", "a", "P.a",
        "p.", "Encoding", "UTF-8", "Name[de]", " s ", "#c", "a=b", "a[b",
        "a]b", "x\ny", "", "yes", "no", "12", "-1", "0.5", "\\q", "\xff"]

OPS = {"set_str": 0, "set_int": 1, "set_uint": 2, "set_float": 3,
       "add_str": 4, "add_float": 5, "put": 6, "delete_group": 7,
       "delete_key": 8, "delete_keys": 9, "delete_all": 10, "create": 11,
       "create_group": 12, "synch": 13, "reload": 14, "reads": 15,
       "lookups": 16, "external": 17, "helpers": 18}


def name(n):
    if isinstance(n, str) and n in DICT:
        return bytes([DICT.index(n)])
    raw = n.encode("utf-8", "surrogateescape") if isinstance(n, str) else n
    assert len(raw) < 64
    return bytes([0xC0 | len(raw)]) + raw


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def f32(v):
    return struct.pack("<f", v)


def op(kind, *args):
    out = bytes([OPS[kind]])
    for a in args:
        out += a if isinstance(a, bytes) else name(a)
    return out


def seed(file_text, *ops, fresh=False):
    data = file_text.encode("utf-8", "surrogateescape") if isinstance(
        file_text, str) else file_text
    return bytes([1 if fresh else 0]) + struct.pack("<H", len(data)) + data + \
        b"".join(ops)


def create(prefix, base, given, display, keys, generate):
    # The target reads the number of keys as how % 3, and bit 7 as "generate".
    how = next(v for v in range(256)
               if v % 3 == len(keys) and bool(v & 0x80) == generate)
    return op("create", bytes([how]), prefix, base, given, display, *keys)


def create_group(group, pairs):
    flat = [x for p in pairs for x in p]
    return op("create_group", group, bytes([len(pairs)]), *flat)


SEEDS = {
    "profiles": seed(
        "[p]\nMaxGroups=3\n\n[p.t0]\nToken=t0\nName=First\n",
        create("p", "t", "a", "Second", ["Setting"], True),
        create("p", "t", "x", "Given", [], False),
        op("lookups", "p", "t1", "Name"),
        create("p", "t", "a", "Third", ["Token"], True),
        op("synch"),
        op("delete_group", "p.t0"),
        op("lookups", "p", "Given", "Setting"),
        op("reload")),
    "values": seed(
        "[g]\nk=v\nn=12\nf=0.5\nb=yes\n",
        op("set_str", "g", "k", "new\nline\t\\"),
        op("set_int", "g", "n", u32(-7)),
        op("set_uint", "g", "n", u32(0xFFFFFFFF)),
        op("set_float", "g", "f", f32(0.1)),
        op("add_str", "g", "s", " lead"),
        op("add_float", "g", "tiny", f32(1e-6)),
        op("put", "g", "empty"),
        op("reads", "g", "b"),
        op("synch"),
        op("delete_key", "g", "missing"),
        op("delete_keys", "g", bytes([1]), "k", "n"),
        op("delete_all", "g"),
        op("synch")),
    "names": seed(
        "[g]\nk=v\n",
        op("put", "a[b", "k"), op("put", "g", "a=b"),
        op("put", "g", "x\n[evil]"), op("put", "a=b", "k"),
        op("add_str", "g", "a]b", "v"), op("set_str", "g", "k", "[x]\n=y"),
        create_group("[new]", [("k", "v")]),
        create_group("new", [("a=b", "v")]),
        create_group("ok", [("k", "line\nbreak"), ("j", "\\q")]),
        op("synch")),
    "external": seed(
        "[g]\nk=v\n",
        op("set_str", "g", "k", "unsaved"),
        op("external", bytes([12]), b"[h]\nj=1\n\n[g]"),
        op("reads", "h", "j"),
        op("external", bytes([9]), b"k=1\n[g]\n"),
        op("reads", "g", "k"),
        op("reload"), op("synch")),
    "empty": seed(
        "",
        op("put", "g", "k"), op("put", "p", "MaxGroups"),
        op("set_int", "p", "MaxGroups", u32(2)),
        create("p", "t", "a", "n", [], True),
        create("p", "t", "a", "n", [], True),
        create("p", "t", "a", "n", [], True),
        op("synch"), op("reload")),
    "fresh": seed(
        "# comment\n[g]\nk=v\n\n[h]\nName[de]=x\n", op("synch"), fresh=True),
    "unparseable": seed("k=1\n[g]\n", op("put", "g", "k"), op("synch")),
    "kept": seed(
        "# head\n[g]\nk=1\n\n# middle\n[h]\nx=1\n[g]\nk=2\nk=3\n"
        "Name[de]=d\nName[xx]=x\n",
        op("reads", "g", "k"), op("delete_all", "g"), op("synch")),
    "encoding": seed(
        "[first]\nk=v\n\n[g]\nEncoding=latin1-is-fine-here\n",
        op("add_str", "first", "Encoding", "latin1"),
        op("put", "first", "Encoding"),
        op("add_str", "first", "Encoding", "UTF-8"),
        create_group("late", [("Encoding", "x")]),
        op("synch")),
    "utf8": seed(
        b"[g]\nk=\xff\xfe\n\n[\xc3\x28]\nv=1\n",
        op("reads", "g", "k"), op("set_str", "g", "k", "\xff"),
        op("put", "\xff", "k"), op("synch")),
    "escapes": seed(
        "[g]\nk=a\\qb\nl=a\\\nm=\\s\\t\\n\\r\\\\\n",
        op("reads", "g", "k"), op("reads", "g", "l"), op("reads", "g", "m"),
        op("synch")),
    "collections": seed(
        "[p]\nMaxGroups=4\n\n[p.a]\nToken=a\n\n[P.b]\nToken=b\n\n"
        "[p.ap.c]\nToken=c\n\n[pa.d]\nToken=d\n\n[p.]\nToken=\n",
        op("lookups", "p", "a", "Token"), op("lookups", "P", "b", "Token"),
        create("p", "t", "e", "n", [], False),
        create("p", "t", "e", "n", [], False),
        op("lookups", "p", "e", "Name"), op("synch")),
    "first-group": seed(
        "[a]\nk=1\n\n[b]\nEncoding=latin1\n\n[c]\nEncoding=UTF-8\n",
        op("delete_group", "a"), op("delete_group", "b"),
        op("delete_group", "a"), op("synch"), op("reload")),
    "blanks": seed(
        "[g]\nk=v\n\n[p]\nMaxGroups=2\n",
        op("set_str", "g", "k", " lead"), op("add_str", "g", "f", "\fpage"),
        create_group("t", [("k", "\tx"), ("j", " y")]),
        create("p", "t", "a", " n", [], True), op("synch"), op("reload")),
    "helpers": seed(
        "[g]\nb=yes\nc=Yes\nd=no\n\n[p]\n\n[p.a]\n\n[P.b]\n\n[pa.c]\n",
        op("helpers", "g", "b", "p"), op("helpers", "g", "c", "P"),
        op("helpers", "g", "d", "pa"), op("helpers", "x", "y", "")),
    # GLib hands back "yes" for "yes\\" and reports the bad escape as well.
    "bad-escape": seed(
        "[g]\nb=yes\\\nc=no\\\nd=yes\\s\n",
        op("helpers", "g", "b", "g"), op("helpers", "g", "c", "g"),
        op("helpers", "g", "d", "g"), op("reads", "g", "b")),
    "limits": seed(
        "[p]\nMaxGroups=-5\n\n[q]\nMaxGroups=0\n\n[r]\nMaxGroups=x\n",
        create("p", "t", "a", "n", [], True),
        create("q", "t", "a", "n", [], True),
        create("r", "t", "a", "n", [], True),
        create("s", "t", "a", "n", [], True),
        op("synch")),
}

if __name__ == "__main__":
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(out, exist_ok=True)
    for label, data in SEEDS.items():
        with open(os.path.join(out, label), "wb") as f:
            f.write(data)
