#!/usr/bin/env python3
"""Makes a 10-bit HLG or PQ Y4M clip (BT.2100, limited range, 4:2:0) from an SDR photo or video.

    make_hdr_clip.py photo.png hlg10.y4m --transfer hlg [--size 1280x720] [--frames 30]
    make_hdr_clip.py in.y4m pq10.y4m --transfer pq

A PNG photo becomes a pan-and-zoom clip as make_pan_video.py makes it; an
8-bit 4:2:0 Y4M video (BT.601 limited range, as zelka_host writes it) is taken
frame by frame. Each pixel goes sRGB -> linear BT.709 -> BT.2020 primaries, SDR
white placed as BT.2408 places it (HLG 75 % signal, PQ 203 cd/m2), then the
HLG OETF or the PQ inverse EOTF, and BT.2020 Y'CbCr in 10-bit limited range.
The header says "C420p10" and "XTRANSFER=HLG" or "XTRANSFER=PQ", which
zelka_host reads. Needs numpy (Debian: python3-numpy).
"""
import argparse
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_pan_video  # noqa: E402  (the pan over a photo)

BT709_TO_BT2020 = np.array([[0.627404, 0.329283, 0.043313],
                            [0.069097, 0.919540, 0.011362],
                            [0.016391, 0.088013, 0.895595]], dtype=np.float64)
HLG_A, HLG_B, HLG_C = 0.17883277, 0.28466892, 0.55991073
# Scene light of SDR white: the HLG OETF gives it 75 % signal.
HLG_WHITE = (np.exp((0.75 - HLG_C) / HLG_A) + HLG_B) / 12.0
PQ_WHITE = 203.0 / 10000.0
PQ_M1, PQ_M2 = 2610.0 / 16384.0, 2523.0 / 4096.0 * 128.0
PQ_C1, PQ_C2, PQ_C3 = 3424.0 / 4096.0, 2413.0 / 4096.0 * 32.0, 2392.0 / 4096.0 * 32.0


def srgb_to_linear(c):
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def hlg_oetf(e):
    e = np.maximum(e, 0.0)
    return np.where(e <= 1.0 / 12.0, np.sqrt(3.0 * e), HLG_A * np.log(np.maximum(12.0 * e - HLG_B, 1e-12)) + HLG_C)


def pq_inverse_eotf(y):
    p = np.maximum(y, 0.0) ** PQ_M1
    return ((PQ_C1 + PQ_C2 * p) / (1.0 + PQ_C3 * p)) ** PQ_M2


def rgb_to_hdr_yuv(rgb, transfer):
    """8-bit sRGB (H x W x 3) -> 10-bit BT.2020 Y, Cb, Cr planes (4:2:0)."""
    linear = srgb_to_linear(np.clip(rgb, 0.0, 255.0) / 255.0) @ BT709_TO_BT2020.T
    if transfer == "hlg":
        signal = hlg_oetf(linear * HLG_WHITE)
    else:
        signal = pq_inverse_eotf(linear * PQ_WHITE)
    r, g, b = signal[:, :, 0], signal[:, :, 1], signal[:, :, 2]
    y = 0.2627 * r + 0.6780 * g + 0.0593 * b
    cb, cr = (b - y) / 1.8814, (r - y) / 1.4746
    h, w = y.shape

    def quarter(c):
        return c.reshape(h // 2, 2, w // 2, 2).mean(axis=(1, 3))

    def code(v, offset, scale):
        return np.clip(np.rint(offset + scale * v), 0, 1023).astype("<u2")

    return code(y, 64, 876), code(quarter(cb), 512, 896), code(quarter(cr), 512, 896)


def read_y4m_8bit(path):
    """(width, height, rate, frames) of an 8-bit 4:2:0 Y4M; frames as RGB arrays."""
    with open(path, "rb") as f:
        header = f.readline().decode("ascii", "replace").split()
        if not header or header[0] != "YUV4MPEG2":
            raise SystemExit(f"{path}: not a Y4M file")
        fields = {t[0]: t[1:] for t in header[1:]}
        width, height = int(fields.get("W", 0)), int(fields.get("H", 0))
        if fields.get("C", "420jpeg") not in ("420", "420jpeg", "420mpeg2", "420paldv"):
            raise SystemExit(f"{path}: only 8-bit 4:2:0 is taken, not C{fields['C']}")
        if width < 2 or height < 2 or width % 2 or height % 2:
            raise SystemExit(f"{path}: the frame size must be even")
        size = width * height * 3 // 2
        frames = []
        while True:
            line = f.readline()
            if not line:
                break
            if not line.startswith(b"FRAME"):
                raise SystemExit(f"{path}: no FRAME line at frame {len(frames) + 1}")
            data = np.frombuffer(f.read(size), dtype=np.uint8)
            if data.size != size:
                raise SystemExit(f"{path}: frame {len(frames) + 1} is short")
            frames.append(data)
    return width, height, fields.get("F", "30:1"), frames


def yuv601_to_rgb(data, width, height):
    y = data[:width * height].reshape(height, width).astype(np.float64)
    q = width * height // 4
    u = data[width * height:width * height + q].reshape(height // 2, width // 2).astype(np.float64)
    v = data[width * height + q:].reshape(height // 2, width // 2).astype(np.float64)
    u = u.repeat(2, axis=0).repeat(2, axis=1) - 128.0
    v = v.repeat(2, axis=0).repeat(2, axis=1) - 128.0
    c = 1.164383 * (y - 16.0)
    return np.stack([c + 1.596027 * v, c - 0.391762 * u - 0.812968 * v, c + 2.017232 * u], axis=-1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("source", help="a PNG photo or an 8-bit 4:2:0 Y4M video")
    parser.add_argument("output")
    parser.add_argument("--transfer", choices=("hlg", "pq"), required=True)
    parser.add_argument("--size", default="1280x720", help="WxH for a photo (default 1280x720)")
    parser.add_argument("--frames", type=int, default=30, help="frames made of a photo (default 30)")
    args = parser.parse_args()

    if args.source.lower().endswith(".y4m"):
        width, height, rate, frames = read_y4m_8bit(args.source)
        pictures = (yuv601_to_rgb(f, width, height) for f in frames)
    else:
        width, height = make_pan_video.checked_size(args.size, args.frames)
        rate = "30:1"
        pictures = make_pan_video.pan_frames(args.source, width, height, args.frames)

    with open(args.output, "wb") as f:
        f.write(f"YUV4MPEG2 W{width} H{height} F{rate} Ip A1:1 C420p10 XTRANSFER={args.transfer.upper()}\n".encode())
        for rgb in pictures:
            f.write(b"FRAME\n")
            for plane in rgb_to_hdr_yuv(rgb, args.transfer):
                f.write(plane.tobytes())


if __name__ == "__main__":
    sys.exit(main())
