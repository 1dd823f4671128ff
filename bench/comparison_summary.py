#!/usr/bin/python3
"""Medians, ranges and ratios for bench/scan_comparison.sh, from scan_bench's
JSON output and the pyatspi walks' lines:

    comparison_summary.py factory <scan_bench json> <pyatspi walk output>
    comparison_summary.py desktop <pyatspi --desktop output> <scan_bench json>...
"""
import json
import re
import statistics
import sys


def runs(paths):
    """Every repetition of every benchmark in the files, by name."""
    by_name = {}
    for path in paths:
        with open(path) as f:
            for run in json.load(f)["benchmarks"]:
                if run.get("run_type") == "iteration" and not run.get("error_occurred"):
                    by_name.setdefault(run["run_name"], []).append(run)
    return by_name


def named(by_name, prefix):
    """The runs of the benchmark `prefix` names, whatever suffixes
    (iterations, repeats) the library added."""
    out = []
    for name, rs in by_name.items():
        if name == prefix or name.startswith(prefix + "/"):
            out.extend(rs)
    return out


def describe(values):
    if not values:
        return "no values"
    return (f"median {statistics.median(values):8.1f} ms  range {min(values):7.1f} – {max(values):7.1f} ms"
            f"  (n={len(values)})")


def ratio(slow, fast):
    return f"{statistics.median(slow) / statistics.median(fast):.1f}×" if slow and fast else "-"


def factory(json_path, walk_path):
    by_name = runs([json_path])

    def times(prefix):
        return [r["real_time"] for r in named(by_name, prefix)]

    ours = times("BM_Scan/throughBus:0")
    rows = [
        ("our scan (own socket)", ours),
        ("our scan (through the bus)", times("BM_Scan/throughBus:1")),
        ("floor: visible elements", times("BM_Floor/clickableOnly:0")),
        ("floor: visible clickable", times("BM_Floor/clickableOnly:1")),
        ("naive C++ walk (own socket)", times("BM_NaiveWalk/throughBus:0")),
    ]
    print("gtk3-widget-factory (each value the mean of one repetition's iterations):")
    for label, values in rows:
        print(f"  {label:<30} {describe(values)}")
    walk = open(walk_path).read()
    found = re.search(r"median ([\d.]+) ms, first ([\d.]+) ms, fastest ([\d.]+) ms, slowest ([\d.]+) ms", walk)
    if not found:
        print("  no pyatspi walk")
        return
    median, _, fastest, slowest = (float(x) for x in found.groups())
    print(f"  {'pyatspi walk':<30} median {median:8.1f} ms  range {fastest:7.1f} – {slowest:7.1f} ms")
    if ours:
        print(f"  pyatspi walk / our scan: {median / statistics.median(ours):.1f}×")
        for label, values in rows[2:4]:
            if values:
                print(f"  our scan / {label}: {statistics.median(ours) / statistics.median(values):.1f}×")


def desktop(walk_path, json_paths):
    scans = named(runs(json_paths), "BM_DesktopScan")
    ours = [r["real_time"] for r in scans]
    cut = sum(1 for r in scans if r.get("cut", 0) > 0)
    naive = []
    naive_apps = {}
    for line in open(walk_path):
        parts = line.split()
        if parts[:2] != ["desktop", "walk"]:
            continue
        naive.append(float(parts[2]))
        for part in parts[3:]:
            name, _, value = part.partition("=")
            naive_apps.setdefault(name, []).append(float(value.split("/")[0]))
    print(f"six-application desktop, {len(json_paths)} rounds, our scans and pyatspi walks interleaved:")
    print(f"  {'our scan (all applications)':<30} {describe(ours)}; scans with an application cut short: {cut}")
    print(f"  {'pyatspi walk (all, in turn)':<30} {describe(naive)}")
    print(f"  pyatspi walk / our scan: {ratio(naive, ours)}")
    print("  per application (ours: its own reading time, the lanes run side by side; naive: one after another):")
    names = sorted({k[3:] for r in scans for k in r if k.startswith("ms:")} | set(naive_apps))
    for name in names:
        mine = [r["ms:" + name] for r in scans if "ms:" + name in r]
        theirs = naive_apps.get(name, [])
        print(f"    {name:<16} ours {describe(mine)}\n    {'':<16} walk {describe(theirs)}  ratio {ratio(theirs, mine)}")


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "factory":
        factory(sys.argv[2], sys.argv[3])
    elif len(sys.argv) >= 4 and sys.argv[1] == "desktop":
        desktop(sys.argv[2], sys.argv[3:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
