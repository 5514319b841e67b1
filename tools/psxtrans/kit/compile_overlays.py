#!/usr/bin/env python3
"""The kit's overlay compile script: runs the --recompiler program's
compile-overlays command with this script's arguments."""
import os
import sys

args = sys.argv[1:]
if "--recompiler" not in args or args.index("--recompiler") + 1 >= len(args):
    sys.exit("compile_overlays.py: --recompiler PROGRAM is required")
recompiler = args[args.index("--recompiler") + 1]
os.execv(recompiler, [recompiler, "compile-overlays"] + args)
