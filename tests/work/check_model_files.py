#!/usr/bin/python3
"""Opens every model file the export test left with independent mesh tools.

    check_model_files.py DIR STL_HEIGHTS [KORVAN SAMPLES]

DIR holds the files and reference.txt (one line per file: name, work, kind,
facet count of the binary files, volume from the grid, origin X, Y, Z, far
X, Y, top Z, NX, NY, pitch, lowest height, origin Z) and WORK.heights (the
work's heights, one per line, in grid order). STL files are read with
numpy-stl (the big-endian ones after this script reverses their words),
the little-endian ones also by admesh; VRML files are opened by
meshlabserver, which writes them as STL (faces) or OBJ (the ElevationGrid);
that STL is also imported by STL_HEIGHTS, this project's reader. Every
STL kind is checked by admesh before any repair (no facet with a
disconnected edge) and every STL and VRML faces file by meshlab's
topological measures (no boundary edge).

With KORVAN and SAMPLES the program itself cuts, in a copy of SAMPLES,
the sample bracket.nc and a small program this script writes (a slot
through the whole width, a pocket through at a corner, a hole drilled
through, a ball groove), and writes each in every kind; the files must be
closed by the same tools, hold one facet count and one volume, and that
volume must be the ElevationGrid's own (its cells as two prisms down to
the bottom).

A missing tool fails the check when CI is set, and skips it (exit 77)
otherwise. Run it with Debian's interpreter, which has the Debian modules.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

SKIP = 77
failures = []


def fail(text):
    failures.append(text)
    print("FAIL " + text)


def near(a, b, tol):
    return abs(a - b) <= tol


def missing(what):
    if os.environ.get("CI"):
        print("missing " + what + " (CI is set)")
        sys.exit(1)
    print("missing " + what + ": check skipped")
    sys.exit(SKIP)


def read_sheet(folder):
    rows = []
    with open(os.path.join(folder, "reference.txt")) as f:
        for line in f:
            p = line.split()
            if len(p) != 16:
                continue
            rows.append({
                "name": p[0], "work": p[1], "kind": int(p[2]), "facets": int(p[3]),
                "volume": float(p[4]), "min": (float(p[5]), float(p[6]), float(p[7])),
                "max": (float(p[8]), float(p[9]), float(p[10])), "nx": int(p[11]), "ny": int(p[12]),
                "pitch": float(p[13]), "low": float(p[14]), "origin_z": float(p[15])})
    return rows


def read_heights(folder, work):
    with open(os.path.join(folder, work + ".heights")) as f:
        return [float(v) for v in f.read().split()]


def le_copy_of_big_endian(path, out):
    """The file with the count and every 4-byte word of each record reversed."""
    raw = open(path, "rb").read()
    fixed = bytearray(raw[:80]) + raw[80:84][::-1]
    for at in range(84, len(raw) - 49, 50):
        rec = bytearray(raw[at:at + 50])
        for w in range(12):
            rec[4 * w:4 * w + 4] = rec[4 * w:4 * w + 4][::-1]
        fixed += rec
    open(out, "wb").write(bytes(fixed))


def check_mesh(stl_mesh, row, what, tol_box=2e-5):
    import numpy
    pts = stl_mesh.vectors.reshape(-1, 3)
    lo, hi = pts.min(axis=0), pts.max(axis=0)
    for k in range(3):
        if not near(float(lo[k]), row["min"][k], tol_box + 1e-6 * abs(row["min"][k])):
            fail("%s: box minimum %d is %r, the sheet %r" % (what, k, float(lo[k]), row["min"][k]))
        if not near(float(hi[k]), row["max"][k], tol_box + 1e-6 * abs(row["max"][k])):
            fail("%s: box maximum %d is %r, the sheet %r" % (what, k, float(hi[k]), row["max"][k]))
    volume = float(stl_mesh.get_mass_properties()[0])
    if not near(volume, row["volume"], 1e-3 + 1e-5 * abs(row["volume"])):
        fail("%s: volume %r, the grid's %r" % (what, volume, row["volume"]))
    return len(stl_mesh.vectors)


def check_stl(folder, row, counts):
    from stl import mesh
    path = os.path.join(folder, row["name"])
    what = row["name"]
    if row["kind"] == 4:
        tmp = path + ".as-le.stl"
        le_copy_of_big_endian(path, tmp)
        path = tmp
    m = mesh.Mesh.from_file(path)
    n = check_mesh(m, row, what)
    if row["kind"] in (3, 4) and n != row["facets"]:
        fail("%s: %d facets, the header says %d" % (what, n, row["facets"]))
    counts.setdefault(row["work"], set()).add(n)
    check_admesh(path, row, n)
    check_boundary(path, row["name"])


def admesh_exact(path, what):
    """admesh's counts before any repair: facets, disconnected facets, volume."""
    out = subprocess.run(["timeout", "120", "admesh", "-e", path], capture_output=True, text=True,
                         errors="replace").stdout
    m = re.search(r"Number of facets\s*:\s*(\d+)", out)
    d = re.search(r"Total disconnected facets\s*:\s*(\d+)", out)
    v = re.search(r"Volume\s*:\s*([-+0-9.eE]+)", out)
    if not m or not d or not v:
        fail("%s: admesh printed no facet count, disconnected count or volume:\n%s" % (what, out))
        return None
    if int(d.group(1)) != 0:
        fail("%s: admesh finds %s facets with disconnected edges before any repair" % (what, d.group(1)))
    return int(m.group(1)), float(v.group(1))


def check_admesh(path, row, facets):
    got = admesh_exact(path, row["name"])
    if got is None:
        return
    if got[0] != facets:
        fail("%s: admesh counts %d facets, numpy-stl %d" % (row["name"], got[0], facets))
    if not near(got[1], row["volume"], 1e-2 + 1e-4 * abs(row["volume"])):
        fail("%s: admesh volume %r, the grid's %r" % (row["name"], got[1], row["volume"]))


TOPOLOGY = """<!DOCTYPE FilterScript>
<FilterScript>
 <filter name="Compute Topological Measures"/>
</FilterScript>
"""


def check_boundary(path, what, out=None):
    """meshlab's boundary edges (0 for a closed mesh); with `out` it also
    writes what it loaded there. The load's counts, or None."""
    script = os.path.join(tempfile.gettempdir(), "korvan-topology-%d.mlx" % os.getpid())
    with open(script, "w") as f:
        f.write(TOPOLOGY)
    cmd = ["timeout", "120", "xvfb-run", "-a", "meshlabserver", "-i", path, "-s", script]
    if out:
        cmd += ["-o", out]
    r = subprocess.run(cmd, capture_output=True, text=True, errors="replace")
    text = r.stdout + r.stderr
    b = re.search(r"Boundary Edges (\d+)", text)
    m = re.search(r"loaded has (\d+) vn (\d+) fn", text)
    if not b or not m or (out and not os.path.exists(out)):
        fail("%s: meshlabserver did not load it or measured nothing:\n%s" % (what, text[-2000:]))
        return None
    if int(b.group(1)) != 0:
        fail("%s: meshlab finds %s boundary edges" % (what, b.group(1)))
    return int(m.group(1)), int(m.group(2))


def meshlab(inp, out):
    cmd = ["timeout", "120", "xvfb-run", "-a", "meshlabserver", "-i", inp, "-o", out]
    r = subprocess.run(cmd, capture_output=True, text=True, errors="replace")
    text = r.stdout + r.stderr
    m = re.search(r"loaded has (\d+) vn (\d+) fn", text)
    if not m or not os.path.exists(out):
        fail("%s: meshlabserver did not load it or wrote nothing:\n%s" % (inp, text[-2000:]))
        return None
    return int(m.group(1)), int(m.group(2))


def check_faces(folder, row, heights_tool):
    from stl import mesh
    path = os.path.join(folder, row["name"])
    out = path + ".meshlab.stl"
    got = check_boundary(path, row["name"], out)
    if got is None:
        return
    vn, _ = got
    n = row["nx"] * row["ny"] + 4
    if vn != n:
        fail("%s: meshlab loaded %d vertices, the file lists %d" % (row["name"], vn, n))
    check_mesh(mesh.Mesh.from_file(out), row, row["name"] + " through meshlab")
    r = subprocess.run([heights_tool, out, repr(row["pitch"])], capture_output=True, text=True, errors="replace")
    if r.returncode != 0:
        fail("%s: the project's reader refused meshlab's STL: %s" % (row["name"], r.stderr))
        return
    lines = r.stdout.split("\n")
    head = lines[0].split()
    if int(head[0]) != row["nx"] or int(head[1]) != row["ny"]:
        fail("%s: meshlab's STL reads as %s x %s" % (row["name"], head[0], head[1]))
        return
    want = read_heights(folder, row["work"])
    got_h = [float(v) for v in lines[1:] if v]
    bad = [k for k in range(len(want)) if not near(got_h[k], want[k], 1e-4)]
    if bad:
        k = bad[0]
        fail("%s: meshlab's STL gives %d heights off, point %d %r for %r" % (row["name"], len(bad), k, got_h[k], want[k]))


def check_grid(folder, row):
    path = os.path.join(folder, row["name"])
    out = path + ".meshlab.obj"
    got = meshlab(path, out)
    if got is None:
        return
    nx, ny, p = row["nx"], row["ny"], row["pitch"]
    vn, fn = got
    if vn != nx * ny or fn != 2 * (nx - 1) * (ny - 1):
        fail("%s: meshlab has %d vertices %d faces, want %d and %d" % (row["name"], vn, fn, nx * ny,
                                                                       2 * (nx - 1) * (ny - 1)))
    verts = []
    with open(out) as f:
        for line in f:
            if line.startswith("v "):
                verts.append(tuple(float(v) for v in line.split()[1:4]))
    h = read_heights(folder, row["work"])
    seen = set()
    off = 0
    for x, y, z in verts:
        i, r = int(round(x / p)), int(round(z / p))
        ok = 0 <= i < nx and 0 <= r < ny and (i, r) not in seen
        ok = ok and near(x, i * p, 1e-4) and near(z, r * p, 1e-4) and near(y, h[(ny - 1 - r) * nx + i], 1e-4)
        seen.add((i, r))
        off += 0 if ok else 1
    if off or len(seen) != nx * ny:
        fail("%s: %d of meshlab's vertices are not the grid points (i x pitch, height, r x pitch)" %
             (row["name"], off + nx * ny - len(seen)))


BOX = "-D(-130,-70,-300,-250,-150,-330)"  # the samples' stock, machine coordinates


def through_program():
    """A small cut of the samples' stock (120 x 80 x 30, program Z 0 on
    top): a slot through the whole width and a pocket through at a corner,
    both in 1.5 mm steps, a hole drilled through and a shallow ball groove."""
    lines = ["%", "O2000 (THROUGH CUTS)", "G90 G17 G40 G49 G80 G54", "T1 M06", "S2500 M03",
             "G00 X-15. Y40. G43 H01 Z50.", "Z2."]
    z, right = 0.0, True
    while z > -32:
        z = max(z - 1.5, -32.0)
        lines += ["G01 Z%.1f F300" % z, "X%.1f F600" % (135.0 if right else -15.0)]
        right = not right
    lines += ["G00 Z50.", "X-5. Y-5.", "Z2."]
    z = 0.0
    while z > -31:
        z = max(z - 1.5, -31.0)
        lines += ["G01 Z%.1f F300" % z, "X15. F600", "Y15.", "X-5.", "Y-5."]
    lines += ["G00 Z50.", "T3 M06", "S1800 M03", "G00 X100. Y65. G43 H03 Z50.", "Z2.", "G01 Z-31. F100", "G00 Z50.",
              "T4 M06", "S3000 M03", "G00 X60. Y10. G43 H04 Z50.", "Z2.", "G01 Z-2. F300", "X100. Y25. Z-3. F600",
              "G00 Z50.", "M30", "%"]
    return "\n".join(lines) + "\n"


def elevation_grid_volume(path, bottom):
    """The volume of an ElevationGrid's heights above `bottom`: each cell
    two prisms split from (i + 1, j) to (i, j + 1), rows listed last first."""
    text = open(path).read()
    nx = int(re.search(r"xDimension (\d+)", text).group(1))
    ny = int(re.search(r"zDimension (\d+)", text).group(1))
    p = float(re.search(r"xSpacing ([-+0-9.eE]+)", text).group(1))
    body = text[text.index("height[") + 7:text.rindex("]")]
    values = [max(float(v), bottom) - bottom for v in body.replace(",", " ").split()]
    if len(values) != nx * ny:
        fail("%s: %d heights for %d x %d" % (path, len(values), nx, ny))
        return 0.0
    h = lambda i, j: values[(ny - 1 - j) * nx + i]
    v = 0.0
    for j in range(ny - 1):
        for i in range(nx - 1):
            v += (h(i, j) + h(i + 1, j) + h(i, j + 1)) / 3 + (h(i + 1, j + 1) + h(i + 1, j) + h(i, j + 1)) / 3
    return v * p * p / 2


def check_program_models(korvan, samples):
    """The real program cuts the sample and the through cuts and writes
    every kind; each must be closed, all hold one volume, the grid's."""
    from stl import mesh
    work = tempfile.mkdtemp(prefix="korvan-model-check-")
    try:
        shutil.copytree(samples, work, dirs_exist_ok=True)
        with open(os.path.join(work, "through.nc"), "w") as f:
            f.write(through_program())
        kinds = [("text.stl", ""), ("le.stl", ",b"), ("be.stl", ",b2"), ("faces.wrl", ""), ("grid.wrl", ",z")]
        for program in ("bracket.nc", "through.nc"):
            stem = program[:-3]
            for suffix, option in kinds:
                name = stem + "." + suffix
                r = subprocess.run([korvan, program, "-X6", BOX, "-O", name + option], cwd=work,
                                   capture_output=True, text=True, errors="replace", timeout=600)
                if r.returncode != 0 or not os.path.exists(os.path.join(work, name)):
                    fail("%s: korvan ended %d: %s" % (name, r.returncode, r.stderr.strip()))
                    return
            volumes, facets = {}, {}
            bottom = None
            for suffix, _ in kinds[:3]:
                path = os.path.join(work, stem + "." + suffix)
                if suffix == "be.stl":
                    le_copy_of_big_endian(path, path + ".as-le.stl")
                    path += ".as-le.stl"
                m = mesh.Mesh.from_file(path)
                volumes[suffix] = float(m.get_mass_properties()[0])
                facets[suffix] = len(m.vectors)
                bottom = float(m.vectors.reshape(-1, 3)[:, 2].min())
                got = admesh_exact(path, stem + "." + suffix)
                if got and not near(got[1], volumes[suffix], 1e-2 + 1e-4 * abs(volumes[suffix])):
                    fail("%s.%s: admesh volume %r, numpy-stl %r" % (stem, suffix, got[1], volumes[suffix]))
                check_boundary(path, stem + "." + suffix)
            faces = os.path.join(work, stem + ".faces.wrl")
            if check_boundary(faces, stem + ".faces.wrl", faces + ".meshlab.stl") is not None:
                volumes["faces.wrl"] = float(mesh.Mesh.from_file(faces + ".meshlab.stl").get_mass_properties()[0])
            want = elevation_grid_volume(os.path.join(work, stem + ".grid.wrl"), bottom)
            for what, v in volumes.items():
                if not near(v, want, 1e-2 + 2e-5 * abs(want)):
                    fail("%s.%s: volume %r, the ElevationGrid's %r" % (stem, what, v, want))
            if len(set(facets.values())) != 1:
                fail("%s: the STL kinds hold different facet counts %r" % (stem, facets))
            print("%s: %d facets, volume %.3f (grid %.3f), closed" % (program, facets["le.stl"], volumes["le.stl"], want))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) not in (3, 5):
        print(__doc__)
        return 2
    folder, heights_tool = sys.argv[1], sys.argv[2]
    try:
        import numpy  # noqa: F401
        from stl import mesh  # noqa: F401
    except ImportError:
        missing("numpy-stl (python3-stl)")
    for tool in ("admesh", "meshlabserver", "xvfb-run"):
        if shutil.which(tool) is None:
            missing(tool)
    rows = read_sheet(folder)
    if not rows:
        fail("no reference sheet in " + folder)
    counts = {}
    for row in rows:
        print("checking " + row["name"])
        if row["kind"] in (2, 3, 4):
            check_stl(folder, row, counts)
        elif row["kind"] == 5:
            check_faces(folder, row, heights_tool)
        elif row["kind"] == 6:
            check_grid(folder, row)
    for work, n in counts.items():
        if len(n) != 1:
            fail("%s: the STL kinds hold different facet counts %r" % (work, sorted(n)))
    if len(sys.argv) == 5:
        check_program_models(sys.argv[3], sys.argv[4])
    print("%d files, %d failures" % (len(rows), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
