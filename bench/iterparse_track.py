#!/usr/bin/env python3
"""The yardstick of a plain GPX parse: iterparses the file and touches lat, lon, ele and time of every trkpt.

Usage: iterparse_track.py FILE.gpx   (prints the number of points)
"""
import sys
import xml.etree.ElementTree as ET


def main(path):
    count = 0
    touched = 0
    for _event, element in ET.iterparse(path, events=("end",)):
        tag = element.tag.rpartition("}")[2]
        if tag != "trkpt":
            continue
        lat = float(element.get("lat"))
        lon = float(element.get("lon"))
        ele = time = None
        for child in element:
            name = child.tag.rpartition("}")[2]
            if name == "ele":
                ele = float(child.text)
            elif name == "time":
                time = child.text
        touched += (lat is not None) + (lon is not None) + (ele is not None) + (time is not None)
        count += 1
        element.clear()  # the common idiom: the point's content goes, its empty element stays in the tree
    print(count, touched)


if __name__ == "__main__":
    main(sys.argv[1])
