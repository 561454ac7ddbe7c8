"""PNG and icon files, byte by byte, with nothing but the standard library.

Shared by the scripts that draw the program's images (make-images.py) and
the one that checks them (check-resources.py). Pictures are lists of rows of
(R, G, B, A) tuples, top row first.
"""

import struct
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png_bytes(pixels):
    """An 8-bit RGBA PNG (colour type 6, no interlace) of the picture.

    Every row is written with filter 0 and the whole stream is compressed at
    level 9, so the same picture always gives the same bytes."""
    height = len(pixels)
    width = len(pixels[0]) if height else 0
    if width == 0 or height == 0 or any(len(row) != width for row in pixels):
        raise ValueError("a picture needs equal rows of at least one pixel")
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return PNG_SIGNATURE + _chunk(b"IHDR", header) + _chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + _chunk(b"IEND", b"")


def palette_png_bytes(pixels):
    """An 8-bit palette PNG (colour type 3) of the picture: one PLTE entry
    per distinct colour in the order of first appearance (row by row), and a
    tRNS chunk with each entry's alpha when any pixel is not opaque. At most
    256 colours; the same picture always gives the same bytes."""
    height = len(pixels)
    width = len(pixels[0]) if height else 0
    if width == 0 or height == 0 or any(len(row) != width for row in pixels):
        raise ValueError("a picture needs equal rows of at least one pixel")
    index = {}
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for colour in row:
            if colour not in index:
                index[colour] = len(index)
            raw.append(index[colour])
    if len(index) > 256:
        raise ValueError(f"{len(index)} colours do not fit a palette")
    entries = sorted(index, key=index.get)
    palette = b"".join(bytes(c[:3]) for c in entries)
    header = struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0)
    out = PNG_SIGNATURE + _chunk(b"IHDR", header) + _chunk(b"PLTE", palette)
    if any(c[3] != 255 for c in entries):
        out += _chunk(b"tRNS", bytes(c[3] for c in entries))
    return out + _chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + _chunk(b"IEND", b"")


class FileProblem(Exception):
    pass


def read_png(data):
    """(width, height, bit depth, colour type, rows of RGBA tuples) of a
    PNG; the rows only for 8-bit RGBA and 8-bit palette pictures (a palette
    picture's rows take each entry's alpha from tRNS). Raises FileProblem
    for a broken file: a bad signature or chunk CRC, a missing IHDR, IDAT or
    IEND, a palette picture without PLTE or with an index beyond it, image
    data of the wrong length or an unknown row filter."""
    if not data.startswith(PNG_SIGNATURE):
        raise FileProblem("no PNG signature")
    pos = len(PNG_SIGNATURE)
    header = None
    idat = bytearray()
    palette = None
    alphas = b""
    ended = False
    while pos < len(data):
        if pos + 8 > len(data):
            raise FileProblem("a chunk header runs past the end")
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body_end = pos + 8 + length
        if body_end + 4 > len(data):
            raise FileProblem(f"chunk {kind!r} runs past the end")
        body = data[pos + 8:body_end]
        (crc,) = struct.unpack(">I", data[body_end:body_end + 4])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise FileProblem(f"chunk {kind!r} has a wrong CRC")
        if header is None and kind != b"IHDR":
            raise FileProblem("the first chunk is not IHDR")
        if kind == b"IHDR":
            if length != 13:
                raise FileProblem("IHDR is not 13 bytes")
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            if length == 0 or length % 3 or length > 768:
                raise FileProblem("PLTE is not a whole number of up to 256 entries")
            palette = [tuple(body[i:i + 3]) for i in range(0, length, 3)]
        elif kind == b"tRNS":
            alphas = bytes(body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            ended = True
            pos = body_end + 4
            break
        pos = body_end + 4
    if header is None or not idat or not ended:
        raise FileProblem("IHDR, IDAT or IEND is missing")
    if pos != len(data):
        raise FileProblem("bytes follow IEND")
    width, height, depth, colour, compression, filtering, interlace = header
    if width == 0 or height == 0:
        raise FileProblem("the picture is empty")
    if depth != 8 or colour not in (3, 6) or interlace != 0 or compression != 0 or filtering != 0:
        return width, height, depth, colour, None
    if colour == 3 and palette is None:
        raise FileProblem("a palette picture without PLTE")
    try:
        raw = zlib.decompress(bytes(idat))
    except zlib.error as error:
        raise FileProblem(f"the image data does not inflate: {error}")
    bpp = 4 if colour == 6 else 1
    stride = width * bpp
    if len(raw) != height * (stride + 1):
        raise FileProblem("the image data has the wrong length")
    rows = []
    previous = bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, cur = line[0], bytearray(line[1:])
        for i in range(stride):
            left = cur[i - bpp] if i >= bpp else 0
            up = previous[i]
            corner = previous[i - bpp] if i >= bpp else 0
            if kind == 0:
                pass
            elif kind == 1:
                cur[i] = (cur[i] + left) & 0xFF
            elif kind == 2:
                cur[i] = (cur[i] + up) & 0xFF
            elif kind == 3:
                cur[i] = (cur[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                cur[i] = (cur[i] + pred) & 0xFF
            else:
                raise FileProblem(f"row {y} has the unknown filter {kind}")
        if colour == 6:
            rows.append([tuple(cur[x * 4:x * 4 + 4]) for x in range(width)])
        else:
            if any(i >= len(palette) for i in cur):
                raise FileProblem(f"row {y} names a colour beyond the palette")
            rows.append([palette[i] + ((alphas[i] if i < len(alphas) else 255),) for i in cur])
        previous = cur
    return width, height, depth, colour, rows


def read_ico(data):
    """The images of an icon file as (width, height, bits per pixel, colour
    count) from its directory, checked against each image's own
    BITMAPINFOHEADER. Raises FileProblem for a broken file."""
    if len(data) < 6:
        raise FileProblem("shorter than an icon directory")
    reserved, kind, count = struct.unpack("<HHH", data[:6])
    if reserved != 0 or kind != 1 or count == 0:
        raise FileProblem("not an icon directory")
    images = []
    for i in range(count):
        entry = data[6 + 16 * i:6 + 16 * (i + 1)]
        if len(entry) != 16:
            raise FileProblem("the directory runs past the end")
        w, h, colours, _, planes, bits, size, offset = struct.unpack("<BBBBHHII", entry)
        w, h = w or 256, h or 256
        if offset + size > len(data) or size < 40:
            raise FileProblem(f"image {i} lies outside the file")
        info = struct.unpack("<IiiHHIIiiII", data[offset:offset + 40])
        if info[0] != 40 or info[1] != w or info[2] != 2 * h or info[4] != bits:
            raise FileProblem(f"image {i} does not match its directory entry")
        palette = (1 << bits) if bits <= 8 else 0
        xor_row = (w * bits + 31) // 32 * 4
        and_row = (w + 31) // 32 * 4
        if size != 40 + palette * 4 + (xor_row + and_row) * h:
            raise FileProblem(f"image {i} has the wrong size")
        images.append((w, h, bits, colours))
    return images
