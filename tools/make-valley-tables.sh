#!/usr/bin/env bash
# The README's tables of the density forms: uranium-238 and plutonium-240
# along the fission valley, with nucdef-surface in both forms of the
# deformed densities.
#  1. E_def without the shell correction on beta2 = 0 ... 2 by 0.1 and
#     beta4 = -0.1 ... 0.6 by 0.05, the lowest over beta4 at each beta2,
#     beside the sharp liquid drop of Myers and Swiatecki (Ark. Fys. 36
#     (1967) 343: a_s = 17.9439 MeV, kappa_s = 1.7826, c3 = 0.7053 MeV) at
#     the same shapes, E_s0 (B_s - 1) + E_c0 (B_c - 1) with the normal
#     table's B_s, B_c (shape functions, the same in both forms).
#  2. E_tot with --shell on beta2 = -0.1 ... 1.6, beta3 = 0 ... 0.3,
#     beta4 = -0.05 ... 0.5 (by 0.05 each): the ground state (the lowest
#     point below beta2 = 0.45), the second well (the lowest local minimum
#     at beta2 = 0.45 ... 0.9), the inner barrier (the lowest pass between
#     them, by flooding as nucdef-surface --summary finds a saddle) and the
#     outer barrier (the lowest pass from the second well to the grid's
#     largest beta2), above the ground state, where the grid holds them.
# About half an hour of CPU (the shell correction); the surfaces go to
# build/valley-tables/.
#   tools/make-valley-tables.sh [-j N]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/deps.sh"
build=$top/build/valley-tables
cmake -S "$top" -B "$build" -DNUCDEF_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target nucdef-surface >/dev/null
surface=("$build/driver/nucdef-surface" --params "$top/data/DENSPARA.SKM")
cd "$build"
for n in 238U 240Pu; do
  for d in normal radial; do
    "${surface[@]}" "$n" --density "$d" --beta2=0:2.0:0.1 --beta4=-0.1:0.6:0.05 -o "plain-$n-$d.csv" "$@"
    "${surface[@]}" "$n" --density "$d" --shell --beta2=-0.1:1.6:0.05 --beta3=0:0.3:0.05 --beta4=-0.05:0.5:0.05 \
      -o "shell-$n-$d.csv" "$@"
  done
done
/usr/bin/python3 - <<'EOF'
import collections, csv

def rows(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))

nuclei = {"238U": (238, 92), "240Pu": (240, 94)}
a_s, kappa_s, c3 = 17.9439, 1.7826, 0.7053
lowest = {}  # (nucleus, form or "LD") -> {beta2: (E_def, beta4)}
for n, (A, Z) in nuclei.items():
    I = (A - 2 * Z) / A
    Es0, Ec0 = a_s * (1 - kappa_s * I * I) * A ** (2 / 3), c3 * Z * Z / A ** (1 / 3)
    for d in ("normal", "radial"):
        best = {}
        for r in rows(f"plain-{n}-{d}.csv"):
            b2, e = float(r["beta2"]), float(r["E_def"])
            if b2 not in best or e < best[b2][0]:
                best[b2] = (e, float(r["beta4"]))
        lowest[n, d] = best
    best = {}
    for r in rows(f"plain-{n}-normal.csv"):
        b2 = float(r["beta2"])
        e = Es0 * (float(r["B_s"]) - 1) + Ec0 * (float(r["B_c"]) - 1)
        if b2 not in best or e < best[b2][0]:
            best[b2] = (e, float(r["beta4"]))
    lowest[n, "LD"] = best

print("| β2 | ²³⁸U radial | ²³⁸U normal (β4) | ²³⁸U liquid drop | ²⁴⁰Pu radial | ²⁴⁰Pu normal (β4) | ²⁴⁰Pu liquid drop |")
print("|---|---:|---:|---:|---:|---:|---:|")
for k in range(0, 21, 2):
    b2 = round(0.1 * k, 10)
    cells = []
    for n in nuclei:
        r, m, l = lowest[n, "radial"][b2], lowest[n, "normal"][b2], lowest[n, "LD"][b2]
        cells += [f"{r[0]:.2f}", f"{m[0]:.2f} ({m[1]:.2f})", f"{l[0]:.2f}"]
    print(f"| {b2:.1f} | " + " | ".join(cells) + " |")

def flood(energy, start, target):
    """The lowest pass from `start` to the first point for which target(point) holds on the
    grid energy[i2, i3, i4] (neighbours differ by one step in one beta), by flooding: the
    point that last raised the water level, or None when that was the target itself (no
    pass between them) or no target is reached."""
    import heapq
    n = (len(energy), len(energy[0]), len(energy[0][0]))
    seen, queue, level, raiser = {start}, [(energy[start[0]][start[1]][start[2]], start)], -1e300, None
    while queue:
        e, p = heapq.heappop(queue)
        if e > level:
            level, raiser = e, p
        if target(p):
            return None if raiser == p else raiser
        for axis in range(3):
            for step in (-1, 1):
                q = list(p)
                q[axis] += step
                q = tuple(q)
                if min(q) < 0 or any(q[m] >= n[m] for m in range(3)) or q in seen:
                    continue
                seen.add(q)
                heapq.heappush(queue, (energy[q[0]][q[1]][q[2]], q))
    return None

def features(n, d):
    table = rows(f"shell-{n}-{d}.csv")
    axes = [sorted({float(r[f"beta{l}"]) for r in table}) for l in (2, 3, 4)]
    energy = [[[0.0] * len(axes[2]) for _ in axes[1]] for _ in axes[0]]
    for r in table:
        i = [axes[m].index(float(r[f"beta{l}"])) for m, l in enumerate((2, 3, 4))]
        energy[i[0]][i[1]][i[2]] = float(r["E_tot"])
    shape = (len(axes[0]), len(axes[1]), len(axes[2]))
    points = [(i, j, k) for i in range(shape[0]) for j in range(shape[1]) for k in range(shape[2])]
    e = lambda p: energy[p[0]][p[1]][p[2]]
    beta = lambda p: tuple(axes[m][p[m]] for m in range(3))

    def local_minimum(p):
        for axis in range(3):
            for step in (-1, 1):
                q = list(p)
                q[axis] += step
                if 0 <= q[axis] < shape[axis] and e(tuple(q)) < e(p):
                    return False
        return True

    gs = min((p for p in points if axes[0][p[0]] < 0.45), key=e)
    out = {"ground state": gs}
    # The second well: the lowest local minimum at 0.45 <= beta2 <= 0.9; the
    # inner barrier the pass to it, the outer barrier the pass from it to the
    # grid's largest beta2.
    wells = [p for p in points if 0.45 <= axes[0][p[0]] <= 0.9 + 1e-9 and local_minimum(p)]
    if wells:
        well = min(wells, key=e)
        inner = flood(energy, gs, lambda p: p == well)
        if inner is not None:
            out["inner barrier"] = inner
            out["second well"] = well
            outer = flood(energy, well, lambda p: p[0] == shape[0] - 1)
            if outer is not None:
                out["outer barrier"] = outer
    return {name: (*beta(p), e(p) - e(gs)) for name, p in out.items()}

print()
print("| nucleus, form | inner barrier | second well | outer barrier |")
print("|---|---:|---:|---:|")
for n in nuclei:
    for d in ("radial", "normal"):
        f = features(n, d)
        cells = []
        for name in ("inner barrier", "second well", "outer barrier"):
            if name in f:
                b2, b3, b4, de = f[name]
                cells.append(f"{de:.2f} MeV at ({b2:.2f}, {b3:.2f}, {b4:.2f})")
            else:
                cells.append("beyond the grid")
        gs = f["ground state"]
        print(f"| {n} {d} (ground state at β2 = {gs[0]:.2f}) | " + " | ".join(cells) + " |")
EOF
