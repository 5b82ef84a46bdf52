#!/usr/bin/env python3
"""Summarises a Chromium trace (LIVE_OUTPUT_TRACE of live-output.bench.ts): the long tasks of
the busiest renderer main thread, each with its wall and thread CPU time and the events nested
in it, for seeing what a long task did and where it only waited (wall far above CPU).

    bench/long_tasks.py TRACE.json [MIN_MS=50]

A task whose nested events all show wall far above CPU waited for a core; to see what held the
cores meanwhile, record `perf sched record -a -k CLOCK_MONOTONIC` during the run (the trace's
times are the same clock, in microseconds)."""
import collections
import json
import sys


def main() -> None:
    trace = json.load(open(sys.argv[1]))
    events = trace['traceEvents'] if isinstance(trace, dict) else trace
    min_ms = float(sys.argv[2]) if len(sys.argv) > 2 else 50
    names = {(e['pid'], e['tid']): e['args']['name'] for e in events
             if e.get('ph') == 'M' and e.get('name') == 'thread_name'}
    by_thread = collections.defaultdict(list)
    for e in events:
        if e.get('ph') == 'X':
            by_thread[(e['pid'], e['tid'])].append(e)
    mains = [thread for thread, name in names.items() if name == 'CrRendererMain']
    main = max(mains, key=lambda t: sum(e['name'] == 'RunTask' for e in by_thread[t]))
    spans = by_thread[main]
    tasks = [e for e in spans if e['name'] == 'RunTask' and e.get('dur', 0) > min_ms * 1000]
    every = [e for e in spans if e['name'] == 'RunTask']
    print(f'main thread {main}: {len(every)} tasks, wall {sum(e["dur"] for e in every) / 1000:.0f} ms, '
          f'CPU {sum(e.get("tdur", 0) for e in every) / 1000:.0f} ms; {len(tasks)} over {min_ms:g} ms')
    for task in sorted(tasks, key=lambda e: e['ts']):
        start, end = task['ts'], task['ts'] + task['dur']
        print(f'\ntask at {start / 1e6:.6f} s: wall {task["dur"] / 1000:.1f} ms, '
              f'CPU {task.get("tdur", 0) / 1000:.1f} ms')
        inner = [e for e in spans if start <= e['ts'] < end and e is not task and e.get('dur', 0) > 1000]
        for e in sorted(inner, key=lambda e: e['ts'])[:40]:
            print(f'  +{(e["ts"] - start) / 1000:7.1f}  wall {e["dur"] / 1000:7.1f}  '
                  f'CPU {e.get("tdur", 0) / 1000:6.1f}  {e["name"]}  {json.dumps(e.get("args", {}))[:100]}')


if __name__ == '__main__':
    main()
