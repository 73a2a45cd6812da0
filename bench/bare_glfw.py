"""A bare GLFW window driven through ctypes (the same libglfw.so.3 as the
module), and an X connection held open for the whole benchmark."""

import ctypes
import ctypes.util
import os
import time

from common import WINDOW_SIZE, BenchError


GLFW_CONTEXT_VERSION_MAJOR = 0x00022002
GLFW_CONTEXT_VERSION_MINOR = 0x00022003
GLFW_OPENGL_PROFILE = 0x00022008
GLFW_OPENGL_CORE_PROFILE = 0x00032001
GL_VENDOR, GL_RENDERER, GL_VERSION = 0x1F00, 0x1F01, 0x1F02
GL_COLOR_BUFFER_BIT = 0x00004000


def loaded_library(fragment):
    """Path of the first library mapped into this process whose name holds `fragment`."""
    with open("/proc/self/maps") as maps:
        for line in maps:
            path = line.split()[-1]
            if fragment in os.path.basename(path):
                return path
    return None


class BareGlfw:
    def __init__(self):
        path = loaded_library("libglfw") or ctypes.util.find_library("glfw")
        if path is None:
            raise BenchError("libglfw is not loaded and cannot be found")
        self.path = path
        lib = ctypes.CDLL(path)
        lib.glfwInit.restype = ctypes.c_int
        lib.glfwWindowHint.argtypes = [ctypes.c_int, ctypes.c_int]
        lib.glfwCreateWindow.restype = ctypes.c_void_p
        lib.glfwCreateWindow.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_char_p,
                                         ctypes.c_void_p, ctypes.c_void_p]
        lib.glfwMakeContextCurrent.argtypes = [ctypes.c_void_p]
        lib.glfwSwapBuffers.argtypes = [ctypes.c_void_p]
        lib.glfwTerminate.restype = None
        self.lib = lib

    def _open(self):
        lib = self.lib
        if not lib.glfwInit():
            raise BenchError("glfwInit failed")
        lib.glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3)
        lib.glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3)
        lib.glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE)
        window = lib.glfwCreateWindow(WINDOW_SIZE[0], WINDOW_SIZE[1], b"Tessomat", None, None)
        if not window:
            lib.glfwTerminate()
            raise BenchError("glfwCreateWindow failed")
        lib.glfwMakeContextCurrent(window)
        return window

    def open_close(self):
        """Seconds for init, hints, window, current context, terminate."""
        start = time.perf_counter()
        self._open()
        self.lib.glfwTerminate()
        return time.perf_counter() - start

    def frames_per_second(self, frames):
        """Minimal frame loop on a bare window: clear, swap, poll."""
        window = self._open()
        try:
            gl = ctypes.CDLL(loaded_library("libGL.so") or "libGL.so.1")
            gl.glClearColor.argtypes = [ctypes.c_float] * 4
            gl.glClear.argtypes = [ctypes.c_uint]
            gl.glClearColor(1.0, 1.0, 1.0, 1.0)
            start = time.perf_counter()
            for _ in range(frames):
                gl.glClear(GL_COLOR_BUFFER_BIT)
                self.lib.glfwSwapBuffers(window)
                self.lib.glfwPollEvents()
            return frames / (time.perf_counter() - start)
        finally:
            self.lib.glfwTerminate()

    def gl_strings(self):
        self._open()
        try:
            gl = ctypes.CDLL(loaded_library("libGL.so") or "libGL.so.1")
            gl.glGetString.restype = ctypes.c_char_p
            gl.glGetString.argtypes = [ctypes.c_uint]
            return {name: (gl.glGetString(code) or b"?").decode()
                    for name, code in (("vendor", GL_VENDOR), ("renderer", GL_RENDERER),
                                       ("version", GL_VERSION))}
        finally:
            self.lib.glfwTerminate()



class HeldConnection:
    """An X connection held open for the whole benchmark.  An X server resets when
    its last client disconnects and refuses connections while it does, which
    would make a few of the many windows opened one after the other fail."""

    def __init__(self):
        self.display = None
        try:
            self.xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        except OSError:
            return
        self.xlib.XOpenDisplay.restype = ctypes.c_void_p
        self.xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        for _ in range(20):
            self.display = self.xlib.XOpenDisplay(None)
            if self.display:
                break
            time.sleep(0.05)

    def close(self):
        if self.display:
            self.xlib.XCloseDisplay(self.display)
            self.display = None
