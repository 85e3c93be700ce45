#!/usr/bin/env python3
"""Draws the stub's icon (vek-sfx.ico) and side picture (vek-sfx.bmp).

The images are committed; run this only to change them. Pure Python, no
imaging library: shapes are sampled 4x4 per pixel for smooth edges.
"""
import os
import shutil
import struct
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
SS = 4  # samples per pixel along each axis


def lerp(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def polygon(points):
    def inside(x, y):
        hit = False
        n = len(points)
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[(i + 1) % n]
            if (ay > y) != (by > y):
                if x < ax + (bx - ax) * (y - ay) / (by - ay):
                    hit = not hit
        return hit
    return inside


def render(width, height, background, layers):
    """background(x, y) -> (r, g, b, a); layers: [(shape, colour(x, y))]
    painted in order. Coordinates are in units of the image (0..1 scaled by
    the caller). Returns rows of (r, g, b, a), top row first."""
    rows = []
    for py in range(height):
        row = []
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    x = px + (sx + 0.5) / SS
                    y = py + (sy + 0.5) / SS
                    c = background(x, y)
                    for shape, colour in layers:
                        if shape(x, y):
                            c = colour(x, y)
                    a = c[3] / 255.0
                    acc[0] += c[0] * a
                    acc[1] += c[1] * a
                    acc[2] += c[2] * a
                    acc[3] += a
            n = SS * SS
            a = acc[3] / n
            if a > 0:
                rgb = [min(255, int(round(acc[i] / acc[3]))) for i in range(3)]
            else:
                rgb = [0, 0, 0]
            row.append((rgb[0], rgb[1], rgb[2], int(round(a * 255))))
        rows.append(row)
    return rows


def solid(rgb, alpha=255):
    return lambda x, y: (rgb[0], rgb[1], rgb[2], alpha)


def box_and_arrow(s, ox, oy):
    """A closed carton with a down arrow above it, in a square of size s."""
    u = s / 32.0
    layers = []
    # Carton: front face, lid band and a darker side for depth.
    front = rounded_rect(ox + 6 * u, oy + 17 * u, ox + 26 * u, oy + 29 * u, 1.2 * u)
    lid = rounded_rect(ox + 5 * u, oy + 14 * u, ox + 27 * u, oy + 18.5 * u, 1.0 * u)
    tape = rounded_rect(ox + 14.5 * u, oy + 14 * u, ox + 17.5 * u, oy + 29 * u, 0.4 * u)
    layers.append((front, lambda x, y: lerp((232, 178, 98), (196, 132, 58), (y - oy) / s) + (255,)))
    layers.append((lid, solid((176, 114, 46))))
    layers.append((tape, solid((245, 226, 190))))
    # Arrow pointing into the carton.
    arrow = polygon([
        (ox + 13.5 * u, oy + 2 * u), (ox + 18.5 * u, oy + 2 * u),
        (ox + 18.5 * u, oy + 7 * u), (ox + 23 * u, oy + 7 * u),
        (ox + 16 * u, oy + 13.5 * u), (ox + 9 * u, oy + 7 * u),
        (ox + 13.5 * u, oy + 7 * u)])
    layers.append((arrow, solid((255, 255, 255))))
    return layers


def draw_icon(size):
    tile = rounded_rect(0.5, 0.5, size - 0.5, size - 0.5, size * 0.18)
    layers = [(tile, lambda x, y: lerp((40, 92, 170), (22, 50, 104), y / size) + (255,))]
    layers += box_and_arrow(size, 0, 0)
    return render(size, size, lambda x, y: (0, 0, 0, 0), layers)


def icon_image(rows):
    """One ICO entry: a 32-bit BITMAPINFOHEADER DIB plus an AND mask."""
    h = len(rows)
    w = len(rows[0])
    header = struct.pack('<IiiHHIIiiII', 40, w, 2 * h, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_stride = ((w + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def write_ico(path, sizes):
    images = [(s, icon_image(draw_icon(s))) for s in sizes]
    out = bytearray(struct.pack('<HHH', 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for s, data in images:
        out += struct.pack('<BBBBHHII', s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    with open(path, 'wb') as f:
        f.write(out)


def write_bmp(path, rows):
    """24-bit bottom-up BMP; alpha is already composed onto the background."""
    h = len(rows)
    w = len(rows[0])
    stride = (w * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b, _ in row:
            line += bytes((b, g, r))
        line += bytes(stride - len(line))
        pixels += line
    header = struct.pack('<2sIHHI', b'BM', 14 + 40 + len(pixels), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(header + info + bytes(pixels))


def draw_side_picture(w, h):
    # Night-blue to sky-blue, with soft diagonal light bands.
    def background(x, y):
        c = lerp((16, 38, 82), (86, 146, 214), y / h)
        band = ((x + y * 0.6) % 70) < 18
        if band:
            c = lerp(c, (255, 255, 255), 0.05)
        return c + (255,)
    s = w - 20
    ox = 10
    oy = h - s - 26
    layers = box_and_arrow(s, ox, oy)
    # A faint second arrow trail above the carton.
    u = s / 32.0
    for i, a in enumerate((40, 80)):
        top = oy - (2 - i) * 16 * u
        trail = polygon([
            (ox + 14.5 * u, top + 2 * u), (ox + 17.5 * u, top + 2 * u),
            (ox + 17.5 * u, top + 6 * u), (ox + 20.5 * u, top + 6 * u),
            (ox + 16 * u, top + 10.5 * u), (ox + 11.5 * u, top + 6 * u),
            (ox + 14.5 * u, top + 6 * u)])
        layers.append((trail, (lambda alpha: lambda x, y: lerp(background(x, y)[:3], (255, 255, 255), alpha / 255.0) + (255,))(a)))
    return render(w, h, background, layers)


if __name__ == '__main__':
    write_ico(os.path.join(HERE, 'vek-sfx.ico'), (16, 32, 48))
    # 61 by 186 dialog units at MS Sans Serif 8 (6 by 13 pixel base units).
    bmp = os.path.join(HERE, 'vek-sfx.bmp')
    write_bmp(bmp, draw_side_picture(92, 302))
    # 256 colours carry the gradient well and take a third of the room in
    # the stub; ImageMagick does the palette.
    convert = '/usr/bin/convert' if os.path.exists('/usr/bin/convert') else shutil.which('convert')
    if convert:
        subprocess.run([convert, bmp, '-dither', 'FloydSteinberg', '-colors', '256',
                        '-type', 'Palette', 'BMP3:' + bmp], check=True)
