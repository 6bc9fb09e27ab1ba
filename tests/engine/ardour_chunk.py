#!/usr/bin/env python3
"""The engine's chunk inside an Ardour session file, for ardour-project-roundtrip.

  inject SESSION PATCHES OUT     puts a multi setup into the chunk Ardour saved: parts 1-3 get
                                 the patches of PATCHES with their own voices, zones, transpose,
                                 level and names; the chunk written goes to OUT as well
  check WANTED FIRST SECOND BASE LOG
                                 the chunk of the save after reopening (FIRST) and of the save
                                 after opening that one (SECOND) must be the same bytes, and hold
                                 the setup of WANTED; the engine's log must show no failed load
"""
import base64
import os
import struct
import sys
import xml.etree.ElementTree as ET
import zlib

HEADER = 0x01000000
RECORDS = 8  # the multi mode's eight parts
RECORD = 4 + 4 + 256 + 256  # id, flags, settings block, path (short records)
SIZE = 4 + RECORDS * RECORD
# The engine frames what it writes: "MVCK", version 1, the size of the setup that follows, its CRC-32.
MAGIC = b"MVCK"
FRAME = 16
NAME_AT = 83
PATH_AT = 8 + 256

# part index, patch file, last voice index, low key, high key, transpose, level, name
SETUP = [
    (0, "Demo Bass.zq", 7, 0, 59, -12, 0.75, "Bass"),
    (1, "Demo Lead.zq", 3, 60, 127, 0, 0.5, "Lead"),
    (2, "Demo Pad.zq", 11, 36, 84, 12, 1.0, "Pad"),
]


def fail(text):
    print("ardour_chunk: " + text, file=sys.stderr)
    sys.exit(1)


def chunk_node(tree):
    nodes = [p.find("lxvst/chunk") for p in tree.iter("Processor")
             if p.get("type") == "lxvst" and p.get("name") == "Mervalunda"]
    if len(nodes) != 1 or nodes[0] is None or not (nodes[0].text or "").strip():
        fail("the session holds no chunk of Mervalunda")
    return nodes[0]


def unframe(chunk):
    """The setup inside the engine's frame (a chunk without one is an older setup, as is)."""
    if chunk[:4] != MAGIC:
        return chunk
    version, size, crc = struct.unpack_from("<III", chunk, 4)
    body = chunk[FRAME:]
    if version != 1 or size != len(body) or zlib.crc32(body) != crc:
        fail("a damaged chunk frame (version %d, size %d of %d bytes)" % (version, size, len(body)))
    return body


def frame(body):
    return MAGIC + struct.pack("<III", 1, len(body), zlib.crc32(body)) + bytes(body)


def read_chunk(session):
    return unframe(base64.b64decode(chunk_node(ET.parse(session)).text))


def text_at(chunk, at, size):
    return chunk[at:at + size].split(b"\0")[0].decode("latin-1")


def record(chunk, part):
    at = 4 + part * RECORD
    part_id, flags = struct.unpack_from("<iI", chunk, at)
    s = at + 8
    return {
        "id": part_id,
        "last voice": flags & 0xFF,
        "routing and undersampling": flags & ~0xFF,
        "zone": (chunk[s], chunk[s + 1], chunk[s + 2], chunk[s + 3]),
        "transpose": struct.unpack_from("<i", chunk, s + 4)[0],
        "level": struct.unpack_from("<f", chunk, s + 8)[0],
        "name": text_at(chunk, s + NAME_AT, 17),
        "path": text_at(chunk, at + PATH_AT, 256),
    }


def inject(session, patches, out):
    tree = ET.parse(session)
    node = chunk_node(tree)
    chunk = bytearray(unframe(base64.b64decode(node.text)))
    if len(chunk) != SIZE or struct.unpack_from("<I", chunk, 0)[0] != HEADER:
        fail("the engine did not save a multi-mode chunk (%d bytes): is it in the multi mode?" % len(chunk))
    for part, patch, voices, low, high, transpose, level, name in SETUP:
        path = os.path.abspath(os.path.join(patches, patch))
        if not os.path.isfile(path):
            fail("no patch " + path)
        at = 4 + part * RECORD
        flags = struct.unpack_from("<I", chunk, at + 4)[0]
        struct.pack_into("<I", chunk, at + 4, (flags & ~0xFF) | voices)
        s = at + 8
        chunk[s] = low
        chunk[s + 1] = high
        struct.pack_into("<if", chunk, s + 4, transpose, level)
        chunk[s + NAME_AT:s + NAME_AT + 17] = name.encode().ljust(17, b"\0")
        chunk[at + PATH_AT:at + PATH_AT + 256] = path.encode().ljust(256, b"\0")
    node.text = base64.b64encode(frame(chunk)).decode()
    tree.write(session, encoding="UTF-8", xml_declaration=True)
    with open(out, "wb") as f:
        f.write(chunk)


def patch_polyphony(path):
    """The Polyphony a patch file names in its [Voice] section (0: none)."""
    section = None
    with open(path, encoding="latin-1") as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                section = line
            elif section == "[Voice]" and line.startswith("Polyphony="):
                return int(line.split("=", 1)[1])
    return 0


def check(wanted_file, first_session, second_session, base, log):
    with open(wanted_file, "rb") as f:
        wanted = f.read()
    first = read_chunk(first_session)
    second = read_chunk(second_session)
    errors = []
    if first != second:
        diff = [i for i in range(min(len(first), len(second))) if first[i] != second[i]]
        errors.append("the chunk changed from one save to the next (%d and %d bytes, first difference at %s)"
                      % (len(first), len(second), diff[0] if diff else "the end"))
    if len(first) != SIZE:
        errors.append("the reopened engine saved %d bytes, not the multi mode's %d" % (len(first), SIZE))
    else:
        for part in range(RECORDS):
            want, got = record(wanted, part), record(first, part)
            # The engine may store a path relative to the folder it runs in.
            want_path, got_path = want.pop("path"), got.pop("path")
            # Loading a part's patch gives the part the patch's Polyphony when it names one.
            if want_path and patch_polyphony(want_path) > 0:
                want["last voice"] = patch_polyphony(want_path) - 1
            if got_path:
                got_path = os.path.normpath(os.path.join(base, got_path.replace("\\", "/")))
            if got_path != (os.path.normpath(want_path) if want_path else ""):
                errors.append("part %d: patch %r, expected %r" % (part + 1, got_path, want_path))
            for key in want:
                if key == "level" and abs(want[key] - got[key]) < 1e-6:
                    continue
                if want[key] != got[key]:
                    errors.append("part %d: %s %r, expected %r" % (part + 1, key, got[key], want[key]))
    if os.path.exists(log):
        with open(log, encoding="latin-1") as f:
            failed = [line.strip() for line in f if "Chunk:" in line or "data format" in line]
        errors += ["engine log: " + line for line in failed]
    for e in errors:
        print(e, file=sys.stderr)
    if errors:
        sys.exit(1)
    for part, patch, _, _, _, _, _, name in SETUP:
        print("part %d: %s from %s" % (part + 1, name, record(first, part)["path"]))


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "inject":
        inject(*sys.argv[2:])
    elif len(sys.argv) == 7 and sys.argv[1] == "check":
        check(*sys.argv[2:])
    else:
        fail(__doc__)
