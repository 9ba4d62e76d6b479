#!/usr/bin/env python3
# Builds tileview.html, one self-contained page, from shell.html, the JavaScript emscripten
# links and the WebAssembly beside it: the module's bytes go in base64 where the shell says
# {{{ MODULE }}}, the JavaScript where it says {{{ SCRIPT }}}. Run by CMake after the link.
import base64
import os
import sys
import tempfile


def build_page(shell, script, module):
    for mark in ("{{{ MODULE }}}", "{{{ SCRIPT }}}"):
        if shell.count(mark) != 1:
            sys.exit(f"build_page.py: the shell has {shell.count(mark)} {mark}, wanted one")
    # The module first: base64 has no braces, so the script's text is never searched. A
    # "</script" inside the script would end its element early.
    if "</script" in script:
        sys.exit("build_page.py: the script holds </script")
    page = shell.replace("{{{ MODULE }}}", base64.b64encode(module).decode("ascii"))
    return page.replace("{{{ SCRIPT }}}", script)


def write_whole(path, text):
    folder = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=".tileview-page-")
    try:
        with os.fdopen(handle, "w", encoding="utf-8") as out:
            out.write(text)
        os.chmod(temporary, 0o644)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: build_page.py SHELL_HTML SCRIPT_JS MODULE_WASM OUT_HTML")
    shell_path, script_path, module_path, out_path = sys.argv[1:]
    with open(shell_path, encoding="utf-8") as shell, open(script_path, encoding="utf-8") as script:
        shell_text, script_text = shell.read(), script.read()
    with open(module_path, "rb") as module:
        module_bytes = module.read()
    write_whole(out_path, build_page(shell_text, script_text, module_bytes))


main()
