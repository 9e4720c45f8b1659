"""Prints each peer's time per case as a ratio to the store's, in both of
the store's modes (above 1: the store is faster)."""
import collections
import json
import sys

peers = ["LMDB", "SQLite", "LevelDB"]
modes = ["Tessel-multi", "Tessel-single"]

results = json.load(open(sys.argv[1]))["benchmarks"]
times = collections.defaultdict(dict)
for run in results:
    if run.get("run_type") == "aggregate":
        continue
    parts = run["name"].split("/")
    store = next(p for p in parts if p in peers + modes)
    case = "/".join(p for p in parts if p != store)
    times[case][store] = run["real_time"]
print("%-24s %12s %12s | %s" % ("case (ms)", "multi", "single",
                                 "  ".join("%-22s" % (p + " ms (x multi, x single)") for p in peers)))
for case, by_store in times.items():
    row = "%-24s %12.3f %12.3f |" % (case, by_store.get(modes[0], float("nan")),
                                     by_store.get(modes[1], float("nan")))
    for peer in peers:
        t = by_store.get(peer)
        if t is None:
            row += "  %-22s" % "-"
            continue
        row += "  %8.3f (%5.2fx, %5.2fx)" % (t, t / by_store[modes[0]], t / by_store[modes[1]])
    print(row)
