/*
 * Command-line front end that turns arguments into run settings, checks them, and then processes
 * one source file or every file matched by a wildcard in the source's folder. Each file is loaded
 * into memory, may have its mode replaced by its own orientation, and goes through Analyze and
 * then Transform on a single engine that serves the whole run. The result is saved atomically
 * under a name built from the destination argument. TConsole carries the engine's messages and
 * progress and keeps the exit code, which becomes 1 after any error message, failed load or failed
 * save.
 */
#include "RotaqCui.h"

#include "ExifRewrite.h"
#include "FileAccess.h"
#include "JpegRotation.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

namespace rotaq {

namespace {

// Printed line by line for -h, which takes precedence over every other check in RunRotaqCui.
const char* const kUsage[] = {
    "JPEGファイル回転プログラム rotaq Ver. 1.16A",
    "[利用方法]",
    "\t> rotaq_cui -h",
    "\tこのヘルプ",
    "\t> rotaq_cui -r(or -90) [srcfile] [dstfile]",
    "\t[srcfile]を右に90度回転させて[dstfile]に保存する。",
    "\t> rotaq_cui -t(or -180) [srcfile] [dstfile]",
    "\t[srcfile]を180度回転させて[dstfile]に保存する。",
    "\t> rotaq_cui -l(or -270) [srcfile] [dstfile]",
    "\t[srcfile]を左に90度回転させて[dstfile]に保存する。",
    "\t> rotaq_cui -MLR [srcfile] [dstfile]",
    "\t[srcfile]を左右鏡面反転させて[dstfile]に保存する。",
    "\t> rotaq_cui -MTB [srcfile] [dstfile]",
    "\t[srcfile]を上下鏡面反転させて[dstfile]に保存する。",
    "\t> rotaq_cui -a [srcfile] [dstfile]",
    "\t[srcfile]のEXIF情報から回転内容を判断し、[dstfile]に保存する(-r -t -l より優先)",
    "[オプション]",
    "\t-e",
    "\t横回転時にサムネイル画像も回転する。",
    "\tDCFの規格外になります。一般的に実害はありません。",
    "\t(設定しない場合は、rotaqのオプション設定を引き継ぎます。)",
    "\t-c",
    "\t画像ファイルを保存する際、元のファイルの作成日付をコピーする。",
    "\t-w",
    "\t画像ファイルを保存する際、元のファイルの更新日付をコピーする。",
    "\t-mcu",
    "\t画像サイズがMCU単位になっていない場合、画像をトリミングしてMCU単位にあわせる。",
    "[例]",
    "\tc:\\>rotaq_cui -r sample.jpg result.jpg",
    "\tsample.jpg を 右に90度回転させて、 result.jpgに保存します。",
    "\tc:\\>rotaq_cui -r -e sample.jpg result.jpg",
    "\t上記例に加え、サムネイル画像も回転させます。",
};

// Printed through OnTablesCompleted each time the engine reports that it completed an optimised
// Huffman table.
const char* const kTablesNotice[] = {
    "[[ ハフマンテーブルが最適化されています ]] ",
    "",
    "画像ファイル内のハフマンテーブルがすべてのビットパターンを表現していません。",
    "すべてのパターンを補完します。",
    "元画像と比べて若干の情報が附加されますが画像には影響を与えません。",
};

const char* const kSeeHelp = "詳しい説明は\"rotaq_cui -h\"で表示されます";
// Three backspaces erase the two digits and the percent sign of the last percentage, so each
// update overwrites the previous one in place.
const char* const kBackspaces = "\b\b\b";

// Settings of one run, from the command line alone.
struct TRunSettings {
    bool help = false;
    bool automatic = false;
    bool thumbnail = false;
    bool trim = false;
    bool copyCreationTime = false;  // Linux has no settable creation time: accepted, nothing to do
    bool copyWriteTime = false;
    TRotationMode mode = rmNone;
    // The first and second non-option arguments; either stays empty when it was not given.
    std::optional<std::string> source, destination;
};

// Prints messages and progress; keeps the exit code.
class TConsole {
public:
    explicit TConsole(std::ostream& out) : out_(out) {}

    // Only errors set the exit code, and nothing resets it, so one failed file makes the whole run
    // return 1; warnings such as unknown options leave it at 0.
    void Message(const std::string& text, int severity)
    {
        if (severity == svWarning) out_ << "[警告] ";
        if (severity == svError) {
            out_ << "[エラー] ";
            exitCode_ = 1;
        }
        Line(text);
    }
    void Line(const std::string& text) { out_ << text << '\n' << std::flush; }
    void Write(const std::string& text) { out_ << text << std::flush; }
    void Fail() { exitCode_ = 1; }
    int ExitCode() const { return exitCode_; }

    // The start text ends in the same three-character "00%" form that Progress erases with
    // kBackspaces.
    void ProgressStart(int total)
    {
        progressTotal_ = total;
        lastPercent_ = total;
        Write("処理を開始します : 00%");
    }
    // Integer percentage of the total: with total 400, step 123 gives 30, and later steps that
    // also give 30 write nothing. From 100 upward nothing is written; ProcessFile writes the final
    // "100%" itself.
    void Progress(int step)
    {
        if (progressTotal_ <= 0) return;
        const int percent = step * 100 / progressTotal_;
        if (percent == lastPercent_) return;
        lastPercent_ = percent;
        if (percent >= 100) return;
        char text[16];
        // %2.2d always produces two digits, so the three backspaces of the next update remove
        // exactly what this one wrote.
        std::snprintf(text, sizeof text, "%s%2.2d%%", kBackspaces, percent);
        Write(text);
    }

private:
    std::ostream& out_;
    int exitCode_ = 0;
    int progressTotal_ = 0;
    int lastPercent_ = 0;
};

// Only ASCII capitals are changed, so bytes of multibyte characters in an argument pass through
// untouched.
std::string ToLowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

TRunSettings ParseArguments(const std::vector<std::string>& arguments, TConsole& console)
{
    TRunSettings settings;
    for (const std::string& argument : arguments) {
        // Any argument not starting with '-', the empty one included, counts as a file name.
        if (argument.empty() || argument[0] != '-') {
            if (!settings.source) settings.source = argument;
            else if (!settings.destination) settings.destination = argument;
            continue;  // a third name and later ones are ignored
        }
        // Options are matched case-insensitively, so -MLR and -mlr are the same. Mode options
        // overwrite each other, so the last one given wins. The warning quotes the argument as
        // typed.
        const std::string option = ToLowerAscii(argument);
        if (option == "-h") settings.help = true;
        else if (option == "-a") settings.automatic = true;
        else if (option == "-e") settings.thumbnail = true;
        else if (option == "-r" || option == "-90") settings.mode = rmRight90;
        else if (option == "-t" || option == "-180") settings.mode = rmRotate180;
        else if (option == "-l" || option == "-270") settings.mode = rmLeft90;
        else if (option == "-mlr") settings.mode = rmMirrorLR;
        else if (option == "-mtb") settings.mode = rmMirrorTB;
        else if (option == "-mcu") settings.trim = true;
        else if (option == "-c") settings.copyCreationTime = true;
        else if (option == "-w") settings.copyWriteTime = true;
        else console.Message("オプション[" + argument + "]は定義されていません。無視します。", svWarning);
    }
    return settings;
}

// Path helpers with "/" as the separator. The folder part keeps its trailing separator.
std::string FolderPart(const std::string& path)
{
    // "photos/a.jpg" gives "photos/", and "a.jpg" with no separator gives an empty folder, so
    // NamePart returns the whole path.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NamePart(const std::string& path)
{
    return path.substr(FolderPart(path).size());
}

// The extension with its dot, or empty.
std::string Extension(const std::string& path)
{
    const std::string name = NamePart(path);
    // The dot is searched only in the name part, so "dir.v2/file" has no extension, while "a.jpg"
    // gives ".jpg".
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string WithoutExtension(const std::string& name)
{
    return name.substr(0, name.size() - Extension(name).size());
}

bool HasWildcard(const std::string& text)
{
    return text.find_first_of("*?") != std::string::npos;
}

// Where the result of source goes, from the destination argument.
std::string OutputName(const std::string& source, const std::string& destination, bool wildcard)
{
    const std::string sourceName = NamePart(source);
    // Wildcard source and no '*' in the destination: source "in/a.jpg" with destination "out"
    // gives "out/a.jpg".
    if (wildcard && destination.find('*') == std::string::npos) {
        // The destination is a folder.
        const bool endsWithSeparator = !destination.empty() && destination.back() == '/';
        return destination + (endsWithSeparator ? "" : "/") + sourceName;
    }
    if (NamePart(destination).find('*') == std::string::npos) return destination;
    std::string output = FolderPart(destination) + WithoutExtension(sourceName) + Extension(destination);
    if (Extension(destination).find('*') != std::string::npos)
        output = WithoutExtension(output) + Extension(sourceName);
    return output;
}

class TRun {
public:
    TRun(const TRunSettings& settings, TConsole& console) : settings_(settings), console_(console)
    {
        // The callbacks capture this, so they must never run after the TRun that owns engine_ is
        // gone.
        engine_.OnMessage = [this](const std::string& text, int severity) { console_.Message(text, severity); };
        engine_.OnTablesCompleted = [this] {
            for (const char* line : kTablesNotice) console_.Line(line);
        };
        engine_.OnProgressStart = [this](int total) { console_.ProgressStart(total); };
        engine_.OnProgress = [this](int step) { console_.Progress(step); };
        engine_.RotateThumbnail = settings.thumbnail;
        engine_.TrimToMcu = settings.trim;
    }

    void ProcessAll()
    {
        const std::string& source = *settings_.source;
        wildcard_ = HasWildcard(source);
        if (!wildcard_) {
            // A plain name is processed as given, so a missing file is reported rather than silently matched
            // by nothing.
            ProcessFile(source);
            return;
        }
        const std::string folder = FolderPart(source);
        bool first = true;
        // Matched names come without a folder and are joined back onto the source's folder part. A
        // blank line separates the output of consecutive files.
        for (const std::string& name : MatchingFiles(folder, NamePart(source))) {
            if (!first) console_.Line("");
            first = false;
            ProcessFile(folder + name);
        }
    }

private:
    void ProcessFile(const std::string& source)
    {
        const std::string& destination = *settings_.destination;
        // Filled by LoadFile; it is used only when -w asks for the write time to be copied.
        timespec lastWrite{};
        if (!LoadFile(source, input_, lastWrite)) {
            console_.Line("ファイル" + source + "を開くことが出来ませんでした");
            console_.Fail();
            return;
        }
        // Every file starts from the mode of the command line; its own orientation may replace it.
        TRotationMode mode = settings_.mode;
        // Analyze and Transform report their own reasons as errors through OnMessage, which
        // already sets the exit code, so a failure here only stops this file.
        if (settings_.automatic) ReadOrientationMode(input_, mode, engine_.OnMessage);
        if (!engine_.Analyze(input_)) return;
        if (!engine_.Transform(input_, output_, mode)) return;

        const bool folderDestination = wildcard_ && destination.find('*') == std::string::npos;
        if (folderDestination) {
            // A failure to create the folder is ignored here and surfaces as a save failure, whose
            // message names the folder instead of the file.
            std::error_code ignored;
            std::filesystem::create_directories(destination, ignored);
        }
        const std::string output = OutputName(source, destination, wildcard_);
        std::optional<timespec> writeTime;
        // copyCreationTime is never read, so -c changes nothing.
        if (settings_.copyWriteTime) writeTime = lastWrite;
        if (!SaveFileAtomically(output, output_.Bytes(), writeTime)) {
            console_.Line("");
            console_.Line("ファイル" + (folderDestination ? destination : output) + "を保存することが出来ませんでした");
            console_.Fail();
            return;
        }
        // Write, not Line: the completion text continues the progress line, erasing the last
        // percentage shown.
        console_.Write(std::string(kBackspaces) + "100%... 完了しました");
    }

    // A reference to the caller's settings, which RunRotaqCui keeps alive for as long as the run
    // exists.
    const TRunSettings& settings_;
    TConsole& console_;
    TJpegRotation engine_;
    // Reused for every file of a wildcard run; Transform clears output_ before writing.
    TMemoryStream input_, output_;
    bool wildcard_ = false;
};

}  // namespace

int RunRotaqCui(const std::vector<std::string>& arguments, std::ostream& out)
{
    TConsole console(out);
    const TRunSettings settings = ParseArguments(arguments, console);
    if (settings.help) {
        for (const char* line : kUsage) console.Line(line);
        return console.ExitCode();
    }
    // -a alone is enough to proceed even without a mode option; each file's orientation may then
    // supply the mode.
    if (settings.mode == rmNone && !settings.automatic) {
        console.Line("画像をどう操作するかを指定してください。");
        console.Line(kSeeHelp);
        return console.ExitCode();
    }
    if (!settings.destination) {
        console.Line("ファイル名を二つ指定してください。");
        console.Line(kSeeHelp);
        return console.ExitCode();
    }
    // '?' is refused only in the destination; the source may use both '*' and '?'.
    if (settings.destination->find('?') != std::string::npos) {
        console.Line("出力ファイル名には<?>はご利用できません。");
        console.Line("現在は<*>のみがご利用できます。");
        return console.ExitCode();
    }
    TRun run(settings, console);
    run.ProcessAll();
    return console.ExitCode();
}

}  // namespace rotaq
