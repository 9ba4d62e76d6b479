"""Prints the medians of a tileview_bench JSON file and the ratios the targets ask for."""
import json
import os
import sys

with open(sys.argv[1]) as f:
    results = json.load(f)

median = {}
for b in results["benchmarks"]:
    if b.get("aggregate_name") == "median" or b["run_name"].startswith("idle_cpu"):
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
        name = b["run_name"].split("/iterations:")[0]
        median[name] = {"us": b["real_time"] * scale, "peak": b.get("peak_KiB"),
                        "cpu": b.get("cpu_percent")}

print(f"\n{len(os.sched_getaffinity(0))} cores; medians of 5 runs")
print(f"{'name':<22}{'median':>14}")
for name, m in median.items():
    if m["peak"] is not None:
        shown = f"{m['peak']:.0f} KiB"
    elif m["cpu"] is not None:
        shown = f"{m['cpu']:.1f} % cpu"
    else:
        shown = f"{m['us']:.1f} us"
    print(f"{name:<22}{shown:>14}")


def ratio(label, value, target, ok):
    print(f"{label:<44}{value:>8.1f}  (target {target}) {'ok' if ok else 'MISSED'}")


us = {name: m["us"] for name, m in median.items()}
print()
ratio("draw_page / floor", us["draw_page"] / us["floor"], "<= 3", us["draw_page"] <= 3 * us["floor"])
for factor, target in (("1", 50), ("4", 10)):
    r = us["unbuffered"] / us[f"key_to_frame/{factor}"]
    ratio(f"unbuffered / key_to_frame/{factor}", r, f">= {target}", r >= target)
small, large = median["peak_memory/16KiB"]["peak"], median["peak_memory/3GiB"]["peak"]
ratio("peak memory, 3 GiB minus 16 KiB file (KiB)", large - small, "<= 1024", large - small <= 1024)
