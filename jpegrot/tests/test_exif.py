"""EXIF rewrite, thumbnail and automatic mode of rotaq_cui.

Fixtures are built with exiftool; the expected TIFF data is the input's with exactly the changes the
program promises (orientation 1, trimmed pixel dimensions, exchanged X/Y entries on quarter turns, the
thumbnail replaced by its transformed version and its length tag updated), everything else byte for byte."""

import itertools
import json
import struct
import subprocess
import unittest

from rotaqlib import (MODE, RotaqTestCase, exif_segment, expected_jpeg, exiftool, frame, insert_segment,
                      make_jpeg, mode_args, output_size, parse_exif, rotaq, segments, with_long_entry)

# X/Y entry pairs: (IFD, X tag, Y tag).
PIXEL_DIMENSIONS = ("exif_ifd", 0xA002, 0xA003)
MAIN_RESOLUTION = ("ifd0", 0x011A, 0x011B)
THUMBNAIL_SIZE = ("ifd1", 0x0100, 0x0101)
THUMBNAIL_RESOLUTION = ("ifd1", 0x011A, 0x011B)
FOCAL_PLANE_RESOLUTION = ("exif_ifd", 0xA20E, 0xA20F)

IMAGE_DATA_MARKERS = (0xFFDB, 0xFFC0, 0xFFC4, 0xFFDA)


def expected_tiff(exif, fr, mode, rotate_thumbnail, trim):
    """The input's TIFF data with the rewrite applied, the thumbnail bytes left as they were."""
    tiff, order = bytearray(exif.tiff), exif.order
    orientation = exif.ifd0.get(0x0112)
    if orientation:
        tiff[orientation.offset + 8:orientation.offset + 10] = struct.pack(order + "H", 1)
    out_w, out_h = output_size(fr, mode, trim)
    if mode.quarter:
        out_w, out_h = out_h, out_w
    for tag, new, old in ((0xA002, out_w, fr.width), (0xA003, out_h, fr.height)):
        entry = exif.exif_ifd.get(tag)
        if trim and entry and new != old:
            value = struct.pack(order + "H", new) + b"\0\0" if entry.type == 3 else struct.pack(order + "I", new)
            tiff[entry.offset + 8:entry.offset + 12] = value
    if mode.quarter:
        pairs = [PIXEL_DIMENSIONS, MAIN_RESOLUTION]
        if rotate_thumbnail and compression(exif) == 6:
            pairs += [THUMBNAIL_SIZE, THUMBNAIL_RESOLUTION, FOCAL_PLANE_RESOLUTION]
        for ifd, x_tag, y_tag in pairs:
            entries = getattr(exif, ifd)
            if x_tag in entries and y_tag in entries:
                x, y = entries[x_tag].offset + 2, entries[y_tag].offset + 2
                tiff[x:x + 10], tiff[y:y + 10] = tiff[y:y + 10], tiff[x:x + 10]
    return tiff


def compression(exif):
    entry = exif.ifd1.get(0x0103)
    return exif.value(entry) if entry else None


def thumbnail_transformed(exif, mode, rotate_thumbnail):
    return compression(exif) == 6 and (not mode.quarter or rotate_thumbnail)


class ExifTest(RotaqTestCase):

    fixtures = {}  # exiftool is slow to start: each distinct fixture is built once per run

    def camera_jpeg(self, byte_order, orientation=6, size=(48, 32), thumb=None, keep_jfif=False):
        """A camera-like file: EXIF first (no JFIF), pixel dimensions, distinct X/Y resolutions, a JPEG thumbnail."""
        key = (byte_order, orientation, size, thumb, keep_jfif)
        if key not in self.fixtures:
            self.fixtures[key] = self.build_camera_jpeg(*key)
        self.write("camera.jpg", self.fixtures[key])  # where a test may edit it further with exiftool
        return self.fixtures[key]

    def build_camera_jpeg(self, byte_order, orientation, size, thumb, keep_jfif):
        width, height = size
        path = self.write("camera.jpg", make_jpeg(width, height, "420"))
        self.write("thumb.jpg", thumb or make_jpeg(48, 32, "420", seed=2))
        exiftool(path, f"-ExifByteOrder={byte_order}", "-ThumbnailImage<=" + self.path("thumb.jpg"),
                 f"-Orientation#={orientation}", f"-ExifImageWidth={width}", f"-ExifImageHeight={height}",
                 "-XResolution=72", "-YResolution=300", "-IFD1:XResolution=96", "-IFD1:YResolution=144",
                 "-IFD1:ImageWidth=48", "-IFD1:ImageHeight=32",
                 "-FocalPlaneXResolution=1000", "-FocalPlaneYResolution=2000", "-Make=rotaq", "-Model=test",
                 *([] if keep_jfif else ["-JFIF:all="]))
        return self.read("camera.jpg")

    def transform(self, source, *options):
        self.write("in.jpg", source)
        run = rotaq(*options, "in.jpg", "out.jpg", cwd=self.dir)
        self.assertEqual(run.code, 0, run.out)
        return self.read("out.jpg")

    def check_rewrite(self, source, output, mode, rotate_thumbnail, trim):
        exif_in = parse_exif(exif_segment(source).payload(source))
        exif_out = parse_exif(exif_segment(output).payload(output))
        self.assertEqual(exif_out.order, exif_in.order)
        expected = expected_tiff(exif_in, frame(source), mode, rotate_thumbnail, trim)

        thumb_at = exif_in.value(exif_in.ifd1[0x0201])
        old_length = exif_in.value(exif_in.ifd1[0x0202])
        new_length = exif_out.value(exif_out.ifd1[0x0202])
        length_entry = exif_in.ifd1[0x0202]
        expected[length_entry.offset + 8:length_entry.offset + 12] = struct.pack(exif_in.order + "I", new_length)
        # Everything around the thumbnail is the input's, with only the promised changes; the APP1 length
        # is right when the bytes after the thumbnail end exactly where the segment ends.
        self.assertEqual(exif_out.tiff[:thumb_at], bytes(expected[:thumb_at]))
        self.assertEqual(exif_out.tiff[thumb_at + new_length:], bytes(expected[thumb_at + old_length:]))

        thumb_in = exif_in.thumbnail()
        thumb_out = exif_out.thumbnail()
        if thumbnail_transformed(exif_in, mode, rotate_thumbnail):
            self.assertSameSamples(thumb_out, expected_jpeg(thumb_in, mode, False), "thumbnail")
        else:
            self.assertEqual(thumb_out, thumb_in)

    def test_rewrite_for_every_mode_and_byte_order(self):
        cases = [  # mode, -e, -mcu, image size
            ("right90", True, False, (48, 32)),
            ("right90", False, False, (48, 32)),
            ("left90", True, False, (48, 32)),
            ("left90", False, False, (48, 32)),
            ("rotate180", False, False, (48, 32)),
            ("mirror_lr", False, False, (48, 32)),
            ("mirror_tb", True, False, (48, 32)),
            ("none", False, False, (48, 32)),
            ("rotate180", False, True, (37, 21)),
            ("right90", True, True, (37, 21)),
            ("left90", False, True, (37, 21)),
        ]
        for (name, rotate_thumbnail, trim, size), order in itertools.product(cases, ("II", "MM")):
            mode = MODE[name]
            with self.subTest(mode=name, e=rotate_thumbnail, mcu=trim, order=order):
                orientation = 1 if name == "none" else 6
                source = self.camera_jpeg(order, orientation, size)
                options = [*mode_args(mode), *(["-e"] if rotate_thumbnail else []), *(["-mcu"] if trim else [])]
                output = self.transform(source, *options)
                self.check_rewrite(source, output, mode, rotate_thumbnail, trim)
                self.assertSameSamples(output, expected_jpeg(source, mode, trim), "main image")

    def test_trimmed_pixel_dimensions_keep_their_type(self):
        # exiftool writes SHORT entries; the LONG variant is patched in.
        for order, long_entries in itertools.product(("II", "MM"), (False, True)):
            with self.subTest(order=order, long=long_entries):
                source = self.camera_jpeg(order, 1, (37, 21))
                if long_entries:
                    source = with_long_entry(source, ("exif_ifd", 0xA002), 37)
                    source = with_long_entry(source, ("exif_ifd", 0xA003), 21)
                output = self.transform(source, "-t", "-mcu")
                exif = parse_exif(exif_segment(output).payload(output))
                width, height = exif.exif_ifd[0xA002], exif.exif_ifd[0xA003]
                self.assertEqual((exif.value(width), exif.value(height)), (32, 16))
                self.assertEqual((width.type, height.type), (4, 4) if long_entries else (3, 3))
                self.check_rewrite(source, output, MODE["rotate180"], False, True)

    def test_independent_reader_sees_the_rotated_tags(self):
        for order in ("II", "MM"):
            with self.subTest(order=order):
                source = self.camera_jpeg(order)
                self.transform(source, "-r", "-e")
                tags = self.exiftool_tags("out.jpg")
                self.assertNotIn("Warning", tags)
                self.assertEqual(tags["IFD0:Orientation"], 1)
                self.assertEqual((tags["ExifIFD:ExifImageWidth"], tags["ExifIFD:ExifImageHeight"]), (32, 48))
                self.assertEqual((tags["IFD0:XResolution"], tags["IFD0:YResolution"]), (300, 72))
                self.assertEqual((tags["IFD1:XResolution"], tags["IFD1:YResolution"]), (144, 96))
                self.assertEqual((tags["IFD1:ImageWidth"], tags["IFD1:ImageHeight"]), (32, 48))
                self.assertEqual((tags["ExifIFD:FocalPlaneXResolution"], tags["ExifIFD:FocalPlaneYResolution"]),
                                 (2000, 1000))
                thumb = subprocess.run(["exiftool", "-b", "-ThumbnailImage", self.path("out.jpg")],
                                       capture_output=True, check=True).stdout
                self.assertEqual(tags["IFD1:ThumbnailLength"], len(thumb))
                self.assertEqual((frame(thumb).width, frame(thumb).height), (32, 48))

    def exiftool_tags(self, name):
        out = subprocess.run(["exiftool", "-j", "-n", "-G1", "-a", self.path(name)],
                             capture_output=True, check=True).stdout
        return json.loads(out)[0]

    def test_thumbnail_of_any_size_and_ones_kept_as_they_are(self):
        cases = [  # thumbnail, whether it is transformed
            ("partial_mcus", make_jpeg(40, 30, "420", seed=3), True),
            ("optimised", make_jpeg(48, 32, "422", "-optimize", seed=3), True),
            ("progressive", make_jpeg(48, 32, "420", "-progressive", seed=3), False),
            # Re-encoded with the standard tables it grows past what one segment can hold.
            ("too_big_for_the_segment", make_jpeg(256, 192, "420", "-optimize", quality=97, seed=7), False),
        ]
        for (name, thumb, transformable), order in itertools.product(cases, ("II", "MM")):
            with self.subTest(thumbnail=name, order=order):
                source = self.camera_jpeg(order, thumb=thumb)
                self.write("in.jpg", source)
                run = rotaq("-t", "in.jpg", "out.jpg", cwd=self.dir)
                self.assertEqual(run.code, 0, run.out)
                self.assertNotIn("[", run.out, "thumbnail messages are not shown")
                output = self.read("out.jpg")
                exif_in = parse_exif(exif_segment(source).payload(source))
                exif_out = parse_exif(exif_segment(output).payload(output))
                if transformable:
                    self.check_rewrite(source, output, MODE["rotate180"], False, False)
                else:
                    self.assertEqual(exif_out.thumbnail(), exif_in.thumbnail())
                    self.assertEqual(exif_out.tiff, bytes(expected_tiff(exif_in, frame(source), MODE["rotate180"],
                                                                        False, False)))

    def test_other_segments_and_trailing_data_kept_byte_for_byte(self):
        source = self.camera_jpeg("MM", keep_jfif=True)
        exiftool(self.path("camera.jpg"), "-XMP-dc:Title=rotaq", "-Comment=first comment")
        source = self.read("camera.jpg")
        icc = b"ICC_PROFILE\0\x01\x01" + bytes(range(256)) * 2
        source = insert_segment(source, 2, 0xFFE2, icc)
        source = insert_segment(source, 3, 0xFFED, b"Photoshop 3.0\0" + b"8BIM\x04\x04\0\0\0\0\0\x05\x1c\x02\x00\x00\x02")
        source = insert_segment(source, 4, 0xFFEF, b"\xff\x00\xff\xd9 app15 with marker-like bytes")
        dqt_index = next(i for i, s in enumerate(segments(source)) if s.marker == 0xFFDB)
        source = insert_segment(source, dqt_index + 1, 0xFFFE, "二つ目のコメント".encode())
        trailer = b"\0\0trailing data after EOI\0"
        source += trailer
        kept = lambda data: [(s.marker, s.bytes_of(data)) for s in segments(data)
                             if s.marker not in IMAGE_DATA_MARKERS and s != exif_segment(data)]
        self.assertEqual(len(kept(source)), 7)
        for name in ("right90", "mirror_tb"):
            with self.subTest(mode=name):
                output = self.transform(source, MODE[name].option)
                self.assertEqual(kept(output), kept(source))
                self.assertTrue(output.endswith(b"\xff\xd9" + trailer))
                self.assertSameSamples(output, expected_jpeg(source, MODE[name], False))

    def test_exif_offsets_outside_the_segment(self):
        # IFD1 link and thumbnail offset pointing far outside APP1: the walk stops and copies the rest as it is.
        for order, target in itertools.product(("II", "MM"), ("ifd1_link", "thumbnail_offset")):
            with self.subTest(order=order, broken=target):
                source = self.camera_jpeg(order)
                seg = exif_segment(source)
                exif = parse_exif(seg.payload(source))
                tiff = bytearray(exif.tiff)
                if target == "ifd1_link":
                    count = struct.unpack(exif.order + "H", tiff[8:10])[0]
                    at = 8 + 2 + 12 * count
                else:
                    at = exif.ifd1[0x0201].offset + 8
                tiff[at:at + 4] = struct.pack(exif.order + "I", 0xFFFFFF00)
                source = source[:seg.start + 10] + bytes(tiff) + source[seg.end:]
                output = self.transform(source, "-t")
                out_tiff = parse_exif_loosely(output)
                expected = bytearray(tiff)
                orientation = exif.ifd0[0x0112]
                expected[orientation.offset + 8:orientation.offset + 10] = struct.pack(exif.order + "H", 1)
                self.assertEqual(out_tiff, bytes(expected))
                self.assertSameSamples(output, expected_jpeg(source, MODE["rotate180"], False))

    def test_automatic_mode_from_orientation(self):
        cases = [  # orientation, extra options, mode applied
            (6, [], "right90"),
            (3, [], "rotate180"),
            (8, [], "left90"),
            (1, [], "none"),
            (2, [], "none"),
            (6, ["-t"], "right90"),
            (1, ["-t"], "rotate180"),
            (8, ["-r", "-e"], "left90"),
        ]
        for (orientation, options, name), order in itertools.product(cases, ("II", "MM")):
            with self.subTest(orientation=orientation, options=options, order=order):
                source = self.camera_jpeg(order, orientation)
                output = self.transform(source, "-a", *options)
                self.assertSameSamples(output, expected_jpeg(source, MODE[name], False))
                self.check_rewrite(source, output, MODE[name], "-e" in options, False)

    def test_automatic_mode_decides_for_each_file_of_a_run(self):
        # The second file has no orientation: it keeps the command line's mode, not the first file's.
        self.write("in/a.jpg", self.camera_jpeg("II", 6))
        self.write("in/b.jpg", self.camera_jpeg("MM", 1))
        run = rotaq("-a", "in/*.jpg", "out", cwd=self.dir)
        self.assertEqual(run.code, 0, run.out)
        for name, mode in (("a", "right90"), ("b", "none")):
            source = self.read(f"in/{name}.jpg")
            self.assertSameSamples(self.read(f"out/{name}.jpg"), expected_jpeg(source, MODE[mode], False), name)

    def test_automatic_mode_finds_exif_behind_jfif(self):
        # The rewrite resets the orientation of every EXIF segment to 1, so a reader that missed EXIF behind a
        # JFIF APP0 segment would leave the photo shown turned.
        source = self.camera_jpeg("II", 6, keep_jfif=True)
        self.assertEqual(segments(source)[0].marker, 0xFFE0)
        output = self.transform(source, "-a")
        self.assertSameSamples(output, expected_jpeg(source, MODE["right90"], False))


def parse_exif_loosely(data):
    """The TIFF bytes of the EXIF segment, without following any of its offsets."""
    seg = exif_segment(data)
    return seg.payload(data)[6:]


if __name__ == "__main__":
    unittest.main()
