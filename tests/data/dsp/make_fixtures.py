#!/usr/bin/env python3
"""Writes the small wave and WAV fixtures of the DSP tests (run from any folder)."""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def chunk(cid, payload, pad=True):
    data = cid + struct.pack('<I', len(payload)) + payload
    if pad and len(payload) % 2:
        data += b'\0'
    return data


def fmt(tag, channels, rate, bits, length=16):
    block = channels * bits // 8
    body = struct.pack('<HHIIHH', tag, channels, rate, rate * block, block, bits)
    return chunk(b'fmt ', body[:length] if length <= 16 else body + b'\0' * (length - 16))


def riff(*chunks, form=b'WAVE', magic=b'RIFF'):
    body = form + b''.join(chunks)
    return magic + struct.pack('<I', len(body)) + body


def write(name, data):
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(data)


def wav_files():
    u8 = bytes([128, 255, 0, 64, 192, 128, 1, 254])
    write('pcm8_mono.wav', riff(fmt(1, 1, 22050, 8), chunk(b'data', u8)))

    left = [0, 32767, -32768, 1000, -1000, 16384]
    right = [5, -5, 7, -7, 9, -9]
    frames = b''.join(struct.pack('<hh', l, r) for l, r in zip(left, right))
    write('pcm16_stereo.wav', riff(fmt(1, 2, 44100, 16), chunk(b'data', frames)))

    v24 = [0, 0x7FFFFF, -0x800000, 1, -1]
    write('pcm24_mono.wav', riff(fmt(1, 1, 48000, 24),
                                 chunk(b'data', b''.join(struct.pack('<i', v)[:3] for v in v24))))

    v32 = [0, 2147483647, -2147483648, 65536, -1]
    write('pcm32_mono.wav', riff(fmt(1, 1, 48000, 32), chunk(b'data', struct.pack('<5i', *v32))))

    fl = [(0.5, -0.5), (-0.25, 0.25), (1.0, 0.0), (0.125, 2.0), (-1.5, 1.0)]
    write('float32_stereo.wav', riff(fmt(3, 2, 44100, 32),
                                     chunk(b'data', b''.join(struct.pack('<ff', a, b) for a, b in fl))))
    write('float64_mono.wav', riff(fmt(3, 1, 44100, 64),
                                   chunk(b'data', struct.pack('<5d', 0.5, -0.25, 0.75, 1.0, -1.0))))

    # A LIST chunk of odd size (padded) before "fmt ", an odd junk chunk (padded) before "data".
    pcm = struct.pack('<5h', 100, 200, 300, 400, 500)
    write('odd_chunks_padded.wav', riff(chunk(b'LIST', b'INFOx'), fmt(1, 1, 8000, 16),
                                        chunk(b'junk', b'abc'), chunk(b'data', pcm)))
    # The same from a writer that forgot the pad bytes.
    write('odd_chunks_unpadded.wav', riff(chunk(b'LIST', b'INFOx', pad=False), fmt(1, 1, 8000, 16),
                                          chunk(b'junk', b'abc', pad=False), chunk(b'data', pcm)))
    # An empty chunk before "fmt " is part of a valid file.
    write('empty_chunk.wav', riff(chunk(b'LIST', b''), fmt(1, 1, 8000, 16), chunk(b'data', pcm)))
    # "data" declares more bytes than the file holds: the frames that are there are read.
    write('data_beyond_file.wav',
          riff(fmt(1, 1, 8000, 16)) + b'data' + struct.pack('<I', 1000) + struct.pack('<6h', 1, 2, 3, 4, 5, 6))
    # A "fmt " chunk longer than 16 bytes (cbSize and more) still reads.
    write('fmt_long.wav', riff(fmt(1, 1, 8000, 16, length=18), chunk(b'data', pcm)))

    # 16-bit stereo, 1,000 frames: left i * 31 - 15000, right the negative.
    big = b''.join(struct.pack('<hh', i * 31 - 15000, 15000 - i * 31) for i in range(1000))
    write('pcm16_stereo_1000.wav', riff(fmt(1, 2, 44100, 16), chunk(b'data', big)))

    bad = 'bad_'
    write(bad + 'not_riff.wav', riff(fmt(1, 1, 8000, 16), chunk(b'data', pcm), magic=b'RIFX'))
    write(bad + 'not_wave.wav', riff(fmt(1, 1, 8000, 16), chunk(b'data', pcm), form=b'AVI '))
    write(bad + 'four_frames.wav', riff(fmt(1, 1, 8000, 16), chunk(b'data', pcm[:8])))
    write(bad + 'data_before_fmt.wav', riff(chunk(b'data', pcm), fmt(1, 1, 8000, 16)))
    write(bad + 'tag2.wav', riff(fmt(2, 1, 8000, 16), chunk(b'data', pcm)))
    write(bad + 'extensible.wav', riff(fmt(0xFFFE, 1, 8000, 16), chunk(b'data', pcm)))
    write(bad + 'fmt_short.wav', riff(fmt(1, 1, 8000, 16, length=12), chunk(b'data', pcm)))
    write(bad + 'no_channels.wav', riff(fmt(1, 0, 8000, 16), chunk(b'data', pcm)))
    write(bad + 'rate0.wav', riff(fmt(1, 1, 0, 16), chunk(b'data', pcm)))
    write(bad + 'bits4.wav', riff(fmt(1, 1, 8000, 4), chunk(b'data', pcm)))
    write(bad + 'no_data.wav', riff(fmt(1, 1, 8000, 16)))
    write(bad + 'empty_data.wav', riff(fmt(1, 1, 8000, 16), chunk(b'data', b'')))
    write(bad + 'header_only.wav', b'RIFF\x04\0\0\0WAV')
    write(bad + 'huge_chunk.wav',
          riff(b'LIST' + struct.pack('<I', 0xFFFFFFF0) + b'xxxx', fmt(1, 1, 8000, 16), chunk(b'data', pcm)))
    write(bad + 'short_beyond_file.wav',
          riff(fmt(1, 1, 8000, 16)) + b'data' + struct.pack('<I', 1000) + struct.pack('<3h', 1, 2, 3))


def user_wave(count, flags, log2, cycles=None, extra_words=b''):
    n = 1 << log2 if log2 < 32 else 0
    head = struct.pack('<III', count, flags, log2) + extra_words
    if cycles is None:
        cycles = [[math.sin(2 * math.pi * i / n) for i in range(n)] for _ in range(count)]
    return head + b''.join(struct.pack('<%df' % len(c), *c) for c in cycles)


def wave_files():
    n = 128
    saw = [2.0 * i / n - 1.0 for i in range(n)]
    sine = [math.sin(2 * math.pi * i / n) for i in range(n)]
    write('user_2waves.wave', user_wave(2, 63, 7, [saw, sine]))
    write('user_top40.wave', user_wave(1, 0x10000 | 40, 7, [saw]))
    write('user_spacing3.wave', user_wave(1, (3 << 24) | 63, 7, [saw]))
    write('user_cap100.wave', user_wave(1, 100, 7, [saw]))
    # The upper 24 bits of the size word are not read.
    write('user_size_word.wave', user_wave(1, 0x40000 | 0x20000 | 20, 0x1234507 & 0xFFFFFFFF, [saw]))
    write('bad_user_short.wave', user_wave(2, 63, 7, [saw]))
    write('bad_user_log14.wave', user_wave(1, 63, 14, [[0.0] * 4]))
    write('bad_user_count0.wave', user_wave(0, 63, 7, []))
    write('bad_user_header.wave', struct.pack('<II', 1, 63))
    write('bad_user_huge_count.wave', user_wave(0xFFFFFFFF, 63, 7, [saw]))
    write('bad_user_nan.wave', user_wave(1, 63, 7, [[float('nan')] * n]))

    module = os.path.join(HERE, 'module')
    os.makedirs(os.path.join(module, 'MervalundaWaves'), exist_ok=True)
    os.makedirs(os.path.join(module, 'mervalundawavesb'), exist_ok=True)
    with open(os.path.join(module, 'MervalundaWaves', 'User00.wave'), 'wb') as f:
        f.write(user_wave(1, 63, 7, [saw]))
    with open(os.path.join(module, 'mervalundawavesb', 'user05.WAVE'), 'wb') as f:
        f.write(user_wave(3, 31, 6))
    with open(os.path.join(module, 'Bell.wave'), 'wb') as f:
        f.write(user_wave(1, 10, 5))


if __name__ == '__main__':
    wav_files()
    wave_files()
