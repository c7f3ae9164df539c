#pragma once
// State of the running program that several commands share: the photo folder and GPX file now
// loaded, the matching parameters of the group "マージオプション", the last GPX file written, and the
// time data last changed. The main window keeps its controls and this state in step; the core
// commands and the command-line front end read it.

#include <QDateTime>
#include <QString>

struct MergeOptions
{
    int correctionSignIndex = 0; // TimeCorrectionSignComboBox: 0 "+", 1 "-"
    QString correctionDays = QStringLiteral("0");        // DateCorrectionEdit
    QString correctionTime = QStringLiteral("00:00:00"); // TimeCorrectionMaskEdit
    int completionInterval = 60; // CompletionIntervalSpinEdit, seconds (0 switches interpolation off)
    int timeRange = 30;          // TimeRangeSpinEdit, seconds
    bool keepBackup = false;     // OriginalCheckBox "バックアップを残す"
    bool writeSidecar = false;   // SidecarCheckBox "XMPサイドカーに書き込む": positions go into <name>.xmp only
};

struct KartolinSession
{
    QString photoFolder;    // PhotoFolder: empty when none is loaded
    QString gpxFileName;    // GpxFileName: empty when none is loaded (the file the user chose)
    // The GPX text the loaded track was read from when the chosen file is in another format (FIT, TCX...):
    // its conversion in the run's work folder, made for the file named by gpxTextSource.
    QString gpxTextFileName;
    QString gpxTextSource;
    QString newGpxFileName; // NewGpxFileName: the last GPX file the program wrote
    MergeOptions merge;
    QDateTime dataChangeTime; // DataChangeTime: photos or a track loaded, or an analysis completed

    // The GPX file that holds the loaded track's text: the chosen file itself, or its conversion. Commands that
    // hand the track's text on (the geotag write, trimming's new file, joining, the elevation rewrite) read
    // this one; what is shown or remembered is gpxFileName.
    QString trackGpxFile() const
    {
        return !gpxTextFileName.isEmpty() && gpxTextSource == gpxFileName ? gpxTextFileName : gpxFileName;
    }
    bool trackConverted() const { return trackGpxFile() != gpxFileName; }

    void markDataChanged() { dataChangeTime = QDateTime::currentDateTime(); }

    // The one session of the run.
    static KartolinSession &current()
    {
        static KartolinSession session;
        return session;
    }
};
