#!/usr/bin/python3
"""A caller of the route helper that stays running between requests, so the helper sees one
process ask, hold routes and end. Started by the tests, often under setpriv as a user that is
not root.

  routed_caller.py SOCKET

Reads requests from standard input, one per line, fields separated by tabs (a field "\\n" in the
text stands for a line feed); for each it connects, sends the request, and writes the reply as
one line "<code> <message>" (or "none" when the helper answered nothing). Ends at the end of its
input.
"""

import socket
import sys


def netstring(data):
    return str(len(data)).encode() + b':' + data + b','


def take(data):
    colon = data.index(b':')
    length = int(data[:colon])
    return data[colon + 1:colon + 1 + length], data[colon + 2 + length:]


def call(path, fields):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(10)
    try:
        s.connect(path)
        s.sendall(netstring(b''.join(netstring(f.encode()) for f in fields)))
        s.shutdown(socket.SHUT_WR)
        reply = b''
        while True:
            chunk = s.recv(4096)
            if not chunk:
                break
            reply += chunk
        body, _ = take(reply)
        code, body = take(body)
        message, _ = take(body)
        return code.decode() + ' ' + message.decode()
    except (OSError, ValueError) as error:
        return 'none ' + str(error)
    finally:
        s.close()


def main():
    path = sys.argv[1]
    for line in sys.stdin:
        fields = [f.replace('\\n', '\n') for f in line.rstrip('\n').split('\t')]
        print(call(path, fields), flush=True)


if __name__ == '__main__':
    main()
