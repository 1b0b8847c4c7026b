#!/usr/bin/env python3
"""Writes starting inputs for the structured targets into corpus/<target>/."""
import os
import struct
import sys

out = sys.argv[1]


def pstr(s, size):
    b = s.encode()
    return bytes([len(b)]) + b + bytes(size - 1 - len(b))


def put(buf, off, data):
    buf[off:off + len(data)] = data


def seg(data, pad=False):
    return struct.pack('<H', len(data) | (0x8000 if pad else 0)) + data


def ral(texts):
    head = struct.pack('<H', len(texts))
    body = b''
    pos = 2 + 2 * len(texts)
    for colour, chars in texts:
        p = pos + len(body)
        w = next(w for w in range(p, 0x10000) if w - (w >> 8) == p)
        head += struct.pack('<H', w)
        body += bytes([colour]) + chars
    return head + body


def rafiles():
    ei = bytearray(1160)
    put(ei, 241, pstr('Jan Jansen', 36))
    put(ei, 675, b'\x08\x02')
    put(ei, 691, struct.pack('<H', 50))
    put(ei, 1156, b'\x01')
    cfg = bytearray(1540)
    put(cfg, 0, struct.pack('<H', 0x200))
    put(cfg, 1538, b'\x01')
    lang = pstr('Test', 22) + pstr('TEST.RAL', 61)
    texts = ral([(7, b'Hello ^A world'), (15, b'`X Yes'), (3, b'\x16\x01\x0fNo'), (0, b'')] +
                [(n % 16, b'Text %d \x1b[1;31m' % n) for n in range(20)])
    lim = struct.pack('<HH', 10, 30) + bytes(76) + struct.pack('<HH', 50, 90) + bytes(76)
    useron = pstr('Jan Jansen', 36) + pstr('JJ', 36) + b'\x01'
    dorinfo = b'BBS\r\nSys\r\nOp\r\nCOM1\r\n19200 BAUD,N,8,1\r\n0\r\nJan\r\nJansen\r\nUtrecht\r\n1\r\n50\r\n60\r\n'
    node = b'Message from node 2\r\n\x1b[2J\x16\x01\x0eHi\r\n'
    data = (bytes([4]) + seg(bytes(ei), True) + seg(bytes(cfg), True) + seg(b'', True) + seg(lang, True) +
            seg(texts) + seg(lim, True) + seg(useron, True) + seg(dorinfo) + seg(b'2\r\n') + seg(node))
    return {'full': data}


def output():
    return {
        'ansi': b'\x01\x05\x1b[2J\x1b[10;20HHello\x1b[1;33;44mX\x1b[s\x1b[5A\x1b[u\x1b[K\r\n',
        'avatar': b'\x02\x07\x16\x01\x1e\x16\x08\x05\x0a\x19A\x10\x16\x02\x16\x03\x16\x04\x16\x05\x16\x06'
                  b'\x16\x07\x16\x09\x16\x0a\x01\x02\x05\x50\x16\x0b\x01\x02\x05\x50\x16\x0c\x01\x05\x05X',
        'centre': b'\x04\x11`C:Centred `X1 text\x06A\x0bB\r\n`c:\x06\x06\x0b',
        'both': b'\x07\x03`X\x0cCentre me\r\n\x1b[99;99H\x16\x08\x63\x63\x19 \xff',
        'sgr': b'\x01\x2a\x1b[1;31m\x1b[25mX\x1b[1;31;25mY\x1b[0;5;7;8;24;27m\x1b[;m\x1b[2;22;4mab\x1b[255m\x1b[256m\x1b[0001m'
               b'\x1b[1;\x1b[33m\x1b;5m\x1b[5[2C\x1b[?25h\x1b[3 q\x1b[6n',
    }


def remotekeys():
    return {'keys': b'\x1b[A\x1b[5~ab\x00\x48\x1b\x1bO\x7f\x01\x03\x1b['}


def control():
    def head(flags, patch_at=0, patch=b''):
        return bytes([flags, 7]) + struct.pack('<H', patch_at) + bytes([len(patch)]) + patch
    return {
        'codes': head(0x2D) + b'`A14:Hi \x06A, \x0b...W `X5:`D196,3:\x0b]067\x0b[1e\x06<\x06>\x0bG\r\n',
        'nested': head(0x6F) + b'\x0b!A|\x0b!B|`C:centre \x06.....A\r\n\x01\x17',
        'command': head(0x2C, 1293, b'\x05\x00') + b'\x18*C /C echo *F *L|\x18door.exe *N *T|after',
        'fields': head(0x25, 1199, b'\x02\x00') + b'\x06#\x06)\x0bC\x0bH\x06..........X\x0b]005',
    }


def starcodes():
    def head(name, comspec=b'/bin/sh', flags=1):
        return (bytes([flags]) + struct.pack('<HHh', 30, 19200, -3) + bytes([2, 1]) +
                bytes([len(name)]) + name + bytes([len(comspec)]) + comspec)
    return {
        'door': head(b'John Smith') + b'door.exe *F *L *N *B *T *G *P *R *X *',
        'shell': head(b'John Smith') + b'*C /C echo *F *L >> LOG *H*M*#',
        'shell-script': head(b'Madonna') + b'*C script.sh *F',
        'spaces': head(b'a b c') + b'   prog  *L*F **F',
    }


def dropfiles():
    door32 = b'2\n13\n38400\nSynchronet BBS for Linux  Version 3.22a\n2\nTest User\nTESTER\n50\n239\n1\n1\n'
    gap = [b'COM1:', b'38400', b'8', b'1', b'38400', b'Y', b'N', b'Y', b'Y', b'Test User', b'Utrecht',
           b'1', b'2', b'pw', b'50', b'17', b'11/05/25', b'14340', b'239', b'GR', b'24'] + [b'0'] * 31
    chain = [b'2', b'TESTER', b'Test User', b'', b'33', b'M', b'  0.00', b'11/05/25', b'80', b'24', b'50',
             b'0', b'0', b'1', b'1', b'   14340.00'] + [b'KB'] * 4 + [b'600'] * 11
    dorinfo = b'BBS\r\nSys\r\n\r\nCOM0\r\n0 BAUD,N,8,1\r\n0\r\nJan\r\nJan\r\nUtrecht\r\n1\r\n50\r\n546\r\n-1\r\n'
    return {'door32': door32, 'doorsys': b'\r\n'.join(gap) + b'\r\n', 'chain': b'\n'.join(chain),
            'dorinfo': dorinfo}


gens = {'dropfiles': dropfiles, 'rafiles': rafiles, 'output': output, 'remotekeys': remotekeys, 'control': control,
        'starcodes': starcodes}
for target, gen in gens.items():
    d = os.path.join(out, target)
    os.makedirs(d, exist_ok=True)
    for name, data in gen().items():
        with open(os.path.join(d, 'seed-' + name), 'wb') as f:
            f.write(data)
