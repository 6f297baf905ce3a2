"""The timings of bench/python: each way of decoding each input, in a process of its own.

    python_decode.py INPUT_FOLDER RUNS
"""

import json
import os
import subprocess
import sys

INPUTS = [
    "8bit-photo-8000.pcx",
    "8bit-flat-8000.pcx",
    "24bit-6000.pcx",
    "1bit-16000.pcx",
    "4planes-16col-8000.pcx",
    "20pages-2000x1600.dcx",
]

# What each way runs; `path` is the input. Each answers the bytes of the arrays it made.
WAYS = {
    "pcxfilter to_numpy": """
import pcxfilter
def decode(path):
    return max(page.to_numpy().nbytes for page in pcxfilter.open(path))
""",
    "Pillow asarray": """
import numpy
from PIL import Image, ImageSequence
Image.MAX_IMAGE_PIXELS = None
def decode(path):
    with Image.open(path) as image:
        return sum(numpy.asarray(page).nbytes for page in ImageSequence.Iterator(image))
""",
    "plugin load": """
import pcxfilter.pillow
from PIL import Image, ImageSequence
pcxfilter.pillow.register()
Image.MAX_IMAGE_PIXELS = None
def decode(path):
    with Image.open(path) as image:
        for page in ImageSequence.Iterator(image):
            page.load()
    return 0
""",
    "Pillow load": """
from PIL import Image, ImageSequence
Image.MAX_IMAGE_PIXELS = None
def decode(path):
    with Image.open(path) as image:
        for page in ImageSequence.Iterator(image):
            page.load()
    return 0
""",
}

MEASURE = """
import gc, json, resource, statistics, sys, time
path, runs = sys.argv[1], int(sys.argv[2])
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
times, made, error = [], 0, None
try:
    made = decode(path)  # the first run also gives the peak memory
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
    for _ in range(runs):
        gc.collect()
        start = time.perf_counter()
        decode(path)
        times.append(time.perf_counter() - start)
except Exception as failure:
    error = type(failure).__name__ + ": " + str(failure)[:60]
    peak = 0
print(json.dumps({"median": statistics.median(times) if times else None, "peak_kb": peak,
                  "array_bytes": made, "error": error}))
"""


THREADS = """
import statistics, sys, time
from concurrent.futures import ThreadPoolExecutor
import pcxfilter
path, runs, threads = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def decode(_):
    return pcxfilter.open(path)[0].to_numpy().nbytes
def timed(work):
    times = []
    for _ in range(runs + 1):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return statistics.median(times[1:])
alone = timed(lambda: [decode(i) for i in range(threads)])
with ThreadPoolExecutor(threads) as pool:
    together = timed(lambda: list(pool.map(decode, range(threads))))
print(f"{threads} x to_numpy() of {path.rsplit('/', 1)[-1]}: {alone:.3f} s one after another, "
      f"{together:.3f} s on {threads} threads ({alone / together:.1f} times)")
"""


def measure(way, path, runs):
    run = subprocess.run(
        [sys.executable, "-c", WAYS[way] + MEASURE, path, str(runs)],
        capture_output=True, text=True, check=True,
    )
    return json.loads(run.stdout.splitlines()[-1])


def main():
    folder, runs = sys.argv[1], int(sys.argv[2])
    print(f"{os.uname().machine}, {os.cpu_count()} cores; medians of {runs} runs, seconds")
    header = (f"{'INPUT':24} {'to_numpy':>9} {'asarray':>9} {'RATIO':>6}   "
              f"{'plugin':>9} {'Pillow':>9} {'RATIO':>6}   {'ARRAY MB':>8} {'PEAK+ MB':>8}")
    print(header)
    for name in INPUTS:
        path = os.path.join(folder, name)
        got = {way: measure(way, path, runs) for way in WAYS}

        def cell(way):
            r = got[way]
            return f"{r['median']:9.3f}" if r["median"] is not None else f"{'refused':>9}"

        def ratio(slow, fast):
            a, b = got[slow]["median"], got[fast]["median"]
            return f"{a / b:6.1f}" if a and b else f"{'-':>6}"

        ours = got["pcxfilter to_numpy"]
        print(f"{name:24} {cell('pcxfilter to_numpy')} {cell('Pillow asarray')} "
              f"{ratio('Pillow asarray', 'pcxfilter to_numpy')}   {cell('plugin load')} "
              f"{cell('Pillow load')} {ratio('Pillow load', 'plugin load')}   "
              f"{ours['array_bytes'] / 2**20:8.1f} {ours['peak_kb'] / 1024:8.1f}")
        for way, r in got.items():
            if r["error"]:
                print(f"    {way}: {r['error']}")
    print("PEAK+: what the first to_numpy() added to the peak resident memory of its process")
    # The lock of the interpreter is released while rows are decoded.
    path = os.path.join(folder, "8bit-photo-8000.pcx")
    subprocess.run([sys.executable, "-c", THREADS, path, str(runs), "8"], check=True)


if __name__ == "__main__":
    main()
