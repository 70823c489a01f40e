#!/usr/bin/env python3
"""The document benchmark: Quillo's searchable PDFs of made-up photos of
printed pages with known text, against img2pdf + ocrmypdf on the same enhanced
pages. Run through bench/document-bench.sh, which makes the photos first.

For each page it reports the PDF's bytes per page, the character error rate of
the page's text as pdftotext gives it (Levenshtein distance over the length of
the printed text, runs of whitespace made one space) and, for Quillo's PDFs,
the share of words whose box holds ink on the page rendered at 100 pixels per
inch. Figures are reported, never asserted: it exits 0 when targets are missed
and 1 only when it cannot run at all.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import time
from html.parser import HTMLParser

# Targets, for reference in the summary.
BW_KB_PER_PAGE = 60
DOCUMENT_KB_PER_PAGE = 250
TIME_SHARE = 0.6
CER_TEXT_PAGES = 0.02
WORDS_ON_INK = 0.95
INK_LEVEL = 128  # darker than this on the grey rendering counts as ink


def normalised(text):
    return re.sub(r"\s+", " ", text).strip()


def levenshtein(a, b):
    """Edit distance by the bit-parallel method (Myers, in Hyyro's form for
    whole strings): one column of the table is one integer of len(b) bits, so
    a page against its text takes milliseconds, not seconds."""
    if not b:
        return len(a)
    masks = {}
    for i, c in enumerate(b):
        masks[c] = masks.get(c, 0) | (1 << i)
    everything = (1 << len(b)) - 1
    last = 1 << (len(b) - 1)
    plus, minus, score = everything, 0, len(b)
    for c in a:
        equal = masks.get(c, 0)
        vertical = equal | minus
        horizontal = (((equal & plus) + plus) ^ plus) | equal
        up = minus | ~(horizontal | plus)
        down = plus & horizontal
        if up & last:
            score += 1
        elif down & last:
            score -= 1
        up = (up << 1) | 1
        down <<= 1
        plus = (down | ~(vertical | up)) & everything
        minus = up & vertical & everything
    return score


def error_rate(found, truth):
    truth = normalised(truth)
    return levenshtein(normalised(found), truth) / max(1, len(truth))


def missed_words(found, truth):
    """(printed words not found anywhere in the page's text, printed words):
    what was misread or lost, whatever order the text comes out in."""
    left = {}
    for word in found.split():
        left[word] = left.get(word, 0) + 1
    missed = 0
    printed = truth.split()
    for word in printed:
        if left.get(word, 0) > 0:
            left[word] -= 1
        else:
            missed += 1
    return missed, len(printed)


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)


def timed(command):
    start = time.perf_counter()
    result = run(command)
    return time.perf_counter() - start, result


def page_text(pdf, page):
    result = run(["pdftotext", "-f", str(page), "-l", str(page), pdf, "-"])
    return result.stdout if result.returncode == 0 else None


def page_count(pdf):
    result = run(["pdfinfo", pdf])
    match = re.search(r"^Pages:\s+(\d+)", result.stdout, re.M)
    return int(match.group(1)) if match else 0


def image_bytes_per_page(pdf):
    """The bytes of the images drawn on each page (pdfimages -list)."""
    result = run(["pdfimages", "-list", pdf])
    sizes = {}
    for line in result.stdout.splitlines()[2:]:
        fields = line.split()
        if len(fields) < 3 or not fields[0].isdigit():
            continue
        text = fields[-2]  # the size, then the ratio, end every row
        scale = {"B": 1, "K": 1024, "M": 1024 * 1024}.get(text[-1], 1)
        try:
            number = float(text.rstrip("BKM"))
        except ValueError:
            continue
        sizes[int(fields[0])] = sizes.get(int(fields[0]), 0) + number * scale
    return sizes


class WordBoxes(HTMLParser):
    """The <word xMin= yMin= xMax= yMax=> boxes of pdftotext -bbox."""

    def __init__(self):
        super().__init__()
        self.boxes = []

    def handle_starttag(self, tag, attrs):
        if tag == "word":
            a = dict(attrs)
            self.boxes.append(tuple(float(a[k]) for k in ("xmin", "ymin", "xmax", "ymax")))


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    # Header: P5, width, height, maxval, each after whitespace (no comments from pdftoppm).
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    if fields[0] != b"P5":
        raise ValueError(path + ": not a binary grey map")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[at + 1:at + 1 + width * height]


def words_on_ink(pdf, page, work):
    """(words, words whose box holds at least one ink pixel), or None."""
    html = os.path.join(work, "bbox.html")
    if run(["pdftotext", "-bbox", "-f", str(page), "-l", str(page), pdf, html]).returncode != 0:
        return None
    parser = WordBoxes()
    with open(html, encoding="utf-8", errors="replace") as f:
        parser.feed(f.read())
    base = os.path.join(work, "render")
    if run(["pdftoppm", "-gray", "-r", "100", "-f", str(page), "-l", str(page), "-singlefile", pdf,
            base]).returncode != 0:
        return None
    width, height, pixels = read_pgm(base + ".pgm")
    scale = 100 / 72
    inked = 0
    for x0, y0, x1, y1 in parser.boxes:
        left, right = max(0, int(x0 * scale)), min(width, int(x1 * scale + 0.999))
        top, bottom = max(0, int(y0 * scale)), min(height, int(y1 * scale + 0.999))
        if any(min(pixels[y * width + left:y * width + right], default=255) < INK_LEVEL for y in range(top, bottom)):
            inked += 1
    return len(parser.boxes), inked


class Side:
    """One way of making the document: its PDF, time and per-page figures."""

    def __init__(self, name):
        self.name = name
        self.pdf = None
        self.seconds = None
        self.failure = None
        self.pages = 0
        self.bytes = 0
        self.image_bytes = {}
        self.errors = {}  # page -> (distance, truth length)
        self.missed = {}  # page -> (words missed, printed words)
        self.boxes = {}   # page -> (words, on ink)

    def ran(self):
        return self.pdf is not None and self.failure is None

    def measure(self, cases, work, boxes):
        self.pages = page_count(self.pdf)
        self.bytes = os.path.getsize(self.pdf)
        self.image_bytes = image_bytes_per_page(self.pdf)
        for i, case in enumerate(cases, 1):
            found = page_text(self.pdf, i) or ""
            truth = normalised(case["text"])
            self.errors[i] = (levenshtein(normalised(found), truth), max(1, len(truth)))
            self.missed[i] = missed_words(found, truth)
            if boxes:
                self.boxes[i] = words_on_ink(self.pdf, i, work) or (0, 0)


def scanner_features(scan):
    help_text = run([scan, "--help"]).stdout
    return {"pdf": "--mode" in help_text and "pdf" in help_text.lower(), "mode": "--mode" in help_text}


def detect(scan, photos, cases):
    """The corners quillo-scan finds, per image name, or None where it finds none."""
    result = run([scan, "--detect"] + [os.path.join(photos, c["image"]) for c in cases])
    found = {}
    for line in result.stdout.splitlines():
        path, _, corners = line.rpartition(" ")
        name = os.path.basename(path)
        found[name] = None if corners == "none" else [float(v) for v in corners.split(",")]
    return found


def corner_error(found, truth):
    if not found:
        return None
    return max(((found[2 * i] - x) ** 2 + (found[2 * i + 1] - y) ** 2) ** 0.5 for i, (x, y) in enumerate(truth))


def percent(value):
    return "-" if value is None else "%.1f%%" % (100 * value)


def kilobytes(value):
    return "-" if value is None else "%.0f" % (value / 1024)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scan", required=True, help="the quillo-scan program")
    parser.add_argument("--photos", required=True, help="folder of MakeTextPhotos: photos and cases.json")
    parser.add_argument("--work", required=True, help="folder for pages and PDFs")
    parser.add_argument("--repeat", type=int, default=1, choices=range(1, 21), metavar="N",
                        help="make each PDF N times in turns and keep the median time (default 1)")
    parser.add_argument("--no-boxes", action="store_true", help="skip the check of word boxes on ink")
    parser.add_argument("--check-truth", action="store_true",
                        help="read the flat pages with tesseract first: the printed text itself")
    args = parser.parse_args()

    missing = [t for t in ("pdftotext", "pdftoppm", "pdfinfo", "pdfimages", "img2pdf", "ocrmypdf")
               if shutil.which(t) is None]
    if missing:
        print("missing tools: " + " ".join(missing), file=sys.stderr)
        return 1
    try:
        with open(os.path.join(args.photos, "cases.json"), encoding="utf-8") as f:
            cases = json.load(f)["cases"]
    except (OSError, ValueError, KeyError) as e:
        print("%s/cases.json: %s" % (args.photos, e), file=sys.stderr)
        return 1
    os.makedirs(args.work, exist_ok=True)
    features = scanner_features(args.scan)
    photos = [os.path.join(args.photos, c["image"]) for c in cases]
    boxes = not args.no_boxes

    truth_errors = {}
    if args.check_truth:
        for i, case in enumerate(cases, 1):
            if "flat" in case:
                read = run(["tesseract", os.path.join(args.photos, case["flat"]), "-", "--psm", "3"])
                truth_errors[i] = error_rate(read.stdout, case["text"])

    # Where the page is found by itself, against the true corners.
    found = detect(args.scan, args.photos, cases)
    corner_errors = {i: corner_error(found.get(c["image"]), c["corners"]) for i, c in enumerate(cases, 1)}
    all_found = all(e is not None for e in corner_errors.values())

    # The enhanced pages, document mode, that the pair starts from. A photo
    # whose page is not found by itself gets its true corners, and says so.
    pages_dir = os.path.join(args.work, "pages")
    os.makedirs(pages_dir, exist_ok=True)
    pages = []
    for i, case in enumerate(cases, 1):
        out = os.path.join(pages_dir, "p%02d.png" % i)
        corners = "auto"
        if corner_errors[i] is None:
            corners = ",".join("%.3f" % v for point in case["corners"] for v in point)
        command = [args.scan, photos[i - 1], "--corners", corners, "--output", out]
        if features["mode"]:
            command += ["--mode", "document"]
        result = run(command)
        if result.returncode != 0:
            print("%s: %s" % (case["image"], result.stderr.strip()), file=sys.stderr)
            return 1
        pages.append(out)

    # Each way makes its PDF --repeat times, the ways taking turns so that a
    # busy spell of the shared machine falls on all of them; the median counts.
    pair = Side("img2pdf+ocrmypdf")
    images_pdf = os.path.join(args.work, "pair-images.pdf")
    pair.pdf = os.path.join(args.work, "pair.pdf")
    sides = [Side("quillo document"), Side("quillo bw"), pair]
    for side, mode in zip(sides, ("document", "bw")):
        if features["pdf"]:
            side.pdf = os.path.join(args.work, "quillo-%s.pdf" % mode)
        else:
            side.failure = ["quillo-scan writes no PDF yet"]

    def make(side):
        if side is pair:
            first, made = timed(["img2pdf"] + pages + ["-o", images_pdf])
            if made.returncode != 0:
                return first, made
            second, read = timed(["ocrmypdf", images_pdf, pair.pdf])
            return first + second, read
        mode = "document" if side is sides[0] else "bw"
        return timed([args.scan] + photos + ["--corners", "auto", "--mode", mode, "--output", side.pdf])

    times = {side.name: [] for side in sides}
    for _ in range(args.repeat):
        for side in sides:
            if side.failure:
                continue
            seconds, result = make(side)
            if result.returncode != 0:
                side.failure = result.stderr.strip().splitlines()[-1:] or ["failed"]
                continue
            times[side.name].append(seconds)
    for side in sides:
        if not side.failure:
            side.seconds = sorted(times[side.name])[len(times[side.name]) // 2]
            side.measure(cases, args.work, boxes)

    # The table: one row a page, then the totals.
    print("Document benchmark: %d photos from %s" % (len(cases), args.photos))
    if not all_found:
        print("  the page was not found by itself on: " +
              ", ".join(c["image"] for i, c in enumerate(cases, 1) if corner_errors[i] is None) +
              " (its enhanced page for the pair used the true corners)")
    for side in sides:
        if side.failure:
            print("  %s: not measured: %s" % (side.name, side.failure[0]))
    header = "%-14s %-8s %7s" % ("page", "paper", "corner")
    if truth_errors:
        header += " %8s" % "flat CER"
    for side in sides:
        header += " | %-30s" % side.name
    print()
    print(header)
    sub = "%-14s %-8s %7s" % ("", "", "px off")
    if truth_errors:
        sub += " %8s" % ""
    for side in sides:
        sub += " | %6s %7s %7s %7s" % ("KB", "CER", "missed", "on ink")
    print(sub)
    for i, case in enumerate(cases, 1):
        err = corner_errors[i]
        row = "%-14s %-8s %7s" % (case["image"], case["paper"], "none" if err is None else "%.1f" % err)
        if truth_errors:
            row += " %8s" % percent(truth_errors.get(i))
        for side in sides:
            if not side.ran():
                row += " | %6s %7s %7s %7s" % ("-", "-", "-", "-")
                continue
            distance, length = side.errors[i]
            words, inked = side.boxes.get(i, (0, 0))
            missed, printed = side.missed[i]
            row += " | %6s %7s %7s %7s" % (kilobytes(side.image_bytes.get(i)), percent(distance / length),
                                           percent(missed / max(1, printed)), percent(inked / words) if words else "-")
        print(row)

    print()
    print("%-22s %9s %9s %9s %9s %11s %9s %9s" % ("", "seconds", "KB total", "KB/page", "CER all", "CER text pp",
                                                "missed", "on ink"))
    text_pages = [i for i, c in enumerate(cases, 1) if c["paper"] in ("letter", "a4")]
    summary = {}
    for side in sides:
        if not side.ran():
            print("%-22s %9s" % (side.name, "-"))
            continue
        distance = sum(d for d, _ in side.errors.values())
        length = sum(n for _, n in side.errors.values())
        text_distance = sum(side.errors[i][0] for i in text_pages)
        text_length = sum(side.errors[i][1] for i in text_pages)
        missed = sum(m for m, _ in side.missed.values())
        printed = sum(n for _, n in side.missed.values())
        words = sum(w for w, _ in side.boxes.values())
        inked = sum(k for _, k in side.boxes.values())
        per_page = side.bytes / max(1, side.pages)
        summary[side.name] = {"seconds": side.seconds, "per_page": per_page,
                              "cer_text": text_distance / max(1, text_length),
                              "on_ink": inked / words if words else None}
        print("%-22s %9.1f %9s %9s %9s %11s %9s %9s" % (side.name, side.seconds, kilobytes(side.bytes),
                                                       kilobytes(per_page), percent(distance / max(1, length)),
                                                       percent(text_distance / max(1, text_length)),
                                                       percent(missed / max(1, printed)),
                                                       percent(inked / words) if words else "-"))
    print("KB in the table: the page's image streams; KB/page: the whole file over its pages. CER text pp:")
    print("letter and A4 pages only. missed: printed words found nowhere in the page's text, whatever its")
    print("order (CER also counts words pdftotext gives out of order). on ink: word boxes over dark pixels.")

    # Targets, for reference.
    print()
    notes = []
    q_doc, q_bw, theirs = summary.get("quillo document"), summary.get("quillo bw"), summary.get(pair.name)
    if q_bw:
        notes.append("bw %.0f KB/page (target <= %d)" % (q_bw["per_page"] / 1024, BW_KB_PER_PAGE))
    if q_doc:
        notes.append("document %.0f KB/page (target <= %d)" % (q_doc["per_page"] / 1024, DOCUMENT_KB_PER_PAGE))
    for name, mine in (("document", q_doc), ("bw", q_bw)):
        if mine and theirs:
            notes.append("%s time %.2f x the pair's (target <= %.1f)" %
                         (name, mine["seconds"] / theirs["seconds"], TIME_SHARE))
            notes.append("%s CER on letters and A4 %.2f%% against the pair's %.2f%% (target <= %.0f%% and no worse)" %
                         (name, 100 * mine["cer_text"], 100 * theirs["cer_text"], 100 * CER_TEXT_PAGES))
        if mine and mine["on_ink"] is not None:
            notes.append("%s words on ink %.1f%% (target >= %.0f%%)" % (name, 100 * mine["on_ink"],
                                                                       100 * WORDS_ON_INK))
    for note in notes:
        print("  " + note)
    return 0


if __name__ == "__main__":
    sys.exit(main())
