"""Prints the medians of a tileview_bench JSON file and the ratios the targets ask for."""
import json
import os
import sys

with open(sys.argv[1]) as f:
    results = json.load(f)

median, outside, classing = {}, {}, {}
for b in results["benchmarks"]:
    name = b["run_name"].split("/iterations:")[0]
    if name.startswith("outside/"):
        outside[name.split("/")[1]] = b
    elif name.startswith("classing/") and b.get("aggregate_name") == "median":
        classing[name] = b
    elif name.startswith("classing/"):
        continue
    elif b.get("aggregate_name") == "median" or name.startswith("idle_cpu"):
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
        median[name] = {"us": b["real_time"] * scale, "peak": b.get("peak_KiB"),
                        "cpu": b.get("cpu_percent"), "wakeups": b.get("wakeups_per_s")}

print(f"\n{len(os.sched_getaffinity(0))} cores; medians of 5 runs")
print(f"{'name':<22}{'median':>24}")
for name, m in median.items():
    if m["peak"] is not None:
        shown = f"{m['peak']:.0f} KiB"
    elif m["cpu"] is not None:
        shown = f"{m['cpu']:.3f} % cpu, {m['wakeups']:.1f} wake-ups/s"
    else:
        shown = f"{m['us']:.1f} us"
    print(f"{name:<22}{shown:>24}")

print("\nfrom outside, tileview and the bare Xlib floor in turns on fresh Xvfbs (medians)")
print(f"{'':<34}{'tileview':>10}{'floor':>10}{'ratio':>8}")
for factor, b in sorted(outside.items(), reverse=True):
    for what, unit in (("key_to_pixels_ms", "ms"), ("exec_to_first_frame_ms", "ms"),
                       ("peak_KiB", "KiB")):
        t, f = b[f"{what}_tileview"], b[f"{what}_floor"]
        print(f"{what.rsplit('_', 1)[0] + ', ' + factor:<34}{t:>10.2f}{f:>10.2f}{t / f:>8.2f}")


def ratio(label, value, target, ok):
    print(f"{label:<52}{value:>9.2f}  (target {target}) {'ok' if ok else 'MISSED'}")


us = {name: m["us"] for name, m in median.items()}
print()
ratio("draw_page / floor", us["draw_page"] / us["floor"], "<= 3", us["draw_page"] <= 3 * us["floor"])
for factor, target in (("1", 50), ("4", 10)):
    r = us["unbuffered"] / us[f"key_to_frame/{factor}"]
    ratio(f"unbuffered / key_to_frame/{factor}", r, f">= {target}", r >= target)
small, large = median["peak_memory/16KiB"]["peak"], median["peak_memory/3GiB"]["peak"]
ratio("peak memory, 3 GiB minus 16 KiB file (KiB)", large - small, "<= 1024", large - small <= 1024)
cpu = median["idle_cpu"]["cpu"]
ratio("idle processor use over 3 s (% of a core)", cpu, "< 0.2", cpu < 0.2)
# Key to pixels within 1.2 x the double-buffered floor at every factor; exec to the first
# frame as before, the larger factors' images taking longer to make.
targets = {"factor8": (1.2, 1.6), "factor4": (1.2, 1.5), "factor2": (1.2, 2.0),
           "factor1": (1.2, 2.5)}
for factor, b in sorted(outside.items(), reverse=True):
    key_target, exec_target = targets[factor]
    r = b["key_to_pixels_ms_tileview"] / b["key_to_pixels_ms_floor"]
    ratio(f"key to pixels, tileview / floor, {factor}", r, f"<= {key_target}", r <= key_target)
    r = b["exec_to_first_frame_ms_tileview"] / b["exec_to_first_frame_ms_floor"]
    ratio(f"exec to first frame, tileview / floor, {factor}", r, f"<= {exec_target}",
          r <= exec_target)
    d = b["peak_KiB_tileview"] - b["peak_KiB_floor"]
    ratio(f"peak memory, tileview minus floor, {factor} (KiB)", d, "<= 1024", d <= 1024)
# classing/1GiB holds the target; classing/1GiB_no_art, the same without tile art, shows the
# classing apart from the art's phase.
for name, b in classing.items():
    print(f"\n{name} in the page cache, one core: tileview --regions "
          f"{b['classing_s']:.2f} s, cat {b['cat_s']:.3f} s, {b['ratio']:.1f} x")
if "classing/1GiB" in classing:
    b = classing["classing/1GiB"]
    r = b["classing_s"] / b["cat_s"]
    ratio("tileview --regions / cat, 1 GiB", r, "<= 2", r <= 2)

# The map (bench/map_outside.cpp): the first map after the first frame, and keys while a
# 1 GiB map is classed against --no-map, same run.
maps = {b["run_name"].split("/iterations:")[0]: b for b in results["benchmarks"]
        if b["run_name"].startswith("map/") and "aggregate_name" not in b}
for name, b in maps.items():
    if "first_map_ms" in b:
        size = name.split("/")[-1]
        ratio(f"first map after the first frame, {size} (ms)", b["first_map_ms"], "<= 100",
              b["first_map_ms"] <= 100)
    if "ratio" in b:
        print(f"key to pixels while a 1 GiB map is classed: {b['key_to_pixels_ms_map']:.2f} ms, "
              f"--no-map {b['key_to_pixels_ms_no_map']:.2f} ms")
        ratio("key to pixels, map being classed / --no-map", b["ratio"], "<= 1.2",
              b["ratio"] <= 1.2)
