"""Retarget recorded BVH takes onto a robot project, into NumPy arrays.

The takes go through the headless core of Vornix Robot Editor: the same BVH reader, solver
and file writers as the program vornix-retarget, so the arrays hold the values of its records
bit for bit and Motion.write gives its files byte for byte. See docs/python.md.

    project = vornix.Project("robots/vornix_demo_humanoid")
    motion = vornix.retarget(project, "assets/clips/calm.bvh")
    motion.joint_position          # (frames, joints) float32, radians
"""

import json
import os
import tempfile
import warnings

import numpy as np

from . import _core

__all__ = ["LINK_NAMES", "Motion", "Project", "TakeWarning", "load", "retarget"]

# The 59 avatar bones, in the order of Motion.link_position and Motion.link_rotation.
LINK_NAMES = tuple(_core.link_names)

# The arrays of a Motion: name -> (dtype, shape after the frame count; "J" is the joint count).
_ARRAYS = {
    "frame_index": (np.int64, ()),
    "time": (np.float64, ()),
    "joint_position": (np.float32, ("J",)),
    "joint_speed": (np.float32, ("J",)),
    "joint_position_raw": (np.float32, ("J",)),
    "joint_speed_raw": (np.float32, ("J",)),
    "root_position": (np.float32, (3,)),
    "root_rotation": (np.float32, (4,)),
    "link_position": (np.float32, (len(LINK_NAMES), 3)),
    "link_rotation": (np.float32, (len(LINK_NAMES), 4)),
}

_FORMATS = ("json", "csv", "jsonl")


class TakeWarning(UserWarning):
    """Something in a take worth a look that did not stop it (a frame count that disagrees)."""


class Project:
    """A robot project folder; its "retarget.json" is read and checked at once.

    Raises ValueError naming the file and the fault when the folder has no readable, valid
    "retarget.json".
    """

    def __init__(self, folder):
        self.folder = os.fspath(folder)
        info = _core.load_project(self.folder)
        self.config_text = info["config_text"]  # the file's bytes, as the solver reads them
        self.config = json.loads(info["config_json"])  # every key, defaults filled in
        self.joint_names = tuple(info["joint_names"])
        self.reported_joint_count = info["reported_joint_count"]
        if info["warning"]:
            warnings.warn(info["warning"], TakeWarning, stacklevel=2)

    def __repr__(self):
        return f"vornix.Project({self.folder!r}, {len(self.joint_names)} joints)"


class Motion:
    """One retargeted take: one row per frame (record), in frame order.

    time                (N,)        float64  seconds, frame index x frame time (the record's timestamp)
    frame_index         (N,)        int64    the take's frame number, from 0
    joint_position      (N, J)      float32  radians, "joint_positions" (smoothed when the project smooths)
    joint_speed         (N, J)      float32  radians/s, "joint_speed" (NaN unless the project smooths)
    joint_position_raw  (N, J)      float32  radians, "joint_positions_raw" (NaN unless the project smooths)
    joint_speed_raw     (N, J)      float32  radians/s, "joint_speed_raw" (NaN unless the project smooths)
    root_position       (N, 3)      float32  metres, capture world
    root_rotation       (N, 4)      float32  quaternion x y z w, record convention
    link_position       (N, 59, 3)  float32  metres, each avatar bone relative to its parent
    link_rotation       (N, 59, 4)  float32  quaternion x y z w, relative to the parent, record convention

    A value the record writes as null is NaN. joint_names names the J columns: first the
    joints the records report (their "joint_positions"), then the mapped joints they do not
    (only the CSV table has those); reported_joint_count says where the first end.
    """

    def __init__(self, *, name, frame_time, smoothed, joint_names, reported_joint_count, **arrays):
        self.name = str(name)
        self.frame_time = float(frame_time)
        self.smoothed = bool(smoothed)
        self.joint_names = tuple(str(n) for n in joint_names)
        self.reported_joint_count = int(reported_joint_count)
        self.link_names = LINK_NAMES
        missing = set(_ARRAYS) - set(arrays)
        unknown = set(arrays) - set(_ARRAYS)
        if missing or unknown:
            raise ValueError(f"a Motion needs the arrays {sorted(_ARRAYS)}; missing {sorted(missing)}, "
                             f"unknown {sorted(unknown)}")
        frames = len(arrays["frame_index"])
        for key, (dtype, tail) in _ARRAYS.items():
            value = np.asarray(arrays[key])
            shape = (frames,) + tuple(len(self.joint_names) if d == "J" else d for d in tail)
            if value.dtype != dtype or value.shape != shape:
                raise ValueError(f"Motion.{key}: {value.dtype} {value.shape}, expected {np.dtype(dtype)} {shape}")
            setattr(self, key, value)

    def __len__(self):
        return len(self.frame_index)

    def __repr__(self):
        return (f"vornix.Motion({self.name!r}, {len(self)} frames at {self.frame_time:g} s, "
                f"{len(self.joint_names)} joints)")

    def _metadata(self):
        return dict(name=self.name, frame_time=self.frame_time, smoothed=self.smoothed,
                    joint_names=self.joint_names, reported_joint_count=self.reported_joint_count)

    def save(self, path):
        """Writes the motion to one .npz file (".npz" is added when missing); vornix.load reads it.

        The file is written beside the target and renamed over it when whole, so a failure
        leaves no partial file. Returns the path written.
        """
        path = os.fspath(path)
        if not path.endswith(".npz"):
            path += ".npz"
        folder = os.path.dirname(os.path.abspath(path))
        meta = self._metadata()
        content = {key: getattr(self, key) for key in _ARRAYS}
        content.update(name=np.array(meta["name"]), frame_time=np.array(meta["frame_time"]),
                       smoothed=np.array(meta["smoothed"]),
                       joint_names=np.array(meta["joint_names"], dtype=np.str_).reshape(-1),
                       reported_joint_count=np.array(meta["reported_joint_count"]),
                       link_names=np.array(LINK_NAMES, dtype=np.str_))
        handle, temporary = tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(path) + ".",
                                             suffix=".partial")
        try:
            with os.fdopen(handle, "wb") as file:
                np.savez(file, **content)
                file.flush()
                os.fsync(file.fileno())
            os.replace(temporary, path)
        except BaseException:
            try:
                os.unlink(temporary)
            except FileNotFoundError:
                pass
            raise
        return path

    def write(self, folder, formats=_FORMATS, name=None):
        """Writes NAME.json, NAME.csv and/or NAME.jsonl into `folder` (created when missing),
        byte for byte the files vornix-retarget writes for the take, through the same writer:
        all of them appear or none does. NAME is the take's name unless given. Returns the
        paths written; raises OSError when a file cannot be written.
        """
        if isinstance(formats, str):
            formats = (formats,)
        folder = os.fspath(folder)
        os.makedirs(folder, exist_ok=True)
        stem = os.path.join(folder, self.name if name is None else str(name))
        return [os.fspath(p) for p in _core.write_motion(
            stem, list(formats), self.frame_time, self.smoothed, list(self.joint_names),
            self.reported_joint_count, self.frame_index, self.joint_position, self.joint_speed,
            self.joint_position_raw, self.joint_speed_raw, self.root_position, self.root_rotation,
            self.link_position, self.link_rotation)]


def load(path):
    """Reads a Motion that Motion.save wrote."""
    with np.load(os.fspath(path), allow_pickle=False) as data:
        arrays = {key: data[key] for key in _ARRAYS}
        if tuple(data["link_names"]) != LINK_NAMES:
            raise ValueError(f"{path}: its links are not the 59 avatar bones of this version")
        return Motion(name=str(data["name"]), frame_time=float(data["frame_time"]),
                      smoothed=bool(data["smoothed"]), joint_names=tuple(data["joint_names"]),
                      reported_joint_count=int(data["reported_joint_count"]), **arrays)


def _is_bvh_text(take):
    if isinstance(take, (bytes, bytearray)):
        return True
    return isinstance(take, str) and ("\n" in take or "\r" in take or take.lstrip().upper().startswith("HIERARCHY"))


def retarget(project, take, start=0, end=None):
    """Retargets one take onto the project's robot and returns its Motion.

    `project` is a Project or a project folder; `take` a BVH file's path or the BVH text
    itself. `start` is the first frame solved (frames count from 0), `end` the frame to stop
    before; frames keep the take's own numbers and times. The solver runs without the GIL.

    Raises ValueError "FILE:LINE: reason" for a take that cannot be read as vornix-retarget
    would refuse it, OSError for a file that cannot be opened.
    """
    if not isinstance(project, Project):
        project = Project(project)
    if _is_bvh_text(take):
        text = bytes(take) if isinstance(take, (bytes, bytearray)) else take
        result = _core.retarget_text(project.config_text, text, "<take>", int(start), None if end is None else int(end))
        name = "take"
    else:
        path = os.fspath(take)
        result = _core.retarget_file(project.config_text, path, int(start), None if end is None else int(end))
        name = os.path.splitext(os.path.basename(path))[0]
    for warning in result.pop("warnings"):
        warnings.warn(f"{name}: {warning}", TakeWarning, stacklevel=2)
    result.pop("mapped_avatar_joints")
    return Motion(name=name, **result)
