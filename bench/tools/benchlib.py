"""What the transfer benchmarks share: a free loopback port, whether a host
listens on it yet, and comparing a file XModem received with its original."""


import socket


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def listening(port):
    needle = f":{port:04X} 00000000:0000 0A"
    with open("/proc/net/tcp") as f:
        return any(needle in line for line in f)


def same_but_padding(original, received):
    """XModem pads the last block with Ctrl-Z: the original, then padding only."""
    a = open(original, "rb").read()
    b = open(received, "rb").read()
    return b[:len(a)] == a and set(b[len(a):]) <= {0x1A} and len(b) - len(a) < 1024
