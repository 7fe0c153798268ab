#!/usr/bin/env python3
"""Nodes per second of UCI engines side by side on the same positions.

Each round gives every engine every position for a fixed time (one thread, a fresh game each
position) and reads the node count and time of its last info line; the engines take turns
position by position, so a change in the machine's load falls on all of them alike. Prints
each engine's nodes per second per round and the median over the rounds.

    tools/nps_compare.py --fens ../shared/data/openings_8moves_sample500.fen --count 12 \\
        --movetime 2000 --rounds 5 \\
        tarnwel=build-pgo/tarnwel gnuchess="gnuchessu" glaurung=glaurung

An engine argument is NAME=COMMAND (the command is split on blanks). Tarnwel, GNU Chess and
Glaurung all speak UCI (GNU Chess as gnuchessu).
"""
import argparse
import shlex
import statistics
import subprocess
import sys
import time


class Engine:
    def __init__(self, name, command):
        self.name = name
        self.proc = subprocess.Popen(shlex.split(command), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True, bufsize=1)
        self.send("uci")
        self.wait_for("uciok")
        self.send("setoption name Threads value 1")
        self.send("setoption name OwnBook value false")
        self.ready()

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def wait_for(self, word):
        lines = []
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError(f"{self.name} closed its output")
            lines.append(line.strip())
            if line.split()[:1] == [word]:
                return lines

    def ready(self):
        self.send("isready")
        self.wait_for("readyok")

    def search(self, fen, movetime_ms):
        """Returns the node count of the search's last info line that has one, and that line's
        time in seconds (the wall time of the search when the line gives none)."""
        self.send("ucinewgame")
        self.ready()
        self.send(f"position fen {fen}")
        start = time.monotonic()
        self.send(f"go movetime {movetime_ms}")
        lines = self.wait_for("bestmove")
        wall = time.monotonic() - start
        nodes, ms = None, None
        for line in lines:
            words = line.split()
            if words[:1] != ["info"] or "string" in words or "nodes" not in words:
                continue
            nodes = int(words[words.index("nodes") + 1])
            ms = int(words[words.index("time") + 1]) if "time" in words else None
        if nodes is None:
            raise RuntimeError(f"{self.name} printed no node count")
        return nodes, (ms / 1000.0 if ms else wall)

    def quit(self):
        try:
            self.send("quit")
            self.proc.wait(timeout=5)
        except Exception:
            self.proc.kill()


def read_fens(path, count):
    fens = []
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                fens.append(line.split(";")[0].strip())
            if len(fens) == count:
                break
    return fens


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--fens", required=True)
    ap.add_argument("--count", type=int, default=12)
    ap.add_argument("--movetime", type=int, default=2000, help="milliseconds a position")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("engines", nargs="+", help="NAME=COMMAND")
    args = ap.parse_args()

    fens = read_fens(args.fens, args.count)
    if not fens:
        sys.exit("no positions read")
    named_commands = []
    for arg in args.engines:
        name, sep, command = arg.partition("=")
        if not sep or not command:
            sys.exit(f"engine argument {arg!r} is not NAME=COMMAND")
        named_commands.append((name, command))
    engines = [Engine(name, command) for name, command in named_commands]
    rates = {e.name: [] for e in engines}
    try:
        for r in range(args.rounds):
            totals = {e.name: [0, 0.0] for e in engines}
            for fen in fens:
                for e in engines:
                    nodes, seconds = e.search(fen, args.movetime)
                    totals[e.name][0] += nodes
                    totals[e.name][1] += seconds
            row = []
            for e in engines:
                nodes, seconds = totals[e.name]
                rate = nodes / seconds if seconds > 0 else 0.0
                rates[e.name].append(rate)
                row.append(f"{e.name} {rate / 1e6:.3f}M")
            print(f"round {r + 1}: " + ", ".join(row), flush=True)
    finally:
        for e in engines:
            e.quit()
    print("median nodes/s over %d rounds of %d positions at %d ms:" %
          (args.rounds, len(fens), args.movetime))
    for e in engines:
        print(f"  {e.name:12s} {statistics.median(rates[e.name]) / 1e6:.3f}M "
              f"(min {min(rates[e.name]) / 1e6:.3f}M, max {max(rates[e.name]) / 1e6:.3f}M)")


if __name__ == "__main__":
    main()
