"""Prints the inner loop of checksum_avx2 from an object file, and writes it
as llvm-mca input: the whole loop, and the block's vector work alone.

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


def inner_loop(rows):
    # The shortest backward-branching range that holds one block's four
    # table shuffles.
    best = None
    for addr, ins in rows:
        m = re.match(r"^(j[a-z]+)\s+([0-9a-f]+)\b", ins)
        if m and int(m.group(2), 16) < addr:
            body = [r for r in rows if int(m.group(2), 16) <= r[0] <= addr]
            if sum("vpshufb" in b for _, b in body) == 4 and (best is None or len(body) < len(best)):
                best = body
    return best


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


if __name__ == "__main__":
    main()
