#!/usr/bin/env python3
"""Client CPU and latency per Read of two builds against one test peer, rounds alternating.

Runs bench_secure_read_latency of a baseline build and of a candidate build one after the other
(the order swaps every round) against the same peer process and prints, per security mode and
value count, the medians and spreads of client CPU per read (getrusage) and latency, and the
median of the per-round ratios candidate/baseline. Start it under the peer script:

  tests/peer/run-with-peer.sh -- python3 bench/uaclient/compare_read_builds.py \\
      OLD/bin/bench_secure_read_latency NEW/bin/bench_secure_read_latency [--rounds 5]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys

MODES = {0: "None", 1: "Sign", 2: "SignAndEncrypt"}


def run(binary, filter_, min_time):
    """One run of the benchmark: {(mode, values): {"cpu_ms", "latency_ms", "minflt", "csw"}}."""
    out = subprocess.run(
        [binary, "--benchmark_format=json", "--benchmark_filter=" + filter_,
         "--benchmark_min_time=%g" % min_time],
        check=True, capture_output=True, text=True).stdout
    results = {}
    for entry in json.loads(out)["benchmarks"]:
        # The median of the program's own repetitions.
        if entry.get("aggregate_name") != "median" or entry.get("error_occurred"):
            continue
        # BM_SecureReadInt32Values/mode:0/values:100/repeats:3/...
        parts = dict(p.split(":") for p in entry["run_name"].split("/")[1:] if ":" in p)
        key = (int(parts["mode"]), int(parts["values"]))
        results[key] = {
            "cpu_ms": entry["cpu_ms"],
            "latency_ms": entry["real_time"],
            "minflt": entry["minflt"],
            "csw": entry["csw"],
        }
    return results


def spread(values):
    return "%.4f [%.4f..%.4f]" % (statistics.median(values), min(values), max(values))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("baseline")
    parser.add_argument("candidate")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--min-time", type=float, default=1.0)
    parser.add_argument("--filter", default="mode:(0|2)/")
    args = parser.parse_args()
    if not os.environ.get("ZUVO_PEER_URL"):
        sys.exit("ZUVO_PEER_URL is not set: run under tests/peer/run-with-peer.sh")

    runs = {"baseline": [], "candidate": []}
    for round_ in range(args.rounds):
        order = ["baseline", "candidate"] if round_ % 2 == 0 else ["candidate", "baseline"]
        for which in order:
            runs[which].append(run(getattr(args, which), args.filter, args.min_time))
        print("round %d done" % (round_ + 1), file=sys.stderr)

    keys = sorted(set(runs["baseline"][0]) & set(runs["candidate"][0]))
    latencyRatios = []
    print("client CPU per read in ms (getrusage, whole process), medians [min..max] of %d rounds" % args.rounds)
    print("%-15s %6s  %-28s %-28s %-22s %s" % ("mode", "values", "baseline cpu_ms", "candidate cpu_ms",
                                             "ratio cand/base", "latency ms base -> cand; minflt; csw"))
    for key in keys:
        base = [r[key] for r in runs["baseline"] if key in r]
        cand = [r[key] for r in runs["candidate"] if key in r]
        ratios = [c["cpu_ms"] / b["cpu_ms"] for b, c in zip(base, cand) if b["cpu_ms"] > 0]
        latencyRatios.append((key, [c["latency_ms"] / b["latency_ms"] for b, c in zip(base, cand)
                                    if b["latency_ms"] > 0]))
        med = lambda rows, field: statistics.median(r[field] for r in rows)
        print("%-15s %6d  %-28s %-28s %-22s %.3f -> %.3f; %.1f -> %.1f; %.1f -> %.1f" % (
            MODES[key[0]], key[1], spread([b["cpu_ms"] for b in base]), spread([c["cpu_ms"] for c in cand]),
            spread(ratios), med(base, "latency_ms"), med(cand, "latency_ms"), med(base, "minflt"),
            med(cand, "minflt"), med(base, "csw"), med(cand, "csw")))
    print("latency per read, ratio candidate/baseline per round: median [min..max]")
    for key, ratios in latencyRatios:
        print("%-15s %6d  %s" % (MODES[key[0]], key[1], spread(ratios)))


if __name__ == "__main__":
    main()
