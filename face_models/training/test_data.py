"""Checks of the label merge, the corrections of the extra photos and the
coloured light (needs numpy and OpenCV, no torch).

  /usr/bin/python3 -m unittest test_data
"""
import random
import unittest

import numpy as np

import data
import extra_sources


class LabelMerge(unittest.TestCase):
    def test_extra_indices_point_at_extra_entries(self):
        pool, lab = data.load_labels(extra=False), data.load_labels()
        e = np.load(data.EXTRA_LABELS)
        n_files, n_det = len(pool["files"]), len(pool["det_box"])
        self.assertEqual(len(lab["files"]), n_files + len(e["files"]))
        for k, target in data.LABEL_INDICES.items():
            self.assertEqual(len(lab[k]), len(pool[k]) + len(e[k]), k)
            self.assertLess(int(lab[k].max()), len(lab[target]), k)
            # the pool's own entries are untouched
            np.testing.assert_array_equal(lab[k][:len(pool[k])], pool[k])
        files = lab["files"]
        for ii in lab["det_img"][n_det:]:
            self.assertTrue(str(files[ii]).startswith("extra/"))
        for fi in lab["lmk_face"][len(pool["lmk_face"]):]:
            self.assertGreaterEqual(fi, n_det)
            self.assertTrue(str(files[lab["det_img"][fi]]).startswith("extra/"))
        for k in ("lmk_pts", "lmk_rvec", "lmk_kind", "lmk_cov", "lmk_flag"):
            self.assertEqual(len(lab[k]), len(lab["lmk_face"]), k)


class Corrections(unittest.TestCase):
    def faces(self):
        return [{"box": np.array([0, 0, 10, 10])}, {"box": np.array([5, 5, 30, 30])},
                {"box": np.array([50, 50, 60, 60])}]

    def test_drop_and_ignore_take_the_nearest_box_holding_the_point(self):
        old = dict(extra_sources.CORRECTIONS)
        try:
            extra_sources.CORRECTIONS["x"] = [(8, 8, "drop"), (55, 55, "ignore")]
            faces, ign = extra_sources.correct("x", self.faces(), [])
        finally:
            extra_sources.CORRECTIONS.clear()
            extra_sources.CORRECTIONS.update(old)
        # (8, 8) lies in the first two boxes; the first one's centre is nearer
        self.assertEqual([f["box"].tolist() for f in faces], [[5, 5, 30, 30]])
        self.assertEqual([b.tolist() for b in ign], [[50, 50, 60, 60]])

    def test_a_correction_that_finds_no_box_stops(self):
        old = dict(extra_sources.CORRECTIONS)
        try:
            extra_sources.CORRECTIONS["x"] = [(100, 100, "drop")]
            with self.assertRaises(SystemExit):
                extra_sources.correct("x", self.faces(), [])
        finally:
            extra_sources.CORRECTIONS.clear()
            extra_sources.CORRECTIONS.update(old)

    def test_the_manifest_names_no_package_of_the_outside_checks(self):
        for r in extra_sources.rows():
            self.assertFalse(extra_sources.forbidden(r["package"]), r["name"])
            self.assertIn(r["use"], extra_sources.USES)
            self.assertEqual(len(r["sha256"]), 64)


class ColouredLight(unittest.TestCase):
    def test_the_light_tints_keeps_the_shape_and_repeats_with_its_seed(self):
        img = np.full((40, 60, 3), 160, np.uint8)
        for seed in range(20):
            a = data.coloured_light(img, random.Random(seed))
            b = data.coloured_light(img, random.Random(seed))
            self.assertEqual(a.shape, img.shape)
            self.assertEqual(a.dtype, np.uint8)
            np.testing.assert_array_equal(a, b)
            # a grey picture comes out coloured: the channels part
            m = a.reshape(-1, 3).mean(0)
            self.assertGreater(m.max() - m.min(), 10, seed)


if __name__ == "__main__":
    unittest.main()
