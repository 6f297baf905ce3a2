"""Draws the figures of one run of bench/compare-peers as one picture.

    plot_comparison.py RESULTS.tsv FIGURE.svg|FIGURE.png

RESULTS.tsv is what compare-peers writes beside its build: a line "machine, processor, cores,
kernels", then one line a measurement: "table, input, tool (or threads, or format), median
seconds, peak MB, PNG size MB". For each input, each tool's time to PAM and to PNG side by side
on a logarithmic axis; pcxconvert's PNG size against the smallest file of the other tools; the
batch's speed-up by threads; and the time of the gigabyte page against 16 times the smaller one.
"""
import csv
import sys
from collections import OrderedDict

import matplotlib

matplotlib.use("Agg")
matplotlib.rcParams["svg.fonttype"] = "none"  # text stays text: a smaller file, searchable
import matplotlib.pyplot as plt  # noqa: E402

OURS = "pcxconvert"


def number(text):
    try:
        return float(text)
    except ValueError:
        return None


def read(path):
    machine = ("unknown processor", "?", "?")
    rows = []
    with open(path, newline="") as f:
        for fields in csv.reader(f, delimiter="\t"):
            if not fields:
                continue
            if fields[0] == "machine":
                machine = tuple(fields[1:4])
            elif len(fields) >= 6:
                table, subject, tool, seconds, peak, size = fields[:6]
                rows.append((table, subject, tool, number(seconds), number(peak), number(size)))
    return machine, rows


def times_panel(ax, rows):
    """Horizontal bars: for each input, each tool's PAM time and PNG time side by side."""
    inputs = list(OrderedDict.fromkeys(r[1] for r in rows if r[0] in ("pam", "png")))
    tools = list(OrderedDict.fromkeys(r[2] for r in rows if r[0] in ("pam", "png")))
    seconds = {(r[0], r[1], r[2]): r[3] for r in rows if r[3]}
    colours = plt.get_cmap("tab10")
    height = 0.8 / max(1, 2 * len(tools))
    for t, tool in enumerate(tools):
        for k, kind in enumerate(("pam", "png")):
            ys, xs = [], []
            for i, name in enumerate(inputs):
                value = seconds.get((kind, name, tool))
                if value:
                    ys.append(i - 0.4 + height * (2 * t + k + 0.5))
                    xs.append(value)
            if not xs:
                continue
            ax.barh(ys, xs, height=height, color=colours(t % 10),
                    alpha=1.0 if kind == "pam" else 0.45,
                    hatch=None if kind == "pam" else "//",
                    label=f"{tool} ({kind.upper()})")
    ax.set_xscale("log")
    ax.set_yticks(range(len(inputs)))
    ax.set_yticklabels(inputs)
    ax.invert_yaxis()
    ax.set_xlabel("median seconds (logarithmic); solid: to PAM, hatched: to PNG")
    ax.grid(axis="x", which="both", alpha=0.3)
    # Below the bars, which fill the panel.
    ax.legend(fontsize=7, ncol=3, loc="upper center", bbox_to_anchor=(0.5, -0.07))
    ax.set_title("time per input and tool")


def sizes_panel(ax, rows):
    """pcxconvert's PNG size against the smallest PNG of the other tools, per input."""
    names, shares = [], []
    for name in OrderedDict.fromkeys(r[1] for r in rows if r[0] == "png"):
        ours = [r[5] for r in rows if r[0] == "png" and r[1] == name and r[2] == OURS and r[5]]
        peers = [r[5] for r in rows
                 if r[0] == "png" and r[1] == name and not r[2].startswith(OURS) and r[5]]
        if ours and peers:
            names.append(name)
            shares.append(ours[0] / min(peers))
    bars = ax.barh(range(len(names)), shares, color=["tab:green" if s <= 1 else "tab:red"
                                                     for s in shares])
    for bar, share in zip(bars, shares):
        ax.text(bar.get_width(), bar.get_y() + bar.get_height() / 2, f" {share:.2f}",
                va="center", fontsize=8)
    ax.axvline(1.0, color="black", linewidth=1)
    ax.set_yticks(range(len(names)))
    ax.set_yticklabels(names)
    ax.invert_yaxis()
    ax.set_xlabel("pcxconvert's PNG size / the smallest peer's")
    ax.set_title("PNG size")


def batch_panel(ax, rows):
    # As it runs by default (each output synced to the disk before its rename), and without.
    lines = [("64 inputs", "measured"), ("64 inputs, no fsync", "measured, --no-sync")]
    threads = []
    for subject, label in lines:
        batch = [(int(r[2].split()[-1]), r[3]) for r in rows
                 if r[0] == "batch" and r[1] == subject and r[3]]
        if not batch:
            continue
        one = batch[0][1]
        threads = [b[0] for b in batch]
        ax.plot(threads, [one / b[1] for b in batch], marker="o", label=label)
        for n, seconds in batch:
            ax.annotate(f"{seconds:.2f} s", (n, one / seconds), fontsize=7,
                        textcoords="offset points", xytext=(4, -10))
    if not threads:
        ax.set_visible(False)
        return
    ax.plot(threads, threads, linestyle="--", color="grey", label="linear")
    ax.set_xlabel("threads (-j)")
    ax.set_ylabel("speed-up over one thread")
    ax.set_title("64 inputs of 1000 x 1000 to PNG")
    ax.legend(fontsize=8)
    ax.grid(alpha=0.3)


def growth_panel(ax, rows):
    growth = {(r[1], r[2]): (r[3], r[4]) for r in rows if r[0] == "growth" and r[3]}
    formats = [f for f in ("pam", "png") if ("growth-8000.pcx", f) in growth]
    if not formats:
        ax.set_visible(False)
        return
    for k, fmt in enumerate(formats):
        small = growth[("growth-8000.pcx", fmt)]
        big = growth.get(("growth-32000.pcx", fmt))
        ax.bar(k - 0.2, 16 * small[0], width=0.4, color="lightgrey",
               label="16 x the 8000 x 8000 page" if k == 0 else None)
        if big:
            ax.bar(k + 0.2, big[0], width=0.4, color="tab:blue",
                   label="the 32000 x 32000 page" if k == 0 else None)
            ax.text(k + 0.2, big[0], f"{big[0]:.2f} s\n{big[1]:.0f} MB peak", ha="center",
                    va="bottom", fontsize=7)
    ax.set_xticks(range(len(formats)))
    ax.set_xticklabels([f.upper() for f in formats])
    ax.set_ylabel("seconds")
    ax.set_title("growth: a gigabyte of pixels")
    ax.legend(fontsize=8, loc="upper left")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: plot_comparison.py RESULTS.tsv FIGURE.svg|FIGURE.png")
    machine, rows = read(sys.argv[1])
    figure = plt.figure(figsize=(15, 10), constrained_layout=True)
    grid = figure.add_gridspec(2, 3, width_ratios=[2.2, 1, 1])
    times_panel(figure.add_subplot(grid[:, 0]), rows)
    sizes_panel(figure.add_subplot(grid[0, 1:]), rows)
    batch_panel(figure.add_subplot(grid[1, 1]), rows)
    growth_panel(figure.add_subplot(grid[1, 2]), rows)
    processor, cores, kernels = machine
    figure.suptitle(f"pcxconvert and other PCX readers: {processor}, {cores} cores, "
                    f"pcxconvert kernels {kernels}")
    figure.savefig(sys.argv[2])


if __name__ == "__main__":
    main()
