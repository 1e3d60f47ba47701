"""Architecture checks: output shapes, weight-table names/shapes and the
parameter totals of the compiled-in tables (face: 48,455 values = 96,904
bytes in half precision and 12 bytes of 32-bit integers; landmark: 992,952 values).

Run: /usr/bin/python3 -m unittest test_models  (needs torch)
"""
import unittest

import torch

import models
import tables


def exported_shapes(net):
    out = []
    for wname, bname, m in net.weight_layers():
        conv = m.conv if hasattr(m, "conv") else m
        w = conv.weight
        out.append((wname, (w.shape[0], w.shape[2], w.shape[3], w.shape[1])))
        out.append((bname, (1, 1, 1, w.shape[0])))
    return out


class ModelTest(unittest.TestCase):
    def check_table(self, net, rows, unused):
        got = exported_shapes(net)
        want = [(n, tuple(d)) for n, d, _ in rows[:len(rows) - unused]]
        self.assertEqual(got, want)

    def test_face_net(self):
        net = models.FaceNet().eval()
        out = net(torch.zeros(1, 3, 256, 256))
        self.assertEqual(tuple(out.shape), (1, 1344, 16))
        rows = tables.face_rows()
        self.assertEqual(len(rows), 156)
        self.check_table(net, rows, 2)
        values = sum(tables.count(d) for _, d, _ in rows)
        stored = {}
        for _, d, dt in rows:
            stored[dt] = stored.get(dt, 0) + tables.count(d) * tables.DTYPE_SIZE[dt]
        self.assertEqual(stored, {1: 96904, 5: 12})
        folded = sum(tables.count(d) for _, d in exported_shapes(net))
        self.assertEqual(folded + 7, values)

    def test_face_rows_follow_anchor_order(self):
        net = models.FaceNet().eval()
        levels = [torch.zeros(1, 16, g, g) for _, g in models.FaceNet.LEVELS]
        levels[1][0, 0, 3, 5] = 1.0
        rows = models.FaceNet.rows(levels, sigmoid=False)
        self.assertEqual(rows[0, 1024 + 3 * 16 + 5, 0].item(), 1.0)
        self.assertEqual(rows.abs().sum().item(), 1.0)
        del net

    def test_landmark_net(self):
        net = models.LandmarkNet().eval()
        conf, lmk, rvec = net(torch.zeros(1, 3, 96, 96))
        self.assertEqual((conf.shape[1], lmk.shape[1], rvec.shape[1]), (106, 560, 3))
        rows = tables.landmark_rows()
        self.assertEqual(len(rows), 115)
        self.check_table(net, rows, 3)
        self.assertEqual(sum(tables.count(d) for _, d, _ in rows), 992952)


class FoldTest(unittest.TestCase):
    def test_folding_keeps_outputs(self):
        import export
        torch.manual_seed(0)
        for net, size in ((models.FaceNet(), 256), (models.LandmarkNet(), 96)):
            for m in net.modules():
                if isinstance(m, torch.nn.BatchNorm2d):
                    m.running_mean.uniform_(-0.5, 0.5)
                    m.running_var.uniform_(0.5, 2.0)
                    m.weight.data.uniform_(0.5, 1.5)
                    m.bias.data.uniform_(-0.2, 0.2)
            net.eval()
            x = torch.rand(2, 3, size, size)
            with torch.no_grad():
                a = net(x)
                b = export.fold_into(net)(x)
            a = a if isinstance(a, tuple) else (a,)
            b = b if isinstance(b, tuple) else (b,)
            for u, v in zip(a, b):
                self.assertLess(float((u - v).abs().max()), 1e-3)


if __name__ == "__main__":
    unittest.main()
