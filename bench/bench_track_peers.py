#!/usr/bin/env python3
"""Track exports and track loading of kartolin-cli beside their yardsticks, on generated tracks.

  export --csv  beside  gpsbabel -i gpx -f F -o unicsv -F out.csv
  export --kml  beside  gpsbabel -i gpx -f F -o kml,points=0 -F out.kml
  updown        beside  python3 iterparse_track.py F   (a plain parse that touches each point's values)

Each pair runs in turn (program, peer, program, peer, ...) so that a drift of the machine's speed touches
both; the figures are each process's own CPU time (user + system, children included) and peak memory from
the operating system's accounting, as medians, with the ratio program/peer taken pair by pair.
Goals: exports at most 1.0x GPSBabel's time and memory at 100,000 points; updown at most 1.2x the parse's
CPU time at 100,000 and 1,000,000 points and at most 2x its memory at 1,000,000.

Usage: bench_track_peers.py --cli build/bin/kartolin-cli [--runs 5] [--points 100000,1000000] [--only export|updown]
"""
import argparse
import datetime
import math
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def write_track(path, points):
    """A walk near Tokyo, one point a second, a heart-rate extension per point, CR LF line ends."""
    rnd = random.Random(42)
    lat, lon = 35.681236, 139.767125
    start = datetime.datetime(2018, 7, 11)
    with open(path, "w", newline="") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\r\n<gpx version="1.1" creator="bench" '
                'xmlns="http://www.topografix.com/GPX/1/1" '
                'xmlns:gpxtpx="http://www.garmin.com/xmlschemas/TrackPointExtension/v1">\r\n'
                '<trk><name>bench</name><trkseg>\r\n')
        for i in range(points):
            lat += rnd.uniform(-0.00005, 0.00005)
            lon += rnd.uniform(-0.00005, 0.00005)
            ele = 500.0 + 200.0 * math.sin(i / 2000.0)
            when = (start + datetime.timedelta(seconds=i)).strftime("%Y-%m-%dT%H:%M:%SZ")
            f.write('  <trkpt lat="%.7f" lon="%.7f">\r\n    <ele>%.1f</ele>\r\n    <time>%s</time>\r\n'
                    '    <extensions><gpxtpx:TrackPointExtension><gpxtpx:hr>%d</gpxtpx:hr>'
                    '</gpxtpx:TrackPointExtension></extensions>\r\n  </trkpt>\r\n'
                    % (lat, lon, ele, when, 100 + i % 60))
        f.write("</trkseg></trk>\r\n</gpx>\r\n")


def run(command):
    """CPU seconds (user + system, children included) and peak memory in MiB of one run."""
    with open(os.devnull, "wb") as sink:
        process = subprocess.Popen(command, stdout=sink, stderr=sink, stdin=subprocess.DEVNULL)
        _pid, status, usage = os.wait4(process.pid, 0)
    if status != 0:
        sys.exit("failed (%d): %s" % (status, " ".join(command)))
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


def compare(title, program, peer, runs):
    run(program)  # warm the file cache and the dynamic loader
    run(peer)
    pairs = [(run(program), run(peer)) for _ in range(runs)]
    median = statistics.median
    p_cpu, p_mem = median(a[0] for a, _ in pairs), median(a[1] for a, _ in pairs)
    q_cpu, q_mem = median(b[0] for _, b in pairs), median(b[1] for _, b in pairs)
    t_ratio = median(a[0] / b[0] for a, b in pairs)
    m_ratio = median(a[1] / b[1] for a, b in pairs)
    print("%-34s %7.3f s %7.1f MiB | peer %7.3f s %7.1f MiB | ratio time %.2f memory %.2f"
          % (title, p_cpu, p_mem, q_cpu, q_mem, t_ratio, m_ratio), flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--points", default="100000,1000000")
    parser.add_argument("--only", choices=["export", "updown"])
    args = parser.parse_args()
    gpsbabel = shutil.which("gpsbabel")
    with tempfile.TemporaryDirectory() as folder:
        print("load average %s; %d runs of each" % (" ".join(open("/proc/loadavg").read().split()[:3]), args.runs))
        for points in [int(p) for p in args.points.split(",")]:
            track = os.path.join(folder, "track%d.gpx" % points)
            write_track(track, points)
            out = lambda ext: os.path.join(folder, "out." + ext)
            if args.only != "updown" and points <= 100000:
                if gpsbabel:
                    compare("export --csv, %d points" % points,
                            [args.cli, "export", "--gpx", track, "--csv", out("csv")],
                            [gpsbabel, "-i", "gpx", "-f", track, "-o", "unicsv", "-F", out("u.csv")], args.runs)
                    compare("export --kml, %d points" % points,
                            [args.cli, "export", "--gpx", track, "--kml", out("kml")],
                            [gpsbabel, "-i", "gpx", "-f", track, "-o", "kml,points=0", "-F", out("g.kml")],
                            args.runs)
                else:
                    print("gpsbabel not found: exports not compared")
            if args.only != "export":
                compare("updown, %d points" % points, [args.cli, "updown", "--gpx", track],
                        [sys.executable, os.path.join(HERE, "iterparse_track.py"), track], args.runs)
        print("load average %s" % " ".join(open("/proc/loadavg").read().split()[:3]))


if __name__ == "__main__":
    main()
