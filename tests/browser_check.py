#!/usr/bin/env python3
"""corvane-inspect's page as a browser shows it.

Packs the shipped example, and writes a package of 2000 nodes with hostile names; has
corvane-inspect write the page of each, and of --diff between them; then renders each page with
headless Chromium and checks that:
  - every node's name, as the listing shows it, is the text of a cell of the rendered document;
  - the page asks for nothing from the network: it holds no script and nothing to load (no src=
    or href= but to "#..." or data:, no url(...), no @import), and Chromium's network log shows no
    request made by the page (Chromium runs behind a proxy that refuses everything, so nothing
    leaves the machine; its own background requests, which have no origin, are not the page's);
  - a screenshot of the example's page is no blank: it has many colours, the firmware's among them.
A canary page that loads two images from the network shows that the log check sees requests.
Exits 0 when all holds, 1 otherwise, and 77 (skipped) without Chromium, unless
CORVANE_REQUIRE_BROWSER is set, as CI sets it: there a missing Chromium fails.
"""

import html.parser
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import zlib

SKIPPED = 77
NODE_MAGIC = 0x6E6F6465
FIRMWARE_COLOUR = (0xF2, 0x8E, 0x2B)  # storage_map.cc's .firmware


def fail(text):
    print("FAILED: " + text)
    sys.exit(1)


def node(name, payload, flags=0):
    field = name + b"\0" * (16 - len(name))
    size = len(payload)
    return struct.pack("<9I16s", NODE_MAGIC, 52, flags, 52 + size, size, 52, sum(payload) & 0xFFFFFFFF,
                       size, 0, field) + payload


def shown_name(name):
    """A name as the listing shows it: a byte outside printable ASCII as \\xHH, \\ as \\\\."""
    text = ""
    for byte in name:
        if byte == 0x5C:
            text += "\\\\"
        elif 0x20 <= byte <= 0x7E:
            text += chr(byte)
        else:
            text += "\\x%02x" % byte
    return text


def big_package():
    """2000 nodes, a few of them named to break a page or a table, and the names as shown."""
    hostile = [b"<b>&amp;</b>", b"a|b`c`", b"q\"'x", b"caf\xc3\xa9", b"back\\slash", b"<!--",
               b"]]>", b"\x1b[2J"]
    names = []
    data = b""
    for i in range(2000):
        name = hostile[i // 250] if i % 250 == 7 else b"n%d.dat" % i
        payload = bytes((i * 7 + j) % 251 for j in range(i % 301))
        data += node(name, payload)
        names.append(shown_name(name))
    return data, names


def check_self_contained(page, path):
    for pattern, what in [(r"<script", "a script"), (r"<link\b", "a link element"),
                          (r"<(iframe|object|embed)\b", "an embedded document"),
                          (r"url\s*\(", "a url() in its style"), (r"@import", "an @import")]:
        if re.search(pattern, page, re.IGNORECASE):
            fail("%s holds %s" % (path, what))
    for match in re.finditer(r"\b(src|href|xlink:href|action|srcset|poster)\s*=\s*[\"']?([^\"'\s>]*)",
                             page, re.IGNORECASE):
        if not (match.group(2).startswith("#") or match.group(2).startswith("data:")):
            fail("%s loads %s" % (path, match.group(0)))


class CellTexts(html.parser.HTMLParser):
    """The text of every table cell of a document."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.cells = []
        self.depth = 0

    def handle_starttag(self, tag, attrs):
        if tag in ("td", "th"):
            self.depth += 1
            self.cells.append("")

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self.depth > 0:
            self.depth -= 1

    def handle_data(self, data):
        if self.depth > 0:
            self.cells[-1] += data


def page_requests(netlog_path):
    """The URLs the page asked for: requests with an origin, which Chromium's own have not."""
    with open(netlog_path, encoding="utf-8") as f:
        log = json.load(f)
    start = log["constants"]["logEventTypes"]["URL_REQUEST_START_JOB"]
    return [event["params"]["url"] for event in log["events"]
            if event["type"] == start and "url" in event.get("params", {})
            and event["params"].get("initiator") != "not an origin"]


def png_pixels(path):
    """The RGB pixels of an 8-bit RGB or RGBA PNG, as Chromium writes its screenshots."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(path + " is no PNG")
    at, chunks, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        fail("%s: unexpected PNG format %s" % (path, header))
    step = 3 if colour == 2 else 4
    raw = zlib.decompress(chunks)
    stride = width * step
    previous = bytearray(stride)
    pixels = []
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - step] if x >= step else 0
            up = previous[x]
            corner = previous[x - step] if x >= step else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        pixels.extend(tuple(line[x:x + 3]) for x in range(0, stride, step))
        previous = line
    return pixels


def chromium_command(chromium, work, name, url, screenshot):
    profile = os.path.join(work, "profile-" + name)
    command = [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--disable-quic", "--user-data-dir=" + profile, "--proxy-server=127.0.0.1:9",
               "--proxy-bypass-list=<-loopback>",
               "--log-net-log=" + os.path.join(work, name + ".netlog.json"), "--dump-dom"]
    if screenshot:
        command += ["--screenshot=" + os.path.join(work, name + ".png"), "--window-size=1000,400"]
    return command + [url]


def main():
    chromium, corvane, inspect, examples, work = sys.argv[1:6]
    # Installed since the build was configured, it is found all the same.
    chromium = shutil.which(chromium) if chromium and not chromium.endswith("NOTFOUND") else None
    chromium = chromium or shutil.which("chromium") or shutil.which("chromium-browser")
    if not chromium:
        if os.environ.get("CORVANE_REQUIRE_BROWSER"):
            fail("Debian's chromium is not installed, and CORVANE_REQUIRE_BROWSER is set")
        print("skipped: Debian's chromium is not installed (apt-get install chromium)")
        return SKIPPED
    shutil.rmtree(work, ignore_errors=True)
    example = os.path.join(work, "example")
    os.makedirs(example)
    shutil.copy(os.path.join(examples, "app.bin"), example)
    shutil.copytree(os.path.join(examples, "assets"), os.path.join(example, "assets"))
    subprocess.run([corvane, "app.bin", "assets"], cwd=example, check=True, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, SOURCE_DATE_EPOCH="1700000000"))
    example_names = ["upgrade"] + sorted(os.listdir(os.path.join(examples, "assets")))
    big, big_names = big_package()
    with open(os.path.join(work, "big.img"), "wb") as f:
        f.write(big)

    runs = [("example", ["--html", "example.html", "--max-size", "64K", "example/package.img"], 0),
            ("big", ["--markdown", "--html", "big.html", "--max-size", "2M", "big.img"], 0),
            ("diff", ["--html", "diff.html", "--diff", "example/package.img", "big.img"], 1)]
    for name, arguments, status in runs:
        ran = subprocess.run([inspect] + arguments, cwd=work, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
        if ran.returncode != status:
            fail("corvane-inspect %s: status %d, not %d: %s" % (" ".join(arguments), ran.returncode,
                                                               status, ran.stderr.decode()))
    with open(os.path.join(work, "canary.html"), "w", encoding="utf-8") as f:
        f.write('<!DOCTYPE html><html><head><style>body{background:url(http://canary.invalid/b.png)}'
                '</style></head><body><img src="http://canary.invalid/i.png"></body></html>\n')

    pages = {"example": example_names, "big": big_names, "diff": example_names + big_names}
    browsers = {}
    for name in list(pages) + ["canary"]:
        url = "file://" + os.path.abspath(os.path.join(work, name + ".html"))
        browsers[name] = subprocess.Popen(chromium_command(chromium, work, name, url, name == "example"),
                                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    dumps = {}
    for name, browser in browsers.items():
        dumps[name], _ = browser.communicate(timeout=120)
        if browser.returncode != 0:
            fail("chromium could not render %s.html: status %d" % (name, browser.returncode))

    for name, names in pages.items():
        path = os.path.join(work, name + ".html")
        with open(path, encoding="utf-8") as f:
            check_self_contained(f.read(), path)
        parser = CellTexts()
        parser.feed(dumps[name].decode("utf-8"))
        cells = set(parser.cells)
        missing = [n for n in names if n not in cells]
        if missing:
            fail("%s.html as rendered has no cell for %d names, the first %r" % (name, len(missing),
                                                                            missing[0]))
        requests = page_requests(os.path.join(work, name + ".netlog.json"))
        if requests:
            fail("%s.html asked the network for %s" % (name, requests))
        print("%s.html: %d names rendered, no request" % (name, len(names)))
    canary = page_requests(os.path.join(work, "canary.netlog.json"))
    if sorted(canary) != ["http://canary.invalid/b.png", "http://canary.invalid/i.png"]:
        fail("the network log does not show the canary page's requests: %s" % canary)

    pixels = png_pixels(os.path.join(work, "example.png"))
    colours = set(pixels)
    firmware = sum(1 for p in pixels if all(abs(a - b) <= 4 for a, b in zip(p, FIRMWARE_COLOUR)))
    if len(colours) < 8 or firmware < 500:
        fail("the screenshot of example.html looks blank: %d colours, %d firmware pixels"
             % (len(colours), firmware))
    print("example.png: %d colours, %d pixels of the firmware's block" % (len(colours), firmware))
    return 0


if __name__ == "__main__":
    sys.exit(main())
