"""The Python module's speed, each figure against its reference in the same run.

1. One take through vornix.retarget (arrays in memory) against vornix-retarget on the same take
   (one job; its default files json and csv, as it reports its own frames per second), and
   vornix.retarget followed by Motion.write of the same files.
2. vornix.batch on a local cluster of one and of two worker processes, 20 takes (CSV files
   alone, then JSON and CSV).
3. What a worker costs to start: a local cluster of one worker, up to its first task done.

    PYTHONPATH=build/python /usr/bin/python3 bench/bench_python_module.py \
        --retarget-exe build/bin/vornix-retarget [--quick]

--quick (CTest) runs short takes, just to see that every step works. The batch's ratio is what
a second core gives: on a machine whose cores are busy, and under Linux's autogroup scheduling
(the processes of one terminal session share one session's CPU share), two workers get no more
CPU than one, and the ratio shows the machine rather than the batch; the tasks' own seconds,
summed, then double.
"""

import argparse
import logging
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

import vornix
import vornix.batch

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROJECT = os.path.join(SOURCE_DIR, "robots", "vornix_demo_humanoid")
CLIP = os.path.join(SOURCE_DIR, "assets", "clips", "calm.bvh")


def write_take(path, frames, shift=0):
    """A take of `frames` frames from the bundled clip's, repeated from frame `shift` on."""
    with open(CLIP, encoding="ascii") as file:
        lines = file.read().splitlines()
    motion = lines.index("MOTION")
    header, body = lines[:motion + 3], [line for line in lines[motion + 3:] if line.strip()]
    header[motion + 1] = f"Frames: {frames}"
    with open(path, "w", encoding="ascii") as file:
        file.write("\n".join(header + [body[(shift + k) % len(body)] for k in range(frames)]) + "\n")


def children_cpu_s():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def best_of(runs, action, cpu_clock):
    """The shortest of `runs` runs of `action()`: (wall seconds, CPU seconds on `cpu_clock`).
    CPU time shows the cost on a machine that other work shares; wall time what a user waits."""
    best = (float("inf"), float("inf"))
    for _ in range(runs):
        wall, cpu = time.perf_counter(), cpu_clock()
        action()
        best = min(best, (time.perf_counter() - wall, cpu_clock() - cpu))
    return best


def one_take(folder, retarget_exe, frames, runs):
    take = os.path.join(folder, "long.bvh")
    write_take(take, frames)
    project = vornix.Project(PROJECT)
    out = os.path.join(folder, "one")

    def program():
        done = subprocess.run([retarget_exe, PROJECT, take, "-o", out, "--jobs", "1"], capture_output=True,
                              text=True, timeout=600)
        if done.returncode != 0:
            raise RuntimeError(done.stderr)

    program_s = best_of(runs, program, children_cpu_s)
    module_s = best_of(runs, lambda: vornix.retarget(project, take), time.process_time)
    written_s = best_of(runs, lambda: vornix.retarget(project, take).write(out, ("json", "csv")), time.process_time)
    print(f"one take of {frames} frames, best of {runs} (frames/s on the wall clock, and per CPU second):")
    for what, (wall, cpu) in (("vornix-retarget (json, csv; process included)", program_s),
                              ("vornix.retarget (arrays in memory)", module_s),
                              ("vornix.retarget + Motion.write (json, csv)", written_s)):
        print(f"  {what:46} {frames / wall:10.0f} {frames / cpu:10.0f}")
    print(f"  ratio vornix.retarget / vornix-retarget        {program_s[0] / module_s[0]:10.2f} "
          f"{program_s[1] / module_s[1]:10.2f}")
    print(f"  ratio with the same files written              {program_s[0] / written_s[0]:10.2f} "
          f"{program_s[1] / written_s[1]:10.2f}")


def batch(folder, takes, frames, formats):
    """The batch on one and on two workers. With the indented JSON files (about 13 kB a frame)
    the disk may set the pace rather than the workers, so the CSV table alone is measured too."""
    inputs = os.path.join(folder, "takes")
    if not os.path.isdir(inputs):
        os.makedirs(inputs)
        for k in range(takes):
            write_take(os.path.join(inputs, f"take{k:02}.bvh"), frames, shift=37 * k)
    seconds = {}
    for workers in (1, 2):
        out = os.path.join(folder, f"batch-{'-'.join(formats)}-{workers}")
        began = time.perf_counter()
        report = vornix.batch.run(PROJECT, [inputs], out, formats=formats, workers=workers, stream=None)
        wall = time.perf_counter() - began
        if report.takes_failed:
            raise RuntimeError(report.failures)
        seconds[workers] = report.seconds
        print(f"batch of {takes} takes x {frames} frames ({', '.join(formats)}) on {workers} worker(s): "
              f"{report.seconds:.2f} s of tasks ({report.frames_per_second:.0f} frames/s), {wall:.2f} s with the "
              f"cluster's start and close")
        # Where the time goes: the takes' own seconds on their workers (solver and files, syncs
        # included) against what the workers had; the rest is Dask's and waiting for the last take.
        idle = workers * report.seconds - report.task_seconds
        print(f"  the takes' own time {report.task_seconds:.2f} s summed ({report.task_seconds / takes * 1000:.0f} ms "
              f"a take, {report.task_cpu_seconds:.2f} s of it on the CPU); {idle:.2f} s of the workers' "
              f"{workers * report.seconds:.2f} s outside the takes")
        shutil.rmtree(out)
    print(f"  ratio 2 workers / 1 worker                     {seconds[1] / seconds[2]:10.2f}")


def import_vornix():
    """A first task: the worker loads the module (NumPy and the compiled core with it)."""
    import vornix as module
    return len(module.LINK_NAMES)


def worker_start():
    """With the batch's own configuration of its local cluster."""
    import dask
    from dask.distributed import Client, LocalCluster

    began = time.perf_counter()
    with dask.config.set(vornix.batch.LOCAL_CLUSTER_CONFIG), \
            LocalCluster(n_workers=1, threads_per_worker=1, processes=True, host="127.0.0.1", dashboard_address=None,
                         silence_logs=logging.ERROR) as cluster:
        started = time.perf_counter()
        with Client(cluster) as client:
            client.submit(import_vornix, pure=False).result(timeout=120)
            first = time.perf_counter()
            client.submit(lambda: 0, pure=False).result(timeout=120)
            second = time.perf_counter()
    print(f"a local cluster of one worker process: {started - began:.2f} s to start; its first task (importing "
          f"vornix) done {first - started:.2f} s later; a task on the running worker then takes "
          f"{(second - first) * 1000:.1f} ms")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--retarget-exe", required=True)
    parser.add_argument("--quick", action="store_true", help="short takes, one run each (CTest)")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="vornix-bench-") as folder:
        one_take(folder, args.retarget_exe, 600 if args.quick else 30000, 1 if args.quick else 3)
        for formats in (("csv",),) if args.quick else (("csv",), ("json", "csv")):
            batch(folder, 4 if args.quick else 20, 300 if args.quick else 3000, formats)
        worker_start()
    return 0


if __name__ == "__main__":
    sys.exit(main())
