# SPDX-License-Identifier: MIT
"""Decrypts a setting that another program stored encrypted."""
import ctypes
import sys

tavocrypt = ctypes.CDLL("libtavocrypt.so.1")
tavocrypt.DecryptText.argtypes = [ctypes.POINTER(ctypes.c_char_p)]
tavocrypt.DecryptText.restype = ctypes.c_bool
tavocrypt.LastErrorText.restype = ctypes.c_char_p

text = ctypes.c_char_p((sys.argv[1] if len(sys.argv) > 1 else "FhnYBUxv4o8=").encode())
if not tavocrypt.DecryptText(ctypes.byref(text)):
    sys.exit("cannot decrypt the setting: " + tavocrypt.LastErrorText().decode())
print(text.value.decode("cp936"))  # the bytes are in the code page they were encrypted in
