#!/usr/bin/env python3
"""Writes the fuzzing harnesses' seed corpora, one folder per harness.

usage: make_seeds.py <out folder> <source root>

Text seeds are the fixture texts the reader's own tests hold (the string
literals of their sources, adjacent literals joined), kept when they look like
the format. Binary seeds are made the way the tests make theirs: xorriso and
cdsector.py for disc images, chdman for CHD files, make_zip_fixtures.py for
ZIP archives, zlib for DEFLATE streams, struct for PS-X EXE headers, data
shards and capture states. The savestate, memory-card, debug-request and
launcher-record seeds come from the harnesses themselves (PSX_FUZZ_WRITE_SEEDS);
every other folder is replaced whole.
"""
import hashlib
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SELF_SEEDED = {"savestate", "memcard", "debug_request", "launcher_records"}

LITERAL = re.compile(r'R"([^(\s]*)\((.*?)\)\1"|"((?:[^"\\\n]|\\.)*)"', re.S)
ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", '"': '"', "'": "'", "a": "\a", "b": "\b",
           "f": "\f", "v": "\v", "?": "?"}


def unescape(body):
    out, i = [], 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        e = body[i + 1]
        if e == "x":
            m = re.match(r"[0-9A-Fa-f]{1,2}", body[i + 2:])
            out.append(chr(int(m.group(0), 16)))
            i += 2 + len(m.group(0))
        elif e in "01234567":
            m = re.match(r"[0-7]{1,3}", body[i + 1:])
            out.append(chr(int(m.group(0), 8)))
            i += 1 + len(m.group(0))
        else:
            out.append(ESCAPES.get(e, e))
            i += 2
    return "".join(out)


def literals(path):
    """The string literals of a C++ source, adjacent ones joined."""
    text = open(path, encoding="utf-8", errors="replace").read()
    text = re.sub(r"^\s*//.*$", "", text, flags=re.M)
    found, pending, last_end = [], None, -1
    for m in LITERAL.finditer(text):
        piece = m.group(2) if m.group(2) is not None else unescape(m.group(3))
        between = text[last_end:m.start()] if last_end >= 0 else None
        if pending is not None and between is not None and between.strip() == "":
            pending += piece
        else:
            if pending is not None:
                found.append(pending)
            pending = piece
        last_end = m.end()
    if pending is not None:
        found.append(pending)
    return found


def put(folder, data, name=None):
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1", errors="replace")
    name = name or hashlib.sha1(data).hexdigest()[:16]
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def text_seeds(out, src, name, files, keep, extra=()):
    folder = os.path.join(out, name)
    seen = set()
    for rel in files:
        for lit in literals(os.path.join(src, rel)):
            if len(lit) >= 4 and keep(lit) and lit not in seen:
                seen.add(lit)
                put(folder, lit)
    for e in extra:
        put(folder, e)


def toml_like(s):
    return "=" in s and ("\n" in s or "[" in s)


def run(args, cwd):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def disc_seeds(out, src, tmp):
    sys.path.insert(0, os.path.join(src, "scripts"))
    import cdsector
    vol = os.path.join(tmp, "vol")
    os.makedirs(os.path.join(vol, "DATA"))
    with open(os.path.join(vol, "SYSTEM.CNF"), "wb") as f:
        f.write(b"BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n")
    with open(os.path.join(vol, "SLUS_000.01"), "wb") as f:
        f.write(b"PS-X EXE" + bytes(2040) + bytes(range(256)) * 8)
    for i in range(3):
        with open(os.path.join(vol, "DATA", f"FILE{i:03d}.TXT"), "wb") as f:
            f.write(f"file {i}\n".encode())
    iso = os.path.join(tmp, "vol.iso")
    run(["xorriso", "-as", "mkisofs", "-quiet", "-V", "KELV DISC", "-o", iso, vol], tmp)
    with open(iso, "rb") as f:
        volume = f.read()
    put(os.path.join(out, "iso"), volume, "vol.iso")
    # Descriptors and directories come first: a short image fuzzes faster.
    put(os.path.join(out, "iso"), volume[:40 * 2048], "vol_head.iso")

    sectors = cdsector.read_iso(iso)
    mode2 = bytearray()
    for i, data in enumerate(sectors):
        mode2 += cdsector.mode2_form1_sector(i, data, 0x08 | (0x81 if i == len(sectors) - 1 else 0))
    mode2 += cdsector.mode2_form2_sector(len(sectors), 0)
    with open(os.path.join(tmp, "mode2.bin"), "wb") as f:
        f.write(mode2)
    # The same volume as raw Mode 2 sectors, whole and its head.
    put(os.path.join(out, "iso"), bytes(mode2), "vol_raw.bin")
    put(os.path.join(out, "iso"), bytes(mode2[:40 * 2352]), "vol_raw_head.bin")
    with open(os.path.join(tmp, "audio.bin"), "wb") as f:
        f.write(cdsector.audio(8, 3))
    sheets = {
        "game.cue": 'FILE "mode2.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n'
                    'FILE "audio.bin" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:00:02\n',
        "data.cue": 'FILE "mode2.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n',
    }
    for name, text in sheets.items():
        with open(os.path.join(tmp, name), "w", newline="") as f:
            f.write(text)
    for codec in ("cdlz", "cdzl", "cdfl", "none"):
        chd = f"game_{codec}.chd"
        run(["chdman", "createcd", "-np", "1", "-c", codec, "-i", "game.cue", "-o", chd], tmp)
        with open(os.path.join(tmp, chd), "rb") as f:
            put(os.path.join(out, "chd"), f.read(), chd)
    run(["chdman", "createcd", "-np", "1", "-i", "data.cue", "-o", "data.chd"], tmp)
    with open(os.path.join(tmp, "data.chd"), "rb") as f:
        put(os.path.join(out, "chd"), f.read(), "data.chd")
    # The chd harness's oracle: each image's raw sectors, by the raw-data
    # SHA-1 its header holds (bytes 64-83).
    with open(os.path.join(tmp, "audio.bin"), "rb") as f:
        audio = f.read()
    for chd, raw in [(f"game_{c}.chd", bytes(mode2) + audio) for c in ("cdlz", "cdzl", "cdfl", "none")] + \
                    [("data.chd", bytes(mode2))]:
        with open(os.path.join(tmp, chd), "rb") as f:
            rawsha1 = f.read(84)[64:84].hex()
        put(os.path.join(out, "references"), raw, rawsha1 + ".bin")
    # The cue harness keeps game.bin and audio.bin beside the sheet.
    cue_extra = [t.replace("mode2.bin", "game.bin") for t in sheets.values()]
    text_seeds(out, src, "cue", ["tests/cdrom/cue_test.cpp", "tests/cdrom/hostile_test.cpp",
                                 "tests/cdrom/disc_path_test.cpp"],
               lambda s: any(k in s for k in ("FILE", "TRACK", "INDEX", "PREGAP")), cue_extra)


def exe_seeds(out):
    folder = os.path.join(out, "ps1_exe")
    for t_size, guard in ((0x800, False), (0x1000, True), (0, False)):
        head = bytearray(2048)
        head[0:8] = b"PS-X EXE"
        struct.pack_into("<10I", head, 16, 0x80010000, 0, 0x80010000, t_size, 0, 0, 0x80020000, 0x100,
                         0x801FFF00, 0)
        head[0x4C:0x4C + 40] = b"Sony Computer Entertainment Inc. for NA\0"
        if guard:
            head[2016:2024] = b"PSXBGRD1"
            struct.pack_into("<I", head, 2024, 0x800)
        put(folder, bytes(head) + bytes((i * 13) & 0xFF for i in range(t_size)))


def zip_seeds(out, src, tmp):
    work = os.path.join(tmp, "zips")
    subprocess.run([sys.executable, os.path.join(src, "tests/mods/make_zip_fixtures.py"), work], check=True,
                   stdout=subprocess.DEVNULL)
    for name in sorted(os.listdir(work)):
        with open(os.path.join(work, name), "rb") as f:
            data = f.read()
        if len(data) <= 256 * 1024:
            put(os.path.join(out, "zip_install"), data, name)
            put(os.path.join(out, "zip_directory"), data, name)


def inflate_seeds(out):
    rng = random.Random(51)
    texts = [b"", b"a", b"hello hello hello hello", bytes(range(256)) * 4,
             bytes(rng.randrange(256) for _ in range(700)), b"abcabcabd" * 300]
    folder = os.path.join(out, "inflate")
    for i, data in enumerate(texts):
        for level, strategy in ((0, zlib.Z_DEFAULT_STRATEGY), (1, zlib.Z_DEFAULT_STRATEGY),
                                (9, zlib.Z_DEFAULT_STRATEGY), (6, zlib.Z_FIXED), (6, zlib.Z_HUFFMAN_ONLY),
                                (6, zlib.Z_RLE)):
            c = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
            stream = c.compress(data) + c.flush()
            n = len(data)
            put(folder, bytes([n & 0xFF, (n >> 8) & 0xFF, (n >> 16) & 0x0F]) + stream)


def shard_seeds(out):
    folder = os.path.join(out, "data_shards")
    key = 0x80012340
    for reads, writes in (([], []), ([(0x1000, 4)], [(0x2000, 8)]), ([(0x200000, 16)], [(0x10, 4), (0x40, 2)])):
        rb = sum(n for _, n in reads)
        wb = sum(n for _, n in writes)
        head = struct.pack("<IIIIIIII", 0x31534450, key, 1234, 0, len(reads), len(writes), rb, wb)
        head += struct.pack("<4I", 1, 2, 3, 4) + struct.pack("<19I", *range(19))
        body = b"".join(struct.pack("<II", s, n) for s, n in reads) + bytes(rb)
        body += b"".join(struct.pack("<II", s, n) for s, n in writes) + bytes(range(wb))
        put(folder, head + body)


def capture_seeds(out, src, tmp):
    ram = bytearray(0x200000)
    executed = bytearray(0x10000)
    dispatch = bytearray(0x10000)
    for i in range(64):
        struct.pack_into("<I", ram, 0x30000 + 4 * i, 0x24020000 + i)
    executed[0x30000 // 32] = 0xFF
    dispatch[0x30000 // 32] = 0x01
    state = os.path.join(tmp, "capture_state")
    with open(state, "wb") as f:
        f.write(ram + executed + dispatch + struct.pack("<I", 0x10000))
    r = subprocess.run([sys.executable, os.path.join(src, "tests/overlay/capture_oracle.py"), "capture", state],
                       check=True, stdout=subprocess.PIPE)
    put(os.path.join(out, "capture_file"), r.stdout)


def rom_patch_seeds(out, src, tmp):
    """[flags][source length][source][patch]: IPS, IPS32 and BPS patches."""
    folder = os.path.join(out, "rom_patch")
    rng = random.Random(134)
    source = bytes(rng.randrange(256) for _ in range(300))
    target = bytearray(source)
    target[10:20] = b"0123456789"
    target += source[:40] + bytes(30)

    def seed(flags, patch, source=source):
        put(folder, bytes([flags, len(source) & 0xFF, len(source) >> 8]) + source + patch)

    def ips(wide, records, marker=True):
        w = 4 if wide else 3
        body = b"IPS32" if wide else b"PATCH"
        for offset, data in records:
            body += offset.to_bytes(w, "big")
            if isinstance(data, tuple):  # run: (length, byte)
                body += b"\0\0" + data[0].to_bytes(2, "big") + bytes([data[1]])
            else:
                body += len(data).to_bytes(2, "big") + data
        return body + ((b"EEOF" if wide else b"EOF") if marker else b"")

    records = [(4, b"ABCD"), (0x120, (16, 0x5A)), (299, b"\xff\xfe")]
    seed(0, ips(False, records))
    seed(0, ips(False, records, marker=False))
    seed(0, ips(True, records + [(0x10000, b"far")]))
    seed(0, ips(False, [(0, b"x")]) + b"\x00\x10\x00", b"")
    # Every action at least twice, and both copies' relative offsets moving
    # both ways: the later actions' offsets depend on the earlier ones'.
    mixed = bytearray()
    mixed += source[0:24]
    mixed += source[160:200]
    mixed += source[60:100]
    mixed += b"target read one"
    mixed += bytes(mixed[0:32])
    mixed += source[len(mixed):len(mixed) + 30]
    mixed += b"a second target read"
    mixed += bytes(mixed[40:80])
    mixed += source[250:290]
    mixed += bytes(mixed[100:130])
    mixed += source[10:40]
    mixed += bytes(mixed[200:220]) * 3
    mixed += bytes(24)
    with open(os.path.join(tmp, "source"), "wb") as f:
        f.write(source)
    for name, data in (("target", bytes(target)), ("mixed", bytes(mixed))):
        with open(os.path.join(tmp, name), "wb") as f:
            f.write(data)
        for meta in ([], ["--metadata", "fuzz"]):
            run([sys.executable, os.path.join(src, "scripts/mkbps.py"), "source", name, "p.bps"] + meta, tmp)
            with open(os.path.join(tmp, "p.bps"), "rb") as f:
                bps = f.read()
            if name == "mixed":
                kinds, steps = bps_actions(bps)
                assert min(kinds) >= 2 and steps == {2: {-1, 1}, 3: {-1, 1}}, (kinds, steps)
            seed(1, bps)
            seed(0, bps)


def bps_actions(patch):
    """How often each BPS action occurs, and the signs of each copy's steps."""
    def number(pos):
        value, weight = 0, 1
        while True:
            x = patch[pos]
            pos += 1
            value += (x & 0x7F) * weight
            if x & 0x80:
                return value, pos
            weight <<= 7
            value += weight

    _, pos = number(4)
    size, pos = number(pos)
    meta, pos = number(pos)
    pos += meta
    at, kinds, steps = 0, [0, 0, 0, 0], {2: set(), 3: set()}
    while at < size:
        action, pos = number(pos)
        kind, length = action & 3, (action >> 2) + 1
        kinds[kind] += 1
        if kind == 1:
            pos += length
        elif kind >= 2:
            step, pos = number(pos)
            steps[kind].add(-1 if step & 1 else 1)
        at += length
    return kinds, steps


def png_seeds(out):
    """Small pictures of every PNG colour type stb_image reads."""
    folder = os.path.join(out, "bezel")

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    def png(w, h, colour, depth, row_bytes, extra=b""):
        raw = b"".join(b"\0" + bytes((x * 37 + y * 11) & 0xFF for x in range(row_bytes)) for y in range(h))
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, 0)) + extra +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))

    put(folder, png(5, 3, 2, 8, 15), "rgb.png")
    put(folder, png(4, 4, 6, 8, 16), "rgba.png")
    put(folder, png(7, 2, 0, 8, 7), "grey.png")
    put(folder, png(3, 3, 4, 16, 12), "grey_alpha16.png")
    put(folder, png(6, 2, 3, 8, 6, chunk(b"PLTE", bytes(range(48))) + chunk(b"tRNS", b"\x80\x40")), "palette.png")
    put(folder, png(9, 1, 0, 1, 2), "mono.png")


def resolve_seeds(out):
    """state.toml, then manifests, each after a line "----"."""
    folder = os.path.join(out, "mod_resolve")

    def manifest(pid, body, version="1.0.0", top="", game="SLUS-00001"):
        return (f'format_version = 6\nid = "{pid}"\nversion = "{version}"\nname = "{pid}"\n{top}'
                f'\n[[target]]\ngame_id = "{game}"\n' + body)

    def feature(fid, on):
        return f'\n[[feature]]\nid = "{fid}"\nname = "{fid}"\ndefault_enabled = {"true" if on else "false"}\n'

    def dependency(pid, version):
        return f'\n[[dependency]]\nid = "{pid}"\nversion = "{version}"\n'

    def conflicts(*ids):
        return "conflicts = [" + ", ".join(f'"{i}"' for i in ids) + "]\n"

    option = ('\n[[option]]\nfeature = "f"\nid = "n"\nlabel = "n"\ntype = "integer"\nmin = 0\nmax = 9\n'
              'default = 3\n')
    patch = ('\n[[patch]]\nfeature = "f"\ntarget = "main_exe"\naddress = "0x80010000"\n'
             'expected = "00000000"\nreplace = "01020304"\n')
    state = ('format_version = 2\n\n[[package]]\nid = "a"\nenabled = true\n[package.values]\nn = "5"\n'
             '\n[[feature]]\npackage_id = "a"\nid = "f"\nenabled = true\n[feature.values]\nn = "4"\n')
    on = feature("f", True)
    seeds = [
        [state, manifest("a", on + option + patch)],
        [state, manifest("a", on + dependency("b", ">=1.0.0")), manifest("b", feature("g", True))],
        ["", manifest("a", on + patch), manifest("c", on + patch)],
        ["", manifest("a", feature("f", False)), manifest("b", on, "2.0.0")],
        # Conflicts: both sides declaring, one side, and one with a package
        # that takes no part.
        ["", manifest("a", on, top=conflicts("b")), manifest("b", on, top=conflicts("a"))],
        ["", manifest("a", on, top=conflicts("b", "c")), manifest("b", on), manifest("c", feature("f", False))],
        ["", manifest("b", on, top=conflicts("z")), manifest("c", on + dependency("b", "*"), top=conflicts("b"))],
        # Version requirements met and not, and their order.
        ["", manifest("a", on + dependency("b", ">=2.0.0") + dependency("c", "^1.2.0")),
         manifest("b", on, "1.4.0"), manifest("c", on, "1.10.0")],
        ["", manifest("a", on + dependency("b", "<1.0.0-rc2")), manifest("b", on, "1.0.0-rc10"),
         manifest("b", on, "0.9.9")],
        ["", manifest("c", on), manifest("a", on + dependency("c", "*") + dependency("b", "1.0.0")),
         manifest("b", on)],
        # A cycle, a package that requires itself, a dependency for another game.
        ["", manifest("a", on + dependency("b", "*")), manifest("b", on + dependency("a", "*"))],
        ["", manifest("a", on + dependency("a", "*"))],
        ["", manifest("a", on + dependency("b", "*")), manifest("b", on, game="SLES-99999")],
        ['format_version = 2\n\n[[package]]\nid = "b"\nversion = "3.0.0"\n',
         manifest("a", on + dependency("b", "*")), manifest("b", on)],
    ]
    for parts in seeds:
        put(folder, "\n----\n".join(parts))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    out, src = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    for name in os.listdir(out):
        path = os.path.join(out, name)
        if os.path.isdir(path) and name not in SELF_SEEDED:
            shutil.rmtree(path)
    golden = os.path.join(src, "tests/launcher_binds/golden")
    golden_texts = [open(os.path.join(golden, n), encoding="latin-1").read() for n in sorted(os.listdir(golden))]

    with tempfile.TemporaryDirectory() as tmp:
        disc_seeds(out, src, tmp)
        zip_seeds(out, src, tmp)
        capture_seeds(out, src, tmp)
        rom_patch_seeds(out, src, tmp)
    exe_seeds(out)
    inflate_seeds(out)
    shard_seeds(out)
    png_seeds(out)

    text_seeds(out, src, "game_toml", ["tests/config/game_config_fixtures.cpp", "tests/config/game_config_test.cpp",
                                       "tests/config/widescreen_fixtures.cpp"], toml_like,
               ['[game]\nname = "Test Game"\nexe = "bin/GAME.EXE"\nload_address = "80010000"\n'
                'entry_pc = "0x80010010"\ntext_size = "2000"\nstack_base = "801FFF00"\n\n'
                '[recompiler]\nseeds = "seeds.toml"\n'])
    text_seeds(out, src, "settings_toml", ["tests/config/user_settings_test.cpp",
                                           "tests/frontend/launcher_exchange_test.cpp"], toml_like)
    text_seeds(out, src, "game_options", ["tests/config/game_options_test.cpp"], toml_like)
    text_seeds(out, src, "option_values", ["tests/config/game_options_test.cpp"],
               lambda s: "=" in s and "[" not in s,
               ["volume=5\nlanguage=2\nsubtitles=1\n", "volume=11\nlanguage=-1\n"])
    text_seeds(out, src, "xlate_tables", ["tests/state/text_xlate_test.cpp", "tests/state/xlate_print_test.cpp"],
               toml_like)
    text_seeds(out, src, "keybinds", ["tests/input/keybinds_test.cpp", "tests/launcher_binds/psx_binds_test.cpp"],
               lambda s: "=" in s, [t for t in golden_texts if "[player" in t])
    text_seeds(out, src, "keymap", ["tests/input/host_keymap_test.cpp"], lambda s: "=" in s or "KeyMap" in s)
    text_seeds(out, src, "input_ini", ["tests/input/input_config_test.cpp"], lambda s: "=" in s,
               [t for t in golden_texts if "mapping" in t or "input" in t.lower()])
    text_seeds(out, src, "mod_manifest", ["tests/mods/mod_manifest_fixtures.cpp", "tests/mods/mod_manifest_test.cpp"],
               toml_like)
    text_seeds(out, src, "mod_state", ["tests/mods/mod_state_test.cpp"], toml_like)
    resolve_seeds(out)
    text_seeds(out, src, "kit_lines", ["tests/setup_host/kit_progress_test.cpp", "tests/setup_host/project_test.cpp"],
               lambda s: "event" in s,
               ["\x05" + '{"event":"phase","phase":"generate","pct":12.5,"message":"Working"}\r\n'
                '{"event":"log","message":"a \\"quoted\\" word"}\n{"event":"result","toolchain_bin":"/usr/bin"}\n'
                '{"event":"error","message":"failed"}\nplain output line\n{"event":"phase","pct":-1}'])
    text_seeds(out, src, "toolchain_texts", ["tests/setup_host/toolchain_test.cpp",
                                             "tests/setup_host/release_test.cpp"],
               lambda s: any(k in s for k in ("tag_name", "version", "/releases/tag/", "cmake-clang")),
               ['{"tag_name": "v1.4.2", "name": "cmake-clang-v1 v1.4.2"}',
                "https://example.test/o/r/releases/tag/v2.0.1-rc1?x=1\n",
                "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855  cmake-clang-v1-linux-x64.zip\n",
                "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855 *cmake-clang-v1-linux-x64.zip",
                # Lines naming another file: a digest, but not the pack's.
                "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855  other-pack.zip\n",
                "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\tcmake-clang-v1-linux-x64.zip.sig\n",
                "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855 *cmake-clang-v1-linux-arm.zip",
                '{"version": "1.2.10", "name": "pack"}1.2.9|1.10|v1.2'])
    text_seeds(out, src, "sidecars", ["tests/frontend/runtime_paths_test.cpp"], lambda s: "/" in s,
               ["/games/disc one.cue\n", "C:\\games\\x.bin\r\n", "/a.cue\n/b.cue\n/c.cue\n", " /spaced.bin \t\n",
                "\n/second\n"])
    text_seeds(out, src, "overlay_env", ["tests/frontend/overlay_worker_test.cpp"], lambda s: "=" in s,
               ["# captures\nPSX_OVERLAY_CAPTURES = \"caps dir\"\nPSX_OVERLAY_CAPTURE_ROOT='/root'\nOTHER=1\n",
                "PSX_OVERLAY_CAPTURES=a\r\nPSX_OVERLAY_CAPTURES=b\n", "PSX_OVERLAY_CAPTURES = unset\n"])
    text_seeds(out, src, "overlay_manifest", ["tests/overlay/manifest_test.cpp"], lambda s: "\n" in s)

    # Binding files: each store (the first byte) with every fixture text.
    bind_texts = golden_texts[:]
    for rel in ("tests/launcher_binds/pad_binds_test.cpp", "tests/launcher_binds/other_binds_test.cpp",
                "tests/launcher_binds/psx_binds_test.cpp"):
        bind_texts += [s for s in literals(os.path.join(src, rel)) if "=" in s and "\n" in s]
    # Carriage returns before a CRLF, which a store's rewrite drops.
    bind_texts.append("[player1]\r\r\na = Q\r\r\n[camera]\r\nlook_up = F1\r\r\r\n")
    # A commented-out key, whose line a store's writer takes over.
    bind_texts.append("[camera]\nlook_up = F1\n  # look_right = F5\n")
    for store in range(8):
        for text in bind_texts:
            put(os.path.join(out, "bind_files"), bytes([store]) + text.encode("latin-1", errors="replace"))


if __name__ == "__main__":
    main()
