#!/usr/bin/env python3
"""Three-way merge of JSON objects, for git (translation tables).

    git config merge.json.driver "python3 scripts/merge-json.py %O %A %B"

Keys added on either side are kept (ours first, then theirs in their order);
a key changed on both sides to different values is a conflict (exit 1, ours
kept so that git marks the file as conflicted).
"""
import json
import sys


def merge(base, ours, theirs, path, conflicts):
    if ours == theirs:
        return ours
    if base == ours:
        return theirs
    if base == theirs:
        return ours
    if isinstance(ours, dict) and isinstance(theirs, dict):
        base = base if isinstance(base, dict) else {}
        out = {}
        for key in list(ours) + [k for k in theirs if k not in ours]:
            if key in ours and key in theirs:
                out[key] = merge(base.get(key), ours[key], theirs[key], path + [key], conflicts)
            elif key in ours:
                # deleted by theirs when the base had it unchanged
                if key in base and base[key] == ours[key]:
                    continue
                out[key] = ours[key]
            else:
                if key in base and base[key] == theirs[key]:
                    continue
                out[key] = theirs[key]
        return out
    conflicts.append(".".join(path))
    return ours


def load(path):
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        return json.loads(text) if text.strip() else {}
    except (OSError, ValueError):
        return None


def main():
    base_path, ours_path, theirs_path = sys.argv[1:4]
    base, ours, theirs = load(base_path), load(ours_path), load(theirs_path)
    if ours is None or theirs is None:
        return 1
    conflicts = []
    merged = merge(base if base is not None else {}, ours, theirs, [], conflicts)
    with open(ours_path, "w", encoding="utf-8") as f:
        f.write(json.dumps(merged, ensure_ascii=False, indent=2) + "\n")
    if conflicts:
        sys.stderr.write("JSON conflict at: " + ", ".join(conflicts) + "\n")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
