"""ctypes.CDLL given a file name that is not valid UTF-8.

PyPy 7.3.11 builds the OSError text from the name without decoding it, so
the exception's message is a str whose contents are not valid UTF-8: it
shows characters beyond U+10FFFF, slices of it come out empty, and its
lower() ends in "SystemError: unexpected internal exception".  CPython
raises an ordinary exception (UnicodeDecodeError for the loader's text).
Exit status 3 means the message is broken.
"""
import ctypes
import os
import sys
import tempfile

folder = tempfile.mkdtemp()
name = os.path.join(os.fsencode(folder), b"\xff\xfe-not-utf8.so")
with open(name, "wb") as f:
    f.write(b"not a library")
try:
    ctypes.CDLL(name)
except (OSError, UnicodeError) as e:
    kind, message = type(e).__name__, str(e)
finally:
    os.remove(name)
    os.rmdir(folder)

problems = []
if any(ord(c) > sys.maxunicode for c in message):
    problems.append("a character beyond U+10FFFF")
if message[20:40] != "".join(message[i] for i in range(20, min(40, len(message)))):
    problems.append("slicing disagrees with indexing")
try:
    message.lower()
except SystemError as e:
    problems.append("lower(): %s" % str(e).split(";")[0])
if problems:
    print("broken OSError text: " + "; ".join(problems))
    sys.exit(3)
print("the %s text is sound: %s" % (kind, ascii(message)[:100]))
