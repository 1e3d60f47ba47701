"""The by-eye decisions behind labels.json, keyed by the index of a photo in
cache/outside/proposals.json (outside.py fetch + propose) and of a teacher
proposal in it. Rebuild with: /usr/bin/python3 outside/decisions.py

FACES: photo -> {proposal: pose}; IGNORE: photo -> proposals that are
doubtful, repeated panels of the same photo, or drawn/filtered copies;
IGNORE_BOX: ignore regions drawn by hand where no proposal covered them;
BOX: hand boxes; LIGHT: (photo, proposal) -> lighting where the automatic reading (grey when
the face has no colour, dim when its mean brightness is low) was wrong;
MARKS: photos whose faces carry drawn points or circles (kept for the
detector, left out of the landmark figures). Photos not listed in FACES or
FACE_FREE (screenshots, diagrams, cartoons, paintings, statues, apes, cats,
dogs, repeats of a photo kept elsewhere, photos with tiny crowds) are not
in the set.
"""
F, T, P = "frontal", "three-quarter", "profile"
FACES = {
    220: {0: T, 1: F, 2: T, 3: F, 5: T},                   # guards (221 is the same photo mirrored; 4 is a
                                                           # second box on the right guard's chin and collar)
    308: {0: T},
    314: {k: F for k in range(24)} | {2: T, 12: T, 22: T},  # grid of 24 faces with drawn points
    315: {0: F}, 316: {0: F},
    318: {k: F for k in range(12)} | {3: T, 4: T, 1: T},
    331: {0: F}, 332: {0: F},
    379: {0: F},
    390: {0: F},
    409: {0: T},                                           # the colour portrait; its other copies are left out
    432: {1: F},                                           # the fullest reconstruction
    436: {0: F},
    437: {0: F, 1: F, 2: F, 3: F},
    474: {0: F},
    475: {0: F, 3: F},                                     # the restored panel
    476: {1: T},
    478: {0: F},
    486: {0: T},
    543: {0: F},
    547: {0: F},
    556: {0: F},
    564: {0: F}, 565: {0: F}, 566: {0: P},
    # added packages: libtiff-doc's dancers and portraits, the 1927 group photo
    # (visp-images-data Solvay/; 587, its copy in faces/, is left out)
    580: {0: T, 1: T, 2: F},
    583: {0: F},
    584: {0: F},
    586: {k: F for k in range(29)} | {16: T, 24: T, 28: T},
}
IGNORE = {
    308: [1, 2],                  # edge maps of the same face
    379: [1], 390: [1], 436: [1, 2], 474: [1], 475: [1, 2], 476: [0, 2], 478: [1, 2, 3],
    432: [k for k in range(20) if k != 1],   # reconstructions of the same face
    486: [1], 543: [1, 2], 556: [1, 2, 3, 4, 5],
}
# ignore regions set by hand: the two dancers behind, faces half hidden and dark
IGNORE_BOX = {580: [[94.0, 28.0, 107.0, 41.0], [115.0, 28.0, 129.0, 42.0]],
              # two blurred spectators in the stands behind the player, and the
              # same two in the pyramid's half-size copy below it
              486: [[4.0, 92.0, 43.0, 130.0], [452.0, 37.0, 468.0, 54.0],
                    [2.0, 357.0, 21.5, 376.0], [226.0, 329.5, 234.0, 338.0]],
              # the Haar-feature panels repeat one face; the teachers missed these copies
              556: [[14.0, 50.0, 236.0, 258.0], [490.0, 50.0, 714.0, 258.0], [14.0, 290.0, 236.0, 492.0],
                    [252.0, 290.0, 474.0, 492.0], [14.0, 540.0, 236.0, 750.0], [490.0, 540.0, 714.0, 750.0]]}
# boxes set by hand where the teacher's was wrong: the cameraman's mesh in
# profile ran onto the camera and missed the ear side
BOX = {(566, 0): [186.0, 137.0, 253.0, 192.0],
       # the guard at the back: the mapped teacher box sat on the helmet brim
       (220, 1): [121.0, 32.0, 141.0, 49.0]}
LIGHT = {(308, 0): "dim", (474, 0): "dim", (580, 2): "normal"}
MARKS = {314, 318, 331, 332, 390, 437, 543, 556}
# not face-free: skimage's coins.png (569) shows heads on the coins
FACE_FREE = [
    4, 24, 25, 26, 34, 36, 44, 46, 48, 67, 68, 80, 92, 94, 106, 110, 111, 114, 115, 123, 156, 158, 161,
    163, 165, 166, 169, 176, 177, 184, 185, 187, 188, 192, 200, 202, 216, 217, 218, 223, 228, 233, 235,
    236, 237, 239, 255, 256, 268, 278, 303, 312, 323, 324, 329, 330, 343, 344, 346, 350, 351, 389, 397,
    399, 401, 402, 404, 405, 412, 415, 416, 417, 420, 427, 429, 431, 435, 447, 448, 452, 453, 461, 485,
    510, 515, 524, 538, 542, 555, 558, 571, 572, 573, 574, 577, 578,
    585,   # libtiff-doc's lizard (its cougar and drawn poster are left out)
]

if __name__ == "__main__":
    import json
    import os
    import sys

    import numpy as np
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    sys.path.insert(0, here)
    import outside
    with open(os.path.join(outside.CACHE, "proposals.json")) as f:
        recs = json.load(f)
    ident = ("package", "version", "path", "sha256", "width", "height")
    images, face_free = [], []
    for i in sorted(FACES):
        r = recs[i]
        img = outside.read_image(outside.image_path(r))
        faces = []
        for j, pose in sorted(FACES[i].items()):
            p = r["proposals"][j]
            b = [max(0.0, p["box"][0]), max(0.0, p["box"][1]), min(float(r["width"]), p["box"][2]),
                 min(float(r["height"]), p["box"][3])]
            sub = img[int(b[1]):int(b[3]) + 1, int(b[0]):int(b[2]) + 1].astype(np.float32)
            chroma = float(np.abs(sub - sub.mean(2, keepdims=True)).mean())
            light = "gray" if chroma < 4 else ("dim" if float(sub.mean()) < 70 else "normal")
            light = LIGHT.get((i, j), light)
            src = p["source"]
            if (i, j) in BOX:
                b, src = BOX[(i, j)], "hand"
            f = {"box": [round(v, 1) for v in b], "pose": pose, "lighting": light, "source": src}
            if i in MARKS:
                f["drawn_marks"] = True
            faces.append(f)
        e = {k: r[k] for k in ident}
        e["faces"] = faces
        e["ignore"] = [r["proposals"][j]["box"] for j in IGNORE.get(i, [])] + IGNORE_BOX.get(i, [])
        images.append(e)
    for i in FACE_FREE:
        assert i not in FACES
        face_free.append({k: recs[i][k] for k in ident})
    out = {"note": "truth of the outside evaluation set: boxes in image pixels in the model's convention "
                   "(the box of the 106 points); never train on these pictures",
           "images": images, "face_free": face_free}
    with open(os.path.join(here, "outside", "labels.json"), "w") as f:
        json.dump(out, f, indent=1)
        f.write("\n")
    n = sum(len(e["faces"]) for e in images)
    print("images with faces", len(images), "faces", n, "ignore", sum(len(e["ignore"]) for e in images),
          "face-free", len(face_free))
