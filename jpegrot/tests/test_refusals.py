"""Files rotaq_cui must refuse: exit code 1, an error line, nothing saved (no temporary file left either),
and the other files of the same run still processed."""

import os
import struct
import tempfile
import unittest

from rotaqlib import (MODE, MODES, RotaqTestCase, cjpeg, djpeg, entropy_data, expected_jpeg, insert_segment,
                      make_jpeg, make_pnm, mode_args, remove_segments, rotaq, segments)

HUFFMAN_ERROR = "[エラー] ハフマンブロックが正しく読み出せませんでした。\r処理を終了します"
BITSTREAM_ERROR = "[エラー] ビットストリームが正しく読みとれませんでした。"


def base():
    return make_jpeg(48, 32, "420")


def replace_segment(data, marker, new_payload, nth=0):
    seg = [s for s in segments(data) if s.marker == marker][nth]
    return data[:seg.start] + struct.pack(">HH", marker, len(new_payload) + 2) + new_payload + data[seg.end:]


def payload(data, marker, nth=0):
    seg = [s for s in segments(data) if s.marker == marker][nth]
    return seg.payload(data)


def four_components():
    """A 4:4:4 frame declaring a fourth component (identifiers 0..3, inside the data model)."""
    data = make_jpeg(48, 32, "444")
    sof = bytearray(payload(data, 0xFFC0))
    sof[5] = 4
    sof[6:] = bytes([0, 0x11, 0, 1, 0x11, 1, 2, 0x11, 1, 3, 0x11, 1])
    return replace_segment(data, 0xFFC0, bytes(sof))


def component_identifiers_rgb():
    data = cjpeg(make_pnm(48, 32), "-rgb")
    assert payload(data, 0xFFC0)[6] == ord("R")
    return data


def huffman_table_id_2():
    """The chrominance tables moved to id 2, in the DHT segments and the scan header alike."""
    data = base()
    for nth in (2, 3):
        table = bytearray(payload(data, 0xFFC4, nth))
        table[0] = (table[0] & 0xF0) | 2
        data = replace_segment(data, 0xFFC4, bytes(table), nth)
    sos = bytearray(payload(data, 0xFFDA))
    sos[4] = sos[6] = 0x22
    return replace_segment(data, 0xFFDA, bytes(sos))


def dht_length_too_long():
    return replace_segment(base(), 0xFFC4, payload(base(), 0xFFC4) + b"\x01\x02\x03\x04\x05")


def dht_five_tables():
    """All four tables in one DHT segment, the first repeated as a fifth (valid for libjpeg)."""
    data = base()
    tables = b"".join(payload(data, 0xFFC4, nth) for nth in range(4))
    first = next(i for i, s in enumerate(segments(data)) if s.marker == 0xFFC4)
    return insert_segment(remove_segments(data, 0xFFC4), first, 0xFFC4, tables + payload(data, 0xFFC4, 0))


def dqt_16_bit():
    table = payload(base(), 0xFFDB)
    return replace_segment(base(), 0xFFDB, bytes([0x10 | table[0]]) + b"".join(struct.pack(">H", v) for v in table[1:]))


def dqt_length_not_whole_tables():
    return replace_segment(base(), 0xFFDB, payload(base(), 0xFFDB) + b"\x07")


def frame_size(width, height):
    sof = bytearray(payload(base(), 0xFFC0))
    sof[1:5] = struct.pack(">HH", height, width)
    return replace_segment(base(), 0xFFC0, bytes(sof))


def scan_per_component():
    """A sequential file with one non-interleaved scan per component."""
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as script:
        script.write("0;\n1;\n2;\n")
    try:
        return cjpeg(make_pnm(48, 32), "-scans", script.name)
    finally:
        os.unlink(script.name)


def scan_component_missing_from_frame():
    sos = bytearray(payload(base(), 0xFFDA))
    sos[5] = 0  # the third scan component names identifier 0, which the frame (1, 2, 3) lacks
    return replace_segment(base(), 0xFFDA, bytes(sos))


def corrupt_scan():
    """The scan starts with all one-bits, which no code of the standard tables matches."""
    data = base()
    start = segments(data)[-1].end
    return data[:start] + b"\xff\x00" * 8 + data[start + 16:]


def marker_inside_scan():
    data = base()
    start = segments(data)[-1].end
    middle = start + len(entropy_data(data)) // 2
    if data[middle - 1] == 0xFF:
        middle += 1
    return data[:middle] + b"\xff\xd9" + data[middle + 2:]


def truncated(fraction):
    return lambda: base()[:int(len(base()) * fraction)]


# name, builder, the exact error line when the program has one, whether the line comes during the transform
CASES = [
    ("not_jpeg", lambda: b"GIF89a" + bytes(100), "[エラー] JPEGファイルの開始のヘッダ($FFD8)を認識できません", False),
    ("empty", lambda: b"", None, False),
    ("progressive", lambda: make_jpeg(48, 32, "420", "-progressive"), "[エラー] ヘッダ($FFC2)を認識できませんでした。", False),
    ("arithmetic", lambda: make_jpeg(48, 32, "420", "-arithmetic"), "[エラー] ヘッダ($FFC9)を認識できませんでした。", False),
    ("eoi_before_scan", lambda: b"\xff\xd8\xff\xd9", "[エラー] ヘッダ($FFD9)を認識できませんでした。", False),
    ("cmyk", four_components, "[エラー] この画像はYCbCr色空間の情報でないようです。", False),
    ("component_ids_rgb", component_identifiers_rgb, None, False),
    ("huffman_table_id_2", huffman_table_id_2, None, False),
    ("dht_length_too_long", dht_length_too_long, None, False),
    ("dht_five_tables", dht_five_tables, None, False),
    ("dqt_16_bit", dqt_16_bit, None, False),
    ("dqt_length", dqt_length_not_whole_tables, None, False),
    ("zero_height", lambda: frame_size(48, 0), None, False),
    ("zero_width", lambda: frame_size(0, 32), None, False),
    ("frame_larger_than_its_data", lambda: frame_size(65000, 65000), None, False),
    ("scan_per_component", scan_per_component, None, False),
    ("scan_component_not_in_frame", scan_component_missing_from_frame, None, False),
    ("truncated_header", truncated(0.05), None, False),
    ("truncated_tables", truncated(0.2), None, False),
    ("truncated_scan", truncated(0.7), None, True),
    ("corrupt_scan", corrupt_scan, HUFFMAN_ERROR, True),
]


class RefusalTest(RotaqTestCase):

    def test_fixtures_other_decoders_accept(self):
        # These refusals are limits of the transformer, not broken files: libjpeg decodes every one of them.
        for name in ("progressive", "arithmetic", "component_ids_rgb", "huffman_table_id_2", "dht_five_tables",
                     "dqt_16_bit", "scan_per_component"):
            with self.subTest(case=name):
                djpeg(next(build for case, build, _, _ in CASES if case == name)())

    def test_each_refused_alone(self):
        for name, build, message, during_transform in CASES:
            with self.subTest(case=name):
                folder = self.path(name)
                os.mkdir(folder)
                self.write(f"{name}/bad.jpg", build())
                run = rotaq("-r", "bad.jpg", "out.jpg", cwd=folder)
                self.assertEqual(run.code, 1, run.out)
                self.assertEqual(sorted(os.listdir(folder)), ["bad.jpg"], "nothing saved, nothing left behind")
                self.assertNotIn("完了しました", run.out)
                if message and not during_transform:
                    self.assertEqual(run.out, message + "\n")
                elif message:
                    self.assertIn(message + "\n", run.out)
                else:
                    self.assertRegex(run.out, r"\[エラー\] \S")

    def test_run_goes_on_after_each_refusal(self):
        for name, build, _, _ in CASES:
            self.write(f"in/{name}.jpg", build())
        self.write("in/good.jpg", base())
        run = rotaq("-r", "in/*.jpg", "out", cwd=self.dir)
        self.assertEqual(run.code, 1, run.out)
        self.assertEqual(self.folder_listing("out"), ["good.jpg"])
        self.assertSameSamples(self.read("out/good.jpg"), expected_jpeg(base(), MODE["right90"], False))
        self.assertEqual(run.out.count("完了しました"), 1)
        self.assertGreaterEqual(run.out.count("[エラー] "), len(CASES), "an error for every refused file")

    def test_trimming_that_would_leave_no_image(self):
        # 10 pixels wide, narrower than one 16-pixel MCU: trimming the width would leave nothing.
        source = make_jpeg(10, 40, "420")
        self.write("narrow.jpg", source)
        for mode in MODES:
            with self.subTest(mode=mode.name):
                run = rotaq(*mode_args(mode), "-mcu", "narrow.jpg", "out.jpg", cwd=self.dir)
                if mode.trims_width:
                    self.assertEqual(run.code, 1, run.out)
                    self.assertRegex(run.out, r"\[エラー\] \S")
                    self.assertEqual(self.folder_listing(), ["narrow.jpg"])
                else:
                    self.assertEqual(run.code, 0, run.out)
                    self.assertSameSamples(self.read("out.jpg"), expected_jpeg(source, mode, True))
                    os.remove(self.path("out.jpg"))

    def test_marker_inside_scan_is_an_error(self):
        self.write("bad.jpg", marker_inside_scan())
        run = rotaq("-t", "bad.jpg", "out.jpg", cwd=self.dir)
        self.assertEqual(run.code, 1, run.out)
        self.assertIn(BITSTREAM_ERROR + "\n", run.out)

    def test_automatic_mode_on_a_file_that_is_not_jpeg(self):
        self.write("bad.jpg", b"not a jpeg file")
        run = rotaq("-a", "bad.jpg", "out.jpg", cwd=self.dir)
        self.assertEqual(run.code, 1)
        self.assertEqual(run.out, "JPEGファイルの開始のヘッダ($FFD8)を認識できません\n"
                                  "[エラー] JPEGファイルの開始のヘッダ($FFD8)を認識できません\n")
        self.assertEqual(self.folder_listing(), ["bad.jpg"])


if __name__ == "__main__":
    unittest.main()
