#!/usr/bin/env python3
"""Runs every command block of README.md and checks that each does what its text says.

    readme_examples.py <checkout> <zelka_host> <build folder> <scratch folder>

Indented blocks are commands, one a line ('\\' joins lines), run in order with
bash from a scratch folder that links the checkout's folders, so that the
README's relative paths work and its outputs stay out of the checkout. A block
after a line ending in "`NAME`:" is the content of the file NAME; a block of
lines ending in ";" is C++ for a program of one's own, not run. Every command
must match one row of CHECKS, which says how to run it (the set-up commands of
.ci/run are not run here: CI runs them itself) and what to check afterwards.
The photo the README calls photo.jpg / photo.png is the test photo; videos are
made small by extra options. Needs numpy.
"""
import os
import re
import shutil
import subprocess
import sys

import numpy as np

CHECKOUT, HOST, BUILD, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
sys.path.insert(0, os.path.join(CHECKOUT, "tools"))
import make_pan_video  # noqa: E402  (its PNG reader)

SMALL_VIDEO = " --size 320x180 --frames 6"
failures = []


def fail(command, why):
    failures.append(f"{command}\n    {why}")


def read_png(name):
    return make_pan_video.read_png(os.path.join(SCRATCH, name))


def read_y4m(name):
    """(header fields, list of Y planes as float arrays)."""
    with open(os.path.join(SCRATCH, name), "rb") as f:
        data = f.read()
    end = data.index(b"\n")
    header = data[:end].decode().split()
    fields = {t[0]: t[1:] for t in header[1:]}
    xfields = [t for t in header[1:] if t.startswith("X")]
    w, h = int(fields["W"]), int(fields["H"])
    bps = 2 if fields.get("C", "").endswith("p10") else 1
    size = (w * h + 2 * ((w + 1) // 2) * ((h + 1) // 2)) * bps
    pos, planes = end + 1, []
    while pos < len(data):
        pos = data.index(b"\n", pos) + 1
        frame = np.frombuffer(data[pos:pos + size], dtype="<u2" if bps == 2 else np.uint8)
        planes.append(frame[:w * h].reshape(h, w).astype(np.float64))
        pos += size
    fields["X"] = xfields
    return fields, planes


def mean_diff(a, b):
    return float(np.abs(np.asarray(a, np.float64) - np.asarray(b, np.float64)).mean())


def detail(plane):
    """Mean absolute Laplacian: how much fine detail a picture has."""
    p = np.asarray(plane, np.float64)
    return float(np.abs(4 * p[1:-1, 1:-1] - p[:-2, 1:-1] - p[2:, 1:-1] - p[1:-1, :-2] - p[1:-1, 2:]).mean())


# Each check gets the command, its completed process, and returns nothing; it calls fail().
def check_help(cmd, r):
    for word in ("--lut-root", "--makeup-root", "--frames", "vistrel", "sharpen", "sdr_hdr_convertor"):
        if word not in r.stdout:
            fail(cmd, f"the help does not mention {word}")


def check_list(cmd, r):
    names = [line.split()[0] for line in r.stdout.splitlines() if line.strip()]
    if names != ["vistrel", "sharpen", "sdr_hdr_convertor"]:
        fail(cmd, f"lists {names}")


def check_pan_video(cmd, r):
    fields, planes = read_y4m("in.y4m")
    if (fields["W"], fields["H"], len(planes)) != ("320", "180", 6):
        fail(cmd, f"made {fields['W']}x{fields['H']}, {len(planes)} frames")


def hdr_clip_check(name, transfer):
    def check(cmd, r):
        fields, planes = read_y4m(name)
        if fields.get("C") != "420p10" or f"XTRANSFER={transfer}" not in fields["X"] or len(planes) != 6:
            fail(cmd, f"header {fields}, {len(planes)} frames")
        elif not 64 <= planes[0].mean() <= 940:
            fail(cmd, "luma outside the limited range")
    return check


def check_beauty_landmarks(cmd, r):
    out, plain = read_png("out.png"), read_png("plain.png")
    green = int(np.all(out == [0, 255, 0], axis=2).sum())
    if mean_diff(out, plain) < 1.0:
        fail(cmd, "the result is (nearly) the input: no beauty or face shape")
    if green < 100:
        fail(cmd, f"only {green} landmark pixels drawn")


def check_sharpen(cmd, r):
    _, before = read_y4m("in.y4m")
    fields, after = read_y4m("sharp.y4m")
    if len(after) != len(before):
        fail(cmd, f"{len(after)} of {len(before)} frames")
    elif detail(after[-1]) < detail(before[-1]) * 1.05:
        fail(cmd, f"no sharper: detail {detail(before[-1]):.2f} -> {detail(after[-1]):.2f}")


def sdr_check(name):
    def check(cmd, r):
        _, source = read_y4m("in.y4m")
        fields, sdr = read_y4m(name)
        if fields.get("C", "420jpeg").endswith("p10"):
            fail(cmd, "the result is still 10-bit")
        elif len(sdr) != len(source) or mean_diff(sdr[0], source[0]) > 12.0:
            fail(cmd, f"the SDR result is not the picture the clip was made from "
                      f"(luma {mean_diff(sdr[0], source[0]):.1f} levels apart)")
    return check


def check_hlg_out(cmd, r):
    fields, planes = read_y4m("hlg_out.y4m")
    if fields.get("C") != "420p10" or "XTRANSFER=HLG" not in fields["X"]:
        fail(cmd, f"header {fields}")
    elif len(planes) != 6 or not 64 <= planes[0].mean() <= 940:
        fail(cmd, "not 6 frames of limited-range 10-bit samples")


def check_lips(cmd, r):
    lips, plain = read_png("lips.png"), read_png("plain.png")
    changed = float((np.abs(lips - plain).max(axis=2) > 8).mean())
    # The lips only: a small part of the picture, below the middle of the face.
    if not 0.001 < changed < 0.05:
        fail(cmd, f"{changed:.2%} of the picture changed")
    else:
        ys = np.nonzero(np.abs(lips - plain).max(axis=2) > 8)[0]
        if not 0.2 < np.median(ys) / lips.shape[0] < 0.6:
            fail(cmd, f"the change is centred at row {np.median(ys):.0f}, not on the mouth")


def check_lut(cmd, r):
    look, plain = read_png("look.png"), read_png("plain.png")
    if mean_diff(look, 255.0 - plain) > 20.0:
        fail(cmd, f"not the inverted photo ({mean_diff(look, 255.0 - plain):.1f} levels from it)")


def check_effect_node(cmd, r):
    if mean_diff(read_png("result.png"), read_png("photo.png")) < 1.0:
        fail(cmd, "the material changed nothing")


def check_install(cmd, r):
    prefix = os.path.join(SCRATCH, "prefix")
    for path in ("bin/zelka_host", "share/zelka_vistrel/hdr_sdr/hdr2sdr_hlg_lut_512x512_32bit.png",
                 "share/zelka_vistrel/samples/makeup", "share/zelka_vistrel/sample_properties.json"):
        if not os.path.exists(os.path.join(prefix, path)):
            fail(cmd, f"installed no {path}")


def check_packages(cmd, r):
    if not r.stdout.split():
        fail(cmd, "the package list is empty")


# regex on the command -> (how it is run, exit status wanted, check).
# "skip": a set-up command CI runs itself; "export": sets PATH for the rest.
CHECKS = [
    (r"^bash \.ci/run( sample)?$", "skip", 0, None),
    (r"^sudo apt-get install \$\((sed .*)\)$", "packages", 0, check_packages),
    (r"^export PATH=", "export", 0, None),
    (r"^cmake --install build/ci/sample --prefix ~/.local$", "install", 0, check_install),
    (r"^zelka_host --help$", "run", 0, check_help),
    (r"^zelka_host --list$", "run", 0, check_list),
    (r"^python3 tools/make_pan_video\.py .* in\.y4m$", "small", 0, check_pan_video),
    (r"^python3 tools/make_hdr_clip\.py .* hlg10\.y4m --transfer hlg$", "small", 0, hdr_clip_check("hlg10.y4m", "HLG")),
    (r"^python3 tools/make_hdr_clip\.py in\.y4m pq10\.y4m --transfer pq$", "run", 0, hdr_clip_check("pq10.y4m", "PQ")),
    (r"--properties props\.json .*--landmarks$", "run", 0, check_beauty_landmarks),
    (r"^zelka_host --filter sharpen ", "run", 0, check_sharpen),
    (r"sdr_hdr_option=\{\"mode\":1\}' --input hlg10\.y4m", "run", 0, sdr_check("sdr.y4m")),
    (r"sdr_hdr_option=\{\"mode\":1\}' --input pq10\.y4m", "run", 0, sdr_check("sdr_pq.y4m")),
    (r"sdr_hdr_option=\{\"mode\":2\}'", "run", 0, check_hlg_out),
    (r"makeup_options=.*--output lips\.png$", "run", 0, check_lips),
    (r"\"path\":\"my_look\.cube\".*--output look\.png$", "run", 0, check_lut),
    (r"^zelka_host --set 'setEffectNode=.* --input photo\.png$", "run", 0, check_effect_node),
    (r"^zelka_host --filter nosuch ", "run", 2, None),
]


def blocks(readme):
    """(kind, name, lines) for each indented block, "file", "c++" or "commands".

    A blank line ends a block; only the first block after a text line can be a file."""
    lines = open(readme, encoding="utf-8").read().split("\n")
    out, group, first, before = [], [], True, ""

    def close():
        nonlocal group, first
        if group:
            named = re.search(r"`([^`]+)`:$", before.strip()) if first else None
            if named and not group[0].startswith(("zelka_host", "python3", "bash", "cmake", "sudo", "export")):
                out.append(("file", named.group(1), group))
            elif all(line.rstrip().endswith(";") for line in group):
                out.append(("c++", None, group))  # calls for a program of one's own, not commands
            else:
                out.append(("commands", None, group))
            first = False
        group = []

    blank = True
    for line in lines:
        if line.startswith("    ") and (group or blank):
            group.append(line[4:])
        elif not line.strip():
            close()
        else:
            close()
            before, first = line, True
        blank = not line.strip()
    close()
    return out


def commands(body):
    joined, current = [], ""
    for line in body:
        current += line.rstrip()
        if current.endswith("\\"):
            current = current[:-1].rstrip() + " "
            continue
        if current.strip():
            joined.append(current.strip())
        current = ""
    return joined


def prepare():
    if os.path.exists(SCRATCH):
        shutil.rmtree(SCRATCH)
    os.makedirs(os.path.join(SCRATCH, "bin"))
    for folder in ("tools", "tests", "samples", "host", "libVideoProcess"):
        os.symlink(os.path.join(CHECKOUT, folder), os.path.join(SCRATCH, folder))
    os.symlink(HOST, os.path.join(SCRATCH, "bin", "zelka_host"))
    shutil.copy(os.path.join(CHECKOUT, "tests", "data", "astronaut.png"), os.path.join(SCRATCH, "photo.png"))


def environment():
    env = dict(os.environ)
    # The Debian interpreter, which has numpy, ahead of any other.
    env["PATH"] = os.path.join(SCRATCH, "bin") + ":/usr/bin:" + env.get("PATH", "")
    return env


def run(command, env):
    return subprocess.run(["bash", "-c", command], cwd=SCRATCH, env=env, capture_output=True, text=True,
                          timeout=600)


def main():
    prepare()
    env = environment()
    # photo.jpg is the test photo as a JPEG; plain.png is how the host reads it.
    for step in ("zelka_host --input photo.png --output photo.jpg", "zelka_host --input photo.jpg --output plain.png"):
        r = run(step, env)
        if r.returncode != 0:
            sys.exit(f"cannot prepare the inputs: {step}\n{r.stderr}")
    ran = 0
    for kind, name, body in blocks(os.path.join(CHECKOUT, "README.md")):
        if kind == "c++":
            continue
        if kind == "file":
            with open(os.path.join(SCRATCH, name), "w", encoding="utf-8") as f:
                f.write("\n".join(body) + "\n")
            continue
        for command in commands(body):
            row = next((row for row in CHECKS if re.search(row[0], command)), None)
            if row is None:
                fail(command, "a README command without a check in tests/host/readme_examples.py")
                continue
            pattern, how, want, check = row
            if how == "skip":
                continue
            if how == "export":
                continue  # the scratch folder's bin/ already holds the program under test
            to_run = command
            if how == "small":
                to_run += SMALL_VIDEO
            elif how == "install":
                to_run = f"cmake --install '{BUILD}' --prefix '{os.path.join(SCRATCH, 'prefix')}'"
            elif how == "packages":
                to_run = re.search(pattern, command).group(1)
            r = run(to_run, env)
            ran += 1
            print(f"run: {command}")
            if r.returncode != want:
                fail(command, f"exit {r.returncode}, not {want}: {r.stderr.strip()[-400:]}")
                continue
            if want != 0 and "zelka_host:" not in r.stderr:
                fail(command, f"no line naming the cause: {r.stderr.strip()[-400:]}")
            # A run that works prints nothing at warning or error level; checked with
            # ZELKA_README_QUIET=1, as the library's own lines (its logger's) still do.
            noisy = re.search(r"(?i)error|warning", r.stdout + r.stderr) if want == 0 else None
            if noisy and (command.startswith("zelka_host") and os.environ.get("ZELKA_README_QUIET") == "1"):
                fail(command, f"a successful run printed: {(r.stdout + r.stderr).strip()[:300]}")
            if check:
                check(command, r)
    print(f"{ran} README commands run")
    if failures:
        print("\n".join(["README examples that do not do what the README says:"] + failures), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
