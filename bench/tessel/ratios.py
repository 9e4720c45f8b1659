"""Prints each peer's median time per case as a ratio to the store's, in
both of the store's modes (above 1: the store is faster)."""
import collections
import json
import statistics
import sys

peers = ["LMDB", "SQLite", "LevelDB"]
modes = ["Tessel-multi", "Tessel-single"]

results = json.load(open(sys.argv[1]))["benchmarks"]
runs = collections.defaultdict(lambda: collections.defaultdict(list))
for run in results:
    if run.get("run_type") == "aggregate":
        continue
    parts = run["name"].split("/")
    store = next(p for p in parts if p in peers + modes)
    case = "/".join(p for p in parts if p != store)
    runs[case][store].append(run["real_time"])

repetitions = min((len(t) for by_store in runs.values() for t in by_store.values()), default=0)
print("median of %d repetitions per case; ratio = peer's time / store's time" % repetitions)
print("%-24s %10s %10s |%s" % ("case (ms)", "multi", "single",
                                "".join("  %-26s" % (p + " ms (x multi, x single)") for p in peers)))
for case, by_store in runs.items():
    median = {store: statistics.median(times) for store, times in by_store.items()}
    row = "%-24s %10.3f %10.3f |" % (case, median.get(modes[0], float("nan")),
                                     median.get(modes[1], float("nan")))
    for peer in peers:
        t = median.get(peer)
        if t is None:
            row += "  %-26s" % "-"
            continue
        row += "  %9.3f (%6.2fx, %6.2fx)" % (t, t / median[modes[0]], t / median[modes[1]])
    print(row)
