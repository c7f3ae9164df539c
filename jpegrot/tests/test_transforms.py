"""rotaq_cui's transforms against jpegtran: for every sampling layout, size and mode the decoded samples
of rotaq_cui's output equal those of the independently built expectation (see rotaqlib.expected_jpeg)."""

import itertools
import unittest

from rotaqlib import (MODES, MODE, SAMPLINGS, RotaqTestCase, cjpeg, entropy_data, expected_jpeg, frame, huffman_tables,
                      jpegtran, make_jpeg, mcu_grid, mode_args, output_size, rotaq, scan_markers, segments)

# Whole MCUs for every layout (the widest MCU is 32 x 8, the highest 16 x 16), then partial right and
# bottom edges together, the right edge alone and the bottom edge alone.
SIZES = [(64, 32), (37, 21), (45, 32), (64, 27)]


class TransformTest(RotaqTestCase):

    def transform(self, source, mode, trim=False, extra=()):
        """Runs rotaq_cui on source and returns the output file's bytes and the program's output."""
        self.write("in.jpg", source)
        args = [*mode_args(mode), *(["-mcu"] if trim else []), *extra, "in.jpg", "out.jpg"]
        run = rotaq(*args, cwd=self.dir)
        self.assertEqual(run.code, 0, run.out)
        return self.read("out.jpg"), run.out

    def check_against_oracle(self, source, mode, trim):
        output, _ = self.transform(source, mode, trim)
        expected = expected_jpeg(source, mode, trim)
        out_frame, exp_frame = frame(output), frame(expected)
        self.assertEqual((out_frame.width, out_frame.height), output_size(frame(source), mode, trim))
        self.assertEqual(out_frame.components, exp_frame.components)
        self.assertSameSamples(output, expected)
        # The coefficients are coded the one canonical way (EOB after the last non-zero coefficient, ZRL only
        # before one, 1-bits padding), as jpegtran codes them: the scan's bytes are the same. Not so where
        # jpegtran -trim leaves a partial MCU edge: it codes the padding blocks there anew, rotaq_cui moves the
        # input's.
        out_w, out_h = output_size(frame(source), mode, trim)
        if mode.quarter:
            out_w, out_h = out_h, out_w
        fr = frame(source)
        if not trim or (out_w % (8 * fr.hmax) == 0 and out_h % (8 * fr.vmax) == 0):
            self.assertEqual(entropy_data(output), entropy_data(expected))
        return output

    def test_every_layout_size_and_mode(self):
        for sampling, (width, height), mode, trim in itertools.product(SAMPLINGS, SIZES, MODES, (False, True)):
            with self.subTest(sampling=sampling, size=f"{width}x{height}", mode=mode.name, mcu=trim):
                self.check_against_oracle(make_jpeg(width, height, sampling), mode, trim)

    def test_restart_markers_count_output_mcus(self):
        # Intervals of one MCU (markers wrap past 0xFFD7), three MCUs (not dividing the MCU count), and one
        # input MCU row, which after a quarter turn no longer matches the output's rows.
        cases = [("444", 64, 64, "1B"), ("420", 37, 21, "3B"), ("422", 45, 32, "1"), ("440", 64, 27, "3B"),
                 ("gray", 37, 21, "2B")]
        for (sampling, width, height, interval), mode, trim in itertools.product(cases, MODES, (False, True)):
            with self.subTest(sampling=sampling, restart=interval, mode=mode.name, mcu=trim):
                source = make_jpeg(width, height, sampling, "-restart", interval)
                output = self.check_against_oracle(source, mode, trim)
                dri = [s.bytes_of(source) for s in segments(source) if s.marker == 0xFFDD]
                self.assertEqual([s.bytes_of(output) for s in segments(output) if s.marker == 0xFFDD], dri)
                ri = int.from_bytes(dri[0][4:6], "big")
                mcus = self.output_mcu_count(frame(source), mode, trim)
                # A marker after every ri-th MCU but the last, numbered 0..7 round.
                expected = [0xFFD0 + n % 8 for n in range((mcus - 1) // ri)]
                self.assertEqual(scan_markers(output), expected)

    @staticmethod
    def output_mcu_count(fr, mode, trim):
        per_row, rows = mcu_grid(fr)
        out_w, out_h = output_size(fr, mode, trim)
        if mode.quarter:
            out_w, out_h = out_h, out_w
            per_row, rows = rows, per_row
        # A trimmed edge drops one MCU row or column of the output.
        width_cut = out_w != fr.width
        height_cut = out_h != fr.height
        top_cut, left_cut = (width_cut, height_cut) if mode.quarter else (height_cut, width_cut)
        return (rows - top_cut) * (per_row - left_cut)

    def test_optimised_tables_are_completed(self):
        notice = ("[[ ハフマンテーブルが最適化されています ]] \n\n"
                  "画像ファイル内のハフマンテーブルがすべてのビットパターンを表現していません。\n"
                  "すべてのパターンを補完します。\n"
                  "元画像と比べて若干の情報が附加されますが画像には影響を与えません。\n")
        for sampling, mode in itertools.product(("420", "gray"), MODES):
            with self.subTest(sampling=sampling, mode=mode.name):
                source = make_jpeg(48, 32, sampling, "-optimize")
                self.assertTrue(any(n not in (12, 162) for n in huffman_tables(source).values()))
                output, out = self.transform(source, mode)
                self.assertSameSamples(output, expected_jpeg(source, mode, False))
                self.assertEqual(out.count(notice), 1, out)
                self.assertTrue(out.startswith(notice), out)
                for (table_class, _), codes in huffman_tables(output).items():
                    self.assertEqual(codes, 162 if table_class else 12)

    def test_standard_tables_are_written_back_unchanged(self):
        source = make_jpeg(48, 32, "420")
        for mode in MODES:
            with self.subTest(mode=mode.name):
                output, out = self.transform(source, mode)
                self.assertNotIn("ハフマンテーブル", out)
                dht = lambda data: [s.bytes_of(data) for s in segments(data) if s.marker == 0xFFC4]
                self.assertEqual(dht(output), dht(source))

    def test_one_component_frame_with_larger_sampling_factors(self):
        # Its scan is not interleaved: one block per MCU, whatever the factors say.
        for (width, height), mode in itertools.product([(64, 32), (40, 24)], MODES):
            with self.subTest(size=f"{width}x{height}", mode=mode.name):
                source = make_jpeg(width, height, "gray", "-sample", "2x2")
                self.assertEqual(frame(source).components[0][1:3], (2, 2))
                output, _ = self.transform(source, mode)
                self.assertSameSamples(output, jpegtran(source, "-perfect", *mode.jpegtran))

    def test_larger_images_and_extreme_coefficients(self):
        # Many MCUs per restart interval and per scan; quality 100 on black/white blocks and one-pixel stripes
        # gives the largest DC differences (category 11) and AC values (size 10) a baseline file can hold.
        cases = [
            ("detailed_420", make_jpeg(400, 296, "420", "-restart", "7B")),
            ("detailed_optimised_422", make_jpeg(330, 250, "422", "-optimize")),
            ("extreme_444", cjpeg(extreme_pnm(72, 56), "-quality", "100", "-sample", "1x1")),
            ("extreme_420", cjpeg(extreme_pnm(72, 56), "-quality", "100", "-sample", "2x2", "-restart", "1B")),
        ]
        for (name, source), mode in itertools.product(cases, MODES):
            with self.subTest(image=name, mode=mode.name):
                self.check_against_oracle(source, mode, False)

    def test_four_right_turns_give_back_the_input(self):
        source = make_jpeg(37, 21, "420", "-restart", "2B")
        data = source
        for turn in range(4):
            data, _ = self.transform(data, MODE["right90"])
        self.assertSameSamples(data, source)
        self.assertEqual(frame(data).width, 37)


def extreme_pnm(width, height):
    """Black and white 8 x 8 blocks in a checkerboard, every other one crossed by one-pixel stripes."""
    data = bytearray()
    for y in range(height):
        for x in range(width):
            block_white = (x // 8 + y // 8) % 2 == 0
            striped = (x // 16 + y // 16) % 2 == 0
            white = block_white != (striped and x % 2 == 0)
            data += bytes((255, 255, 255)) if white else bytes((0, 0, 255 * (y % 3 == 0)))
    return b"P6\n%d %d\n255\n" % (width, height) + bytes(data)


if __name__ == "__main__":
    unittest.main()
