"""vornix.retarget, Motion.save/load and Motion.write against vornix-retarget's own output."""

import json
import os
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import vornix
from conftest import CLIPS, DEMO_PROJECT, long_take, make_project, read_bytes, run_retarget

NULL = float("nan")

# Projects that change what the records carry: the demo robot as it is, smoothing on (raw
# positions and speeds join the records), and two mapped joints the records do not report
# (only the CSV table has them).
PROJECTS = {
    "demo": {},
    "smoothed": {"dataSmooth": True, "lowerBodyMode": 1},
    "unreported joints": {"urdfJointNames": "drop first two"},
}


def project_folder(tmp_path, variant):
    changes = dict(PROJECTS[variant])
    if changes.get("urdfJointNames") == "drop first two":
        with open(os.path.join(DEMO_PROJECT, "retarget.json"), encoding="utf-8") as file:
            changes["urdfJointNames"] = json.load(file)["urdfJointNames"][2:]
    return make_project(tmp_path / "project", **changes)


def records_of(jsonl_path):
    with open(jsonl_path, encoding="utf-8") as file:
        return [json.loads(line) for line in file]


def joint_rows(records, member, names):
    return np.array([[NULL if (r.get(member) or {}).get(n) is None else r[member][n] for n in names]
                     for r in records], dtype=np.float64).reshape(len(records), len(names))


def assert_same_bits(expected, actual, what):
    """Equal values, NaN where NaN, and the same sign of zero: the record's double is the
    solver's float widened, so converting it back gives the very bits."""
    expected = np.asarray(expected, dtype=np.float64).astype(actual.dtype)
    assert expected.shape == actual.shape, what
    np.testing.assert_array_equal(actual, expected, err_msg=what)
    assert np.array_equal(np.signbit(actual), np.signbit(expected)), what


@pytest.mark.parametrize("variant", PROJECTS)
@pytest.mark.parametrize("clip", CLIPS, ids=os.path.basename)
def test_arrays_hold_the_values_of_vornix_retargets_records(tmp_path, variant, clip):
    project = project_folder(tmp_path, variant)
    out = tmp_path / "out"
    done = run_retarget(project, clip, "-o", out, "--format", "jsonl", "--jobs", "1")
    assert done.returncode == 0, done.stderr
    records = records_of(out / (os.path.splitext(os.path.basename(clip))[0] + ".jsonl"))

    motion = vornix.retarget(vornix.Project(project), clip)
    assert len(motion) == len(records) == 600
    reported = list(motion.joint_names[:motion.reported_joint_count])
    first = records[0]["joint_positions"]
    assert reported == list(first), "joint columns in the record's order"
    assert motion.smoothed == (variant == "smoothed")

    seconds = np.array([r["timestamp"][0] for r in records], dtype=np.int64)
    nanoseconds = np.array([r["timestamp"][1] for r in records], dtype=np.int64)
    np.testing.assert_array_equal(np.rint(motion.time * 1e9).astype(np.int64), seconds * 10**9 + nanoseconds)
    np.testing.assert_array_equal(motion.frame_index, np.arange(600))
    assert all(r["delta_time"] == float(np.float32(motion.frame_time)) for r in records)

    assert_same_bits(joint_rows(records, "joint_positions", reported), motion.joint_position[:, :len(reported)],
                     "joint_position")
    for member, array in (("joint_speed", motion.joint_speed), ("joint_positions_raw", motion.joint_position_raw),
                          ("joint_speed_raw", motion.joint_speed_raw)):
        assert_same_bits(joint_rows(records, member, reported), array[:, :len(reported)], member)
    if variant == "smoothed":
        assert not np.isnan(motion.joint_speed).any()
    assert_same_bits([[r["root_pos_x"], r["root_pos_y"], r["root_pos_z"]] for r in records], motion.root_position,
                     "root_position")
    assert_same_bits([[r["root_rot_x"], r["root_rot_y"], r["root_rot_z"], r["root_rot_w"]] for r in records],
                     motion.root_rotation, "root_rotation")
    assert tuple(records[0]["link_poses"]) == motion.link_names == vornix.LINK_NAMES
    poses = np.array([[r["link_poses"][name] for name in vornix.LINK_NAMES] for r in records], dtype=np.float64)
    assert_same_bits(poses[:, :, :3], motion.link_position, "link_position")
    assert_same_bits(poses[:, :, 3:], motion.link_rotation, "link_rotation")


@pytest.mark.parametrize("variant", PROJECTS)
def test_write_gives_vornix_retargets_files_byte_for_byte(tmp_path, variant):
    project = project_folder(tmp_path, variant)
    done = run_retarget(project, CLIPS[1], "-o", tmp_path / "expected", "--format", "json,csv,jsonl",
                        "--start", "100", "--end", "250")
    assert done.returncode == 0, done.stderr

    motion = vornix.retarget(project, CLIPS[1], start=100, end=250)
    assert motion.frame_index[0] == 100 and len(motion) == 150
    written = motion.write(tmp_path / "mine")
    assert [os.path.basename(p) for p in written] == ["legs.json", "legs.csv", "legs.jsonl"]
    for name in ("legs.json", "legs.csv", "legs.jsonl"):
        assert read_bytes(tmp_path / "mine" / name) == read_bytes(tmp_path / "expected" / name), name
    if variant == "unreported joints":
        header = read_bytes(tmp_path / "mine" / "legs.csv").split(b"\n")[0]
        assert all(name.encode() in header for name in motion.joint_names[motion.reported_joint_count:])


def test_npz_round_trip_keeps_every_array_and_still_writes_the_same_files(tmp_path):
    project = make_project(tmp_path / "project", dataSmooth=True)
    motion = vornix.retarget(project, CLIPS[0], start=3)
    path = motion.save(tmp_path / "calm")
    assert path.endswith("calm.npz") and sorted(os.listdir(tmp_path)) == ["calm.npz", "project"]

    loaded = vornix.load(path)
    for key in ("name", "frame_time", "smoothed", "joint_names", "reported_joint_count", "link_names"):
        assert getattr(loaded, key) == getattr(motion, key), key
    for key in ("frame_index", "time", "joint_position", "joint_speed", "joint_position_raw", "joint_speed_raw",
                "root_position", "root_rotation", "link_position", "link_rotation"):
        mine, theirs = getattr(motion, key), getattr(loaded, key)
        assert mine.dtype == theirs.dtype and mine.tobytes() == theirs.tobytes(), key
    motion.write(tmp_path / "a", ("jsonl", "csv"))
    loaded.write(tmp_path / "b", ("jsonl", "csv"))
    for name in ("calm.jsonl", "calm.csv"):
        assert read_bytes(tmp_path / "a" / name) == read_bytes(tmp_path / "b" / name)


def test_text_and_path_give_the_same_motion(demo_project):
    with open(CLIPS[0], encoding="ascii") as file:
        text = file.read()
    from_text = vornix.retarget(demo_project, text)
    from_bytes = vornix.retarget(demo_project, text.encode())
    from_path = vornix.retarget(demo_project, CLIPS[0])
    assert from_text.name == "take" and from_path.name == "calm"
    for other in (from_bytes, from_path):
        assert other.link_rotation.tobytes() == from_text.link_rotation.tobytes()
        assert other.joint_position.tobytes() == from_text.joint_position.tobytes()


def test_threads_retarget_side_by_side_with_the_same_results(tmp_path, demo_project):
    takes = [long_take(tmp_path / f"t{k}.bvh", 900, shift=97 * k) for k in range(4)]
    alone = [vornix.retarget(demo_project, take) for take in takes]
    together = [None] * len(takes)

    def work(k):
        together[k] = vornix.retarget(demo_project, takes[k])

    threads = [threading.Thread(target=work, args=(k,)) for k in range(len(takes))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=120)
    assert not any(thread.is_alive() for thread in threads)
    for one, other in zip(alone, together):
        assert one.joint_position.tobytes() == other.joint_position.tobytes()
        assert one.link_position.tobytes() == other.link_position.tobytes()


def test_the_solver_leaves_the_gil_to_other_threads_while_it_runs(tmp_path, demo_project):
    take = long_take(tmp_path / "long.bvh", 20000)
    finished = threading.Event()
    spans = {}

    def work():
        began = time.perf_counter()
        vornix.retarget(demo_project, take)
        spans["solve"] = time.perf_counter() - began
        finished.set()

    thread = threading.Thread(target=work)
    largest_pause, last = 0.0, time.perf_counter()
    thread.start()
    while not finished.is_set():  # holding the GIL, the solver would stall this loop for its whole run
        now = time.perf_counter()
        largest_pause, last = max(largest_pause, now - last), now
        finished.wait(0.001)
    thread.join(timeout=120)
    assert largest_pause < 0.5 * spans["solve"], (largest_pause, spans["solve"])


def good_take_text():
    with open(CLIPS[0], encoding="ascii") as file:
        return file.read()


def bad_takes():
    good = good_take_text()
    lines = good.split("\n")
    first_frame = lines.index("MOTION") + 3
    with_word = lines.copy()
    with_word[first_frame + 4] = with_word[first_frame + 4].replace("0 0", "0 zero", 1)
    return {
        "empty": "",
        "frame time 0": good.replace("Frame Time: 0.0166667", "Frame Time: 0"),
        "no frames": "\n".join(lines[:first_frame]) + "\n",
        "a word in frame 5": "\n".join(with_word),
        "a short frame": "\n".join(lines[:first_frame + 2] + ["1 2 3"] + lines[first_frame + 3:]),
        "a control line": good + "@NOTICE\t1\n",
        "a second header": good + "\n".join(lines[:first_frame]) + "\n",
    }


@pytest.mark.parametrize("case", list(bad_takes()))
def test_a_bad_take_raises_the_line_and_reason_vornix_retarget_prints(tmp_path, demo_project, case):
    path = tmp_path / "bad.bvh"
    path.write_text(bad_takes()[case], encoding="ascii")
    done = run_retarget(DEMO_PROJECT, path, "-o", tmp_path / "out")
    assert done.returncode == 1
    printed = [line for line in done.stderr.splitlines() if line.endswith("(take skipped)")]
    assert len(printed) == 1, done.stderr
    expected = printed[0].removeprefix("vornix-retarget: ").removesuffix(" (take skipped)")

    with pytest.raises(ValueError) as raised:
        vornix.retarget(demo_project, path)
    assert str(raised.value) == expected
    if case != "empty":  # empty text reads as a path
        with pytest.raises(ValueError) as from_text:
            vornix.retarget(demo_project, bad_takes()[case])
        assert str(from_text.value) == expected.replace(os.fspath(path), "<take>", 1)


def test_projects_that_cannot_be_read_name_the_file_and_the_fault(tmp_path):
    with pytest.raises(ValueError, match="Failed to open file: .*missing.retarget.json"):
        vornix.Project(tmp_path / "missing")
    (tmp_path / "broken").mkdir()
    (tmp_path / "broken" / "retarget.json").write_text('{"dataSmooth": 3', encoding="utf-8")
    with pytest.raises(ValueError, match="broken/retarget.json is not a valid retarget configuration"):
        vornix.Project(tmp_path / "broken")
    typed = make_project(tmp_path / "typed", lowerBodyMode="fast")
    with pytest.raises(ValueError, match="typed/retarget.json .*lowerBodyMode"):
        vornix.retarget(typed, CLIPS[0])

    project = vornix.Project(make_project(tmp_path / "good", dataSmooth=True))
    assert project.config["dataSmooth"] is True and len(project.config["retargetJoints"]) == 31
    assert len(project.joint_names) == project.reported_joint_count == 31


def test_takes_and_folders_that_cannot_be_used_raise_os_error_and_leave_nothing(tmp_path, demo_project):
    with pytest.raises(OSError, match="missing.bvh: Failed to open file"):
        vornix.retarget(demo_project, tmp_path / "missing.bvh")
    motion = vornix.retarget(demo_project, CLIPS[0], end=10)
    (tmp_path / "a file").write_text("", encoding="utf-8")
    with pytest.raises(OSError):
        motion.write(tmp_path / "a file" / "out")
    motion.frame_time = 0.0  # a motion whose values no longer fit together
    (tmp_path / "out").mkdir()
    with pytest.raises(OSError, match="frame time"):
        motion.write(tmp_path / "out")
    assert os.listdir(tmp_path / "out") == []
    with pytest.raises(ValueError, match="unknown format"):
        motion.write(tmp_path / "out", ("json", "yaml"))


def test_the_module_logs_to_standard_error_and_leaves_the_callers_folder_alone(tmp_path):
    # An axis code outside 0..2: the configuration warns and still loads.
    project = make_project(tmp_path / "project", hipOrder={"axis1": 5, "axis2": 1, "axis3": 0})
    work = tmp_path / "work"
    work.mkdir()
    (work / "ilx.log").write_text("the editor's log\n", encoding="utf-8")
    script = f"import vornix; print(len(vornix.retarget({project!r}, {CLIPS[0]!r})))"
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(vornix.__file__)))
    done = subprocess.run([sys.executable, "-c", script], cwd=work, env=env, capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "600"
    assert "vornix: retarget configuration: axis codes outside 0..2" in done.stderr
    assert os.listdir(work) == ["ilx.log"]
    assert (work / "ilx.log").read_text(encoding="utf-8") == "the editor's log\n"
