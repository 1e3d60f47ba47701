"""The two face networks, laid out exactly as the runtime's compiled-in tables.

FaceNet: 256x256 B,G,R/255 NHWC-equivalent input -> (1344, 16) rows.
LandmarkNet: 96x96 crop -> confidence (106), landmark (560), rvec (3).

Both keep BatchNorm after every convolution that is not a prediction layer;
export.py folds it into the convolution weight and bias.
"""
import torch
import torch.nn as nn
import torch.nn.functional as F


def hswish(x):
    # HardSigmoid(alpha 1/6, beta 0.5) times input, as two runtime layers.
    return x * torch.clamp(x / 6.0 + 0.5, 0.0, 1.0)


class ConvBN(nn.Module):
    def __init__(self, cin, cout, k, stride=1, groups=1):
        super().__init__()
        self.conv = nn.Conv2d(cin, cout, k, stride, k // 2, groups=groups, bias=False)
        self.bn = nn.BatchNorm2d(cout)

    def forward(self, x):
        return self.bn(self.conv(x))


class SepBlock(nn.Module):
    """dw 3x3 (no activation) -> pw 1x1 -> hard-swish."""

    def __init__(self, cin, cout, stride=1):
        super().__init__()
        self.dw = ConvBN(cin, cin, 3, stride, groups=cin)
        self.pw = ConvBN(cin, cout, 1)

    def forward(self, x):
        return hswish(self.pw(self.dw(x)))

    def convs(self):
        return [self.dw, self.pw]


class StemConv(nn.Module):
    def __init__(self):
        super().__init__()
        self.conv = ConvBN(3, 8, 3, 2)

    def forward(self, x):
        return hswish(self.conv(x))

    def convs(self):
        return [self.conv]


class FaceNet(nn.Module):
    LEVELS = ((8, 32), (16, 16), (32, 8))  # stride, grid side for 256 input

    def __init__(self):
        super().__init__()
        self.stage1 = nn.ModuleList([StemConv(), SepBlock(8, 16, 2), SepBlock(16, 16)])
        self.stage2 = nn.ModuleList([SepBlock(16, 32, 2), SepBlock(32, 32), SepBlock(32, 32)])
        self.stage3 = nn.ModuleList([SepBlock(32, 32, 2), SepBlock(32, 32), SepBlock(32, 32)])
        self.stage4 = nn.ModuleList([SepBlock(32, 32, 2), SepBlock(32, 32), SepBlock(32, 32)])
        self.fpn_conv1 = SepBlock(32, 32)
        self.fpn_conv2 = SepBlock(64, 32)
        self.fpn_conv3 = SepBlock(64, 32)
        self.pan_conv1 = SepBlock(32, 32)
        self.pan_conv3 = SepBlock(64, 32)
        self.pan_conv5 = SepBlock(64, 32)
        self.stems = nn.ModuleList([SepBlock(32, 32) for _ in range(3)])
        self.cls_convs = nn.ModuleList([nn.ModuleList([SepBlock(32, 32), SepBlock(32, 32)]) for _ in range(3)])
        self.reg_convs = nn.ModuleList([nn.ModuleList([SepBlock(32, 32), SepBlock(32, 32)]) for _ in range(3)])
        self.cls_preds = nn.ModuleList([nn.Conv2d(32, 1, 1) for _ in range(3)])
        self.reg_preds = nn.ModuleList([nn.Conv2d(32, 4, 1) for _ in range(3)])
        self.obj_preds = nn.ModuleList([nn.Conv2d(32, 1, 1) for _ in range(3)])
        self.lmk_preds = nn.ModuleList([nn.Conv2d(32, 10, 1) for _ in range(3)])

    def features(self, x):
        for m in self.stage1:
            x = m(x)
        for m in self.stage2:
            x = m(x)
        s2 = x
        for m in self.stage3:
            x = m(x)
        s3 = x
        for m in self.stage4:
            x = m(x)
        f1 = self.fpn_conv1(x)
        f2 = self.fpn_conv2(torch.cat([F.interpolate(f1, scale_factor=2, mode="nearest"), s3], 1))
        f3 = self.fpn_conv3(torch.cat([F.interpolate(f2, scale_factor=2, mode="nearest"), s2], 1))
        p1 = self.pan_conv1(f3)
        p3 = self.pan_conv3(torch.cat([F.max_pool2d(p1, 2, 2), f2], 1))
        p5 = self.pan_conv5(torch.cat([F.max_pool2d(p3, 2, 2), f1], 1))
        return [p1, p3, p5]

    def head_raw(self, x):
        """Per level (N, 16, H, W) with raw logits in channels 4 and 5."""
        outs = []
        for lv, feat in enumerate(self.features(x)):
            st = self.stems[lv](feat)
            c = self.cls_convs[lv][1](self.cls_convs[lv][0](st))
            r = self.reg_convs[lv][1](self.reg_convs[lv][0](st))
            outs.append(torch.cat([self.reg_preds[lv](r), self.obj_preds[lv](r),
                                   self.cls_preds[lv](c), self.lmk_preds[lv](r)], 1))
        return outs

    @staticmethod
    def rows(levels, sigmoid=True):
        """(N, 1344, 16) in anchor order: level, then row-major over the grid."""
        rows = []
        for o in levels:
            if sigmoid:
                o = torch.cat([o[:, :4], torch.sigmoid(o[:, 4:6]), o[:, 6:]], 1)
            rows.append(o.permute(0, 2, 3, 1).reshape(o.shape[0], -1, 16))
        return torch.cat(rows, 1)

    def forward(self, x):
        return self.rows(self.head_raw(x))

    def weight_layers(self):
        """(weight name, bias name, module) in layer order; ConvBN or Conv2d."""
        seq = []
        for st in (self.stage1, self.stage2, self.stage3, self.stage4):
            for m in st:
                seq += [("c", c) for c in m.convs()]
        for m in (self.fpn_conv1, self.fpn_conv2, self.fpn_conv3,
                  self.pan_conv1, self.pan_conv3, self.pan_conv5):
            seq += [("c", c) for c in m.convs()]
        for lv in range(3):
            seq += [("c", c) for c in self.stems[lv].convs()]
            for m in self.cls_convs[lv]:
                seq += [("c", c) for c in m.convs()]
            seq.append(("head.cls_preds.%d" % lv, self.cls_preds[lv]))
            for m in self.reg_convs[lv]:
                seq += [("c", c) for c in m.convs()]
            for k in ("reg", "obj", "lmk"):
                seq.append(("head.%s_preds.%d" % (k, lv), getattr(self, k + "_preds")[lv]))
        out, k = [], 0
        for tag, m in seq:
            if tag == "c":
                out.append(("onnx::Conv_%d" % (675 + 3 * k), "onnx::Conv_%d" % (676 + 3 * k), m))
                k += 1
            else:
                out.append((tag + ".weight", tag + ".bias", m))
        assert k == 65
        return out


class ConvBNReLU(nn.Module):
    def __init__(self, cin, cout, k, stride=1, groups=1):
        super().__init__()
        self.conv = nn.Conv2d(cin, cout, k, stride, k // 2, groups=groups, bias=False)
        self.bn = nn.BatchNorm2d(cout)

    def forward(self, x):
        return F.relu(self.bn(self.conv(x)))


class InvBlock(nn.Module):
    """1x1 expand, dw 3x3, 1x1 project, each followed by ReLU; optional add."""

    def __init__(self, cin, cexp, cout, stride, residual):
        super().__init__()
        self.expand = ConvBNReLU(cin, cexp, 1)
        self.dw = ConvBNReLU(cexp, cexp, 3, stride, groups=cexp)
        self.project = ConvBNReLU(cexp, cout, 1)
        self.residual = residual

    def forward(self, x):
        y = self.project(self.dw(self.expand(x)))
        return x + y if self.residual else y

    def convs(self):
        return [self.expand, self.dw, self.project]


class LandmarkNet(nn.Module):
    def __init__(self):
        super().__init__()
        self.conv0 = ConvBNReLU(3, 32, 3, 2)
        self.conv1 = ConvBNReLU(32, 32, 3, 2)
        b = [InvBlock(32, 192, 40, 2, False)]
        b += [InvBlock(40, 240, 40, 1, True) for _ in range(2)]
        b += [InvBlock(40, 240, 40, 2, False)]
        b += [InvBlock(40, 240, 40, 1, True) for _ in range(3)]       # -> "495"
        b += [InvBlock(40, 240, 40, 2, False)]
        b += [InvBlock(40, 240, 40, 1, True) for _ in range(3)]       # -> "522"
        b += [InvBlock(40, 240, 80, 2, False)]
        b += [InvBlock(80, 480, 80, 1, True) for _ in range(4)]       # -> "556"
        self.blocks = nn.ModuleList(b)
        self.side1 = ConvBNReLU(40, 80, 3, 2)
        self.side2 = ConvBNReLU(40, 80, 3, 2)
        self.side3 = ConvBNReLU(80, 160, 3, 1)
        self.fc_landmark = nn.Conv2d(320, 560, 1)
        self.fc_rvec = nn.Conv2d(320, 3, 1)
        self.fc_conf = nn.Conv2d(320, 106, 1)

    def features(self, x):
        """The pooled 320 values every output layer reads."""
        x = self.conv1(self.conv0(x))
        taps = {}
        for i, m in enumerate(self.blocks):
            x = m(x)
            taps[i] = x
        a = self.side1(taps[6]).mean((2, 3), keepdim=True)
        b = self.side2(taps[10]).mean((2, 3), keepdim=True)
        c = self.side3(taps[15]).mean((2, 3), keepdim=True)
        return torch.cat([a, b, c], 1)

    def forward_raw(self, x):
        f = self.features(x)
        return (self.fc_conf(f).flatten(1), self.fc_landmark(f).flatten(1),
                self.fc_rvec(f).flatten(1))

    def forward(self, x):
        conf, lmk, rvec = self.forward_raw(x)
        return torch.sigmoid(conf), lmk, rvec

    def weight_layers(self):
        convs = [self.conv0, self.conv1]
        for m in self.blocks:
            convs += m.convs()
        convs += [self.side1, self.side2, self.side3]
        assert len(convs) == 53
        out = [(str(5 + 8 * k), str(6 + 8 * k), m) for k, m in enumerate(convs)]
        out += [("431", "432", self.fc_landmark), ("435", "436", self.fc_rvec),
                ("439", "440", self.fc_conf)]
        return out
