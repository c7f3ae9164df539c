#pragma once
// The four commands of the "地理院標高(&Y)" menu: ground elevations of the photos' and the track's
// positions looked up (cached), then written into the photos through ExifTool or into a new GPX file.
// The main window hands over what the commands touch in a context; the work itself is the core's.

#include <QObject>
#include <QPoint>
#include <QString>
#include <QTime>

#include <functional>

class QAction;
class QProgressBar;
class QTextEdit;
class QWidget;
class TKartolinDB;
class TLookupOverlay;

namespace ElevationTexts {
inline const QString PhotoLookupQuestion =
    QStringLiteral("地理院のサーバーにアクセスして標高(海抜)を求めます。\r\n有効範囲は、日本国内の陸地です。");
inline const QString PhotoLookupOverlay = QStringLiteral("Exifの緯度経度をもとに地理院の標高を照会中.....");
inline const QString PhotoLookupTitle = QStringLiteral("Exifの緯度経度から地理院の標高");
inline const QString SomePointsEmpty = QStringLiteral(
    "標高の参照ができないポイントがありました。\r\n有効範囲は、日本国内の陸地です。\r\n"
    "参照出来なかったポイントは海上と仮定して 0 m に設定しました。");
// No photo of the folder has a position: there is nothing to look up.
inline const QString NoPhotoPositions = QStringLiteral("写真にGPS情報がありません。標高は照会できません。");
inline const QString PhotoWriteQuestion = QStringLiteral("Exifの標高を、地理院の標高(海抜)で更新します。");
inline const QString PhotoWriteOverlay = QStringLiteral("Exifの標高を、国土地理院の標高に書き換え中!!!");
inline const QString Updated = QStringLiteral("更新しました。");
inline const QString TrackLookupQuestion = QStringLiteral(
    "地理院のサーバーにアクセスしてGpx位置の地表の標高(海抜)を求め、\r\n新しくGpxファイルを作成します。\r\n"
    "(ドローンの飛行ログも、地表の標高に置き換えられます。）\r\n\r\n"
    "サーバーへの負荷の大きいサービスです。本当に必要な場合だけの実行にしてください。");
inline const QString TrackLookupOverlay = QStringLiteral("Gpxの緯度経度をもとに地理院の標高を照会中.....");
inline const QString TrackLookupTitle = QStringLiteral("Gpxの緯度経度をもとに地理院の標高");
inline const QString TrackWriteQuestion = QStringLiteral("地理院標高に書き換えて、新しい名前で保存しますか？");
// After a stop: how far the look-up came.
QString Stopped(int done, int total);
} // namespace ElevationTexts

struct ElevationCommandContext
{
    QWidget *window = nullptr;          // parent of the overlay
    TKartolinDB *db = nullptr;
    QTextEdit *memo = nullptr;          // MemoDebug
    QProgressBar *progressBar = nullptr; // the main window's ProgressBar1
    QAction *toExifDB = nullptr;        // ActionGsiGoAboveSeaLevelToExifDB
    QAction *dbToExif = nullptr;        // ActionGsiGoAboveSeaLevelDBToExif
    QAction *toGpxDB = nullptr;         // ActionGsiGoAboveSeaLevelToGpxDB
    QAction *dbToNewGpxFile = nullptr;  // ActionGsiGoAboveSeaLevelDBToNewGpxFile
    std::function<QPoint()> photoGridCentre;
    std::function<QPoint()> gpxGridCentre;
    std::function<bool()> keepBackup;                       // "バックアップを残す"
    std::function<void()> deleteInquiry;                    // ActionDeleteInquiry
    std::function<void()> reimportPhotos;                   // ActionExifToDB on the photo folder
    std::function<void(const QString &file)> openGpxFile;   // the new file becomes the current one
    std::function<void(bool visible)> showPhotoElevationColumn;
    std::function<void(bool visible)> showTrackElevationColumn;
    std::function<void()> refreshElevations;                // the look-up columns read the cache again
    std::function<void(bool busy, const QString &doing)> setBusy;
    std::function<QString(const QString &suggested)> chooseNewGpxFile; // save dialog; empty: cancelled
    std::function<void(const QString &error)> reportFailure;
};

class TElevationCommands : public QObject
{
    Q_OBJECT

public:
    TElevationCommands(ElevationCommandContext context, QObject *parent = nullptr);

    void ActionGsiGoAboveSeaLevelToExifDB();
    void ActionGsiGoAboveSeaLevelDBToExif();
    void ActionGsiGoAboveSeaLevelToGpxDB();
    void ActionGsiGoAboveSeaLevelDBToNewGpxFile();

    TLookupOverlay *overlay() const { return m_overlay; }

private:
    void memoLine(const QString &line);
    void memoStart(const QString &title);
    void memoEnd();
    void report(const QString &error);

    ElevationCommandContext m_c;
    TLookupOverlay *m_overlay = nullptr; // a child of the window
    QTime m_started;
};
