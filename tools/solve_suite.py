#!/usr/bin/env python3
"""Runs the engine over an EPD test suite and counts the positions where it plays a best move.

Each position is set up with "setboard", the engine thinks with a fixed time per move ("st")
and plays; its move is compared with the suite's "bm" moves (SAN), which are turned into
squares with the engine's own legal move list ("moves").

Usage: tools/solve_suite.py SUITE.epd [--engine build/tarnwel] [--st 1] [--limit N] [-v]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

SAN_RE = re.compile(r"^([KQRBN])?([a-h])?([1-8])?x?([a-h][1-8])(?:=?([QRBN]))?$")
ANNOUNCED_RE = re.compile(r"^([KQRBN])?([a-h][1-8])[-x]([a-h][1-8])(?:=([QRBN]))?$")


class Engine:
    def __init__(self, binary, work_dir):
        self.proc = subprocess.Popen([binary], cwd=work_dir, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, bufsize=1)

    def send(self, text):
        self.proc.stdin.write(text)
        self.proc.stdin.flush()

    def line(self):
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError("engine ended")
        return line.rstrip("\n")

    def sync(self):
        """Lines printed up to a marker command's answer."""
        self.send("name sync\n")
        lines = []
        while True:
            line = self.line()
            if line == "Hello sync!":
                return lines
            lines.append(line)

    def close(self):
        self.send("quit\n")
        self.proc.wait(timeout=10)


def parse_epd(line):
    fields = line.split()
    if len(fields) < 4:
        return None
    fen = " ".join(fields[:4])
    ops = {}
    for op in " ".join(fields[4:]).split(";"):
        op = op.strip()
        if not op:
            continue
        name, _, value = op.partition(" ")
        ops[name] = value.strip().strip('"')
    return fen, ops


def legal_moves(engine):
    """(from, to, piece kind letter, promotion kind letter or '') of every legal move."""
    moves = []
    for line in engine.sync():
        parts = line.split()
        if len(parts) >= 5 and re.match(r"^[a-h][1-8]$", parts[0]) and re.match(r"^[a-h][1-8]$", parts[1]):
            promotion = parts[4].upper() if parts[4] != "_" else ""
            moves.append((parts[0], parts[1], parts[2].upper(), promotion))
    return moves


def san_to_move(san, moves, white):
    san = san.rstrip("+#!?")
    if san in ("O-O", "0-0", "O-O-O", "0-0-0"):
        rank = "1" if white else "8"
        to = ("g" if len(san) == 3 else "c") + rank
        found = [m for m in moves if m[2] == "K" and m[0] == "e" + rank and m[1] == to]
        return found[0] if len(found) == 1 else None
    match = SAN_RE.match(san)
    if not match:
        return None
    piece, from_file, from_rank, to, promotion = match.groups()
    piece = piece or "P"
    found = [m for m in moves
             if m[2] == piece and m[1] == to and m[3] == (promotion or "")
             and (not from_file or m[0][0] == from_file)
             and (not from_rank or m[0][1] == from_rank)]
    return found[0] if len(found) == 1 else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("suite")
    parser.add_argument("--engine", default=os.path.join(ROOT, "build", "tarnwel"))
    parser.add_argument("--st", type=int, default=1, help="seconds per position")
    parser.add_argument("--ht", type=int, default=64, help="hash table megabytes")
    parser.add_argument("--limit", type=int, default=0, help="only the first N positions")
    parser.add_argument("--personality", default=os.path.join(ROOT, "run", "personality", "default.per"),
                        help="personality file to play with")
    parser.add_argument("-v", "--verbose", action="store_true")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="tarnwel-suite-")
    try:
        os.makedirs(os.path.join(work, "personality"))
        shutil.copy(args.personality, os.path.join(work, "personality", "default.per"))
        with open(os.path.join(work, "tarnwel.ini"), "w") as ini:
            ini.write("ht %d\npht 8\neht 8\npersonality default\n" % args.ht)
        engine = Engine(os.path.abspath(args.engine), work)
        engine.sync()
        engine.send("st %d\n" % args.st)

        total = solved = skipped = 0
        with open(args.suite) as suite:
            for text in suite:
                parsed = parse_epd(text.strip())
                if not parsed or "bm" not in parsed[1]:
                    continue
                if args.limit and total + skipped >= args.limit:
                    break
                fen, ops = parsed
                white = fen.split()[1] == "w"
                engine.send("force\nsetboard %s\nmoves\n" % fen)
                moves = legal_moves(engine)
                best = [san_to_move(san, moves, white) for san in ops["bm"].split()]
                if not moves or None in best:
                    skipped += 1
                    print("%s: cannot read bm %s" % (ops.get("id", fen), ops["bm"]))
                    continue
                engine.send("go\n")
                while True:
                    line = engine.line()
                    if line.startswith("move "):
                        break
                match = ANNOUNCED_RE.match(line[5:])
                played = (match.group(2), match.group(3), match.group(4) or "") if match else None
                ok = any(played == (b[0], b[1], b[3]) for b in best)
                total += 1
                solved += ok
                if args.verbose or not ok:
                    print("%-10s %-8s bm %-12s played %s" % (ops.get("id", ""), "solved" if ok else "missed",
                                                            ops["bm"], line[5:]))
                sys.stdout.flush()
        engine.close()
        print("solved %d of %d at %d s per position (%d skipped)" % (solved, total, args.st, skipped))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
