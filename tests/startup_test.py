"""What the program loads before it does its work.

A render, an embed, --version and --help never talk HTTP, so the HTTP client
library and the thirty libraries behind it (TLS, Kerberos, LDAP) must stay
out of the process; ICU is linked in, never loaded. The commands that do talk
HTTP load the client on their first request. Library loads are read from the
dynamic loader's own trace (LD_DEBUG=files)."""

import os
import re
import socket
import subprocess
import tempfile
import unittest

BIN = os.environ.get("VEXO_BIN", "")
SOURCE = os.environ.get("VEXO_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXAMPLE = os.path.join(SOURCE, "examples", "top.kicad_sch")

# The HTTP client library and what only it brings in, and ICU's shared
# libraries.
NEVER_AT_START = re.compile(r"^lib(curl|ldap|lber|krb5|gssapi_krb5|k5crypto|nghttp2|rtmp|ssh2|psl|"
                            r"sasl2|icuuc|icudata|icui18n)\b")


def loaded_libraries(args, env=None):
    """The shared objects the dynamic loader opened while running args."""
    full_env = dict(os.environ, LD_DEBUG="files")
    full_env.pop("KICAD_SERVICE_API", None)
    full_env.update(env or {})
    proc = subprocess.run([BIN, *args], capture_output=True, env=full_env, timeout=120)
    names = re.findall(rb"\bfile=(\S+)\s+\[0\];\s+(?:needed|dynamically loaded) by", proc.stderr)
    return {os.path.basename(n.decode()) for n in names}


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return str(s.getsockname()[1])


@unittest.skipUnless(BIN and os.path.exists(BIN) and os.path.exists(EXAMPLE),
                     "needs VEXO_BIN and the bundled example")
class StartupTest(unittest.TestCase):
    def test_commands_without_http_load_no_client_library(self):
        with tempfile.TemporaryDirectory() as out:
            cases = [
                ["--version"],
                ["--help"],
                ["render", "--file", EXAMPLE, "--out", os.path.join(out, "top.svg"), "--meta"],
                ["embed", "--file", EXAMPLE, "--out", os.path.join(out, "top.html")],
            ]
            for args in cases:
                with self.subTest(args=args[0]):
                    libraries = loaded_libraries(args)
                    self.assertIn("libc.so.6", libraries)  # the trace was read
                    self.assertEqual(sorted(n for n in libraries if NEVER_AT_START.match(n)), [])

    def test_the_client_library_is_loaded_on_the_first_request(self):
        libraries = loaded_libraries(["health", "--port", closed_port()])
        self.assertTrue(any(n.startswith("libcurl") for n in libraries), sorted(libraries))


if __name__ == "__main__":
    unittest.main()
