#!/usr/bin/env python3
"""Makes a Y4M video (8-bit 4:2:0) of a slow pan and zoom over a PNG photo.

    make_pan_video.py photo.png out.y4m [--size 1280x720] [--frames 60]

Each frame shows a window with the output's own aspect, never a stretched
photo, so a face keeps its shape: with --fit pad (the default) the photo is
first widened (or heightened) to that aspect by mirroring its edges, so all of
it stays in view; with --fit crop the window is the largest crop of the photo.
The window starts there and ends zoomed in by --zoom, drifting by --pan of the
photo's width to the right; frames are sampled bilinearly and converted with
BT.601 limited-range coefficients. Needs numpy (Debian: python3-numpy).
"""
import argparse
import struct
import sys
import zlib

import numpy as np


def unfilter(raw, width, height, channels):
    """The PNG row filters undone: Sub and Up by rows, Average and Paeth by pixels."""
    stride = width * channels
    rows = np.frombuffer(raw, dtype=np.uint8).reshape(height, stride + 1)
    out = np.zeros((height, stride), dtype=np.uint8)
    prev = np.zeros(stride, dtype=np.int32)
    for y in range(height):
        kind = rows[y, 0]
        line = rows[y, 1:].astype(np.int32)
        if kind == 1:
            line = np.cumsum(line.reshape(width, channels), axis=0).reshape(stride) & 255
        elif kind == 2:
            line = (line + prev) & 255
        elif kind in (3, 4):
            # The left neighbour is this very pass's result: pixel by pixel.
            cur, up = line.tolist(), prev.tolist()
            for i in range(stride):
                a = cur[i - channels] if i >= channels else 0
                b = up[i]
                if kind == 3:
                    cur[i] = (cur[i] + ((a + b) >> 1)) & 255
                    continue
                c = up[i - channels] if i >= channels else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                cur[i] = (cur[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
            line = np.array(cur, dtype=np.int32)
        elif kind != 0:
            raise SystemExit(f"unknown PNG row filter {kind}")
        out[y] = line
        prev = line
    return out.reshape(height, width, channels)


def read_png(path):
    """8-bit grey, grey+alpha, RGB or RGBA, non-interlaced: an RGB float array."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit(f"{path}: not a PNG file")
    pos, idat, width, height, channels = 8, [], 0, 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            channels = {0: 1, 2: 3, 4: 2, 6: 4}.get(colour)
            if depth != 8 or channels is None or interlace:
                raise SystemExit(f"{path}: only 8-bit grey, RGB or RGBA, non-interlaced")
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    pixels = unfilter(zlib.decompress(b"".join(idat)), width, height, channels)
    rgb = pixels[:, :, :3] if channels >= 3 else np.repeat(pixels[:, :, :1], 3, axis=2)
    return rgb.astype(np.float32)


def mirror_pad(photo, aspect):
    """The photo widened or heightened to aspect by mirroring its edges."""
    height, width = photo.shape[:2]
    if width / height < aspect:
        extra = int(round(height * aspect)) - width
        return np.pad(photo, ((0, 0), (extra // 2, extra - extra // 2), (0, 0)), mode="symmetric")
    extra = int(round(width / aspect)) - height
    return np.pad(photo, ((extra // 2, extra - extra // 2), (0, 0), (0, 0)), mode="symmetric")


def crop_windows(width, height, out_w, out_h, frames, zoom, pan):
    """(left, top, w, h) of every frame: the output's aspect, inside the photo."""
    aspect = out_w / out_h
    base_w, base_h = min(width - 1, (height - 1) * aspect), min(height - 1, (width - 1) / aspect)
    for n in range(frames):
        t = n / max(1, frames - 1)
        scale = 1.0 + (zoom - 1.0) * t
        win_w, win_h = base_w / scale, base_h / scale
        left = (width - 1 - win_w) * 0.5 + pan * width * t
        left = max(0.0, min(left, width - 1 - win_w))
        top = (height - 1 - win_h) * 0.5
        yield left, top, win_w, win_h


def sample(photo, left, top, win_w, win_h, out_w, out_h):
    """The window resampled bilinearly to out_w x out_h."""
    height, width = photo.shape[:2]
    fx = left + np.arange(out_w, dtype=np.float64) * (win_w / (out_w - 1))
    fy = top + np.arange(out_h, dtype=np.float64) * (win_h / (out_h - 1))
    x0 = np.minimum(fx.astype(np.int64), width - 2)
    y0 = np.minimum(fy.astype(np.int64), height - 2)
    ax = (fx - x0).astype(np.float32)[None, :, None]
    ay = (fy - y0).astype(np.float32)[:, None, None]
    r0, r1 = photo[y0], photo[y0 + 1]
    top_row = r0[:, x0] + (r0[:, x0 + 1] - r0[:, x0]) * ax
    bottom_row = r1[:, x0] + (r1[:, x0 + 1] - r1[:, x0]) * ax
    return top_row + (bottom_row - top_row) * ay


def to_i420(rgb):
    """BT.601 limited range; chroma is the mean of each 2 x 2 block."""
    r, g, b = rgb[:, :, 0], rgb[:, :, 1], rgb[:, :, 2]
    y = np.clip(np.rint(16 + 0.2568 * r + 0.5041 * g + 0.0979 * b), 0, 255).astype(np.uint8)
    u = 128 - 0.1482 * r - 0.2910 * g + 0.4392 * b
    v = 128 + 0.4392 * r - 0.3678 * g - 0.0714 * b
    h, w = y.shape

    def quarter(c):
        return np.clip(np.rint(c.reshape(h // 2, 2, w // 2, 2).mean(axis=(1, 3))), 0, 255).astype(np.uint8)

    return y, quarter(u), quarter(v)


def checked_size(size, frames):
    """(width, height) of a "WxH" --size, both even; exits on a wrong size or frame count."""
    try:
        out_w, out_h = (int(v) for v in size.split("x"))
    except ValueError:
        raise SystemExit(f"--size takes WxH, not {size}")
    if out_w < 2 or out_h < 2 or out_w % 2 or out_h % 2:
        raise SystemExit("--size must be even and at least 2x2")
    if frames < 1:
        raise SystemExit("--frames must be 1 or more")
    return out_w, out_h


def pan_frames(path, out_w, out_h, frames, zoom=1.25, pan=0.08, fit="pad"):
    """The RGB frames (float arrays) of the pan and zoom over the photo at path."""
    photo = read_png(path)
    if photo.shape[0] < 2 or photo.shape[1] < 2:
        raise SystemExit(f"{path}: too small")
    if fit == "pad":
        photo = mirror_pad(photo, out_w / out_h)
    for window in crop_windows(photo.shape[1], photo.shape[0], out_w, out_h, frames, zoom, pan):
        yield sample(photo, *window, out_w, out_h)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("photo")
    parser.add_argument("output")
    parser.add_argument("--size", default="1280x720", help="WxH, both even (default 1280x720)")
    parser.add_argument("--frames", type=int, default=60)
    parser.add_argument("--zoom", type=float, default=1.25)
    parser.add_argument("--pan", type=float, default=0.08)
    parser.add_argument("--fit", choices=("pad", "crop"), default="pad")
    args = parser.parse_args()
    out_w, out_h = checked_size(args.size, args.frames)
    with open(args.output, "wb") as f:
        f.write(f"YUV4MPEG2 W{out_w} H{out_h} F30:1 Ip A1:1 C420jpeg\n".encode())
        for rgb in pan_frames(args.photo, out_w, out_h, args.frames, args.zoom, args.pan, args.fit):
            y, u, v = to_i420(rgb)
            f.write(b"FRAME\n")
            f.write(y.tobytes())
            f.write(u.tobytes())
            f.write(v.tobytes())


if __name__ == "__main__":
    sys.exit(main())
