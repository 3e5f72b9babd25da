"""Fixtures of the Python module's tests: the bundled clips and demo project, vornix-retarget
to compare with, and takes and projects made for a test."""

import json
import os
import shutil
import subprocess

import pytest

SOURCE_DIR = os.environ["VORNIX_SOURCE_DIR"]
RETARGET_EXE = os.environ["VORNIX_RETARGET_EXE"]
DEMO_PROJECT = os.path.join(SOURCE_DIR, "robots", "vornix_demo_humanoid")
CLIPS = [os.path.join(SOURCE_DIR, "assets", "clips", name) for name in ("calm.bvh", "legs.bvh")]


def run_retarget(*args, timeout=120):
    """vornix-retarget with `args`; its CompletedProcess (text output)."""
    return subprocess.run([RETARGET_EXE, *map(os.fspath, args)], capture_output=True, text=True, timeout=timeout)


def read_bytes(path):
    with open(path, "rb") as file:
        return file.read()


def make_project(folder, **changes):
    """A copy of the demo project's retarget.json with top-level keys changed."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(DEMO_PROJECT, "retarget.json"), encoding="utf-8") as file:
        config = json.load(file)
    config.update(changes)
    with open(os.path.join(folder, "retarget.json"), "w", encoding="utf-8") as file:
        json.dump(config, file, indent=4)
    return os.fspath(folder)


def long_take(path, frames, shift=0):
    """A take of `frames` frames made from calm.bvh's (repeated, starting at frame `shift`)."""
    with open(CLIPS[0], encoding="ascii") as file:
        lines = file.read().splitlines()
    motion = lines.index("MOTION")
    header, body = lines[:motion + 3], [line for line in lines[motion + 3:] if line.strip()]
    header[motion + 1] = f"Frames: {frames}"
    picked = [body[(shift + k) % len(body)] for k in range(frames)]
    with open(path, "w", encoding="ascii") as file:
        file.write("\n".join(header + picked) + "\n")
    return os.fspath(path)


@pytest.fixture
def demo_project():
    import vornix
    return vornix.Project(DEMO_PROJECT)


@pytest.fixture
def clip_copies(tmp_path):
    """The bundled clips in a folder of their own."""
    folder = tmp_path / "clips"
    folder.mkdir()
    for clip in CLIPS:
        shutil.copy(clip, folder)
    return folder
