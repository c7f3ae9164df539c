"""rotaq_cui's command line: options, messages, progress output, wildcard sources, destination rules,
file times and exit codes."""

import os
import signal
import subprocess
import time
import unittest

from rotaqlib import (MODE, ROTAQ, RotaqTestCase, cjpeg, djpeg, expected_jpeg, frame, make_jpeg, make_pnm,
                      progress_text, rotaq)

USAGE = """JPEGファイル回転プログラム rotaq Ver. 1.16A
[利用方法]
\t> rotaq_cui -h
\tこのヘルプ
\t> rotaq_cui -r(or -90) [srcfile] [dstfile]
\t[srcfile]を右に90度回転させて[dstfile]に保存する。
\t> rotaq_cui -t(or -180) [srcfile] [dstfile]
\t[srcfile]を180度回転させて[dstfile]に保存する。
\t> rotaq_cui -l(or -270) [srcfile] [dstfile]
\t[srcfile]を左に90度回転させて[dstfile]に保存する。
\t> rotaq_cui -MLR [srcfile] [dstfile]
\t[srcfile]を左右鏡面反転させて[dstfile]に保存する。
\t> rotaq_cui -MTB [srcfile] [dstfile]
\t[srcfile]を上下鏡面反転させて[dstfile]に保存する。
\t> rotaq_cui -a [srcfile] [dstfile]
\t[srcfile]のEXIF情報から回転内容を判断し、[dstfile]に保存する(-r -t -l より優先)
[オプション]
\t-e
\t横回転時にサムネイル画像も回転する。
\tDCFの規格外になります。一般的に実害はありません。
\t(設定しない場合は、rotaqのオプション設定を引き継ぎます。)
\t-c
\t画像ファイルを保存する際、元のファイルの作成日付をコピーする。
\t-w
\t画像ファイルを保存する際、元のファイルの更新日付をコピーする。
\t-mcu
\t画像サイズがMCU単位になっていない場合、画像をトリミングしてMCU単位にあわせる。
[例]
\tc:\\>rotaq_cui -r sample.jpg result.jpg
\tsample.jpg を 右に90度回転させて、 result.jpgに保存します。
\tc:\\>rotaq_cui -r -e sample.jpg result.jpg
\t上記例に加え、サムネイル画像も回転させます。
"""

SEE_HELP = '詳しい説明は"rotaq_cui -h"で表示されます\n'
NO_OPERATION = "画像をどう操作するかを指定してください。\n" + SEE_HELP
TWO_NAMES = "ファイル名を二つ指定してください。\n" + SEE_HELP
QUESTION_MARK = "出力ファイル名には<?>はご利用できません。\n現在は<*>のみがご利用できます。\n"
COMPLETED = "\b\b\b100%... 完了しました"
OLD_TIME = 981173106  # 2001-02-03 04:05:06 UTC


class CommandLineTest(RotaqTestCase):

    def setUp(self):
        super().setUp()
        self.photo = make_jpeg(48, 32, "420")

    def test_messages_without_work(self):
        cases = [  # arguments, exact output
            (["-h"], USAGE),
            (["-H", "-r", "a.jpg", "b.jpg"], USAGE),
            ([], NO_OPERATION),
            (["a.jpg", "b.jpg"], NO_OPERATION),
            (["-e", "-mcu", "-w", "-c", "a.jpg", "b.jpg"], NO_OPERATION),
            (["-x", "a.jpg", "b.jpg"], "[警告] オプション[-x]は定義されていません。無視します。\n" + NO_OPERATION),
            (["-r", "a.jpg"], TWO_NAMES),
            (["-a"], TWO_NAMES),
            (["-r", "a.jpg", "b?.jpg"], QUESTION_MARK),
        ]
        self.write("a.jpg", self.photo)
        for args, expected in cases:
            with self.subTest(args=args):
                run = rotaq(*args, cwd=self.dir)
                self.assertEqual((run.code, run.out), (0, expected))
                self.assertEqual(self.folder_listing(), ["a.jpg"])

    def test_mode_options(self):
        cases = [  # arguments, mode applied
            (["-r"], "right90"), (["-R"], "right90"), (["-90"], "right90"),
            (["-l"], "left90"), (["-270"], "left90"), (["-t"], "rotate180"), (["-180"], "rotate180"),
            (["-mlr"], "mirror_lr"), (["-MLR"], "mirror_lr"), (["-Mtb"], "mirror_tb"),
            (["-r", "-l"], "left90"), (["-l", "-r"], "right90"), (["-t", "-mlr"], "mirror_lr"),
        ]
        self.write("a.jpg", self.photo)
        for args, name in cases:
            with self.subTest(args=args):
                run = rotaq(*args, "a.jpg", "b.jpg", cwd=self.dir)
                self.assertEqual(run.code, 0, run.out)
                self.assertNotIn("[", run.out)
                self.assertSameSamples(self.read("b.jpg"), expected_jpeg(self.photo, MODE[name], False))

    def test_unknown_option_warns_and_work_goes_on(self):
        self.write("a.jpg", self.photo)
        run = rotaq("-r", "-Zoom", "-c", "a.jpg", "b.jpg", "c.jpg", cwd=self.dir)
        warning = "[警告] オプション[-Zoom]は定義されていません。無視します。\n"
        self.assertEqual(run.code, 0)
        self.assertEqual(run.out, warning + progress_text(frame(self.photo), MODE["right90"], False))
        self.assertEqual(self.folder_listing(), ["a.jpg", "b.jpg"], "a third name is ignored")

    def test_progress_output(self):
        cases = [  # sampling, size, options, mode, expected warning line
            ("420", (48, 32), ["-t"], "rotate180", ""),
            ("420", (160, 480), ["-r"], "right90", ""),
            ("444", (200, 24), ["-l"], "left90", ""),
            ("422", (37, 21), ["-r"], "right90",
             "[警告] 画像のサイズがMCUの単位になっていません。回転処理を行うと、画像の端が正しく処理されません\n"),
            ("420", (37, 21), ["-r", "-mcu"], "right90",
             "[警告] 画像のサイズがMCUの単位になっていません。回転処理を行うと、画像の端を切り取ります。\n"),
            ("420", (100, 75), ["-l", "-mcu"], "left90",
             "[警告] 画像のサイズがMCUの単位になっていません。回転処理を行うと、画像の端を切り取ります。\n"),
            ("440", (64, 27), ["-mlr", "-mcu"], "mirror_lr",
             "[警告] 画像のサイズがMCUの単位になっていません。回転処理を行うと、画像の端を切り取ります。\n"),
        ]
        for sampling, (width, height), options, name, warning in cases:
            with self.subTest(sampling=sampling, size=f"{width}x{height}", options=options):
                source = make_jpeg(width, height, sampling)
                self.write("a.jpg", source)
                run = rotaq(*options, "a.jpg", "b.jpg", cwd=self.dir)
                self.assertEqual(run.code, 0)
                trim = "-mcu" in options
                self.assertEqual(run.out, warning + progress_text(frame(source), MODE[name], trim))

    def test_wildcard_source_into_a_folder(self):
        photos = {"a.jpg": make_jpeg(48, 32, "420", seed=4), "b.jpg": make_jpeg(32, 48, "444", seed=5)}
        for name, data in photos.items():
            self.write(f"src/{name}", data)
        self.write("src/c.png", b"not matched")
        os.mkdir(self.path("src/folder.jpg"))
        for pattern in ("src/*.jpg", "src/?.jpg"):
            with self.subTest(pattern=pattern):
                run = rotaq("-t", pattern, "out", cwd=self.dir)
                self.assertEqual(run.code, 0, run.out)
                self.assertEqual(self.folder_listing("out"), ["a.jpg", "b.jpg"])
                for name, data in photos.items():
                    self.assertSameSamples(self.read(f"out/{name}"), expected_jpeg(data, MODE["rotate180"], False))
                each = [progress_text(frame(data), MODE["rotate180"], False) for data in photos.values()]
                self.assertEqual(sorted(run.out.split("\n")), sorted(each), "one empty line between files")
                self.assertEqual(self.folder_listing("src"), ["a.jpg", "b.jpg", "c.png", "folder.jpg"])

    def test_destination_names(self):
        cases = [  # source files, source argument, destination argument, folders made first, files expected
            (["src/photo.JPG"], "src/photo.JPG", "out/*.jpg", ["out"], ["out/photo.jpg"]),
            (["src/photo.JPG"], "src/photo.JPG", "*.*", [], ["photo.JPG"]),
            (["src/photo.JPG"], "src/photo.JPG", "out/*_r.jpg", ["out"], ["out/photo.jpg"]),
            (["src/photo.JPG"], "src/photo.JPG", "out/new.jpg", ["out"], ["out/new.jpg"]),
            (["src/photo.JPG"], "src/photo.JPG", "out/*.*", ["out"], ["out/photo.JPG"]),
            (["src/a.jpg", "src/b.jpg"], "src/*.jpg", "out/*_r.jpg", ["out"], ["out/a.jpg", "out/b.jpg"]),
            (["src/a.jpg", "src/b.jpg"], "src/*.jpg", "new/deeper", [], ["new/deeper/a.jpg", "new/deeper/b.jpg"]),
            (["a.jpg"], "*.jpg", "out", [], ["out/a.jpg"]),
            (["写真 1.jpg", "写真 2.jpg"], "写真 ?.jpg", "出力 先", [], ["出力 先/写真 1.jpg", "出力 先/写真 2.jpg"]),
        ]
        for number, (sources, source_arg, destination, folders, expected) in enumerate(cases):
            with self.subTest(source=source_arg, destination=destination):
                case = f"case{number}"
                for name in sources:
                    self.write(f"{case}/{name}", self.photo)
                for folder in folders:
                    os.makedirs(self.path(f"{case}/{folder}"))
                run = rotaq("-mtb", source_arg, destination, cwd=self.path(case))
                self.assertEqual(run.code, 0, run.out)
                written = sorted(os.path.relpath(os.path.join(root, f), self.path(case))
                                 for root, _, files in os.walk(self.path(case)) for f in files)
                self.assertEqual(written, sorted(sources + expected))
                for name in expected:
                    self.assertSameSamples(self.read(f"{case}/{name}"),
                                           expected_jpeg(self.photo, MODE["mirror_tb"], False))

    def test_pattern_matching_nothing(self):
        self.write("a.jpg", self.photo)
        run = rotaq("-r", "*.jpeg", "out", cwd=self.dir)
        self.assertEqual((run.code, run.out), (0, ""))
        self.assertEqual(self.folder_listing(), ["a.jpg"])

    def test_writing_over_the_source(self):
        self.write("a.jpg", self.photo)
        run = rotaq("-r", "a.jpg", "a.jpg", cwd=self.dir)
        self.assertEqual(run.code, 0, run.out)
        self.assertEqual(self.folder_listing(), ["a.jpg"], "no temporary file left behind")
        self.assertSameSamples(self.read("a.jpg"), expected_jpeg(self.photo, MODE["right90"], False))

    def test_killed_while_writing_over_the_source(self):
        # Killed at any moment, the file is either the old one or the complete new one.
        tile = make_pnm(400, 300)[len(b"P6\n400 300\n255\n"):]
        rows = [tile[y * 1200:(y + 1) * 1200] * 5 for y in range(300)]
        big = cjpeg(b"P6\n2000 1500\n255\n" + b"".join(rows) * 5, "-quality", "95")
        rotated = djpeg(expected_jpeg(big, MODE["right90"], False))
        self.write("a.jpg", big)
        start = time.perf_counter()
        self.assertEqual(rotaq("-r", "a.jpg", "a.jpg", cwd=self.dir).code, 0)
        duration = time.perf_counter() - start
        for fraction in (0.05, 0.2, 0.4, 0.6, 0.7, 0.8, 0.85, 0.9, 0.95, 1.0, 1.1):
            with self.subTest(fraction=fraction):
                self.write("a.jpg", big)
                process = subprocess.Popen([ROTAQ, "-r", "a.jpg", "a.jpg"], cwd=self.dir, stdout=subprocess.DEVNULL)
                time.sleep(duration * fraction)
                process.send_signal(signal.SIGKILL)
                process.wait()
                result = self.read("a.jpg")
                if result != big:
                    self.assertEqual(djpeg(result), rotated)

    def test_refused_file_written_over_itself_stays_as_it_was(self):
        broken = self.photo[:len(self.photo) * 2 // 3]
        self.write("a.jpg", broken)
        run = rotaq("-r", "a.jpg", "a.jpg", cwd=self.dir)
        self.assertEqual(run.code, 1, run.out)
        self.assertEqual(self.folder_listing(), ["a.jpg"])
        self.assertEqual(self.read("a.jpg"), broken)

    def test_last_write_time(self):
        for options, copied in ((["-w"], True), (["-W", "-c"], True), ([], False)):
            with self.subTest(options=options):
                path = self.write("a.jpg", self.photo)
                os.utime(path, (OLD_TIME, OLD_TIME))
                run = rotaq("-l", *options, "a.jpg", "b.jpg", cwd=self.dir)
                self.assertEqual(run.code, 0, run.out)
                mtime = os.stat(self.path("b.jpg")).st_mtime
                if copied:
                    self.assertEqual(mtime, OLD_TIME)
                else:
                    self.assertGreater(mtime, OLD_TIME + 86400)

    def test_save_failures(self):
        cases = [  # source argument, destination argument, name in the message
            ("a.jpg", "missing/b.jpg", "missing/b.jpg"),
            ("*.jpg", "blocker/out", "blocker/out"),
        ]
        self.write("a.jpg", self.photo)
        self.write("blocker", b"a file where a folder would have to be")
        failed_progress = progress_text(frame(self.photo), MODE["right90"], False)[:-len(COMPLETED)]
        for source, destination, shown in cases:
            with self.subTest(destination=destination):
                run = rotaq("-r", source, destination, cwd=self.dir)
                self.assertEqual(run.code, 1)
                self.assertEqual(run.out, failed_progress + f"\nファイル{shown}を保存することが出来ませんでした\n")
                self.assertEqual(self.folder_listing(), ["a.jpg", "blocker"])

    def test_exit_code_of_a_mixed_run(self):
        self.write("in/a.jpg", self.photo)
        self.write("in/b.jpg", b"\xff\xd8broken")
        self.write("in/c.jpg", self.photo)
        run = rotaq("-t", "in/*.jpg", "out", cwd=self.dir)
        self.assertEqual(run.code, 1, run.out)
        self.assertEqual(self.folder_listing("out"), ["a.jpg", "c.jpg"])
        self.assertEqual(run.out.count("完了しました"), 2)


if __name__ == "__main__":
    unittest.main()
