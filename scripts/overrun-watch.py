#!/usr/bin/env python3
"""Counts QUORLEX's overrun marks from outside the program.

After an overrun the program draws its load text ("CPU: ...") in red for four
blocks (167 ms at 24576 Hz), yellow otherwise. This reads the pixels of that
text from the X server every 50 ms, through libX11 directly (a small region,
so polling costs little), and prints one line with the time each time the
text turns red. The line count is the number of overrun episodes seen;
overruns within one red stretch count once.

    overrun-watch.py WINDOW_ID X Y WIDTH HEIGHT
"""
import ctypes
import sys
import time

POLL_SECONDS = 0.05
Z_PIXMAP = 2
ALL_PLANES = 0xFFFFFFFF


def is_red(pixel):
    red, green, blue = (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF
    return red >= 128 and green < 64 and blue < 64


def main():
    window, x, y, width, height = (int(sys.argv[1], 0), *map(int, sys.argv[2:6]))
    xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XGetImage.restype = ctypes.c_void_p
    xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                               ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    xlib.XGetPixel.restype = ctypes.c_ulong
    xlib.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    xlib.XDestroyImage.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(None)
    if not display:
        sys.exit("overrun-watch: cannot open the display")
    was_red = False
    while True:
        image = xlib.XGetImage(display, window, x, y, width, height, ALL_PLANES, Z_PIXMAP)
        if not image:
            sys.exit("overrun-watch: the window is gone")
        red = any(is_red(xlib.XGetPixel(image, i, j)) for j in range(height) for i in range(width))
        xlib.XDestroyImage(image)
        if red and not was_red:
            print(f"{time.time():.2f}", flush=True)
        was_red = red
        time.sleep(POLL_SECONDS)


if __name__ == "__main__":
    main()
