"""Retargets a motion library on a Dask cluster, one task per take.

    python3 -m vornix.batch PROJECT INPUT... -o OUT [--format json,csv,jsonl]
                            [--scheduler ADDRESS] [--workers N] [--start N] [--end N]

Each take is one Dask task that retargets it and writes its files exactly as vornix-retarget
writes them (the same function: files appear whole or not at all). Without --scheduler a local
cluster of one worker process per core is started on 127.0.0.1 and closed at the end. A failed
take never stops the others; a task whose worker is lost runs again on another (Dask
reschedules it), and files the lost worker left half written are removed at the end. The files
do not depend on the number of workers. Exit status as vornix-retarget's: 0 when every take
was written, 1 when one failed, 2 when nothing could start. See docs/python.md.
"""

import argparse
import dataclasses
import glob
import logging
import os
import sys
import time
import uuid

from . import Project, _core

EXIT_TAKE_FAILED = 1
EXIT_CANNOT_START = 2

# A task that raises (a worker without the vornix module, say) is tried this many more times;
# a worker lost mid-task does not count here, Dask reschedules that task on its own.
TASK_RETRIES = 2

PROGRAM = "vornix.batch"

# The local cluster is the batch's own: nobody looks at its dashboard or its profiles, and on a
# machine with as many workers as cores every cycle its servers spend besides the tasks is taken
# from a worker. So the stack sampler that wakes in each worker every 10 ms is off, and the
# memory monitors (worker and nanny, every 100 ms), the system monitors (every 500 ms) and the
# event loops' health checks (every 20 ms) look rarely. The scheduler hands every take to a
# worker at once instead of holding them back until a worker is free, so a worker goes from one
# take to the next without waiting for the scheduler (work stealing still evens the workers
# out, and a lost worker's takes go to the others). A cluster given by --scheduler keeps its own
# configuration.
LOCAL_CLUSTER_CONFIG = {
    "distributed.scheduler.worker-saturation": float("inf"),
    "distributed.worker.profile.enabled": False,
    "distributed.worker.memory.monitor-interval": "1s",
    "distributed.admin.system-monitor.interval": "2s",
    "distributed.admin.tick.interval": "500ms",
}


class BatchError(Exception):
    """The batch cannot start: a bad project, an output folder that takes no files, an
    unreachable scheduler. The message says which."""


@dataclasses.dataclass
class BatchReport:
    takes_done: int = 0
    takes_failed: int = 0
    failures: list = dataclasses.field(default_factory=list)  # (input, "FILE:LINE: reason")
    written: list = dataclasses.field(default_factory=list)   # files in place
    frames: int = 0            # frames of the takes written
    seconds: float = 0.0       # wall time from the first task submitted to the last done
    task_seconds: float = 0.0  # the written takes' own time on their workers, summed
    task_cpu_seconds: float = 0.0  # the CPU time of the same; the rest went waiting (disk, CPU)
    workers: int = 0           # workers of the cluster when the batch started

    @property
    def frames_per_second(self):
        return self.frames / self.seconds if self.seconds > 0 else 0.0


def retarget_take(config_text, input_path, output_stem, formats, start, end, shown_as):
    """The task: one take file to its motion files, on whichever worker runs it. Paths are
    absolute (a worker may work in another folder); `shown_as` names the take in messages, as
    its user gave it."""
    began, began_cpu = time.perf_counter(), time.thread_time()
    result = _core.retarget_take_file(config_text, input_path, output_stem, list(formats), start, end)
    result["seconds"] = time.perf_counter() - began
    result["cpu_seconds"] = time.thread_time() - began_cpu
    result["written"] = [os.fspath(p) for p in result["written"]]
    if not result["ok"]:
        line = f":{result['error_line']}" if result["error_line"] > 0 else ""
        result["error"] = f"{shown_as}{line}: {result['reason']}"
    return result


class _Progress:
    """A plain progress line on a terminal, one line per take elsewhere (as vornix-retarget)."""

    WIDTH = 24

    def __init__(self, stream, total):
        self.stream = stream
        self.terminal = stream is not None and hasattr(stream, "isatty") and stream.isatty()
        self.total = total
        self.done = 0
        self.frames = 0
        self.started = time.perf_counter()
        self.bar_shown = False

    def line(self, text):
        if self.stream is None:
            return
        if self.bar_shown:
            self.stream.write("\r\033[K")
            self.bar_shown = False
        self.stream.write(f"{PROGRAM}: {text}\n")
        self.stream.flush()

    def take(self, input_path, result):
        self.done += 1
        if result["ok"]:
            self.frames += result["frames"]
            for warning in result["warnings"]:
                self.line(f"{input_path}: warning: {warning}")
            if not self.terminal:
                self.line(f"{input_path}: {result['frames']} frames at {result['frame_time']:.6g} s "
                          f"({result['mapped_avatar_joints']} of 59 joints) -> {', '.join(result['written'])} "
                          f"({result['seconds']:.2f} s)")
        else:
            self.line(f"{result['error']} (take skipped)")
        if self.terminal:
            share = self.done / self.total if self.total else 1.0
            filled = int(share * self.WIDTH)
            elapsed = time.perf_counter() - self.started
            rate = self.frames / elapsed if elapsed > 0 else 0.0
            self.stream.write(f"\r\033[K[{'#' * filled}{'.' * (self.WIDTH - filled)}] {self.done}/{self.total} takes"
                              f"  {self.frames} frames  {rate:.0f} frames/s")
            self.stream.flush()
            self.bar_shown = True


def _orphan_files(output_stem, formats):
    """Temporary files a lost worker may have left for one take (the writer's ".NAME.EXT.*.partial")."""
    folder, name = os.path.split(os.fspath(output_stem))
    found = []
    for fmt in formats:
        pattern = os.path.join(glob.escape(folder), "." + glob.escape(name + "." + fmt) + ".*.partial")
        found.extend(glob.glob(pattern))
    return found


def _module_loaded():
    """Run on a worker, where unpickling this function has imported the module."""
    return True


def _connect(scheduler, workers, connect_timeout):
    """A client of the given scheduler, or of a new local cluster; the cluster (or None) too."""
    from dask.distributed import Client, LocalCluster

    if scheduler:
        try:
            return Client(scheduler, timeout=connect_timeout), None
        except (OSError, TimeoutError, ValueError) as error:  # ValueError: an address that is none
            raise BatchError(f"cannot reach the scheduler {scheduler} within {connect_timeout:g} s: "
                             f"{error or type(error).__name__}") from None
    import dask

    if workers is None:
        workers = len(os.sched_getaffinity(0))
    with dask.config.set(LOCAL_CLUSTER_CONFIG):
        cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                               dashboard_address=None, silence_logs=logging.ERROR)
        try:
            client = Client(cluster, timeout=connect_timeout)
            # Part of the start: each worker imports the module (NumPy and the compiled core with
            # it) now, side by side, rather than in its first take.
            try:
                client.run(_module_loaded)
            except Exception:  # a worker that cannot import it: its takes fail with the reason
                pass
            return client, cluster
        except BaseException:
            cluster.close()
            raise


def run(project, inputs, output, formats=("json", "csv"), scheduler=None, workers=None, start=0, end=None,
        stream=sys.stderr, connect_timeout=10.0):
    """Retargets every take of `inputs` (BVH files, or folders of them: their *.bvh files in
    name order) onto the project's robot and writes NAME.EXT files into `output`.

    `scheduler` is the address of a running Dask scheduler ("tcp://host:8786"); without one a
    local cluster of `workers` processes (default: one per core) on 127.0.0.1 runs the batch.
    Progress and failures go to `stream` (None: silent). Returns a BatchReport; raises
    BatchError when the batch cannot start.
    """
    formats = [formats] if isinstance(formats, str) else list(formats)
    # The formats and the range are checked once here, before anything is written.
    if not formats or len(set(formats)) != len(formats) or not set(formats) <= {"json", "csv", "jsonl"}:
        raise BatchError(f"--format {','.join(formats)}: name one or more of json, csv, jsonl, each once")
    if int(start) < 0 or (end is not None and int(end) <= int(start)):
        raise BatchError(f"frames {start} to {end}: the start must be at least 0 and the end after it")
    try:
        if not isinstance(project, Project):
            project = Project(project)
    except ValueError as error:
        raise BatchError(str(error)) from None
    try:
        _core.prepare_output_folder(os.fspath(output))
    except OSError as error:
        raise BatchError(str(error)) from None

    takes = _core.list_takes([os.fspath(i) for i in inputs], os.fspath(output))
    report = BatchReport()
    progress = _Progress(stream, len(takes))
    runnable = []
    for take in takes:
        if take["refusal"]:
            result = {"ok": False, "error": f"{os.fspath(take['input'])}: {take['refusal']}"}
            report.takes_failed += 1
            report.failures.append((os.fspath(take["input"]), result["error"]))
            progress.take(os.fspath(take["input"]), result)
        else:
            runnable.append(take)
    if not runnable:
        return report

    client, cluster = _connect(scheduler, workers, connect_timeout)
    try:
        from dask.distributed import as_completed

        report.workers = len(client.scheduler_info()["workers"])
        batch_id = uuid.uuid4().hex[:12]
        began = time.perf_counter()
        # One message for the whole batch: every worker gets its first take at once.
        input_paths = [os.fspath(take["input"]) for take in runnable]
        count = len(runnable)
        tasks = client.map(retarget_take, [project.config_text] * count,
                           [os.path.abspath(path) for path in input_paths],
                           [os.path.abspath(take["output_stem"]) for take in runnable], [formats] * count,
                           [int(start)] * count, [None if end is None else int(end)] * count, input_paths,
                           key=[f"vornix-take-{batch_id}-{index}" for index in range(count)],
                           retries=TASK_RETRIES, pure=False)
        futures = dict(zip(tasks, input_paths))
        for future in as_completed(futures):
            input_path = futures[future]
            try:
                result = future.result()
            except Exception as error:  # the task itself failed on every try, or its worker died too often
                result = {"ok": False, "error": f"{input_path}: {type(error).__name__}: {error}"}
            if result["ok"]:
                report.takes_done += 1
                report.frames += result["frames"]
                report.task_seconds += result["seconds"]
                report.task_cpu_seconds += result["cpu_seconds"]
                report.written.extend(result["written"])
            else:
                report.takes_failed += 1
                report.failures.append((input_path, result["error"]))
            progress.take(input_path, result)
        report.seconds = time.perf_counter() - began
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    # Every task has ended: a temporary file still there belongs to a worker that was lost.
    for take in runnable:
        for orphan in _orphan_files(take["output_stem"], formats):
            try:
                os.unlink(orphan)
            except OSError:
                pass
    return report


def _parser():
    parser = argparse.ArgumentParser(
        prog=f"python3 -m {PROGRAM}",
        description="Retarget BVH takes onto a robot project on a Dask cluster, one task per take.")
    parser.add_argument("project", help="robot project folder (holds retarget.json)")
    parser.add_argument("inputs", nargs="+", metavar="INPUT", help="BVH file or folder of BVH files")
    parser.add_argument("-o", "--output", default=".", help="output folder (created when missing)")
    parser.add_argument("--format", default="json,csv", help="files per take: json,csv,jsonl (default json,csv)")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler; default: a local cluster")
    parser.add_argument("--workers", type=int, help="worker processes of the local cluster (default: one per core)")
    parser.add_argument("--start", type=int, default=0, help="first frame retargeted (from 0)")
    parser.add_argument("--end", type=int, help="frame to stop before")
    parser.add_argument("--timeout", type=float, default=10.0, help="seconds to reach the scheduler (default 10)")
    return parser


def main(argv=None):
    args = _parser().parse_args(argv)
    formats = [f.strip() for f in args.format.split(",") if f.strip()]
    if args.workers is not None and args.workers < 1:
        print(f"{PROGRAM}: --workers must be at least 1", file=sys.stderr)
        return EXIT_CANNOT_START
    try:
        report = run(args.project, args.inputs, args.output, formats, scheduler=args.scheduler,
                     workers=args.workers, start=args.start, end=args.end, connect_timeout=args.timeout)
    except BatchError as error:
        print(f"{PROGRAM}: {error}", file=sys.stderr)
        return EXIT_CANNOT_START
    takes = "take" if report.takes_done == 1 else "takes"
    print(f"{PROGRAM}: {report.takes_done} {takes} done, {report.takes_failed} failed, {report.frames} frames "
          f"written in {report.seconds:.2f} s ({report.frames_per_second:.0f} frames/s) on {report.workers} workers",
          file=sys.stderr)
    for input_path, reason in report.failures:
        print(f"{PROGRAM}: failed: {reason}", file=sys.stderr)
    return EXIT_TAKE_FAILED if report.takes_failed else 0


if __name__ == "__main__":
    # Through the package's own copy of this module, so the task goes to the workers as a
    # reference to vornix.batch.retarget_take rather than as code copied from __main__.
    from vornix.batch import main as package_main

    sys.exit(package_main())
