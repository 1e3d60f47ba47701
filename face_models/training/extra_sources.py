"""Training photos from Debian packages beyond the face pool.

`labels/extra_sources.csv` lists every picture taken, one row each: the
name it gets here, package, version, path inside the package, licence (from
the package's copyright file), SHA-256 of the packaged file, a turn to
apply (degrees clockwise; some packaged photos lie on their side), its use
(`faces`: a photo with people, labelled by the teachers; `face-free`: a
negative) and a note from the check by eye.

  /usr/bin/python3 extra_sources.py fetch    # -> cache/extra/ (ignored)

`fetch` downloads the packages (apt-get download), unpacks them into
cache/extra/debs/, checks each file's SHA-256 and writes the picture,
turned, to cache/extra/<use>/<name>. Files of the packages the outside
checks use, and any file of the outside set, are refused.
"""
import csv
import glob
import json
import os
import subprocess
import sys

import cv2

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from outside import LABELS as OUTSIDE_LABELS, sha256  # noqa: E402
MANIFEST = os.path.join(HERE, "labels", "extra_sources.csv")
ROOT = os.path.join(HERE, "cache", "extra")
DEBS = os.path.join(ROOT, "debs")
FIELDS = ["name", "package", "version", "path", "licence", "sha256", "turn", "use", "note"]
USES = ("faces", "face-free")
# pictures the outside checks are made of: never trained on
FORBIDDEN_PACKAGES = frozenset({
    "python3-skimage", "python-matplotlib-data", "opencv-doc", "scribus-template", "gcompris-qt-data",
    "python3-sklearn", "python3-scipy", "neverball-data", "imagemagick-6-doc", "sway-backgrounds",
    "visp-images-data", "libtiff-doc",
})
FORBIDDEN_PREFIXES = ("gimp-help-",)


# the check by eye of the teachers' boxes (make_labels.py --extra): a box
# holding the point is dropped (not a face) or made an ignore region (doubtful)
CORRECTIONS = {
    "extra/faces/kphotoalbum/bar55.jpg": [
        (356, 254, "ignore"),    # one box over two faces
        (242, 196, "ignore"),    # a dark blob behind them
    ],
    "extra/faces/kphotoalbum/qt-logo.jpg": [(358, 414, "drop")],        # a logo tattooed on an arm
    "extra/faces/kphotoalbum/cold_water.jpg": [(161, 262, "ignore")],   # the back of a head
}


def correct(rel, faces, ignore):
    """The corrections applied to a photo's fused teacher faces."""
    for x, y, what in CORRECTIONS.get(rel, []):
        hit = [i for i, f in enumerate(faces)
               if f["box"][0] <= x <= f["box"][2] and f["box"][1] <= y <= f["box"][3]]
        if not hit:
            raise SystemExit("%s: no box at (%d, %d) to correct" % (rel, x, y))
        b = lambda i: faces[i]["box"]  # noqa: E731
        f = faces.pop(min(hit, key=lambda i: abs((b(i)[0] + b(i)[2]) / 2 - x) + abs((b(i)[1] + b(i)[3]) / 2 - y)))
        if what == "ignore":
            ignore.append(f["box"])
    return faces, ignore


def forbidden(pkg):
    return pkg in FORBIDDEN_PACKAGES or pkg.startswith(FORBIDDEN_PREFIXES)


def rows():
    if not os.path.exists(MANIFEST):
        return []
    with open(MANIFEST, newline="") as f:
        return list(csv.DictReader(f))


def rel_name(r):
    """The picture's name as the labels know it (relative to cache/)."""
    return "extra/%s/%s" % (r["use"], r["name"])


def path_of(rel):
    return os.path.join(HERE, "cache", rel)


def face_photos():
    return [rel_name(r) for r in rows() if r["use"] == "faces"]


def negative_files():
    return [path_of(rel_name(r)) for r in rows() if r["use"] == "face-free"]


def outside_hashes():
    if not os.path.exists(OUTSIDE_LABELS):
        return set()
    with open(OUTSIDE_LABELS) as f:
        lab = json.load(f)
    out = set()

    def walk(x):
        if isinstance(x, dict):
            for k, v in x.items():
                if k == "sha256" and isinstance(v, str):
                    out.add(v)
                else:
                    walk(v)
        elif isinstance(x, list):
            for v in x:
                walk(v)
    walk(lab)
    return out


def unpack(pkg, version):
    dst = os.path.join(DEBS, pkg)
    stamp = os.path.join(dst, ".version")
    if os.path.exists(stamp) and open(stamp).read() == version:
        return dst
    os.makedirs(DEBS, exist_ok=True)
    debs = glob.glob(os.path.join(DEBS, pkg + "_*.deb"))
    if not debs:
        subprocess.check_call(["apt-get", "download", "%s=%s" % (pkg, version)], cwd=DEBS)
        debs = glob.glob(os.path.join(DEBS, pkg + "_*.deb"))
    ver = subprocess.check_output(["dpkg-deb", "-f", debs[0], "Version"]).decode().strip()
    if ver != version:
        raise SystemExit("%s: got version %s, the manifest lists %s" % (pkg, ver, version))
    subprocess.check_call(["rm", "-rf", dst])
    os.makedirs(dst)
    subprocess.check_call(["dpkg-deb", "-x", debs[0], dst])
    with open(stamp, "w") as f:
        f.write(version)
    return dst


def turned(img, turn):
    k = {0: None, 90: cv2.ROTATE_90_CLOCKWISE, 180: cv2.ROTATE_180, 270: cv2.ROTATE_90_COUNTERCLOCKWISE}[turn]
    return img if k is None else cv2.rotate(img, k)


def fetch():
    seen = outside_hashes()
    n = 0
    for r in rows():
        if forbidden(r["package"]):
            raise SystemExit("%s: package %s is kept for the outside checks" % (r["name"], r["package"]))
        if r["sha256"] in seen:
            raise SystemExit("%s: the picture is in the outside set" % r["name"])
        if r["use"] not in USES:
            raise SystemExit("%s: unknown use %r" % (r["name"], r["use"]))
        src = os.path.join(unpack(r["package"], r["version"]), r["path"].lstrip("/"))
        if sha256(src) != r["sha256"]:
            raise SystemExit("%s: SHA-256 of %s differs from the manifest" % (r["name"], src))
        out = path_of(rel_name(r))
        if not os.path.exists(out):
            img = cv2.imread(src, cv2.IMREAD_COLOR | cv2.IMREAD_IGNORE_ORIENTATION)
            if img is None:
                raise SystemExit("%s: cannot read %s" % (r["name"], src))
            os.makedirs(os.path.dirname(out), exist_ok=True)
            cv2.imwrite(out, turned(img, int(r["turn"])), [cv2.IMWRITE_JPEG_QUALITY, 95])
        n += 1
    print("extra pictures:", n, {u: sum(r["use"] == u for r in rows()) for u in USES})


if __name__ == "__main__":
    if sys.argv[1:] == ["fetch"]:
        fetch()
    else:
        raise SystemExit(__doc__)
