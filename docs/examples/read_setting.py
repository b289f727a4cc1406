# SPDX-License-Identifier: MIT
"""Decrypts a setting that another program stored encrypted, under your key.

Run:  python3 read_setting.py 'CIPHER TEXT'   decrypts that cipher text
      python3 read_setting.py                 encrypts a sample and decrypts it
                                              back, to show that your key works
It needs libtavocrypt (the libtavocrypt1 package) and the key tavocrypt-cli uses:
'tavocrypt-cli key new' makes it.
"""
import ctypes
import sys

tavocrypt = ctypes.CDLL("libtavocrypt.so.1")
for function in (tavocrypt.EncryptText, tavocrypt.DecryptText):
    function.argtypes = [ctypes.POINTER(ctypes.c_char_p)]
    function.restype = ctypes.c_bool
tavocrypt.LastErrorText.restype = ctypes.c_char_p

# Texts are bytes in the code page of the program that made them: CP936 for the
# stored texts of Simplified-Chinese Windows programs.
CODE_PAGE = "cp936"


def call(function, text):
    """The result of EncryptText or DecryptText on text (a str), as a str."""
    result = ctypes.c_char_p(text.encode(CODE_PAGE))
    if not function(ctypes.byref(result)):
        sys.exit("cannot %s the setting: %s" % (
            "encrypt" if function == tavocrypt.EncryptText else "decrypt",
            tavocrypt.LastErrorText().decode()))
    return result.value.decode(CODE_PAGE)  # copied: the next call reuses the result


if len(sys.argv) > 1:
    print(call(tavocrypt.DecryptText, sys.argv[1]))
else:
    SAMPLE = "a sample setting"
    cipher_text = call(tavocrypt.EncryptText, SAMPLE)
    print("'%s' under your key: %s" % (SAMPLE, cipher_text))
    print("decrypted again: " + call(tavocrypt.DecryptText, cipher_text))
