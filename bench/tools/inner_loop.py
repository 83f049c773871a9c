"""Prints the inner loop of checksum_avx2 from an object file, and writes it
as llvm-mca input: the whole loop, and the blocks' vector work alone. The last
line printed is the number of blocks one iteration of the loop sums.

usage: inner_loop.py OBJECT LOOP_S OPMIX_S
"""
import re
import subprocess
import sys


def disassemble(obj, function):
    text = subprocess.run(["objdump", "-d", "--no-show-raw-insn", "-C", obj],
                          capture_output=True, text=True, check=True).stdout
    rows, inside = [], False
    for line in text.splitlines():
        if re.match(r"^[0-9a-f]+ <", line):
            inside = function in line
            continue
        m = re.match(r"^\s*([0-9a-f]+):\s+(.*)$", line)
        if inside and m:
            rows.append((int(m.group(1), 16), m.group(2).strip()))
    return rows


def shuffles(body):
    return sum("vpshufb" in b for _, b in body)


def inner_loop(rows):
    # The loop that sums most of a range: the backward-branching range that
    # holds a prefetch hint and whole blocks (four table shuffles each), the
    # shortest such; without one, the shortest that holds one block.
    best = None
    for addr, ins in rows:
        m = re.match(r"^(j[a-z]+)\s+([0-9a-f]+)\b", ins)
        if m and int(m.group(2), 16) < addr:
            body = [r for r in rows if int(m.group(2), 16) <= r[0] <= addr]
            hinted = any(b.startswith("prefetch") for _, b in body)
            if shuffles(body) == 0 or shuffles(body) % 4 != 0:
                continue
            key = (not hinted, len(body))
            if best is None or key < best[0]:
                best = (key, body)
    return best[1] if best else None


def main():
    obj, loop_s, opmix_s = sys.argv[1:4]
    loop = inner_loop(disassemble(obj, "checksum_avx2"))
    if loop is None:
        sys.exit("inner loop not found")
    for addr, ins in loop:
        print(f"{addr:6x}:\t{ins}")
    body = [ins for _, ins in loop]
    with open(loop_s, "w") as f:
        f.write(".Lloop:\n")
        for ins in body:
            f.write("\t" + re.sub(r"^(j[a-z]+)\s+.*$", r"\1 .Lloop", ins) + "\n")
    with open(opmix_s, "w") as f:
        for ins in body:
            if ins.startswith("v"):
                f.write("\t" + ins + "\n")
    print(f"blocks per iteration: {shuffles(loop) // 4}")


if __name__ == "__main__":
    main()
