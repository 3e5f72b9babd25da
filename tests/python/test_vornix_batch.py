"""vornix.batch on Dask clusters of worker processes on 127.0.0.1: the same files as
vornix-retarget, also when a worker is ended mid-take, and the same exit statuses."""

import glob
import logging
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

import pytest

import vornix.batch
from conftest import CLIPS, DEMO_PROJECT, long_take, make_project, read_bytes, run_retarget

# Debian's tornado under Python 3.11 warns about its own event loop set-up.
pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")


def run_batch(*args, timeout=300):
    return subprocess.run([sys.executable, "-m", "vornix.batch", *map(os.fspath, args)], capture_output=True,
                          text=True, timeout=timeout)


def assert_same_files(expected_folder, folder):
    expected = sorted(os.listdir(expected_folder))
    assert expected and sorted(os.listdir(folder)) == expected
    for name in expected:
        assert read_bytes(os.path.join(folder, name)) == read_bytes(os.path.join(expected_folder, name)), name


def test_two_local_workers_write_vornix_retargets_files_and_report_the_failed_take(clip_copies, tmp_path):
    (clip_copies / "broken.bvh").write_text("HIERARCHY\nROOT Hips\n{\n  OFFSET 0 0\n", encoding="ascii")
    expected = run_retarget(DEMO_PROJECT, clip_copies, "-o", tmp_path / "expected", "--format", "json,csv,jsonl")
    done = run_batch(DEMO_PROJECT, clip_copies, "-o", tmp_path / "out", "--format", "json,csv,jsonl",
                     "--workers", "2")
    assert done.returncode == expected.returncode == 1, done.stderr
    assert_same_files(tmp_path / "expected", tmp_path / "out")
    failure = [line for line in expected.stderr.splitlines() if "broken.bvh" in line][0]
    reason = failure.removeprefix("vornix-retarget: ").removesuffix(" (take skipped)")
    assert f"vornix.batch: failed: {reason}" in done.stderr
    assert "vornix.batch: 2 takes done, 1 failed, 1200 frames written in" in done.stderr
    assert "on 2 workers" in done.stderr


def test_a_worker_ended_mid_take_leaves_no_partial_file_and_its_take_runs_again(tmp_path):
    from dask.distributed import Client, LocalCluster

    takes = tmp_path / "takes"
    takes.mkdir()
    for k in range(6):
        long_take(takes / f"take{k}.bvh", 3000, shift=101 * k)
    expected = run_retarget(DEMO_PROJECT, takes, "-o", tmp_path / "expected", "--jobs", "2")
    assert expected.returncode == 0, expected.stderr
    out = tmp_path / "out"

    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1", dashboard_address=None,
                      silence_logs=logging.ERROR) as cluster, Client(cluster, timeout=30) as client:
        outcome = {}

        def batch():
            try:
                outcome["report"] = vornix.batch.run(DEMO_PROJECT, [takes], out, scheduler=cluster.scheduler_address,
                                                     stream=None)
            except BaseException as error:  # handed to the test's thread
                outcome["error"] = error

        runner = threading.Thread(target=batch)
        runner.start()
        # Wait until a worker is in the middle of a take (its hidden temporary file is there).
        ended = None
        deadline = time.monotonic() + 120
        while ended is None and time.monotonic() < deadline and runner.is_alive():
            busy = [address for address, keys in client.processing().items() if keys]
            if busy and glob.glob(os.path.join(out, ".*.partial")):
                ended = client.run(os.getpid, workers=[busy[0]])[busy[0]]
                os.kill(ended, signal.SIGKILL)
            else:
                time.sleep(0.02)
        runner.join(timeout=300)
        assert not runner.is_alive(), "the batch did not end"
    assert ended is not None, "no worker was seen mid-take"
    with pytest.raises(ProcessLookupError):
        os.kill(ended, 0)
    assert "error" not in outcome, outcome.get("error")
    report = outcome["report"]
    assert (report.takes_done, report.takes_failed, report.frames) == (6, 0, 18000)
    assert_same_files(tmp_path / "expected", out)  # no partial file either


def free_local_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def test_an_unreachable_scheduler_fails_within_the_wait_with_a_clear_message(tmp_path):
    address = f"tcp://127.0.0.1:{free_local_port()}"
    began = time.monotonic()
    done = run_batch(DEMO_PROJECT, CLIPS[0], "-o", tmp_path / "out", "--scheduler", address, "--timeout", "2",
                     timeout=120)
    assert done.returncode == 2
    assert f"vornix.batch: cannot reach the scheduler {address} within 2 s" in done.stderr
    assert time.monotonic() - began < 60
    assert os.listdir(tmp_path / "out") == []


@pytest.mark.parametrize("case", ["missing project", "invalid retarget.json", "output folder is a file",
                                  "missing take"])
def test_bad_input_gives_vornix_retargets_exit_status_and_writes_nothing(tmp_path, case):
    project, take, out = DEMO_PROJECT, CLIPS[0], tmp_path / "out"
    if case == "missing project":
        project = tmp_path / "nowhere"
    elif case == "invalid retarget.json":
        project = make_project(tmp_path / "project", retargetJoints=[{"rawJoint": "left"}])
    elif case == "output folder is a file":
        out.write_text("", encoding="utf-8")
    else:
        take = tmp_path / "missing.bvh"
    expected = run_retarget(project, take, "-o", out)
    if case == "output folder is a file":
        assert out.read_text(encoding="utf-8") == ""
    elif os.path.isdir(out):
        shutil.rmtree(out)
    done = run_batch(project, take, "-o", out, "--workers", "1")
    assert done.returncode == expected.returncode != 0, done.stderr
    message = expected.stderr.splitlines()[0].removeprefix("vornix-retarget: ").removesuffix(" (take skipped)")
    assert message in done.stderr
    assert not os.path.isdir(out) or os.listdir(out) == []
