#!/usr/bin/env python3
"""Makes a Y4M video (8-bit 4:2:0) of a slow pan and zoom over a PNG photo.

    make_pan_video.py photo.png out.y4m [--size 240x240] [--frames 60]

The window starts on the whole photo and ends zoomed in by --zoom, drifting
by --pan of the photo's width to the right; frames are sampled bilinearly and
converted with BT.601 limited-range coefficients. Standard library only.
"""
import argparse
import struct
import zlib


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit(f"{path}: not a PNG file")
    pos, idat, width, height, channels = 8, b"", 0, 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            channels = {2: 3, 6: 4}.get(colour)
            if depth != 8 or channels is None or interlace:
                raise SystemExit(f"{path}: only 8-bit RGB or RGBA, non-interlaced")
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return width, height, channels, rows


def sample(rows, channels, width, height, fx, fy):
    x0, y0 = min(int(fx), width - 2), min(int(fy), height - 2)
    ax, ay = fx - x0, fy - y0
    r0, r1 = rows[y0], rows[y0 + 1]
    out = []
    for c in range(3):
        i, j = x0 * channels + c, (x0 + 1) * channels + c
        top = r0[i] + (r0[j] - r0[i]) * ax
        bottom = r1[i] + (r1[j] - r1[i]) * ax
        out.append(top + (bottom - top) * ay)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("photo")
    parser.add_argument("output")
    parser.add_argument("--size", default="240x240")
    parser.add_argument("--frames", type=int, default=60)
    parser.add_argument("--zoom", type=float, default=1.25)
    parser.add_argument("--pan", type=float, default=0.08)
    args = parser.parse_args()
    out_w, out_h = (int(v) for v in args.size.split("x"))
    if out_w % 2 or out_h % 2:
        raise SystemExit("--size must be even")
    width, height, channels, rows = read_png(args.photo)
    with open(args.output, "wb") as f:
        f.write(f"YUV4MPEG2 W{out_w} H{out_h} F30:1 Ip A1:1 C420jpeg\n".encode())
        for n in range(args.frames):
            t = n / max(1, args.frames - 1)
            scale = 1.0 + (args.zoom - 1.0) * t
            win_w, win_h = (width - 1) / scale, (height - 1) / scale
            left = (width - 1 - win_w) * 0.5 + args.pan * width * t
            left = max(0.0, min(left, width - 1 - win_w))
            top = (height - 1 - win_h) * 0.5 * t
            y_plane = bytearray(out_w * out_h)
            u_acc = [0.0] * ((out_w // 2) * (out_h // 2))
            v_acc = [0.0] * len(u_acc)
            for y in range(out_h):
                fy = top + y * win_h / (out_h - 1)
                for x in range(out_w):
                    r, g, b = sample(rows, channels, width, height, left + x * win_w / (out_w - 1), fy)
                    y_plane[y * out_w + x] = min(255, max(0, round(16 + 0.2568 * r + 0.5041 * g + 0.0979 * b)))
                    k = (y // 2) * (out_w // 2) + x // 2
                    u_acc[k] += 128 - 0.1482 * r - 0.2910 * g + 0.4392 * b
                    v_acc[k] += 128 + 0.4392 * r - 0.3678 * g - 0.0714 * b
            f.write(b"FRAME\n")
            f.write(bytes(y_plane))
            f.write(bytes(min(255, max(0, round(v / 4))) for v in u_acc))
            f.write(bytes(min(255, max(0, round(v / 4))) for v in v_acc))


if __name__ == "__main__":
    main()
