#!/usr/bin/env python3
"""Writes the colour-invert pixel shader as Direct3D 9 shader bytecode
(ps_2_0), token by token, without a shader compiler.

  make-shader.py [OUTPUT_FILE]     (default: assets/Resources/shader_invert.ps)

The program is what a compiler would make of

    sampler2D input : register(s0);
    float4 main(float2 uv : TEXCOORD0) : COLOR
    {
        float4 c = tex2D(input, uv);
        c.rgb = c.a - c.rgb;          // colours are premultiplied by alpha
        return c;
    }

that is, in assembly:

    ps_2_0
    dcl t0.xy
    dcl_2d s0
    texld r0, t0, s0
    add r0.xyz, -r0, r0.w
    mov oC0, r0

preceded by a constant table (a "CTAB" comment naming the sampler "input"
at s0, as compilers write it) whose creator text is padded so that the file
is exactly 420 bytes: 105 little-endian 32-bit tokens from the version token
0xFFFF0200 to the end token 0x0000FFFF.
"""

import os
import struct
import sys

FILE_SIZE = 420
VERSION = 0xFFFF0200  # ps_2_0
END = 0x0000FFFF

# Opcodes; in shader model 2 an instruction token carries the count of its
# parameter tokens in bits 24 to 27.
MOV, ADD, DCL, TEXLD = 0x01, 0x02, 0x1F, 0x42

# Register types.
TEMP, TEXTURE, COLOROUT, SAMPLER = 0, 3, 8, 10

FULL_MASK = 0xF
SWIZZLE_XYZW, SWIZZLE_WWWW = 0xE4, 0xFF
NEGATE = 1


def instruction(opcode, *params):
    return [opcode | (len(params) << 24), *params]


def register_bits(kind, number):
    """Bit 31, the register type split over bits 28-30 and 11-12, the number."""
    return 0x80000000 | ((kind & 7) << 28) | (((kind >> 3) & 3) << 11) | number


def dest(kind, number, mask=FULL_MASK):
    return register_bits(kind, number) | (mask << 16)


def src(kind, number, swizzle=SWIZZLE_XYZW, modifier=0):
    return register_bits(kind, number) | (swizzle << 16) | (modifier << 24)


def program():
    return (
        instruction(DCL, 0x80000000, dest(TEXTURE, 0, mask=0x3))         # dcl t0.xy
        + instruction(DCL, 0x80000000 | (2 << 27), dest(SAMPLER, 0))     # dcl_2d s0
        + instruction(TEXLD, dest(TEMP, 0), src(TEXTURE, 0), src(SAMPLER, 0))
        + instruction(ADD, dest(TEMP, 0, mask=0x7), src(TEMP, 0, modifier=NEGATE),
                      src(TEMP, 0, swizzle=SWIZZLE_WWWW))                 # add r0.xyz, -r0, r0.w
        + instruction(MOV, dest(COLOROUT, 0), src(TEMP, 0))              # mov oC0, r0
    )


def padded(text, size):
    data = text.encode("ascii") + b"\0"
    return data + b"\0" * (-len(data) % size)


def constant_table(size):
    """The bytes of a "CTAB" comment body of `size` bytes: the fourcc, then
    the table (header, one constant, its name, type and the target text),
    the creator text last, padded with zeros to the size."""
    header_size, info_size, type_size = 28, 20, 16
    info_at = header_size
    name_at = info_at + info_size
    name = padded("input", 4)
    type_at = name_at + len(name)
    target_at = type_at + type_size
    target = padded("ps_2_0", 4)
    creator_at = target_at + len(target)
    creator = b"Tallowix make-shader.py: colour invert\0"

    table = struct.pack("<7I", header_size, creator_at, VERSION, 1, info_at, 0, target_at)
    # Name, register set 3 (sampler), index 0, count 1, type, no default.
    table += struct.pack("<IHHHHII", name_at, 3, 0, 1, 0, type_at, 0)
    table += name
    # Class 4 (object), type 12 (sampler2D), 1 row, 1 column, 1 element, no members.
    table += struct.pack("<6HI", 4, 12, 1, 1, 1, 0, 0)
    table += target
    table += creator
    body = b"CTAB" + table
    if len(body) > size or size % 4:
        raise ValueError("the constant table does not fit")
    return body + b"\0" * (size - len(body))


def shader_bytes():
    code = program()
    tokens_left = FILE_SIZE // 4 - 1 - len(code) - 1  # version and end tokens
    comment_words = tokens_left - 1                     # the comment token itself
    comment = [0xFFFE | (comment_words << 16)]
    body = constant_table(comment_words * 4)
    data = struct.pack("<I", VERSION) + struct.pack("<I", comment[0]) + body
    data += struct.pack(f"<{len(code)}I", *code) + struct.pack("<I", END)
    assert len(data) == FILE_SIZE
    return data


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "assets", "Resources", "shader_invert.ps")
    with open(out, "wb") as f:
        f.write(shader_bytes())


if __name__ == "__main__":
    main()
