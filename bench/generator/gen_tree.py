#!/usr/bin/env python3
"""Builds the folder tree of the walk benchmarks: gen_tree.py TOP [--non-ascii PERCENT].

Folders 1 to 7 deep, 0 to 12 subfolders and 0 to 60 files each (a few of 400), sizes sparse
(no disk space taken), about 300,000 files: the same tree for every run. --non-ascii puts a
Japanese, Chinese or Cyrillic word in front of that share of the file and folder names, drawn
from a generator of its own, so that the tree has the same shape and sizes either way.
"""
import argparse
import os
import random

WORDS = ["日本語", "音楽", "写真", "中文歌曲", "東京", "Музыка", "Фото", "Документы", "Москва"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("top")
    parser.add_argument("--non-ascii", type=int, default=0, metavar="PERCENT")
    args = parser.parse_args()
    rng = random.Random(24)
    names = random.Random(1500)
    files = folders = 0

    def named(name):
        if args.non_ascii and names.randrange(100) < args.non_ascii:
            return f"{names.choice(WORDS)} {name}"
        return name

    def fill(path, depth):
        nonlocal files, folders
        n = rng.choice([0, 2, 5, 10, 20, 30, 40, 60]) if rng.random() > 0.01 else 400
        for i in range(n):
            name = named(f"{i:03d} Track {rng.randrange(1000)}.mp3")
            fd = os.open(f"{path}/{name}", os.O_WRONLY | os.O_CREAT, 0o644)
            os.ftruncate(fd, rng.randrange(1, 9_000_000))
            os.close(fd)
        files += n
        if depth == 7 or files >= 300_000:
            return
        fan = rng.choice([0, 1, 2, 3, 4, 6, 8, 12]) if depth > 1 else 30
        for i in range(fan):
            sub = f"{path}/{named(f'Folder {depth}-{i:02d}')}"
            os.mkdir(sub)
            folders += 1
            fill(sub, depth + 1)

    while files < 300_000:
        sub = f"{args.top}/Volume {folders:05d}"
        os.mkdir(sub)
        folders += 1
        fill(sub, 1)


if __name__ == "__main__":
    main()
